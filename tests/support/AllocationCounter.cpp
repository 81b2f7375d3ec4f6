/*
 * Replaces the program's global new and delete operators with versions that count calls per thread
 * before handing over to malloc and free. An AllocationCounter remembers the calling thread's
 * totals and reports the difference since then, so it must be read on the thread that started it.
 * Direct malloc calls are not counted.
 */
#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Plain integers: thread-local storage of a trivial type needs no constructor, so the counters
// are safe to touch from the first allocation of every thread.
thread_local int64_t threadAllocations = 0;
thread_local int64_t threadFrees = 0;

// The count rises before the attempt, so a failed allocation counts too. Size 0 becomes 1 because
// malloc(0) may return null, which here has to mean failure.
void* allocate(std::size_t size)
{
    ++threadAllocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    ++threadAllocations;
    void* memory = nullptr;
    // posix_memalign accepts no alignment smaller than a pointer, so a request for 4 becomes 8 on
    // a 64-bit system.
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (posix_memalign(&memory, align, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return memory;
}

// Serves plain and aligned blocks alike, since free also takes memory from posix_memalign.
// Deleting null is not counted, as no allocation stands against it.
void release(void* memory) noexcept
{
    if (memory == nullptr)
        return;
    ++threadFrees;
    std::free(memory);
}

} // namespace

AllocationCounter::AllocationCounter() { restart(); }

void AllocationCounter::restart()
{
    allocationsAtStart = threadAllocations;
    freesAtStart = threadFrees;
}

int64_t AllocationCounter::allocations() const { return threadAllocations - allocationsAtStart; }
// Counts every block this thread released, including those allocated before the start or by
// another thread, so it can exceed allocations().
int64_t AllocationCounter::frees() const { return threadFrees - freesAtStart; }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The exception has to be caught here: leaving a noexcept function, it would end the program.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
// The size is ignored, because free needs only the pointer.
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
// The nothrow forms run when a constructor throws after a nothrow new, so that release is counted
// as well.
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release(memory); }
