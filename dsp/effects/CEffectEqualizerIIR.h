#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/effects/CEffect.h"
#include "dsp/effects/ZBBandFilter.h"

// The channel's three-band equalizer: low, middle and high band (crossing near 340 Hz and
// 8 kHz), each with its own gain in whole dB (parameters 1, 2, 3). Below -34 dB a band is killed
// to -100 dB. Every change glides over 220 sample steps (110 frames), multiplicatively on the
// linear gain plus 1, so a band can glide to and from silence without a click. A new equalizer
// fades in from silence over its first 220 steps.
//
// Its amount always reads 1000, so processByAmount keeps it running.
class CEffectEqualizerIIR : public CEffect {
public:
    static constexpr int kRampSteps = 220;

    CEffectEqualizerIIR(void* owner, ZBAudioSource* source);
    ~CEffectEqualizerIIR() override;

    void reserved6() override;
    void start() override;
    void stop() override;
    void reset() override;
    bool hasDryWet() override;
    void process(float* block, int frames, float bpm) override;
    int getParameter(int index) override;
    // Any thread: index 1 low, 2 middle, 3 high (any other index moves the low band without
    // storing its gain); value in dB. The audio thread starts the glide at its next block, from
    // wherever the band has got to.
    void setParameter(int index, int value) override;

    // Any thread: the gain last set for band 1..3 in dB (-100 for a kill), 0 for other bands.
    float getBandGainDb(int index) const;

protected:
    // Audio-thread state of one band; the gain factor applied is current - 1.
    struct Band {
        double ramp = 0;
        double target = 0;
        double current = 0;
        float gain = 0;
        uint32_t seenSerial = 0;
    };

    void takeNewTargets();
    void processPiece(float* block, int frames);

    Band bands[3];

private:
    std::atomic<float> bandGainDb[3] = {0.0f, 0.0f, 0.0f};
    ZBBandFilter filters[3];
    std::unique_ptr<float[]> bandBuffers[3];
    // Published by setParameter: the band's new target and a serial that tells it was set.
    std::atomic<double> publishedTarget[3] = {2.0, 2.0, 2.0};
    std::atomic<uint32_t> publishedSerial[3] = {0, 0, 0};
};
