#include "dsp/effects/ZBLargeBuffers.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;
constexpr std::align_val_t kCacheLine{64};

} // namespace

void* allocateLargeBuffer(size_t bytes)
{
    if (bytes < kHugePage)
        return ::operator new(bytes, kCacheLine);
    // aligned_alloc wants a multiple of the alignment.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (!block)
        throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Advice only: where huge pages are off, the buffer is used with ordinary pages.
    madvise(block, (bytes + kPage - 1) / kPage * kPage, MADV_HUGEPAGE);
#endif
    return block;
}

void freeLargeBuffer(void* block, size_t bytes)
{
    if (!block)
        return;
    if (bytes < kHugePage)
        ::operator delete(block, kCacheLine);
    else
        std::free(block);
}
