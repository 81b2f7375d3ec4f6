#include "dsp/analysis/ZBLevelEnvelope.h"

#include <algorithm>
#include <cmath>

#include "dsp/analysis/ZBAudioDetection.h"
#include "dsp/effects/ZBDenormals.h"

namespace {

// Numerators of the second-order sections: y[n] + b1·y[n−1] + y[n−2].
constexpr double kLowPass = 2.0;
constexpr double kHighPass = -2.0;
constexpr double kNotch = -1.972245064065979;

struct Section {
    double a1, a2;
};

// A cascade of second-order sections at 44100 Hz: section 1 takes gain × input, every later
// section (and the band output) takes the numerator applied to the previous section's output.
struct BandDesign {
    double gain;
    int sectionCount;
    Section sections[4];
    double numerators[4]; // numerator feeding section k + 1; the last one forms the output
};

const BandDesign kLow = {3.971119192133862e-8, 2,
                         {{-1.977625721622097, 0.9784288844697514}, {-1.947914029072907, 0.9487051252654125}},
                         {kLowPass, kLowPass}};
const BandDesign kMid = {0.002398043282486446, 4,
                         {{-1.449580879051426, 0.7097401944876844},
                          {-1.960129826275477, 0.963451233751976},
                          {-1.263316138281583, 0.4239663762525739},
                          {-1.882744863659882, 0.8871407380175328}},
                         {kHighPass, kHighPass, kLowPass, kLowPass}};
const BandDesign kHigh = {0.2883147915591049, 2,
                          {{-0.9401276044325818, 0.5354344456250838}, {-0.7076623306582177, 0.1557676992366998}},
                          {kHighPass, kHighPass}};
const BandDesign kOuter = {0.3007448098107706, 4,
                           {{-0.9595859061192252, 0.5549624456368193},
                            {-1.978512628573744, 0.9793287129141128},
                            {-0.7566739558294412, 0.1762460019038157},
                            {-1.94572899209072, 0.9466044308089508}},
                           {kNotch, kNotch, kNotch, kNotch}};

const float kSmoothing[5] = {0.98f, 0.9f, 0.95f, 0.85f, 0.9f};

// Runs a block through a band's sections. history holds y[n−1], y[n−2] of each section. The
// section count is a constant so that the histories and coefficients stay in registers: each
// section's recursion is a short chain of dependent operations, and a round trip through memory
// per sample would lengthen it.
template <int Sections>
void filterSections(const BandDesign& band, float* history, const float* in, float* out, int frames)
{
    float h0[Sections], h1[Sections];
    double a1[Sections], a2[Sections], numerator[Sections];
    for (int k = 0; k < Sections; ++k) {
        h0[k] = history[2 * k];
        h1[k] = history[2 * k + 1];
        a1[k] = band.sections[k].a1;
        a2[k] = band.sections[k].a2;
        numerator[k] = band.numerators[k];
    }
    const double gain = band.gain;
    for (int n = 0; n < frames; ++n) {
        double u = gain * in[n];
        for (int k = 0; k < Sections; ++k) {
            const float y = static_cast<float>(u - a1[k] * h0[k] - a2[k] * h1[k]);
            u = static_cast<double>(y) + numerator[k] * h0[k] + h1[k];
            h1[k] = h0[k];
            h0[k] = y;
        }
        out[n] = static_cast<float>(u);
    }
    for (int k = 0; k < Sections; ++k) {
        history[2 * k] = h0[k];
        history[2 * k + 1] = h1[k];
    }
}

void filterBand(const BandDesign& band, float* history, const float* in, float* out, int frames)
{
    if (band.sectionCount == 2)
        filterSections<2>(band, history, in, out, frames);
    else
        filterSections<4>(band, history, in, out, frames);
}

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
        const BandDesign& design;
        float* history;
        float* out;
    };
    const Band bands[4] = {{kLow, lowHistory, out2}, {kMid, midHistory, out3}, {kHigh, highHistory, out4},
                           {kOuter, outerHistory, out5}};
    for (int b = 0; b < 4; ++b) {
        if (!bands[b].out)
            continue;
        filterBand(bands[b].design, bands[b].history, samples, bandBuffer.get(), frames);
        writeLevels(bandBuffer.get(), groups, b + 1, bands[b].out);
    }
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
