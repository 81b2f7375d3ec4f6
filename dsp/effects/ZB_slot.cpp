/*
 * Builds a slot's channel table and frees it again. alloc drops the old channels first, collects
 * the new ones in a local table and sets the members once each allocation has succeeded, so a
 * failure leaves an empty slot. release resets the pointers and sizes, which makes a second call a
 * no-op.
 */
#include "dsp/effects/ZB_slot.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The raw allocation sits in the word just below the aligned block.
float* allocAligned(int32_t count)
{
    const size_t bytes = static_cast<size_t>(count) * sizeof(float) + 8 + sizeof(void*);
    void* raw = std::malloc(bytes);
    if (raw == nullptr)
        return nullptr;
    // Steps past room for one pointer, then rounds up to 8. With 8-byte pointers, a raw address of
    // 0x1000 gives 0x1008, and the word at 0x1000 holds raw for freeAligned.
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + 7) & ~uintptr_t(7);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<float*>(aligned);
}

void freeAligned(float* block)
{
    if (block != nullptr)
        std::free(reinterpret_cast<void**>(block)[-1]);
}

} // namespace

ZB_slot::~ZB_slot() { release(); }

void ZB_slot::alloc(int32_t newSize, int32_t newChannels)
{
    if (newSize <= 0 || newChannels <= 0)
        return;
    release();
    // Zeroed entries let the failure path run freeAligned over the whole table, as unfilled ones
    // are null and skipped.
    float** newTable = static_cast<float**>(std::calloc(static_cast<size_t>(newChannels), sizeof(float*)));
    bool failed = newTable == nullptr;
    for (int32_t c = 0; !failed && c < newChannels; ++c) {
        newTable[c] = allocAligned(newSize);
        failed = newTable[c] == nullptr;
    }
    if (failed) {
        if (newTable != nullptr) {
            for (int32_t c = 0; c < newChannels; ++c)
                freeAligned(newTable[c]);
            std::free(newTable);
        }
        std::fprintf(stderr, "slot::alloc(%ld, %ld) bad_alloc\n", static_cast<long>(newSize), static_cast<long>(newChannels));
        throw std::bad_alloc();
    }
    table = newTable;
    size = newSize;
    channels = newChannels;
    first = table[0];
    second = channels > 1 ? table[1] : table[0];
    clear();
}

void ZB_slot::release()
{
    if (table != nullptr) {
        for (int32_t c = 0; c < channels; ++c)
            freeAligned(table[c]);
        std::free(table);
    }
    table = nullptr;
    first = second = nullptr;
    size = channels = 0;
}

void ZB_slot::clear()
{
    for (int32_t c = 0; table != nullptr && c < channels; ++c)
        std::memset(table[c], 0, static_cast<size_t>(size) * sizeof(float));
}
