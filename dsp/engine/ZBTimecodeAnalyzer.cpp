#include "dsp/engine/ZBTimecodeAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/effects/CEffectEqualizerIIR.h"
#include "dsp/engine/ZBLevelMath.h"

namespace {

constexpr int kLoud = 100;
constexpr int kSoft = 10;
constexpr int kWordBits = 14;   // 13 value bits and the parity bit
constexpr int kWordHalfWaves = 28;
constexpr float kGateDb = -36.0f;

int signOf(float x)
{
    return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0);
}

}  // namespace

ZBTimecodeAnalyzer::ZBTimecodeAnalyzer() : preFilter(std::make_unique<CEffectEqualizerIIR>(nullptr, nullptr))
{
    preFilter->setParameter(1, -16);
    preFilter->setParameter(3, -16);
}

ZBTimecodeAnalyzer::~ZBTimecodeAnalyzer() = default;

void ZBTimecodeAnalyzer::resetDecoder()
{
    lastCrossing = -1;
    lastRightSign = 0;
    lastRightSample = 0.0f;
    halfWavePeak = 0.0f;
    symbolCount = 0;
}

double ZBTimecodeAnalyzer::analyze(float* frames, int n)
{
    n = std::min(n, kMaxFrames);
    if (n <= 0)
        return speed;
    float original[2 * (kMaxFrames + 2)];
    std::memcpy(original, frames, size_t(n) * 2 * sizeof(float));
    preFilter->process(frames, n, 0.0f);

    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += frames[2 * i];
    const float offset = float(-sum / n);
    blockPeak = 0.0f;
    for (int i = 0; i < 2 * n; ++i)
        frames[i] = 2.0f * (frames[i] + offset);
    for (int i = 0; i < n; ++i)
        blockPeak = std::max(blockPeak, std::fabs(frames[2 * i]));

    // A stopped or lifted record: slow the deck down block by block.
    if (blockPeak == 0.0f || fastLinearToDb(blockPeak) < kGateDb) {
        resetDecoder();
        speed *= 0.5;
        return speed;
    }

    int crossings = 0;
    int first = -1;
    int last = -1;
    int bad = 0;
    int previous = -1;
    int intervalCount = 0;
    for (int i = 0; i < n; ++i) {
        const float sample = frames[2 * i];
        const int sign = signOf(sample);
        if (lastLeftSign != 0 && sign != lastLeftSign) {
            if (first < 0)
                first = i;
            if (previous >= 0)
                crossingGaps[intervalCount++] = i - previous;
            previous = last = i;
            ++crossings;
        }
        lastLeftSign = sign;
        lastLeftSample = sample;
    }
    double halfPeriod = 1.0;
    if (crossings > 2) {
        halfPeriod = double(last - first) / (crossings - 1);
        speed = kCarrierPeriod / (2.0 * halfPeriod);
    }
    for (int k = 0; k < intervalCount; ++k)
        if (crossingGaps[k] < 0.65 * halfPeriod || crossingGaps[k] > 1.35 * halfPeriod)
            ++bad;
    if (bad * 2 > crossings)
        return speed;

    // Direction: the right channel trails the left by a quarter period when playing forward.
    const int lag1 = int(halfPeriod / 2.0);
    const int lag2 = int(1.5 * halfPeriod);
    double c1 = 0.0;
    double c2 = 0.0;
    for (int i = 0; i + lag1 < n; ++i)
        c1 += double(frames[2 * i]) * frames[2 * (i + lag1) + 1];
    for (int i = 0; i + lag2 < n; ++i)
        c2 += double(frames[2 * i]) * frames[2 * (i + lag2) + 1];
    const int newDirection = c1 <= c2 ? 0 : 1;
    speed = newDirection ? std::fabs(speed) : -std::fabs(speed);
    if (newDirection != direction)
        resetDecoder();
    direction = newDirection;

    // The bits are read from the unfiltered signal.
    for (int i = 0; i < 2 * n; ++i)
        frames[i] = 2.0f * (original[i] + offset);
    decodeBits(frames, n, speed > 0.0 ? 1 : (speed < 0.0 ? -1 : 0));
    return speed;
}

// The reference follows the signal's level word by word. A word usually ends inside a block, so
// the reference restarts from this block's level rather than from zero: from zero, the rest of the
// block would read every half-wave as loud and lose the next word's sync.
void ZBTimecodeAnalyzer::forgetReferenceLevel()
{
    referenceLevel = blockPeak;
}

void ZBTimecodeAnalyzer::decodeBits(const float* frames, int n, int sign)
{
    referenceLevel = std::max(referenceLevel, blockPeak);
    for (int i = 0; i < n; ++i)
        referenceLevel = std::max(referenceLevel, std::fabs(frames[2 * i]));
    for (int i = 0; i < n; ++i) {
        const float sample = frames[2 * i + 1];
        const int s = signOf(sample);
        if (lastRightSign != 0 && s != lastRightSign) {
            if (lastCrossing >= 0) {
                const int symbol = (halfWavePeak > referenceLevel * 0.5f ? kLoud : kSoft) * lastRightSign;
                if (symbolCount == kHistorySize)
                    symbolCount = 0;
                symbols[symbolCount++] = symbol;
                findSync(sign);
            }
            // The crossing sample opens the next half-wave.
            halfWavePeak = 0.0f;
            lastCrossing = i;
        }
        halfWavePeak = std::max(halfWavePeak, std::fabs(sample));
        lastRightSign = s;
        lastRightSample = sample;
    }
}

// Reads 14 bit symbols from first on, step apart: the value, or -1 for a symbol that is no bit
// or a parity failure.
int ZBTimecodeAnalyzer::readWord(int first, int step) const
{
    int result = 0;
    int ones = 0;
    for (int k = 0; k < kWordBits; ++k) {
        const int symbol = symbols[first + k * step];
        if (symbol != kLoud && symbol != kSoft)
            return -1;
        if (symbol == kLoud) {
            ++ones;
            if (k < kWordBits - 1)
                result |= 1 << k;
        }
    }
    return ones % 2 == 0 ? result : -1;
}

void ZBTimecodeAnalyzer::findSync(int sign)
{
    if (sign > 0) {
        for (int p = 0; p + 3 < symbolCount; ++p) {
            if (symbols[p] != kLoud || symbols[p + 1] != -kSoft || symbols[p + 2] != kSoft ||
                symbols[p + 3] != -kLoud)
                continue;
            if (symbolCount - (p + 4) < kWordHalfWaves)
                return;
            previousValue = value;
            value = readWord(p + 4, 2);
            symbolCount = 0;
            forgetReferenceLevel();
            return;
        }
    } else if (sign < 0) {
        // Played backwards the word arrives mirrored: its sync last, the bits before it.
        if (symbolCount < kWordHalfWaves + 4)
            return;
        for (int p = kWordHalfWaves; p + 3 < symbolCount; ++p) {
            if (symbols[p] != -kLoud || symbols[p + 1] != kSoft || symbols[p + 2] != -kSoft ||
                symbols[p + 3] != kLoud)
                continue;
            const int decoded = readWord(p - 1, -2);
            const int kept = symbolCount - (p + 4);
            std::memmove(symbols, symbols + p + 4, size_t(kept) * sizeof(int));
            symbolCount = kept;
            if (kept == 0)
                forgetReferenceLevel();
            previousValue = value;
            value = decoded;
            return;
        }
    }
}
