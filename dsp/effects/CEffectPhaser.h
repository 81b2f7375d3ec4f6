#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/effects/CEffect.h"

// A stereo widener: the right channel is delayed by 10 to 100 ms (parameter 0, 0..1000; 167
// gives 25 ms). After a new delay the right channel plays undelayed until the line has filled.
// The line keeps its contents across stop and start.
class CEffectPhaser : public CEffect {
public:
    static constexpr int kLineLength = 22050; // 0.5 s

    CEffectPhaser(void* owner, ZBAudioSource* source);
    ~CEffectPhaser() override;

    void reserved6() override;
    void start() override;
    void stop() override;
    void reset() override;
    void process(float* block, int frames, float bpm) override;
    int getParameter(int index) override;
    // Any thread: the audio thread takes the new delay at its next block.
    void setParameter(int index, int value) override;

private:
    void applyDelay();

    // Audio-thread state.
    int32_t channel = 1; // the delayed channel: right
    int32_t sampleRate = 44100;
    int32_t readIndex = 0;
    int32_t delay = 25; // ms
    int32_t length = kLineLength;
    int32_t writeIndex = -1;
    int32_t maximumDelay = 500; // ms
    int32_t filling = 1;        // 1 until the line has filled once
    std::unique_ptr<float[]> line;

    std::atomic<int32_t> delayKnob{167};
    std::atomic<bool> delayRequested{false};
};
