#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// A feed-forward compressor for one channel, working sample by sample in decibels: peak or RMS
// level detection, a static curve with threshold, ratio and a quadratic soft knee, a smooth
// decoupled peak detector (instant attack into a release stage, then an attack stage), makeup
// gain and an optional lookahead delay.
//
// Not thread-safe: the owner configures it and processes with it from one thread at a time. The
// setters allocate only when the lookahead grows; reset and processSample never allocate.
class ZBDRCompressor {
public:
    ZBDRCompressor();
    virtual ~ZBDRCompressor();

    // Off by default: with it on, every setter prints its new value to standard output, for
    // whoever tunes the settings. The audio thread never prints (reset prints nothing).
    static void setPrintSettings(bool print);

    void setSampleRate(float fs); // fs <= 0 changes nothing
    void setUseRMS(bool rms);
    void setAttackTime(float seconds);
    void setReleaseTime(float seconds);
    void setThreshold(float dB);
    void setRatio(float ratio);
    void setKneeWidth(float dB);
    void setMakeupGain(float dB);
    // The delay line holds n samples, all zero; n <= 0 means no delay.
    void setLookaheadSamples(int32_t n);

    // Clears the envelopes, the RMS state (and its smoothing factor, until setSampleRate runs
    // again) and zeroes the delay line, keeping its length.
    void reset();

    float processSample(float x);

private:
    void fillDelayWithZeros();

    int32_t lookaheadSamples = 0;
    float sampleRate = 0;
    bool useRMS = false;
    float attackTime = 0;
    float attackTimeConstant = 0;
    float releaseTime = 0;
    float releaseTimeConstant = 0;
    float threshold = 0;
    float ratio = 0;
    float kneeWidth = 0;
    float makeupGain = 0;
    float peakState = 0; // release stage of the envelope, dB
    float envelope = 0;  // attack stage: the gain reduction applied, dB
    double meanSquare = 0;
    double alpha_RMS = 0;
    std::vector<float> delayLine; // a ring of lookaheadSamples samples
    int32_t delayPosition = 0;    // oldest sample, overwritten by the newest

    static std::atomic<bool> printSettings;
};
