#pragma once

#include <cstdint>

#include "dsp/effects/ZB_delay.h"
#include "dsp/effects/ZB_slot.h"
#include "dsp/effects/ZB_src.h"

// What every stereo reverb of the engine shares: sample rate and oversampling, a scale for all
// delay lengths, the initial delay (positive delays the wet path, negative the dry path), the
// wet/dry/width mix and two stereo work buffers at the working rate (sample rate x factor).
// Not thread-safe: the owner serialises configuration and processing.
class ZB_revbase {
public:
    ZB_revbase();
    virtual ~ZB_revbase();
    ZB_revbase(const ZB_revbase&) = delete;
    ZB_revbase& operator=(const ZB_revbase&) = delete;

    virtual void setSampleRate(float fs);
    virtual float getSampleRate();
    virtual void setOversampling(int32_t factor);
    virtual void setOversampling(int32_t factor, int32_t converterType);
    virtual int32_t getOversampling();
    virtual void setLengthScale(float scale);
    virtual float getLengthScale();
    virtual void setInitialDelay(int32_t samples);
    virtual int32_t getInitialDelay();
    virtual void setPreDelay(float milliseconds);
    virtual float getPreDelay();
    virtual int32_t getLatency();
    virtual void clear();
    virtual void process(float* inL, float* inR, float* outL, float* outR, int32_t count) = 0;
    virtual void setWet(float dB);
    virtual float getWet();
    virtual void setWetLinear(float gain);
    virtual float getWetLinear();
    virtual void setDry(float dB);
    virtual float getDry();
    virtual void setDryLinear(float gain);
    virtual float getDryLinear();
    virtual void setWidth(float value);
    virtual float getWidth();
    virtual void setPrimeLengths(bool on);
    virtual bool getPrimeLengths();
    virtual void setClearOnChange(bool on);
    virtual bool getClearOnChange();
    virtual void printConfig();
    // Grows the work buffers to n samples per channel; they never shrink.
    virtual void growWave(int32_t n);
    virtual void releaseWave();
    virtual void updateWetGains();
    virtual void setFsFactors(float fs, int32_t factor);
    virtual int32_t scaledLength(int32_t length, float factor);
    virtual int32_t scaledPrimeLength(int32_t length, float factor);

    // Sizes the four initial-delay lines once for delays up to samples (either sign), so that later
    // delay changes within it allocate nothing.
    void reserveInitialDelay(int32_t samples);

    float getWet1() const { return wet1; }
    float getWet2() const { return wet2; }
    int32_t inputCapacity() const { return inputWave.size; }

protected:
    int32_t initialDelay = 0;
    ZB_delay dryDelayL, dryDelayR;
    ZB_delay wetDelayL, wetDelayR;
    float sampleRate = 48000.0f;
    float lengthScale = 1.0f;
    float preDelay = 0.0f;
    float wet = 0.0f;
    float wetLinear = 1.0f;
    float wet1 = 1.0f, wet2 = 0.0f;
    float dry = 0.0f;
    float dryLinear = 1.0f;
    float width = 1.0f;
    ZB_src converter;
    ZB_slot inputWave;
    ZB_slot outputWave;
    bool primeLengths = true;
    bool clearOnChange = false;
};
