/*
 * Bytes are counted before the C heap is asked for them and given back if it has none, so the
 * count stays within the cap even when several threads allocate at once.
 */
#include "controllers/ZBScriptArrayBufferAllocator.h"

#include <cstdlib>
#include <utility>

ZBScriptArrayBufferAllocator::ZBScriptArrayBufferAllocator(size_t limit, std::function<void()> stopFunction)
    : limitBytes(limit), stop(std::move(stopFunction))
{
}

bool ZBScriptArrayBufferAllocator::reserve(size_t length)
{
    size_t current = allocated.load(std::memory_order_relaxed);
    do {
        // Subtracting keeps a huge length from wrapping round: with a cap of 100 and 90 counted,
        // 10 are left, so 11 is refused and 10 still fits.
        if (length > limitBytes - current) {
            refused.store(true);
            stop();
            return false;
        }
    } while (!allocated.compare_exchange_weak(current, current + length, std::memory_order_relaxed));
    return true;
}

void* ZBScriptArrayBufferAllocator::Allocate(size_t length)
{
    if (!reserve(length))
        return nullptr;
    void* data = std::calloc(length, 1);
    if (!data)
        allocated.fetch_sub(length, std::memory_order_relaxed);
    return data;
}

void* ZBScriptArrayBufferAllocator::AllocateUninitialized(size_t length)
{
    if (!reserve(length))
        return nullptr;
    void* data = std::malloc(length);
    if (!data)
        allocated.fetch_sub(length, std::memory_order_relaxed);
    return data;
}

void ZBScriptArrayBufferAllocator::Free(void* data, size_t length)
{
    std::free(data);
    allocated.fetch_sub(length, std::memory_order_relaxed);
}
