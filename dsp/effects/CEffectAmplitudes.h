#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/effects/CEffect.h"

// Tempo-synchronised amplitude modulation: variant 0 (parameter 0) is a tremolo on both
// channels, variant 1 an auto-pan that moves the sound between left and right. The rate
// (parameter 1, 0..1000) picks 1, 2, 4, 8 or 16: cycles per beat for the tremolo, beats per
// cycle for the auto-pan. The phase runs on without a step when the tempo changes.
class CEffectAmplitudes : public CEffect {
public:
    CEffectAmplitudes(void* owner, ZBAudioSource* source);
    ~CEffectAmplitudes() override;

    void reserved6() override;
    void start() override;
    void stop() override;
    void reset() override;
    // bpm 0 counts as 120.
    void process(float* block, int frames, float bpm) override;
    int getParameter(int index) override;
    void setParameter(int index, int value) override;

protected:
    // Counting frames since the last tempo change would overflow after about 13.5 hours; the
    // phase is folded into the offset long before that.
    static constexpr int32_t kFoldCounterAt = 1 << 30;

    // Audio-thread state.
    int32_t counter = -1;    // frames since the last tempo change
    float phaseOffset = 0;   // radians reached before the last tempo change
    float lastBpm = 0;       // the tempo counter refers to

private:
    void foldPhase(double cyclesPerBeat);

    std::atomic<int32_t> variant{0};
    std::atomic<int32_t> rate{500};
};
