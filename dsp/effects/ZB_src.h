#pragma once

#include <cstdint>

#include "dsp/effects/ZBSampleRateConverter.h"
#include "dsp/effects/ZB_biquad.h"
#include "dsp/effects/ZB_firstorder.h"

// Moves a stereo block up by an integer oversampling factor and back down: type 3 repeats and
// picks samples, 100 and 101 zero-stuff with a first- or second-order low-pass, any other type
// uses a pair of converter-core converters per direction. Factor 1 is a pass-through.
class ZB_src {
public:
    ZB_src();
    virtual ~ZB_src();
    ZB_src(const ZB_src&) = delete;
    ZB_src& operator=(const ZB_src&) = delete;

    // A factor outside 1..256 as a ratio is refused with its log line; everything stays.
    void setConverter(int32_t factor, int32_t type);
    int32_t upsample(const float* inL, const float* inR, float* outL, float* outR, int32_t count);
    // Types 100 and 101 filter the input arrays in place.
    int32_t downsample(float* inL, float* inR, float* outL, float* outR, int32_t count);
    int32_t getLatency() const;
    void clear();
    void freeConverters();

    int32_t getFactor() const { return factor; }
    int32_t getType() const { return converterType; }

private:
    void processCall(zbsrc::SRC_STATE* state, zbsrc::SRC_DATA& call);
    bool haveAllConverters() const;

    int32_t factor = 1;
    int32_t converterType = 101;
    int32_t latency = 0;
    zbsrc::SRC_STATE* upL = nullptr;
    zbsrc::SRC_STATE* upR = nullptr;
    zbsrc::SRC_STATE* downL = nullptr;
    zbsrc::SRC_STATE* downR = nullptr;
    zbsrc::SRC_DATA upCallL, upCallR, downCallL, downCallR;
    int32_t leftError = 0;
    int32_t rightError = 0;
    ZB_firstorder firstUpL, firstUpR, firstDownL, firstDownR;
    ZB_biquad secondUpL, secondUpR, secondDownL, secondDownR;
    float bandwidth = 1.0f;
    int64_t lastErrorLogNs = 0; // processing errors are logged once a second at most
};
