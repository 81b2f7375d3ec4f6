#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/effects/CEffect.h"

// A stereo multi-tap feedback delay: variant 0 is a short three-tap room, variant 1 an echo of
// half a beat, one beat or two beats of the source's tempo (parameter 1), with its feedback on
// parameter 2. Outputs stay within -1..1. Parameter changes re-derive the taps and clear the
// lines; the audio thread does that at its next block.
class CEffectReverbs : public CEffect {
public:
    static constexpr int kLineLength = 88200; // 2 s
    static constexpr int kMaxTaps = 10;

    CEffectReverbs(void* owner, ZBAudioSource* source);
    ~CEffectReverbs() override;

    void start() override;
    void stop() override;
    void reset() override;
    void process(float* block, int frames, float bpm) override;
    int getParameter(int index) override;
    void setParameter(int index, int value) override;

private:
    struct Tap {
        int32_t readIndex = 0;
        float gain = 0.0f;
    };

    void applyVariant();
    void clearLines();
    void setTap(int index, int32_t milliseconds, float gain);

    // Audio-thread state.
    int32_t sampleRate = 44100;
    int32_t tapCount = 0;
    Tap taps[kMaxTaps];
    float inputGain = 1.0f;
    float cross = 0.5f;
    float wet = 0.5f;
    float feedback = 0.0f;
    std::unique_ptr<float[]> lineL;
    std::unique_ptr<float[]> lineR;
    float smoothingL = 0.0f;
    float smoothingR = 0.0f;
    int32_t length = kLineLength;
    int32_t writeIndex = 0;
    int32_t maximumDelay = 2000; // ms

    std::atomic<int32_t> variant{0};
    std::atomic<int32_t> timeKnob{500};
    std::atomic<int32_t> feedbackKnob{500};
    std::atomic<bool> applyRequested{false};
};
