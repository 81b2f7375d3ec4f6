#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

// Turns denormal numbers off on the calling thread while it lives, and puts the thread's own
// setting back at the end. Results too small for a normal float or double become zero and such
// inputs count as zero. A recursive filter whose input falls silent decays into that range, where
// the processor computes many times slower; the analysers and the deck's decoding worker run under
// it, so a silent tail costs what music costs. Audio never comes near that range (below 1e-38 of
// full scale), so the results for it stay the same. Any thread; allocates nothing.
class ZBScopedDenormalsOff {
public:
#if defined(__x86_64__)
    ZBScopedDenormalsOff() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
    ~ZBScopedDenormalsOff() { _mm_setcsr(saved); }
#else
    ZBScopedDenormalsOff() = default;
#endif

    ZBScopedDenormalsOff(const ZBScopedDenormalsOff&) = delete;
    ZBScopedDenormalsOff& operator=(const ZBScopedDenormalsOff&) = delete;

private:
#if defined(__x86_64__)
    static constexpr uint32_t kFlushToZero = 0x8000;
    static constexpr uint32_t kDenormalsAreZero = 0x0040;
    const uint32_t saved;
#endif
};
