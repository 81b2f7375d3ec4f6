#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/effects/CEffect.h"

// Six flanger-like effects on one modulated delay line per channel. Parameter 0 picks the
// variant (0..5) and applies its preset; parameter 1 is the sweep rate (variants 0..2: one sweep
// down and up over 0.25 to 16 beats of the source's tempo), parameter 2 the feedback knob.
//
// A preset, a new rate or feedback and a reset all change what the audio thread is reading, so
// the setters only record them and the audio thread applies them at the start of its next block.
class CEffectFlangers : public CEffect {
public:
    static constexpr int kLineLength = 11025; // 0.25 s

    CEffectFlangers(void* owner, ZBAudioSource* source);
    ~CEffectFlangers() override;

    void reserved6() override;
    void start() override;
    void stop() override;
    void reset() override;
    void process(float* block, int frames, float bpm) override;
    int getParameter(int index) override;
    void setParameter(int index, int value) override;

protected:
    // Audio-thread state (the constructor sets it up before any other thread sees the effect).
    int32_t appliedVariant = 0;
    int32_t sampleRate = 44100;
    int32_t minimumDelay = 0; // ms
    float feedback = 0;
    float dry = 0;
    float wet = 0;
    float depth = 0; // ms
    std::unique_ptr<float[]> lineLeft;
    std::unique_ptr<float[]> lineRight;
    int32_t length = kLineLength;
    int32_t writeIndex = 0;
    int32_t readIndex1 = 0;
    int32_t readIndex2 = 0;
    int32_t maximumDelay = 250; // ms
    int32_t upper = 0;
    int32_t lower = 0;
    double position = 0;
    double step = 0;

private:
    void configure();
    void clearLines();
    double tempo() const;
    double beatStep() const;
    void applyRate();
    void applyFeedbackKnob();
    void applyRequests();

    std::atomic<int32_t> variant{0};
    std::atomic<int32_t> rate{1000};
    std::atomic<int32_t> feedbackKnob{500};
    std::atomic<bool> presetRequested{false};
    std::atomic<bool> rateRequested{false};
    std::atomic<bool> feedbackRequested{false};
};
