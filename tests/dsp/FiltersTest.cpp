/*
 * Checks the audio filters by measuring them: a sine or noise goes in, and the result is compared
 * with the gain computed from the coefficients, with a reference run, or with fixed figures. For
 * the single biquad the proof has two links: the designed coefficients must hit known landmarks,
 * and the processed signal must then match those coefficients. Tests on block splits and bypass
 * compare floats exactly, so a change in arithmetic order inside a filter can fail them even when
 * it is inaudible. The filters keep history between calls, so each measurement starts with its own
 * instance or copy and feeds samples in order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/effects/ZBBandFilter.h"
#include "dsp/effects/ZBBiquadStage.h"
#include "dsp/effects/ZBStereoCutoffFilter.h"
#include "dsp/effects/ZBVectorOps.h"
#include "tests/dsp/VectorPathTest.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = std::numbers::pi;

double toDb(double gain) { return 20.0 * std::log10(gain); }

// Steady-state gain of `filter` (a callable that filters one mono sample) for a sine of freqHz.
// freqHz must be a multiple of 10 Hz so that the 4410-sample measuring window holds whole cycles.
template <typename Filter>
double sineGain(Filter&& filter, double freqHz, int settle = 44100, int window = 4410)
{
    // For an output G*sin(w*n + p), multiplying by exp(-i*w*n) and summing over whole cycles
    // leaves a magnitude of G*window/2, because the double-frequency part cancels. The final
    // factor 2/window recovers G whatever the phase shift p. At 490 Hz the default window holds
    // 490 * 0.1 s = 49 cycles.
    const double w = 2.0 * kPi * freqHz / kRate;
    // These outputs are discarded so that the start-up transient has died away before measuring.
    // The next loop carries on with the same n, which keeps the sine free of a phase jump.
    for (int n = 0; n < settle; ++n)
        filter(static_cast<float>(std::sin(w * n)));
    std::complex<double> acc = 0;
    for (int n = settle; n < settle + window; ++n) {
        const double y = filter(static_cast<float>(std::sin(w * n)));
        acc += y * std::polar(1.0, -w * n);
    }
    return 2.0 * std::abs(acc) / window;
}

// Evaluates the transfer function on the unit circle, with z1 standing for a delay of one sample.
// Since a0 is part of the denominator, the result holds whether or not the coefficients are
// normalised to a0 = 1. The history fields play no part.
double designedGain(const ZBBiquadStage& s, double freqHz)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * freqHz / kRate);
    const std::complex<double> num = double(s.b0) + double(s.b1) * z1 + double(s.b2) * z1 * z1;
    const std::complex<double> den = double(s.a0) + double(s.a1) * z1 + double(s.a2) * z1 * z1;
    return std::abs(num / den);
}

class FilterPaths : public VectorPathTest {};

struct BiquadCase {
    const char* name;
    int type;
    float freq, gainDb, q;
    // For the low-pass and high-pass the landmark equals q, so q = 2 gives about +6 dB; for the
    // shelves it is half the gain in dB, so 9 dB gives 4.5. The notch has zero gain there, which
    // has no finite dB value, so -1e9 marks it.
    double gainAtFreqDb; // the cookbook's landmark at the design frequency
};

const BiquadCase kBiquadCases[] = {
    {"low-pass", kBiquadLowPass, 1000, 0, 0.7071f, toDb(0.7071)},
    {"high-pass", kBiquadHighPass, 1000, 0, 2.0f, toDb(2.0)},
    {"band-pass skirt", kBiquadBandPassSkirt, 2000, 0, 2.0f, toDb(2.0)},
    {"band-pass 0 dB", kBiquadBandPass, 2000, 0, 2.0f, 0.0},
    {"notch", kBiquadNotch, 3000, 0, 1.0f, -1e9},
    {"all-pass", kBiquadAllPass, 500, 0, 0.7f, 0.0},
    {"peaking", kBiquadPeaking, 1000, 6, 1.0f, 6.0},
    {"low shelf", kBiquadLowShelf, 200, -6, 0.7071f, -3.0},
    {"high shelf", kBiquadHighShelf, 5000, 9, 0.7071f, 4.5},
};

TEST_P(FilterPaths, BiquadSineGainFollowsTheDesign)
{
    for (const BiquadCase& c : kBiquadCases) {
        ZBBiquadStage design;
        designBiquad(&design, c.freq, c.gainDb, c.q, c.type);
        if (c.gainAtFreqDb > -1e8) {
            EXPECT_NEAR(toDb(designedGain(design, c.freq)), c.gainAtFreqDb, 0.01) << c.name;
        } else {
            EXPECT_LT(designedGain(design, c.freq), 1e-5) << c.name;
        }

        // Each of these is a multiple of 10 Hz, as sineGain needs.
        for (double f : {100.0, 490.0, 1000.0, 2000.0, 2500.0, 7000.0, 15000.0}) {
            // A fresh copy per frequency keeps the history of one measurement out of the next.
            ZBBiquadStage stage = design;
            float sample = 0;
            const double measured = sineGain(
                [&](float x) {
                    sample = x;
                    // The arguments are sample count, start offset and stride, here one mono
                    // sample; the stereo test passes offset 0 or 1 with stride 2 to pick a
                    // channel.
                    stage.process(&sample, 1, 0, 1);
                    return sample;
                },
                f);
            const double expected = designedGain(design, f);
            // Near zero a tiny absolute error becomes a large one in dB, so gains of 1e-3 (-60 dB)
            // and below are compared linearly.
            if (expected > 1e-3) {
                EXPECT_NEAR(toDb(measured), toDb(expected), 0.01) << c.name << " at " << f << " Hz";
            } else {
                EXPECT_NEAR(measured, expected, 1e-4) << c.name << " at " << f << " Hz";
            }
        }
    }
}

TEST(Biquad, ZeroGainEqualisersPassEverythingAndUnknownTypesChangeNothing)
{
    // At 0 dB the numerator and denominator coincide, so the gain is 1 at each frequency, not just
    // at the design frequency.
    for (int type : {kBiquadPeaking, kBiquadLowShelf, kBiquadHighShelf}) {
        ZBBiquadStage s;
        designBiquad(&s, 1234.0f, 0.0f, 0.8f, type);
        for (double f : {20.0, 1234.0, 20000.0})
            EXPECT_NEAR(designedGain(s, f), 1.0, 1e-6) << "type " << type;
    }
    ZBBiquadStage s;
    designBiquad(&s, 1000.0f, 0.0f, 0.7f, kBiquadLowPass);
    s.x1 = 0.5f;
    const ZBBiquadStage before = s;
    // Types 10 and 0 are not known to designBiquad, so both calls must leave the earlier low-pass
    // coefficients in place.
    designBiquad(&s, 5000.0f, 3.0f, 2.0f, 10);
    designBiquad(&s, 5000.0f, 3.0f, 2.0f, 0);
    EXPECT_EQ(s.b0, before.b0);
    EXPECT_EQ(s.a1, before.a1);
    EXPECT_EQ(s.x1, 0.5f); // design never touches the history
}

// The fixed seed repeats the same sequence on every run. n counts floats, so stereo callers ask
// for two per frame.
std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(rng);
    return v;
}

TEST_P(FilterPaths, StereoCutoffEqualsTwoStagesPerChannelAndIgnoresBlockSplits)
{
    const int frames = 3000;
    const std::vector<float> input = noise(2 * frames, 7);
    for (int type : {0, 1}) {
        // Reference: each stage over the whole channel on its own.
        ZBBiquadStage st[4];
        for (ZBBiquadStage& s : st)
            designBiquad(&s, 800.0f, 0.0f, 0.9f, type ? kBiquadLowPass : kBiquadHighPass);
        std::vector<float> expected = input;
        // Stages 0 and 1 run in series on the left channel, 2 and 3 on the right, each with its
        // own history.
        st[0].process(expected.data(), frames, 0, 2);
        st[1].process(expected.data(), frames, 0, 2);
        st[2].process(expected.data(), frames, 1, 2);
        st[3].process(expected.data(), frames, 1, 2);

        auto filter = std::make_unique<ZBStereoCutoffFilter>();
        filter->setParams(800.0f, type, 0.9f);
        std::vector<float> got = input;
        std::mt19937 rng(type);
        for (int done = 0; done < frames;) {
            // Blocks run from 1 to 700 frames, cut to what remains, so history must carry over at
            // irregular boundaries.
            const int block = std::min<int>(frames - done, 1 + rng() % 700);
            // The size argument counts 4 bytes per frame although a frame here is two floats, or 8
            // bytes. Passing the buffer's real byte size would process twice as many frames and
            // run past the end.
            filter->process(got.data() + 2 * done, block * 4);
            done += block;
        }
        for (int i = 0; i < 2 * frames; ++i)
            ASSERT_EQ(got[i], expected[i]) << "type " << type << " float " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FilterPaths, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "FourWide" : "Plain"; });

TEST(StereoCutoffFilter, BypassLeavesBlocksAloneAndRestartsFromSilence)
{
    const std::vector<float> input = noise(512, 3);
    auto filter = std::make_unique<ZBStereoCutoffFilter>();
    std::vector<float> warm = input;
    filter->process(warm.data(), 256 * 4); // default 19 kHz low-pass builds up history
    // Confirms that the filter really altered the signal, since otherwise the restart check below
    // would prove nothing.
    ASSERT_NE(warm, input);

    filter->setParams(ZBStereoCutoffFilter::kBypass, 1, 0.5f);
    std::vector<float> bypassed = input;
    filter->process(bypassed.data(), 256 * 4);
    EXPECT_EQ(bypassed, input);

    filter->setParams(2000.0f, 1, 0.7f);
    std::vector<float> after = input;
    filter->process(after.data(), 256 * 4);
    auto fresh = std::make_unique<ZBStereoCutoffFilter>();
    fresh->setParams(2000.0f, 1, 0.7f);
    std::vector<float> expected = input;
    fresh->process(expected.data(), 256 * 4);
    // Equality with a new filter shows that nothing from the warm-up survived the bypassed
    // stretch.
    EXPECT_EQ(after, expected);

    // The byte count selects exactly that many frames.
    std::vector<float> partial = input;
    filter->process(partial.data(), 10 * 4);
    // 10 * 4 selects 10 frames, which are floats 0 to 19; float 19 is the last to change and float
    // 20 the first left alone.
    EXPECT_NE(partial[19], input[19]);
    for (int i = 20; i < 512; ++i)
        ASSERT_EQ(partial[i], input[i]);
}

// Measures like sineGain but in mono blocks, because processChebyshev works on whole blocks and
// skips constant ones. Of 15 blocks the first 10 (2 s) settle and the last 5 make 44100 samples,
// so freqHz must be a whole number. The third setParams argument acts as ripple in percent here,
// where the stereo path takes it as q.
double chebyshevGain(float cutoffHz, int lowPass, float ripple, double freqHz)
{
    auto filter = std::make_unique<ZBStereoCutoffFilter>();
    filter->setParams(cutoffHz, lowPass, ripple);
    const double w = 2.0 * kPi * freqHz / kRate;
    std::vector<float> block(8820);
    std::complex<double> acc = 0;
    const int blocks = 15, measured = 5; // whole seconds at the end hold whole cycles
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < 8820; ++i)
            block[i] = static_cast<float>(std::sin(w * (b * 8820 + i)));
        filter->processChebyshev(block.data(), 8820);
        if (b >= blocks - measured)
            for (int i = 0; i < 8820; ++i)
                acc += double(block[i]) * std::polar(1.0, -w * (b * 8820 + i));
    }
    return 2.0 * std::abs(acc) / (measured * 8820);
}

TEST(StereoCutoffFilter, ChebyshevPathGains)
{
    // The detector's set-up: 215 Hz low-pass with 0.5 % ripple, output gain 1/6.
    EXPECT_NEAR(chebyshevGain(215.0f, 1, 0.5f, 1.0), 1.0898, 0.002);
    // At the cutoff the gain is 0.774 / 1.0898 = 0.71 of the low-frequency value, about 3 dB down.
    EXPECT_NEAR(chebyshevGain(215.0f, 1, 0.5f, 215.0), 0.774, 0.002);
    // Butterworth: the three sections together pass 0 Hz unchanged.
    EXPECT_NEAR(chebyshevGain(215.0f, 1, 0.0f, 1.0), 0.1667, 0.0005);
    // High-pass: blocks the bottom, passes the top with the same fixed gain.
    EXPECT_LT(chebyshevGain(2000.0f, 0, 0.0f, 100.0), 1e-4);
    EXPECT_NEAR(chebyshevGain(2000.0f, 0, 0.0f, 15000.0), 0.1667, 0.002);
}

TEST(StereoCutoffFilter, ChebyshevSkipsConstantBlocksAndIgnoresBlockSplits)
{
    const std::vector<float> input = noise(8000, 11);
    auto whole = std::make_unique<ZBStereoCutoffFilter>();
    whole->setParams(300.0f, 1, 0.5f);
    std::vector<float> expected = input;
    whole->processChebyshev(expected.data(), 8000);

    auto split = std::make_unique<ZBStereoCutoffFilter>();
    split->setParams(300.0f, 1, 0.5f);
    std::vector<float> got = input;
    std::vector<float> zeros(100, 0.0f), ones(7, 0.25f);
    int done = 0;
    // The sizes add up to 8000 and include a very short block and odd ones.
    for (int block : {1000, 2, 3997, 3001}) {
        // Constant blocks in between must neither change nor disturb anything.
        split->processChebyshev(zeros.data(), 100);
        // A non-zero constant shows that it is the lack of change, not silence, that makes a block
        // be skipped.
        split->processChebyshev(ones.data(), 7);
        split->processChebyshev(got.data() + done, block);
        done += block;
    }
    EXPECT_EQ(zeros, std::vector<float>(100, 0.0f));
    EXPECT_EQ(ones, std::vector<float>(7, 0.25f));
    EXPECT_EQ(got, expected);

    // A single sample is not filtered either.
    float single = 0.7f;
    split->processChebyshev(&single, 1);
    EXPECT_EQ(single, 0.7f);
}

TEST(BandFilter, BandsHaveTheirGains)
{
    struct Case {
        int band;
        double freqHz;
        double gain;
        double tolerance;
    };
    const Case cases[] = {
        {ZBBandFilter::kLow, 0.0, 1.0, 1e-4},
        {ZBBandFilter::kLow, 340.0, std::sqrt(0.5), 0.03},
        {ZBBandFilter::kLow, 5000.0, 0.0, 0.01},
        {ZBBandFilter::kMiddle, 1000.0, 0.98, 0.01},
        {ZBBandFilter::kMiddle, 0.0, 0.0, 1e-4},
        {ZBBandFilter::kHigh, kRate / 2, 1.0, 1e-4},
        {ZBBandFilter::kHigh, 8000.0, std::sqrt(0.5), 0.03},
        {ZBBandFilter::kHigh, 100.0, 0.0, 1e-3},
    };
    for (const Case& c : cases) {
        ZBBandFilter filter;
        filter.init(c.band);
        double gain;
        // A sine sampled at either of these frequencies is zero at practically every sample, so
        // sineGain cannot measure them.
        if (c.freqHz == 0.0 || c.freqHz == kRate / 2) {
            // 0 Hz and Nyquist: constant and alternating input, read once settled.
            const float sign = c.freqHz == 0.0 ? 1.0f : -1.0f;
            float frame[2], out[2];
            float value = 1.0f;
            // With sign -1 the input runs 1, -1, 1 and so on, which is a full-scale Nyquist tone;
            // fabs then drops the sign of the last output.
            for (int n = 0; n < 44100; ++n, value *= sign) {
                frame[0] = frame[1] = value;
                filter.process(frame, out, 2);
            }
            gain = std::fabs(out[0]);
            EXPECT_EQ(out[0], out[1]);
        } else {
            gain = sineGain(
                [&](float x) {
                    // The right channel carries the inverted signal, so leakage between channels
                    // would shift the gain read from the left.
                    const float frame[2] = {x, -x};
                    float out[2];
                    filter.process(frame, out, 2);
                    return static_cast<double>(out[0]);
                },
                c.freqHz);
        }
        EXPECT_NEAR(gain, c.gain, c.tolerance) << "band " << c.band << " at " << c.freqHz;
    }
}

TEST(BandFilter, OddCountsStopAtTheLastFloat)
{
    ZBBandFilter whole, odd;
    whole.init(ZBBandFilter::kMiddle);
    odd.init(ZBBandFilter::kMiddle);
    const std::vector<float> input = noise(10, 5);
    std::vector<float> expected(10), got(10, 42.0f);
    whole.process(input.data(), expected.data(), 10);
    // Here the count is in floats: 9 means four whole frames plus the left sample of the fifth.
    // The 42 stored beforehand in the last slot reveals a write past the count.
    odd.process(input.data(), got.data(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(got[i], expected[i]);
    EXPECT_EQ(got[9], 42.0f);
}

} // namespace
