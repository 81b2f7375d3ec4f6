#include "dsp/analysis/ZBLevelEnvelope.h"

#include <algorithm>
#include <cmath>

#include "dsp/analysis/ZBAudioDetection.h"
#include "dsp/effects/ZBDenormals.h"
#include "dsp/effects/ZBSectionCascade.h"

namespace {

// Numerators b1 of the second-order sections.
constexpr double kLowPass = 2.0;
constexpr double kHighPass = -2.0;
constexpr double kNotch = -1.972245064065979;

const ZBSectionCascadeDesign kLow = {3.971119192133862e-8, 2,
                                     {-1.977625721622097, -1.947914029072907},
                                     {0.9784288844697514, 0.9487051252654125},
                                     {kLowPass, kLowPass}};
const ZBSectionCascadeDesign kMid = {0.002398043282486446, 4,
                                     {-1.449580879051426, -1.960129826275477, -1.263316138281583, -1.882744863659882},
                                     {0.7097401944876844, 0.963451233751976, 0.4239663762525739, 0.8871407380175328},
                                     {kHighPass, kHighPass, kLowPass, kLowPass}};
const ZBSectionCascadeDesign kHigh = {0.2883147915591049, 2,
                                      {-0.9401276044325818, -0.7076623306582177},
                                      {0.5354344456250838, 0.1557676992366998},
                                      {kHighPass, kHighPass}};
const ZBSectionCascadeDesign kOuter = {0.3007448098107706, 4,
                                       {-0.9595859061192252, -1.978512628573744, -0.7566739558294412, -1.94572899209072},
                                       {0.5549624456368193, 0.9793287129141128, 0.1762460019038157, 0.9466044308089508},
                                       {kNotch, kNotch, kNotch, kNotch}};

const float kSmoothing[5] = {0.98f, 0.9f, 0.95f, 0.85f, 0.9f};

} // namespace

ZBLevelEnvelope::ZBLevelEnvelope(int size, bool smooth1, bool smooth2, bool smooth3, bool smooth4, bool smooth5)
    : capacity(size), mixBuffer(new float[size > 0 ? size : 1]), bandBuffer(new float[size > 0 ? size : 1]),
      smooth{smooth1, smooth2, smooth3, smooth4, smooth5}
{
}

void ZBLevelEnvelope::processInterleavedInt16(const int16_t* samples, int frames, int channels, float* out1,
                                              float* out2, float* out3, float* out4, float* out5)
{
    frames = std::min(frames, capacity);
    downmixInt16(samples, frames, channels, mixBuffer.get());
    processMono(mixBuffer.get(), frames, out1, out2, out3, out4, out5);
}

void ZBLevelEnvelope::processInterleaved(const float* samples, int frames, int channels, float* out1, float* out2,
                                         float* out3, float* out4, float* out5)
{
    frames = std::min(frames, capacity);
    downmixFloat(samples, frames, channels, mixBuffer.get());
    processMono(mixBuffer.get(), frames, out1, out2, out3, out4, out5);
}

void ZBLevelEnvelope::processMono(const float* samples, int frames, float* out1, float* out2, float* out3,
                                  float* out4, float* out5)
{
    frames = std::min(frames, capacity);
    if (frames <= 0)
        return;
    const ZBScopedDenormalsOff denormalsOff; // the band filters decay through silent stretches
    const int groups = frames / 100;
    if (out1)
        writeLevels(samples, groups, 0, out1);
    struct Band {
        const ZBSectionCascadeDesign& design;
        float* history;
        float* out;
    };
    const Band bands[4] = {{kLow, lowHistory, out2}, {kMid, midHistory, out3}, {kHigh, highHistory, out4},
                           {kOuter, outerHistory, out5}};
    for (int b = 0; b < 4; ++b) {
        if (!bands[b].out)
            continue;
        runSectionCascade({&bands[b].design, bands[b].history, samples, bandBuffer.get()}, 0, frames);
        writeLevels(bandBuffer.get(), groups, b + 1, bands[b].out);
    }
}

ZBSectionCascadeJob ZBLevelEnvelope::lowBandJob(const float* samples)
{
    return {&kLow, lowHistory, samples, bandBuffer.get()};
}

void ZBLevelEnvelope::writeLowBand(int frames, float* out2)
{
    frames = std::min(frames, capacity);
    if (frames > 0 && out2)
        writeLevels(bandBuffer.get(), frames / 100, 1, out2);
}

void ZBLevelEnvelope::writeLevels(const float* signal, int groups, int band, float* out)
{
    const float a = kSmoothing[band];
    // Each group's sum is one chain of dependent additions; four groups at a time keep four
    // chains in flight, each still adding its squares in order.
    constexpr int kGroupsAtOnce = 4;
    double sums[kGroupsAtOnce];
    for (int g = 0; g < groups; ++g) {
        const int slot = g % kGroupsAtOnce;
        if (slot == 0) {
            const int count = std::min(kGroupsAtOnce, groups - g);
            if (count == kGroupsAtOnce) {
                const float* s = signal + g * 100;
                double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
                for (int i = 0; i < 100; ++i) {
                    const double x0 = s[i], x1 = s[100 + i], x2 = s[200 + i], x3 = s[300 + i];
                    s0 += x0 * x0;
                    s1 += x1 * x1;
                    s2 += x2 * x2;
                    s3 += x3 * x3;
                }
                sums[0] = s0;
                sums[1] = s1;
                sums[2] = s2;
                sums[3] = s3;
            } else {
                for (int j = 0; j < count; ++j) {
                    double sum = 0.0;
                    for (int i = 0; i < 100; ++i) {
                        const double x = signal[(g + j) * 100 + i];
                        sum += x * x;
                    }
                    sums[j] = sum;
                }
            }
        }
        const double sum = sums[slot];
        float v = static_cast<float>(std::sqrt(sum / 100.0));
        if (smooth[band]) {
            level[band] = level[band] * a + v * (1.0f - a);
            v = level[band];
        }
        out[g] = v;
        peak = std::max(peak, v);
    }
}

void ZBLevelEnvelope::reset()
{
    std::fill(std::begin(lowHistory), std::end(lowHistory), 0.0f);
    std::fill(std::begin(midHistory), std::end(midHistory), 0.0f);
    std::fill(std::begin(highHistory), std::end(highHistory), 0.0f);
    std::fill(std::begin(outerHistory), std::end(outerHistory), 0.0f);
    std::fill(std::begin(level), std::end(level), 0.0f);
    peak = 0.0f;
}
