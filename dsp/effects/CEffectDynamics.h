#pragma once

#include "dsp/effects/CEffect.h"
#include "dsp/effects/ZBDRCompressor.h"

// The master limiter: one compressor per channel, independent of each other, set as a lookahead
// limiter just below full scale (threshold -0.2 dB, ratio 100, no knee, 1 ms attack, 200 ms
// release, 53 samples of lookahead). While running it delays the audio by 53 frames.
//
// The engine switches it on with reset() then start() from the control thread; both only leave
// requests, and the audio thread clears the compressors at the start of its next block.
class CEffectDynamics : public CEffect {
public:
    static constexpr int kLookaheadSamples = 53;

    CEffectDynamics(void* owner, ZBAudioSource* source);
    ~CEffectDynamics() override;

    void reserved6() override;
    void start() override;
    void stop() override;
    void reset() override;
    void process(float* block, int frames, float bpm) override;
    void setParameter(int index, int value) override; // accepted, changes nothing

private:
    ZBDRCompressor left;
    ZBDRCompressor right;
};
