#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/effects/CEffect.h"
#include "dsp/effects/ZBStereoCutoffFilter.h"

// A resonant low-pass, high-pass or combined filter knob. Its amount is parameter 0, the knob
// (0..1000); parameter 1 is the resonance (0..1000) and parameter 10 the type: 0 low-pass below
// the knob's centre and high-pass above it (the centre switches it off), 1 low-pass, 2 high-pass.
class CEffectCutoffFilter : public CEffect {
public:
    CEffectCutoffFilter(void* owner, ZBAudioSource* source);
    ~CEffectCutoffFilter() override;

    void reserved6() override;
    void start() override;
    void stop() override;
    void reset() override;
    bool hasDryWet() override;
    // Redesigns the filter first when a parameter changed, even while stopped.
    void process(float* block, int frames, float bpm) override;
    // Index 0 describes the cutoff of the last processed block: "OFF", "854" Hz or "17.5" kHz.
    int getParameterText(int index, char* name, char* value, char* unit) override;
    int getParameter(int index) override;
    void setParameter(int index, int value) override;

private:
    void redesign();

    std::atomic<int32_t> frequency{500};
    std::atomic<int32_t> resonance{100};
    std::atomic<int32_t> type{0};
    std::atomic<bool> dirty{true};
    ZBStereoCutoffFilter filter;
    std::atomic<int32_t> lowPass{0};
    std::atomic<float> cutoff{-1.0f}; // Hz; -1 means off
};
