#pragma once

#include <cstdint>

#include "dsp/effects/ZB_allpass.h"
#include "dsp/effects/ZB_comb.h"
#include "dsp/effects/ZB_dcblock.h"
#include "dsp/effects/ZB_revbase.h"

// The reverb network: the mono sum of the input, DC-blocked and low-passed, feeds six damped
// combs per side; allpasses with a low-pass inside the chain diffuse them. Mixed with the
// (optionally delayed) dry input by the base's gains. Not thread-safe: one owner serialises all.
class ZB_nrev : public ZB_revbase {
public:
    static constexpr int kCombs = 6;
    static constexpr int kAllpasses = 9;

    ZB_nrev();
    ~ZB_nrev() override;

    void clear() override;
    // In place allowed (outputs equal to inputs); count at the caller's rate.
    void process(float* inL, float* inR, float* outL, float* outR, int32_t count) override;
    void printConfig() override;
    void growWave(int32_t n) override;
    void releaseWave() override;
    void setFsFactors(float fs, int32_t factor) override;

    virtual void setAllpassFeedback(float g);
    virtual void setDamp(float d);
    virtual void processKernel(int32_t count, const float* inL, const float* inR, float* outL, float* outR);
    virtual void processKernelRear();
    virtual void setDecayFeedback(float decaySamples, int32_t enabled);

    void setRoomSize(float seconds);
    void setDamp2(float value);
    void setDamp3(float value);

    const ZB_comb& combLeft(int i) const { return combL[i]; }
    const ZB_comb& combRight(int i) const { return combR[i]; }
    const ZB_allpass& allpassLeft(int i) const { return allpassL[i]; }
    const ZB_allpass& allpassRight(int i) const { return allpassR[i]; }
    float dcGain() const { return inputBlocker.getGain(); }

private:
    float roomsize = 1.0f;
    float feedback = 0.7f;
    float damp = 0.5f;
    float damp2 = 0.5f;
    float damp2Complement = 0.5f;
    float damp3 = 0.5f;
    float damp3Complement = 0.5f;
    float dcCutFrequency = 8.0f;
    ZB_allpass allpassL[kAllpasses];
    ZB_allpass allpassR[kAllpasses];
    ZB_comb combL[kCombs];
    ZB_comb combR[kCombs];
    ZB_dcblock inputBlocker;
    ZB_dcblock leftBlocker, rightBlocker;
    float inputFilterState = 0.0f;
    float lowpassStateL = 0.0f, lowpassStateR = 0.0f;
};
