#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Memory for the analysers' buffers. Buffers of megabytes live only while one computation runs
// (the tempo estimators' long transforms over a whole track): such a buffer is fresh memory every
// time, and touching it for the first time costs one page fault per 4 KB, which on virtual
// machines costs more than the transform itself. Buffers of 2 MB and more are aligned to 2 MB and
// marked for transparent huge pages, so the kernel maps them 2 MB per fault where the system
// allows it (elsewhere the mark does nothing). Smaller ones start on a 64-byte cache line: a
// vector of sixteen floats read or written across two lines costs two accesses, and a read
// across two earlier vector writes waits until both reach the cache. Any thread.
void* allocateLargeBuffer(size_t bytes);
void freeLargeBuffer(void* block, size_t bytes);

// An allocator for std::vector that takes its memory from allocateLargeBuffer.
template <typename T>
struct ZBLargeBufferAllocator {
    using value_type = T;

    ZBLargeBufferAllocator() = default;
    template <typename U>
    ZBLargeBufferAllocator(const ZBLargeBufferAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n) { return static_cast<T*>(allocateLargeBuffer(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { freeLargeBuffer(p, n * sizeof(T)); }

    template <typename U>
    bool operator==(const ZBLargeBufferAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <typename T>
using ZBLargeVector = std::vector<T, ZBLargeBufferAllocator<T>>;
