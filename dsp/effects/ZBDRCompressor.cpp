/*
 * Reduces the level of a signal above a threshold, one sample at a time. processSample measures
 * the level in dB, finds the wanted reduction from the static curve, smooths it through a release
 * and then an attack stage, and applies it with the makeup gain to the current or delayed sample.
 * The setters store what it reads. The sample rate has to be set before the attack and release
 * times, because their factors are computed from it at that moment and a later rate change does
 * not update them.
 */
#include "dsp/effects/ZBDRCompressor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::atomic<bool> ZBDRCompressor::printSettings{false};

namespace {

// e^(-1 / (fs * t)), the one-pole smoothing factor for time constant t; 0 when either is 0.
float timeConstant(float fs, float seconds)
{
    if (seconds == 0.0f || fs == 0.0f)
        return 0.0f;
    // At 44100 Hz, 0.01 s gives e^(-1/441), about 0.9977: that share of the old value survives
    // each sample.
    return std::pow(2.7182817f, -1.0f / (fs * seconds));
}

// 20 / ln 10: decibels of amplitude per neper.
constexpr float kDbPerNeper = 8.6858896f;

} // namespace

ZBDRCompressor::ZBDRCompressor() = default;
ZBDRCompressor::~ZBDRCompressor() = default;

void ZBDRCompressor::setPrintSettings(bool print) { printSettings.store(print, std::memory_order_relaxed); }

#define ZB_COMPRESSOR_PRINT(...)                                                                    \
    do {                                                                                            \
        if (printSettings.load(std::memory_order_relaxed))                                          \
            std::printf(__VA_ARGS__);                                                               \
    } while (0)

void ZBDRCompressor::setSampleRate(float fs)
{
    // The negated test also rejects NaN.
    if (!(fs > 0.0f))
        return;
    sampleRate = fs;
    alpha_RMS = std::exp(-1.0 / (double(fs) * 0.05));
    ZB_COMPRESSOR_PRINT("sampleRate=%.3f Hz, alpha_RMS=%f \n", double(sampleRate), alpha_RMS);
}

void ZBDRCompressor::setUseRMS(bool rms)
{
    useRMS = rms;
    ZB_COMPRESSOR_PRINT("useRMS=%d \n", int(useRMS));
}

void ZBDRCompressor::setAttackTime(float seconds)
{
    attackTime = seconds;
    attackTimeConstant = timeConstant(sampleRate, seconds);
    ZB_COMPRESSOR_PRINT("attackTime=%.3fs, attackTimeConstant=%f \n", double(attackTime), double(attackTimeConstant));
}

void ZBDRCompressor::setReleaseTime(float seconds)
{
    releaseTime = seconds;
    releaseTimeConstant = timeConstant(sampleRate, seconds);
    ZB_COMPRESSOR_PRINT("releaseTime=%.3fs, releaseTimeConstant=%f \n", double(releaseTime), double(releaseTimeConstant));
}

void ZBDRCompressor::setThreshold(float dB)
{
    threshold = dB;
    ZB_COMPRESSOR_PRINT("threshold=%.3f dB \n", double(threshold));
}

void ZBDRCompressor::setRatio(float newRatio)
{
    // The curve divides by this value, which starts at 0, so it must be set before processing.
    ratio = newRatio;
    ZB_COMPRESSOR_PRINT("ratio=%.1f:1 \n", double(ratio));
}

void ZBDRCompressor::setKneeWidth(float dB)
{
    kneeWidth = dB;
    ZB_COMPRESSOR_PRINT("kneeWidth=%.3f dB \n", double(kneeWidth));
}

void ZBDRCompressor::setMakeupGain(float dB)
{
    makeupGain = dB;
    ZB_COMPRESSOR_PRINT("makeupGain=%.3f dB \n", double(makeupGain));
}

void ZBDRCompressor::setLookaheadSamples(int32_t n)
{
    lookaheadSamples = n;
    // The line never shrinks: a smaller n uses just its first n slots. Testing n > 0 first keeps a
    // negative n out of the unsigned comparison.
    if (n > 0 && static_cast<size_t>(n) > delayLine.size())
        delayLine.resize(static_cast<size_t>(n));
    // Also returns the position to 0, which could otherwise lie beyond a shortened ring.
    fillDelayWithZeros();
    ZB_COMPRESSOR_PRINT("lookaheadSamples=%d \n", n);
}

void ZBDRCompressor::fillDelayWithZeros()
{
    std::fill(delayLine.begin(), delayLine.end(), 0.0f);
    delayPosition = 0;
}

void ZBDRCompressor::reset()
{
    peakState = 0;
    envelope = 0;
    meanSquare = 0;
    // With a factor of 0 the mean square is simply the square of the current sample.
    alpha_RMS = 0;
    fillDelayWithZeros();
}

float ZBDRCompressor::processSample(float x)
{
    float gain = 1.0f;
    float level = 0.0f;
    bool measured = false;
    if (useRMS) {
        const double square = double(x) * double(x);
        // Same as alpha * old + (1 - alpha) * square.
        meanSquare = (meanSquare - square) * alpha_RMS + square;
        // A mean square of 0 has no level in dB; like an exact zero sample in peak mode it leaves
        // the envelopes alone (its -inf would turn them into NaN for good).
        if (meanSquare > 0.0) {
            level = static_cast<float>(10.0 * std::log10(meanSquare));
            measured = true;
        }
    } else if (x != 0.0f) {
        level = kDbPerNeper * std::log(std::fabs(x)); // 20 log10 |x|
        measured = true;
    }

    if (measured) {
        const float d = level - threshold;
        const float w = kneeWidth;
        float outputLevel = level;
        if (2.0f * d < -w) {
            outputLevel = level;
        } else if (w > 0.0f && 2.0f * std::fabs(d) <= w) {
            // inKnee runs from 0 to w, so the curve meets both straight parts: with ratio 4 and w
            // = 10, d = 5 gives a reduction of 0.75 * 100 / 20 = 3.75 dB, just as the line above
            // the knee does.
            const float inKnee = d + w / 2.0f;
            outputLevel = level + (1.0f / ratio - 1.0f) * inKnee * inKnee / (2.0f * w);
        } else if (2.0f * d > w) {
            // With threshold -20, ratio 4 and no knee, a level of -8 has d = 12 and comes out at
            // -17, a reduction of 9 dB.
            outputLevel = threshold + d / ratio;
        }
        const float reduction = level - outputLevel;
        // A larger reduction wins the max and is taken over at once; a smaller one lets the state
        // fall at the release rate. The attack stage below then smooths the jumps.
        peakState = std::max(reduction, releaseTimeConstant * peakState + (1.0f - releaseTimeConstant) * reduction);
        envelope = attackTimeConstant * envelope + (1.0f - attackTimeConstant) * peakState;
        // Long after the last reduction both stages decay into the denormal range, where every
        // operation is slow; a millionth of a decibel is already inaudible.
        if (peakState < 1e-6f && envelope < 1e-6f)
            peakState = envelope = 0.0f;
        const float gainDb = makeupGain - envelope;
        gain = gainDb == 0.0f ? 1.0f : std::exp(gainDb / kDbPerNeper); // 10^(dB / 20)
    }

    if (lookaheadSamples <= 0)
        return gain * x;
    // Read before overwriting: the slot holds the sample from lookaheadSamples calls ago, while
    // the gain comes from the newest one, so the reduction can start before a peak is output.
    const float delayed = delayLine[static_cast<size_t>(delayPosition)];
    delayLine[static_cast<size_t>(delayPosition)] = x;
    if (++delayPosition >= lookaheadSamples)
        delayPosition = 0;
    return gain * delayed;
}
