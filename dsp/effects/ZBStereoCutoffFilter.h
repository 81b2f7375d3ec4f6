#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/effects/ZBBiquadStage.h"

class ZBStereoCutoffFilter;

// Fills the Chebyshev sections of `filter`: six poles as three second-order sections, computed in
// double and stored as float. cutoffFraction is the cut-off over the sample rate; ripplePercent 0
// gives a Butterworth response. The sections' gains are left as designed.
void designChebyshev(ZBStereoCutoffFilter* filter, float cutoffFraction, int lowPass, float ripplePercent);

// A stereo low-pass or high-pass of two cascaded biquads per channel, with a bypass value and
// lazy redesign; and, on the same object, a mono six-pole Chebyshev operation. An owner uses one
// of the two operations only. Nothing allocates after construction.
class ZBStereoCutoffFilter {
public:
    static constexpr float kBypass = -1.0f;
    static constexpr float kChebyshevOutputGain = 0.1666667f;

    ZBStereoCutoffFilter();

    // Control thread, between blocks: the next block redesigns. cutoffHz -1 means bypass; for the
    // Chebyshev operation q is the pass-band ripple in percent. type non-zero: low-pass.
    void setParams(float cutoffHz, int type, float q); // any thread

    // Owner's processing thread (the audio callback). Filters an interleaved stereo block in
    // place; frames = byteCountPerChannel >> 2.
    void process(float* samples, int byteCountPerChannel);

    // Owner's processing thread. Filters a mono block in place through the three Chebyshev
    // sections and the fixed output gain. A constant block (or one of at most one sample) is
    // left as it is, and so is the history.
    void processChebyshev(float* samples, int count);

    // Owner's processing thread: zeroes all filter history; the coefficients stay.
    void reset();

private:
    friend void designChebyshev(ZBStereoCutoffFilter*, float, int, float);

    struct ChebyshevSection {
        float a0 = 0, a1 = 0, a2 = 0, b1 = 0, b2 = 0;
        float x1 = 0, x2 = 0; // last two inputs of the previous block
        float y1 = 0, y2 = 0; // last two outputs of the previous block
    };

    void runStagesPlain(float* samples, int frames);
    void runStagesVectorPath(float* samples, int frames);
    bool takeDirty() { return dirty.exchange(0, std::memory_order_acquire) != 0; }

    ChebyshevSection chebyshevStages[3];
    std::atomic<int32_t> dirty;
    std::atomic<int32_t> type;      // non-zero low-pass, 0 high-pass
    std::atomic<float> cutoffHz;    // Hz; exactly -1 bypasses
    std::atomic<float> q;           // Q, or ripple in percent for the Chebyshev operation
    ZBBiquadStage stages[4];        // 0 and 1: left, 2 and 3: right
};
