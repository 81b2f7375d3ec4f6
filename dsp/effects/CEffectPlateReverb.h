#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/effects/CEffect.h"

class ZB_nrev;

// A plate reverb on the reverb network with six presets (parameter 0). Presets and resets are
// requests the audio thread applies at its next block; everything the presets need (pre-delay
// lines, work buffers) is sized at construction, so nothing allocates while playing.
class CEffectPlateReverb : public CEffect {
public:
    static constexpr int kPresetCount = 6;

    CEffectPlateReverb(void* owner, ZBAudioSource* source);
    ~CEffectPlateReverb() override;

    void start() override;
    void stop() override;
    void reset() override;
    // Blocks longer than kMaxBlockFrames pass unchanged (processMix cuts them into pieces).
    void process(float* block, int frames, float bpm) override;
    int getParameter(int index) override;
    void setParameter(int index, int value) override;

private:
    void applyPreset(int preset);

    std::atomic<int32_t> preset{0};
    std::unique_ptr<ZB_nrev> engine;
    std::unique_ptr<float[]> workL;
    std::unique_ptr<float[]> workR;
    std::atomic<bool> presetRequested{false};
};
