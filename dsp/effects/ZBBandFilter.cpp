/*
 * Filters interleaved stereo through one of three fixed bands, each a chain of second-order
 * sections run in double precision. init picks the band and clears the history; process then
 * carries each channel's own state from call to call, so consecutive blocks join without a break.
 */
#include "dsp/effects/ZBBandFilter.h"

#include <algorithm>
#include <iterator>

namespace {

// With k = 2 the numerator is 0 at half the sample rate (1 - 2 + 1); with k = -2 it is 0 for a
// constant input.
struct Section {
    double k;  // numerator 1 + k z^-1 + z^-2: 2 for a low-pass section, -2 for a high-pass one
    double a1;
    double a2;
};

struct BandDesign {
    double gain;
    int sectionCount;
    Section sections[4];
};

// The middle band chains two high-pass and two low-pass sections. The coefficients are fixed, so
// the band edges shift in proportion to the sample rate.
constexpr BandDesign kBands[3] = {
    {1.61606803597387e-06,
     2,
     {{2, -1.902381209719362, 0.90813023596589}, {2, -1.871143706630871, 0.8756413532699335}}},
    {0.06624911184645224,
     4,
     {{-2, -0.009262113814037748, 0.2432914511959453},
      {-2, -1.961681660190477, 0.9626416678272747},
      {2, -0.1456873794746027, 0.02829410901906353},
      {2, -1.932673631143553, 0.9339131720449145}}},
    {0.293256802062472,
     2,
     {{-2, -1.014854146667207, 0.4007327809326599}, {-2, -0.776218060344873, 0.1662120709779701}}},
};

// Keeps the recursion away from denormal numbers once the input falls silent.
constexpr double kAntiDenormal = 1e-30;

inline float filterSample(const BandDesign& design, double* state, float input)
{
    double v = input * design.gain;
    for (int s = 0; s < design.sectionCount; ++s) {
        const Section& section = design.sections[s];
        double& w1 = state[2 * s];
        double& w2 = state[2 * s + 1];
        // w1 and w2 are the section's last two inner values; w2 must take the old w1 before w1 is
        // replaced.
        const double w = v - section.a2 * w2 - section.a1 * w1;
        v = w + section.k * w1 + w2;
        w2 = w1;
        w1 = w;
    }
    for (int i = 0; i < 2 * design.sectionCount; ++i)
        state[i] += kAntiDenormal;
    return static_cast<float>(v);
}

} // namespace

void ZBBandFilter::init(int newBand)
{
    band = newBand;
    // History from another band would ring through the new coefficients.
    std::fill(std::begin(leftState), std::end(leftState), 0.0);
    std::fill(std::begin(rightState), std::end(rightState), 0.0);
}

void ZBBandFilter::process(const float* source, float* destination, int floatCount)
{
    const BandDesign& design = kBands[std::clamp(band, 0, 2)];
    const int frames = floatCount / 2;
    for (int i = 0; i < frames; ++i) {
        destination[2 * i] = filterSample(design, leftState, source[2 * i]);
        destination[2 * i + 1] = filterSample(design, rightState, source[2 * i + 1]);
    }
    // A trailing odd float counts as a left sample. The test for a positive count matters because
    // a negative odd count also has a nonzero remainder.
    if (floatCount > 0 && floatCount % 2 != 0)
        destination[2 * frames] = filterSample(design, leftState, source[2 * frames]);
}
