#pragma once

#include <algorithm>
#include <type_traits>
#include <variant>

#include "dsp/effects/ZBGainAnalysis.h"
#include "dsp/effects/ZBSectionCascade.h"

#define ZB_GAIN_INLINE inline __attribute__((always_inline))

// The equal-loudness filter of a mono block one sample at a time, with a section cascade
// (Sections 2 or 4; 0 for none) running beside it over the same block's samples of its own.
//
// The Yule-Walker recursion is one long chain of dependent additions per sample: the processor
// spends most of each sample waiting for it. Stepped inside another loop whose work does not
// depend on it (the cascade, a frame transform), that work fills the waits. Its state is held in
// members that the compiler keeps in registers as long as the run is a local variable that only
// inlined code touches: keep a copy while stepping, and copy it back.
//
// The caller keeps denormals off while it steps (see ZBScopedDenormalsOff); gainAnalyzeSamples
// does for its own mono blocks. Calls past the block's end do nothing; finish() steps what is
// left and keeps the cascade's history.
template <int Sections>
class ZBMonoGainRun {
public:
    // The walk must be of a mono block whose channels match (ZBGainBlockWalk::channelsMatch), and
    // the cascade job, when Sections > 0, over the same count samples.
    ZBMonoGainRun(ZBGainBlockWalk& walk, const ZBSectionCascadeJob* cascade)
        : walk(&walk), stretch(walk.first()), cascade(cascade), cascadeRun(startCascade(cascade))
    {
        std::copy_n(walk.yuleCoefficients(), 21, c);
        const float* butter = walk.butterCoefficients();
        std::copy_n(butter, 5, b);
        for (int k = 0; k < 10; ++k)
            recent[k] = stretch.y[0][-1 - k];
        z1 = stretch.z[0][-1];
        z2 = stretch.z[0][-2];
    }

    ZB_GAIN_INLINE void step()
    {
        if (n == stretch.length && !advance())
            return;
        sample();
    }

    // Steps to the block's end.
    void finish()
    {
        do {
            while (n < stretch.length)
                sample();
        } while (advance());
        if constexpr (Sections > 0)
            cascadeRun.save(cascade->history);
    }

private:
    struct NoCascade {
    };
    using CascadeRun = std::conditional_t<Sections == 0, NoCascade, ZBSectionCascadeRun<Sections>>;

    static CascadeRun startCascade(const ZBSectionCascadeJob* job)
    {
        if constexpr (Sections > 0)
            return CascadeRun(*job->design, job->history);
        else
            return {};
    }

    // y[n] = b0 x[n] + sum over k of (bk x[n-k] - ak y[n-k]), then z[n] = b0 y[n] - a1 z[n-1] +
    // b1 y[n-1] - a2 z[n-2] + b2 y[n-2], in single precision and in exactly this order (the title
    // gain's bits depend on it), and z² summed in double. The newest ten y are kept in registers:
    // the newest enters the next sample's chain at its third step, and passing it through memory
    // would lengthen the chain. z[n] is worked out a sample later (butterworthOfPrevious): at the
    // end of the chain it would add its own waits to it, and the processor, holding fewer waiting
    // operations, overlaps more of the surrounding work with the chain.
    ZB_GAIN_INLINE void sample()
    {
        if (n > 0)
            butterworthOfPrevious();
        const float* x = stretch.x[0] + n;
        float acc = c[0] * x[0];
#pragma GCC unroll 10
        for (int k = 1; k <= 10; ++k) {
            acc = acc + c[2 * k] * x[-k];
            acc = acc - c[2 * k - 1] * recent[k - 1];
        }
        stretch.y[0][n] = acc;
#pragma GCC unroll 10
        for (int k = 9; k > 0; --k)
            recent[k] = recent[k - 1];
        recent[0] = acc;
        if constexpr (Sections > 0) {
            cascade->out[done] = cascadeRun.step(cascade->in[done]);
            ++done;
        }
        ++n;
    }

    // z[n - 1] from y[n - 1], y[n - 2], y[n - 3] (recent[0], [1], [2] before sample n shifts
    // them in): a sample behind the Yule-Walker chain, so that none of it waits for that chain.
    ZB_GAIN_INLINE void butterworthOfPrevious()
    {
        const float out = b[0] * recent[0] - b[1] * z1 + b[2] * recent[1] - b[3] * z2 + b[4] * recent[2];
        stretch.z[0][n - 1] = out;
        z2 = z1;
        z1 = out;
        const float square = out * out;
        sum += square;
    }

    // Closes the stretch just filtered and moves to the next: whether there is one.
    ZB_GAIN_INLINE bool advance()
    {
        if (stretch.length == 0)
            return false;
        if (n > 0)
            butterworthOfPrevious();
        stretch = walk->nextMono(sum);
        sum = 0.0;
        n = 0;
        return stretch.length > 0;
    }

    ZBGainBlockWalk* walk;
    ZBGainStretch stretch;
    const ZBSectionCascadeJob* cascade;
    CascadeRun cascadeRun;
    float c[21];
    float b[5];
    float recent[10]; // recent[k] = y[n - 1 - k]
    float z1, z2;
    double sum = 0.0;
    int n = 0;    // in the stretch
    int done = 0; // in the block, for the cascade
};

// A mono run with the level envelope's low band beside it, whose cascade has two or four sections.
using ZBMonoGainRunWithCascade = std::variant<ZBMonoGainRun<2>, ZBMonoGainRun<4>>;
