/*
 * Checks the window generator in three ways: exact values for short windows, symmetry and peak
 * position over several lengths, and arguments for which little or nothing may be written. All but
 * the last calls go through one helper that fills the buffer with a marker value first, so
 * elements left unwritten can be told from computed ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/effects/ZBWindowFunctions.h"

namespace {

std::vector<float> window(int type, int n)
{
    // The marker -7 matches none of the expected window values.
    std::vector<float> v(n, -7.0f);
    generateWindow(v.data(), n, type);
    return v;
}

TEST(WindowFunctions, KnownValues)
{
    struct Case {
        int type;
        int n;
        std::vector<float> expected;
    };
    // Most shapes reach their end value at the first and last sample, so Hann with n = 5 steps in
    // quarters: 0, 0.5, 1. Triangular stays above zero at the ends: 0.5 / 2 = 0.25, then 1.5 / 2 =
    // 0.75. Flat top is not scaled to 1; its middle is 4.636.
    const Case cases[] = {
        {kWindowRectangular, 3, {1, 1, 1}},
        {kWindowHann, 5, {0, 0.5f, 1, 0.5f, 0}},
        {kWindowWelch, 5, {0, 0.75f, 1, 0.75f, 0}},
        {kWindowTriangular, 4, {0.25f, 0.75f, 0.75f, 0.25f}},
        {kWindowBartlett, 5, {0, 0.5f, 1, 0.5f, 0}},
        {kWindowHamming, 3, {0.08f, 1, 0.08f}},
        {kWindowBlackman, 3, {0, 1, 0}},
        {kWindowBlackmanHarris, 3, {6e-5f, 1, 6e-5f}},
        {kWindowSine, 3, {0, 1, 0}},
        {kWindowFlatTop, 3, {0, 4.636f, 0}},
        {kWindowGaussian, 3, {float(std::exp(-0.5 / 0.16)), 1, float(std::exp(-0.5 / 0.16))}},
        {kWindowLanczos, 3, {0, 1, 0}},
        {kWindowTukey, 9, {0, 0.5f, 1, 1, 1, 1, 1, 0.5f, 0}},
        {kWindowBartlettHann, 3, {0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> v = window(c.type, c.n);
        for (int i = 0; i < c.n; ++i)
            EXPECT_NEAR(v[i], c.expected[i], 1e-6) << "type " << c.type << " index " << i;
    }
}

TEST(WindowFunctions, EveryShapeIsSymmetricWithItsPeakInTheMiddle)
{
    // Relies on the type constants being consecutive integers between these two.
    for (int type = kWindowRectangular; type <= kWindowWelch; ++type) {
        for (int n : {2, 7, 64, 2048}) {
            const std::vector<float> v = window(type, n);
            // The peak is measured, not assumed to be 1, because flat top exceeds it.
            float peak = -1e9f;
            for (float x : v)
                peak = std::max(peak, x);
            for (int i = 0; i < n; ++i) {
                ASSERT_NEAR(v[i], v[n - 1 - i], 1e-6) << "type " << type << " n " << n;
                ASSERT_TRUE(std::isfinite(v[i]));
            }
            // Only an odd length has a sample exactly in the middle, such as index 3 of 7.
            if (n % 2 == 1) {
                EXPECT_FLOAT_EQ(v[n / 2], peak) << "type " << type;
            }
        }
    }
}

TEST(WindowFunctions, DegenerateArguments)
{
    // A single sample has no span n - 1 to divide by; the result must be 1, not NaN.
    EXPECT_EQ(window(kWindowHann, 1), std::vector<float>{1.0f});
    EXPECT_EQ(window(kWindowGaussian, 1), std::vector<float>{1.0f});
    // An unknown type leaves the whole buffer as it was.
    EXPECT_EQ(window(17, 4), std::vector<float>(4, -7.0f));
    EXPECT_EQ(window(-1, 4), std::vector<float>(4, -7.0f));
    float untouched = -7.0f;
    generateWindow(&untouched, 0, kWindowHann);
    generateWindow(&untouched, -3, kWindowHann);
    EXPECT_EQ(untouched, -7.0f);
}

} // namespace
