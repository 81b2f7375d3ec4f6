/*
 * Checks small numeric routines against results worked out by hand or by a slower direct formula:
 * tempo conversion, autocorrelation, peak search, a comb filter and the Goertzel single-bin
 * transform. The tests share no state; each builds its own buffers and passes raw pointers with
 * explicit counts or ranges. Besides the arithmetic they pin the edge results a caller sees: 0 for
 * unusable arguments, the start of the range when no peak exists, and NaN for an empty Goertzel
 * block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/analysis/ZBGoertzel.h"
#include "dsp/effects/ZBAnalysisNumerics.h"

namespace {

TEST(AnalysisNumerics, TempoAndPeriodAreTheSameFormula)
{
    // Both directions compute 60 * 441 / x, which is its own inverse: 60 * 441 / 120 = 220.5 and
    // 60 * 441 / 220.5 = 120.
    EXPECT_FLOAT_EQ(bpmToPeriod(120.0f, 441.0f), 220.5f);
    EXPECT_FLOAT_EQ(periodToBpm(220.5f, 441.0f), 120.0f);
    EXPECT_FLOAT_EQ(bpmToPeriod(60.0f, 441.0f), 441.0f);
    EXPECT_FLOAT_EQ(periodToBpm(441.0f * 60.0f / 174.0f, 441.0f), 174.0f);
}

TEST(AnalysisNumerics, AutocorrelationSumsOneProductFewerThanTheCount)
{
    const std::vector<float> v = {1, 2, 3, 4, 5};
    EXPECT_EQ(autocorrelationAtLag(v.data(), 3, 0), 1.0 + 4.0);
    // A count of 3 gives two products, v[0] * v[2] + v[1] * v[3] = 11, so the lag makes the
    // function read index 3, past the count itself.
    EXPECT_EQ(autocorrelationAtLag(v.data(), 3, 2), 1.0 * 3 + 2.0 * 4);
    EXPECT_EQ(autocorrelationAtLag(v.data(), 1, 0), 0.0);
    EXPECT_EQ(autocorrelationAtLag(v.data(), 3, -1), 0.0);
    EXPECT_EQ(autocorrelationAtLag(nullptr, 3, 0), 0.0);
}

TEST(AnalysisNumerics, PeakSearchSkipsBeatMarks)
{
    struct Case {
        std::vector<float> values;
        int from, to;
        float value;
        int position;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{10, 60, 30, 30}, 0, 4, 30, 2},        // 60 is a mark; ties keep the first
        {{-1, -2}, 0, 2, 0, 0},                 // nothing positive
        {{5, 55, 65, 7, 49.9f}, 1, 4, 7, 3},    // range honoured
        {{1, 2, 3}, 2, 2, 0, 2},                // empty range
        {{nan, 4, nan, 3}, 0, 4, 4, 1},         // NaN never wins
    };
    for (const Case& c : cases) {
        // No case expects -99, so an output left unwritten fails. Without a winner the results are
        // 0 and the start of the range: searching from 2 to 2 gives position 2.
        float value = -99;
        int position = -99;
        findPeakInRange(c.values.data(), c.from, c.to, &value, &position);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(position, c.position);
    }
}

TEST(AnalysisNumerics, CombFilterFeedsBackHalfPer386Samples)
{
    const int count = 1000;
    std::vector<float> input(count, 0.0f), output(count, 7.0f);
    input[0] = 1.0f;
    // Delay 386: g = 0.5, so an impulse echoes at 0.5, 0.25, 0.125.
    const double energy = combFilterEnergy(input.data(), output.data(), count, 386);
    // Each output is half the input plus half the output 386 samples earlier. A fourth echo would
    // fall at 1158, past the 1000 samples, so the energy is the sum of three squares, 0.328125.
    EXPECT_FLOAT_EQ(output[0], 0.5f);
    EXPECT_FLOAT_EQ(output[386], 0.25f);
    EXPECT_FLOAT_EQ(output[772], 0.125f);
    EXPECT_EQ(output[1], 0.0f);
    EXPECT_DOUBLE_EQ(energy, 0.25 + 0.0625 + 0.015625);

    // The end of the input stands in for the outputs before the start.
    std::fill(input.begin(), input.end(), 0.0f);
    input[count - 1] = 1.0f;
    combFilterEnergy(input.data(), output.data(), count, 386);
    EXPECT_FLOAT_EQ(output[count - 1 - (count - 386)], 0.5f); // i = 385 reads input[999]
    EXPECT_FLOAT_EQ(output[count - 1], 0.5f + 0.5f * output[count - 1 - 386]);

    // Silence in, silence out; impossible delays change nothing.
    std::fill(input.begin(), input.end(), 0.0f);
    // The output still holds the previous run here, so all zeros also shows that each sample is
    // rewritten and old contents are not taken as history.
    EXPECT_EQ(combFilterEnergy(input.data(), output.data(), count, 100), 0.0);
    for (float v : output)
        ASSERT_EQ(v, 0.0f);
    // The value 3 marks the buffer: a rejected delay has to return 0 without writing.
    std::fill(output.begin(), output.end(), 3.0f);
    EXPECT_EQ(combFilterEnergy(input.data(), output.data(), count, 0), 0.0);
    EXPECT_EQ(combFilterEnergy(input.data(), output.data(), count, count + 1), 0.0);
    EXPECT_EQ(output[0], 3.0f);
}

TEST(Goertzel, MagnitudeAndPhaseOfKnownSignals)
{
    const int n = 441;
    std::vector<float> x(n);

    std::fill(x.begin(), x.end(), 0.75f);
    double phase = 99;
    // The sum 0.75 * 441 divided by n / 2 = 220.5 gives 1.5. That scaling yields the amplitude of
    // a sinusoid, so a constant at bin 0 reads double.
    EXPECT_NEAR(goertzelBin(x.data(), n, 0.0, &phase, true), 1.5, 1e-9);
    EXPECT_NEAR(phase, 0.0, 1e-9);

    // A cosine of amplitude A at a whole bin k with phase p: magnitude A, phase p + w (n - 1).
    const double amplitude = 0.6, p = 0.4;
    const int k = 7;
    const double w = 2 * std::numbers::pi * k / n;
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::cos(w * i + p));
    EXPECT_NEAR(goertzelBin(x.data(), n, k, &phase, true), amplitude, 1e-6);
    // The phase refers to the last sample, not the first: 0.4 + 2 pi * 7 * 440 / 441 wraps to
    // about 0.300. Wrapping the difference as well keeps two angles on either side of pi from
    // looking a full turn apart.
    const double expected = std::remainder(p + w * (n - 1), 2 * std::numbers::pi);
    EXPECT_NEAR(std::remainder(phase - expected, 2 * std::numbers::pi), 0.0, 1e-5);
}

TEST(Goertzel, FractionalBinsMatchTheDirectSum)
{
    const int n = 300;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(i * 0.37) + 0.2 * std::cos(i * 1.3) + (i % 17) * 0.01);
    for (double bin : {0.5, 3.25, 17.8, 149.9}) {
        const double w = 2 * std::numbers::pi * bin / n;
        std::complex<double> direct = 0;
        for (int i = 0; i < n; ++i)
            direct += double(x[i]) * std::polar(1.0, -w * i);
        // Multiplying by a unit phasor moves the phase reference from the first sample to the last
        // and leaves the magnitude alone, so std::abs(direct) still serves below.
        const std::complex<double> expected = direct * std::polar(1.0, w * (n - 1));
        double phase;
        EXPECT_NEAR(goertzelBin(x.data(), n, bin, &phase, false), std::abs(direct), 1e-6 * n);
        EXPECT_NEAR(std::remainder(phase - std::arg(expected), 2 * std::numbers::pi), 0.0, 1e-6);
        // The last argument selects division by n / 2, here 150, and a null phase pointer is
        // accepted when only the magnitude is wanted.
        EXPECT_NEAR(goertzelBin(x.data(), n, bin, nullptr, true), std::abs(direct) / (n / 2.0), 1e-6);
    }
}

TEST(Goertzel, EmptyBlockIsNotANumber)
{
    double phase = 0;
    // Null data is allowed with a count of 0. The phase starts at 0, so finding NaN there proves
    // it was written too.
    EXPECT_TRUE(std::isnan(goertzelBin(nullptr, 0, 0.0, &phase, true)));
    EXPECT_TRUE(std::isnan(phase));
    EXPECT_TRUE(std::isnan(goertzelBin(nullptr, 0, 3.0, nullptr, false)));
}

} // namespace
