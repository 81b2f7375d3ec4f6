/*
 * Does arithmetic on float arrays in place, choosing at run time between plain loops and four-wide
 * SSE loops. The choice is held in one shared flag: detectCpuFeatures() sets it from the processor
 * query, and the scaling, multiplying and add-scalar routines read it on each call. Until
 * detection has run the flag is 0, so the plain loops do the work. vectorScale and normalizeToPeak
 * both end in the same internal scale step.
 */
#include "dsp/effects/ZBVectorOps.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <xmmintrin.h>
#define ZB_HAVE_SSE 1
#else
#define ZB_HAVE_SSE 0
#endif

namespace {

std::atomic<bool> cpuFeaturesDetected{false};
std::atomic<int32_t> vectorPathEnabled{0};

// Relaxed order is enough because the flag guards no other data. Without SSE in the build this is
// false whatever the flag holds.
bool usingVectorPath() { return ZB_HAVE_SSE && vectorPathEnabled.load(std::memory_order_relaxed); }

// The three feature words: processor and operating-system support for four-wide
// single-precision operations (bit 1 each) and whether denormals are to be switched off.
struct FeatureWords {
    uint32_t processor = 0;
    uint32_t system = 0;
    uint32_t flushDenormals = 0;
};

FeatureWords queryFeatures()
{
    FeatureWords words;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse"))
        words.processor |= 2;
    // The x86-64 ABI makes the kernel save the SSE registers of every thread.
    words.system |= 2;
    // Denormals-are-zero needs SSE2, which every x86-64 processor has.
    if (__builtin_cpu_supports("sse2"))
        words.flushDenormals = 1;
#endif
    return words;
}

// The mask works only when bytes is a power of two.
bool isAligned(const void* p, uintptr_t bytes) { return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0; }

void scalePlain(float* values, float x, int n)
{
    for (int i = 0; i < n; ++i)
        values[i] *= x;
}

void multiplyPlain(float* dst, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] *= src[i];
}

void scaleVector(float* values, float x, int n)
{
#if ZB_HAVE_SSE
    // Stepping by whole floats never changes the address modulo 4, so such an array could never
    // reach a 16-byte boundary.
    if (!isAligned(values, 4)) {
        scalePlain(values, x, n);
        return;
    }
    // Single steps up to the boundary, groups of four, then the rest. With values 8 bytes past a
    // boundary and n = 11: two singles, two groups, one single.
    int i = 0;
    for (; i < n && !isAligned(values + i, 16); ++i)
        values[i] *= x;
    const __m128 factor = _mm_set1_ps(x);
    for (; i + 4 <= n; i += 4)
        _mm_store_ps(values + i, _mm_mul_ps(_mm_load_ps(values + i), factor));
    for (; i < n; ++i)
        values[i] *= x;
#else
    scalePlain(values, x, n);
#endif
}

void scale(float* values, float x, int n)
{
    if (usingVectorPath())
        scaleVector(values, x, n);
    else
        scalePlain(values, x, n);
}

} // namespace

void detectCpuFeatures()
{
    // The exchange lets only the first caller through, so a later call from another thread leaves
    // that thread's denormal handling as it was.
    if (cpuFeaturesDetected.exchange(true))
        return;
    const FeatureWords words = queryFeatures();
    vectorPathEnabled.store((words.processor & 2) && (words.system & 2) ? 1 : 0);
#if ZB_HAVE_SSE
    // This control register belongs to the calling thread. OR-ing the bits in keeps its rounding
    // mode and other exception masks.
    if (words.flushDenormals != 0) {
        _mm_setcsr(_mm_getcsr() | 0x8800); // flush to zero, underflow masked
        _mm_setcsr(_mm_getcsr() | 0x0040); // denormals are zero
    }
#endif
}

int32_t vectorPathIsEnabled() { return usingVectorPath() ? 1 : 0; }

void setVectorPathForTesting(int32_t enabled) { vectorPathEnabled.store(enabled != 0 ? 1 : 0); }

void vectorAdd(float* dst, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] += src[i];
}

void vectorAddScalar(float* values, float x, int n)
{
    if (n <= 0)
        return;
    int i = 0;
#if ZB_HAVE_SSE
    if (usingVectorPath()) {
        const __m128 add = _mm_set1_ps(x);
        // Unaligned loads and stores need no leading single steps. The loop below finishes from i,
        // which is still 0 when the plain path is in use.
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(values + i, _mm_add_ps(_mm_loadu_ps(values + i), add));
    }
#endif
    for (; i < n; ++i)
        values[i] += x;
}

void vectorScale(float* values, float x, int n)
{
    if (n > 0)
        scale(values, x, n);
}

void vectorMultiply(float* dst, const float* src, int n)
{
    if (n <= 0)
        return;
#if ZB_HAVE_SSE
    // Aligned groups need both arrays at the same position within 16 bytes.
    const bool samePhase = ((reinterpret_cast<uintptr_t>(dst) ^ reinterpret_cast<uintptr_t>(src)) & 15) == 0;
    // With equal phase, the steps that align dst align src too; the aligned loads below would
    // fault otherwise.
    if (usingVectorPath() && isAligned(dst, 4) && samePhase) {
        int i = 0;
        for (; i < n && !isAligned(dst + i, 16); ++i)
            dst[i] *= src[i];
        for (; i + 4 <= n; i += 4)
            _mm_store_ps(dst + i, _mm_mul_ps(_mm_load_ps(dst + i), _mm_load_ps(src + i)));
        for (; i < n; ++i)
            dst[i] *= src[i];
        return;
    }
#endif
    multiplyPlain(dst, src, n);
}

void normalizeToPeak(float* values, int n, float target)
{
    if (n <= 0)
        return;
    // The floor prevents a division by zero and limits the gain: for target 1 it is at most 100,
    // even on silence.
    float peak = 0.01f;
    for (int i = 0; i < n; ++i) {
        if (values[i] > peak)
            peak = values[i];
    }
    scale(values, target / peak, n);
}

void* allocMemory(uint64_t size, bool zero)
{
    void* block = std::malloc(size);
    if (block != nullptr && zero)
        std::memset(block, 0, size);
    return block;
}

void freeMemory(void* block) { std::free(block); }
