/*
 * Keeps the settings shared by the reverbs and turns them into what the audio path uses: wet and
 * dry gains, delay-line sizes and two stereo work buffers. A change of sample rate, oversampling
 * or length scale passes through setFsFactors, which recomputes the initial delay so that its time
 * in milliseconds survives the new rate. Delay setters end in setInitialDelay, wet and width
 * setters in updateWetGains, so the derived values follow their sources. The calls in between are
 * virtual, so a derived class can hook its own recalculation into the same path.
 */
#include "dsp/effects/ZB_revbase.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <new>

namespace {

float fromDb(float dB) { return static_cast<float>(std::pow(10.0, dB / 20.0)); }

// A gain of exactly 0 reads back as 2 dB.
float toDb(float gain) { return gain == 0.0f ? 2.0f : static_cast<float>(20.0 * std::log(gain) / std::log(10.0)); }

// Trial division by odd numbers up to and including the root: for 25 the limit is 6, so 5 is still
// tried. A value of 1 passes as prime, which lets the minimum length of 1 stand.
bool isPrime(int32_t n)
{
    if (n == 2)
        return true;
    if (n % 2 == 0)
        return false;
    const int32_t limit = static_cast<int32_t>(std::sqrt(static_cast<double>(n))) + 1;
    for (int32_t i = 3; i < limit; i += 2)
        if (n % i == 0)
            return false;
    return true;
}

} // namespace

ZB_revbase::ZB_revbase()
{
    wetLinear = 1.0f;
    wet = 0.0f;
    updateWetGains();
    dryLinear = 1.0f;
    dry = 0.0f;
    width = 1.0f;
    updateWetGains();
    primeLengths = true;
    clearOnChange = false;
    lengthScale = 1.0f;
    sampleRate = 48000.0f;
    preDelay = 0.0f;
    // Comes last because it divides by sampleRate. During construction the virtual calls resolve
    // to this class, so no derived override runs on members that do not exist yet.
    setInitialDelay(0);
}

ZB_revbase::~ZB_revbase() { releaseWave(); }

void ZB_revbase::setSampleRate(float fs)
{
    if (fs <= 0.0f)
        return;
    sampleRate = fs;
    setFsFactors(fs, getOversampling());
    if (clearOnChange)
        clear();
}

float ZB_revbase::getSampleRate() { return sampleRate; }

void ZB_revbase::setOversampling(int32_t factor)
{
    if (factor > 0)
        setOversampling(factor, 101);
}

void ZB_revbase::setOversampling(int32_t factor, int32_t converterType)
{
    if (factor <= 0)
        return;
    converter.setConverter(factor, converterType);
    setFsFactors(sampleRate, factor);
    if (clearOnChange)
        clear();
}

int32_t ZB_revbase::getOversampling() { return converter.getFactor(); }

void ZB_revbase::setLengthScale(float scale)
{
    lengthScale = scale;
    setFsFactors(sampleRate, getOversampling());
    if (clearOnChange)
        clear();
}

float ZB_revbase::getLengthScale() { return lengthScale; }

void ZB_revbase::setInitialDelay(int32_t samples)
{
    initialDelay = samples;
    // The count is in samples at the working rate: 960 samples at 48000 Hz with factor 2 give 10
    // ms.
    preDelay = static_cast<float>(samples) * 1000.0f / (static_cast<float>(getOversampling()) * sampleRate);
    // Only one path is delayed at a time; the other pair is set to 0 so that no delay from an
    // earlier setting with the opposite sign remains.
    if (samples >= 0) {
        std::fprintf(stderr, "revbase::setInitialDelay(%ld) delayW(%ld))\n", static_cast<long>(samples), static_cast<long>(samples));
        dryDelayL.setsize(0);
        dryDelayR.setsize(0);
        wetDelayL.setsize(samples);
        wetDelayR.setsize(samples);
    } else {
        std::fprintf(stderr, "revbase::setInitialDelay(%ld) delayD(%ld))\n", static_cast<long>(samples), static_cast<long>(-samples));
        dryDelayL.setsize(-samples);
        dryDelayR.setsize(-samples);
        wetDelayL.setsize(0);
        wetDelayR.setsize(0);
    }
}

void ZB_revbase::reserveInitialDelay(int32_t samples)
{
    for (ZB_delay* line : {&dryDelayL, &dryDelayR, &wetDelayL, &wetDelayR})
        line->reserve(samples);
}

int32_t ZB_revbase::getInitialDelay() { return initialDelay; }

void ZB_revbase::setPreDelay(float milliseconds)
{
    preDelay = milliseconds;
    // Truncates to whole samples, and setInitialDelay then stores the time of that whole count
    // back into preDelay.
    setInitialDelay(static_cast<int32_t>(std::trunc(static_cast<float>(getOversampling()) * sampleRate * milliseconds / 1000.0f)));
}

float ZB_revbase::getPreDelay() { return preDelay; }

int32_t ZB_revbase::getLatency() { return converter.getLatency(); }

void ZB_revbase::clear()
{
    inputWave.clear();
    outputWave.clear();
    dryDelayL.clear();
    dryDelayR.clear();
    wetDelayL.clear();
    wetDelayR.clear();
    converter.clear();
}

void ZB_revbase::setWet(float dB)
{
    wet = dB;
    wetLinear = fromDb(dB);
    updateWetGains();
}

float ZB_revbase::getWet() { return wet; }

void ZB_revbase::setWetLinear(float gain)
{
    wetLinear = gain;
    wet = toDb(gain);
    updateWetGains();
}

float ZB_revbase::getWetLinear() { return wetLinear; }

void ZB_revbase::setDry(float dB)
{
    dry = dB;
    dryLinear = fromDb(dB);
}

float ZB_revbase::getDry() { return dry; }

void ZB_revbase::setDryLinear(float gain)
{
    dryLinear = gain;
    dry = toDb(gain);
}

float ZB_revbase::getDryLinear() { return dryLinear; }

void ZB_revbase::setWidth(float value)
{
    width = value;
    updateWetGains();
}

float ZB_revbase::getWidth() { return width; }
void ZB_revbase::setPrimeLengths(bool on) { primeLengths = on; }
bool ZB_revbase::getPrimeLengths() { return primeLengths; }
void ZB_revbase::setClearOnChange(bool on) { clearOnChange = on; }
bool ZB_revbase::getClearOnChange() { return clearOnChange; }

void ZB_revbase::printConfig()
{
    std::fprintf(stderr, "*** revbase config ***\n");
    std::fprintf(stderr, "Fs = %f[Hz] X %ld\n", static_cast<double>(sampleRate), static_cast<long>(getOversampling()));
    std::fprintf(stderr, "Wet %f Dry %f Width %f\n", static_cast<double>(wetLinear), static_cast<double>(dryLinear), static_cast<double>(width));
}

void ZB_revbase::growWave(int32_t n)
{
    if (inputWave.size >= n)
        return;
    try {
        inputWave.release();
        outputWave.release();
        inputWave.alloc(n, 2);
        outputWave.alloc(n, 2);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "revbase::growWave(%ld): bad_alloc", static_cast<long>(n));
        // If only the second allocation failed, the first buffer would pass the size test on the
        // next call while the other stayed empty, so both are dropped.
        releaseWave();
        throw;
    }
}

void ZB_revbase::releaseWave()
{
    inputWave.release();
    outputWave.release();
}

void ZB_revbase::updateWetGains()
{
    // The two gains add up to wetLinear at any width: width 1 gives 1 and 0, width 0.5 gives 0.75
    // and 0.25, width 0 gives 0.5 and 0.5 times it.
    wet1 = wetLinear * (width * 0.5f + 0.5f);
    wet2 = wetLinear * (1.0f - width) * 0.5f;
}

void ZB_revbase::setFsFactors(float fs, int32_t factor)
{
    std::fprintf(stderr, "revbase::setFsFactors(%f,%ld)) preDelay=%f\n", static_cast<double>(fs), static_cast<long>(factor), static_cast<double>(preDelay));
    setPreDelay(preDelay);
}

int32_t ZB_revbase::scaledLength(int32_t length, float factor)
{
    const int32_t scaled = static_cast<int32_t>(static_cast<float>(length) * factor);
    return scaled < 1 ? 1 : scaled;
}

int32_t ZB_revbase::scaledPrimeLength(int32_t length, float factor)
{
    // Searches upwards, so the result is never shorter than the scaled length: 100 with factor 1.5
    // gives 150, then 151.
    int32_t scaled = scaledLength(length, factor);
    if (primeLengths)
        while (!isPrime(scaled))
            ++scaled;
    return scaled;
}
