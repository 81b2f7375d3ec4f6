/*
 * Checks a three-band equalizer against a response computed straight from the filter coefficients,
 * and checks how its band gains are stored, applied and glided to. The expected level is the
 * summed transfer function of the bands at one frequency; the measured level comes from running a
 * sine through the effect. A probe class exposes the band state, so the glide tests can compare it
 * step by step. Settings reach that state at the next process call on a running effect, and a
 * block of zero frames is enough for that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/effects/CEffectEqualizerIIR.h"
#include "tests/dsp/EffectSignals.h"

using namespace effect_signals;

namespace {

class EqualizerProbe : public CEffectEqualizerIIR {
public:
    EqualizerProbe() : CEffectEqualizerIIR(nullptr, nullptr) {}
    // Bands count from 0 while their parameters count from 1, so parameter 3 ends up in band(2).
    const Band& band(int b) const { return bands[b]; }
};

// The band split written out independently of the filter code: per band a gain and sections
// (1 + k z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct Section {
    // k of 2 puts a double zero at half the sample rate and k of -2 puts one at 0 Hz. That makes
    // the first design below a low-pass, the last a high-pass and the middle one both.
    double k, a1, a2;
};
struct BandDesign {
    double gain;
    std::vector<Section> sections;
};
const BandDesign kDesigns[3] = {
    {1.61606803597387e-06, {{2, -1.902381209719362, 0.90813023596589}, {2, -1.871143706630871, 0.8756413532699335}}},
    {0.06624911184645224,
     {{-2, -0.009262113814037748, 0.2432914511959453},
      {-2, -1.961681660190477, 0.9626416678272747},
      {2, -0.1456873794746027, 0.02829410901906353},
      {2, -1.932673631143553, 0.9339131720449145}}},
    {0.293256802062472, {{-2, -1.014854146667207, 0.4007327809326599}, {-2, -0.776218060344873, 0.1662120709779701}}},
};

// The gains are linear and in the order of kDesigns. The bands are added as complex numbers before
// the magnitude is taken, because their phase differences decide the level at the crossovers.
double expectedGainDb(const double bandGains[3], double hertz)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hertz / kRate); // z^-1
    std::complex<double> sum = 0;
    for (int b = 0; b < 3; ++b) {
        std::complex<double> h = kDesigns[b].gain;
        for (const Section& s : kDesigns[b].sections)
            h *= (1.0 + s.k * z1 + z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
        sum += bandGains[b] * h;
    }
    return toDb(std::abs(sum));
}

// processByAmount starts the effect by itself, so no start() is needed. Samples are interleaved
// stereo, hence the offset of 2 * done, and min keeps the last piece inside the block: 1000 frames
// would run as 512 and 488.
double measuredGainDb(CEffectEqualizerIIR& eq, double hertz)
{
    return sineGainDb(hertz, [&](float* block, int frames) {
        for (int done = 0; done < frames; done += 512)
            eq.processByAmount(block + 2 * done, std::min(512, frames - done), 0.0f);
    }, 22050, 22050);
}

TEST(Equalizer, ResponseFollowsTheBandFiltersAndGains)
{
    struct Case {
        int low, middle, high; // dB as sent
        double linear[3];      // as applied
    };
    // A gain is applied as 10^(dB/20): 6 dB gives 10^0.3, about 1.995, and -34 dB gives 10^-1.7,
    // about 0.02. From -35 down the band gets 1e-5 instead, which is -100 dB.
    const Case cases[] = {
        {0, 0, 0, {1, 1, 1}},
        {-40, 0, 0, {1e-5, 1, 1}}, // a kill
        {0, -40, 0, {1, 1e-5, 1}},
        {0, 0, -40, {1, 1, 1e-5}},
        {6, -6, 3, {std::pow(10.0, 0.3), std::pow(10.0, -0.3), std::pow(10.0, 0.15)}},
        {-34, 0, 0, {std::pow(10.0, -1.7), 1, 1}},
        {-35, 0, 0, {1e-5, 1, 1}},
    };
    for (const Case& c : cases) {
        EqualizerProbe eq;
        eq.setParameter(1, c.low);
        eq.setParameter(2, c.middle);
        eq.setParameter(3, c.high);
        for (const double hertz : {60.0, 340.0, 1000.0, 4000.0, 8000.0, 14000.0}) {
            const double expected = expectedGainDb(c.linear, hertz);
            EXPECT_NEAR(measuredGainDb(eq, hertz), expected, 0.1)
                << c.low << "/" << c.middle << "/" << c.high << " dB at " << hertz << " Hz";
        }
    }
    // The flat setting is not flat: the crossovers dip by about 2.8 dB.
    const double flat[3] = {1, 1, 1};
    EXPECT_NEAR(expectedGainDb(flat, 340.0), -2.8, 0.3);
    EXPECT_NEAR(expectedGainDb(flat, 8000.0), -2.8, 0.3);
}

TEST(Equalizer, GainsBelowMinus34AreKills)
{
    EqualizerProbe eq;
    const std::pair<int, float> cases[] = {{-34, -34.0f}, {-35, -100.0f}, {-40, -100.0f}, {12, 12.0f}, {0, 0.0f}};
    for (const auto& [sent, stored] : cases) {
        eq.setParameter(2, sent);
        EXPECT_EQ(eq.getBandGainDb(2), stored) << sent;
    }
    eq.setParameter(0, -20); // moves the low band without storing its gain
    eq.start();
    std::vector<float> block(2 * 200, 0.0f);
    // 200 frames are 400 float steps, more than the 220 a glide takes, so the gain has arrived at
    // 10^(-20/20) = 0.1.
    eq.process(block.data(), 200, 0.0f);
    EXPECT_EQ(eq.getBandGainDb(1), 0.0f);
    EXPECT_NEAR(eq.band(0).gain, 0.1f, 1e-6);
    // Parameter 0 reads back as 1000 and not as the -20 just sent; processByAmount runs an effect
    // only while this value is above zero.
    EXPECT_EQ(eq.getParameter(0), 1000);
    EXPECT_EQ(eq.getParameter(1), 0);
}

// Runs frames one at a time and reports after how many float steps the band arrived.
int stepsUntilSettled(EqualizerProbe& eq, int band)
{
    std::vector<float> frame(2, 0.1f);
    eq.process(frame.data(), 0, 0.0f); // takes the new target
    // One stereo frame is two steps, so a glide of 220 steps should settle after 110 frames. A
    // band that has not arrived after 999 frames is reported as -1.
    for (int frames = 1; frames < 1000; ++frames) {
        eq.process(frame.data(), 1, 0.0f);
        // Exact equality works only because a glide finishes on the target itself and not merely
        // close to it.
        if (eq.band(band).current == eq.band(band).target)
            return 2 * frames;
    }
    return -1;
}

TEST(Equalizer, EveryChangeGlidesOver220Steps)
{
    EqualizerProbe eq;
    eq.start();
    EXPECT_NEAR(stepsUntilSettled(eq, 0), 220, 2); // the fade-in after construction
    // Each glide starts where the previous one ended, so the list covers long and short distances
    // in both directions, all of which must take the same number of steps.
    for (const int dB : {-40, 0, 6, -12, -100, 0}) {
        eq.setParameter(1, dB);
        EXPECT_NEAR(stepsUntilSettled(eq, 0), 220, 2) << dB;
        EXPECT_NEAR(eq.band(0).gain, dB <= -35 ? 1e-5f : std::pow(10.0f, dB / 20.0f), 1e-6);
    }
}

TEST(Equalizer, FadesInFromSilenceAfterConstruction)
{
    EqualizerProbe eq;
    std::vector<float> block = stereoConstant(400, 0.5f, 0.5f);
    eq.processByAmount(block.data(), 400, 0.0f); // starts it even though nobody did
    EXPECT_TRUE(eq.isRunning());
    EXPECT_LT(std::fabs(block[0]), 0.5f * 0.004f); // first step: 2^(1/220) - 1 of the input
    EXPECT_NEAR(eq.band(0).gain, 1.0f, 1e-6);
}

TEST(Equalizer, ANewChangeGlidesOnFromWhereTheLastOneGot)
{
    EqualizerProbe eq;
    eq.start();
    std::vector<float> block(2 * 300, 0.0f);
    eq.process(block.data(), 300, 0.0f);
    eq.setParameter(3, -40);
    eq.process(block.data(), 30, 0.0f); // 60 of 220 steps down
    // current runs one above the linear gain: 2.0 means 0 dB and just over 1.0 means a kill, so a
    // multiplying ramp can also leave silence. After 60 of 220 steps it is near 2 * 2^(-60/220),
    // about 1.66.
    const double reached = eq.band(2).current;
    EXPECT_LT(reached, 2.0);
    EXPECT_GT(reached, 1.0);
    eq.setParameter(3, 0);
    eq.process(block.data(), 0, 0.0f);
    EXPECT_DOUBLE_EQ(eq.band(2).ramp, std::pow(2.0 / reached, 1.0 / 220.0));
    // Setting the target it already heads for again starts a fresh glide from here.
    eq.process(block.data(), 10, 0.0f);
    eq.setParameter(3, 0);
    eq.process(block.data(), 0, 0.0f);
    EXPECT_DOUBLE_EQ(eq.band(2).ramp, std::pow(2.0 / eq.band(2).current, 1.0 / 220.0));
    // Once there, setting it again changes nothing.
    eq.process(block.data(), 200, 0.0f);
    eq.setParameter(3, 0);
    eq.process(block.data(), 0, 0.0f);
    EXPECT_EQ(eq.band(2).current, eq.band(2).target);
    EXPECT_EQ(eq.band(2).gain, 1.0f);
}

TEST(Equalizer, StoppedLeavesTheBlockAlone)
{
    EqualizerProbe eq;
    eq.setParameter(1, -16);
    eq.setParameter(3, -16);
    std::vector<float> block = stereoSine(256, 100.0, 0.5);
    const std::vector<float> input = block;
    // process() does not start a stopped effect, unlike processByAmount, so even two cut bands
    // leave the samples bit for bit as they were.
    eq.process(block.data(), 256, 0.0f);
    EXPECT_EQ(block, input);
}

} // namespace
