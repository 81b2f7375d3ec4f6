/*
 * Checks the float array operations against a plain per-element formula, then the choice of code
 * path and the memory helpers. Tests on VectorPaths run once for each path number in the
 * instantiation; their fixture sets the path before the body and restores the former one
 * afterwards. The chosen path is state shared by the whole test program, so the test that changes
 * it by hand must also put it back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/effects/ZBVectorOps.h"
#include "tests/dsp/VectorPathTest.h"

namespace {

// Runs a body once on the plain path and once on the four-wide path.
class VectorPaths : public VectorPathTest {};

// The curve repeats no value over the lengths used here: elements i and j would be equal only if i
// + j were about 33.6. An operation that reads or writes a neighbouring element therefore gives a
// visibly wrong result.
std::vector<float> ramp(int n, float start)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = start + 0.37f * i - 0.011f * i * i;
    return v;
}

TEST_P(VectorPaths, EveryElementGetsItsFormulaAtAnyAlignmentAndLength)
{
    // 16-byte aligned storage; offsets 0..3 floats give every phase, including the
    // "8 bytes past a boundary" one.
    alignas(16) float dst[64];
    alignas(16) float src[64];
    for (int dstOffset = 0; dstOffset < 4; ++dstOffset) {
        for (int srcOffset = 0; srcOffset < 4; ++srcOffset) {
            // The lengths cover nothing at all, less than one group of four, whole groups, and
            // groups with a remainder, such as 37 = 9 * 4 + 1.
            for (int n : {0, 1, 3, 4, 5, 6, 7, 8, 13, 37}) {
                // Eight elements beyond n hold known values for the tail check. The largest use is
                // 3 + 37 + 8 = 48 floats, within the 64 available.
                const std::vector<float> a = ramp(n + 8, 1.5f), b = ramp(n + 8, -2.25f);
                // Each operation overwrites dst, so both arrays are refilled from a and b, which
                // stay unchanged and supply the expected values.
                auto reload = [&] {
                    std::copy(a.begin(), a.end(), dst + dstOffset);
                    std::copy(b.begin(), b.end(), src + srcOffset);
                };
                float* d = dst + dstOffset;
                const float* s = src + srcOffset;
                auto untouchedTail = [&] {
                    for (int i = n; i < n + 8; ++i)
                        ASSERT_EQ(d[i], a[i]) << "past the end at " << i;
                };

                reload();
                vectorAddScalar(d, 0.625f, n);
                // Exact equality is intended: one rounding per element must come out the same on
                // both paths.
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(d[i], a[i] + 0.625f) << "add scalar n " << n << " i " << i;
                untouchedTail();

                reload();
                vectorScale(d, -1.75f, n);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(d[i], a[i] * -1.75f) << "scale n " << n << " offset " << dstOffset;
                untouchedTail();

                reload();
                vectorMultiply(d, s, n);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(d[i], a[i] * b[i]) << "multiply n " << n << " offsets " << dstOffset << srcOffset;
                untouchedTail();

                reload();
                vectorAdd(d, s, n);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(d[i], a[i] + b[i]);
                untouchedTail();
            }
        }
    }
}

TEST_P(VectorPaths, NormalizeToPeakUsesTheSignedMaximumWithAFloor)
{
    struct Case {
        std::vector<float> values;
        float target;
        float factor; // expected multiplier
    };
    // The divisor is the larger of the signed maximum and 0.01. In the second case it is 0.5, so
    // the factor is 4 and -50 becomes -200. In the third the maximum is -1, so the floor applies:
    // 0.5 / 0.01 = 50.
    const Case cases[] = {
        {{0.0f, 0.005f, -0.3f, 0.01f, 0.0f}, 1.0f, 1.0f / 0.01f},  // quiet: floor 0.01
        {{-50.0f, 0.25f, 0.5f, 0.125f, 0.0f, 0.1f}, 2.0f, 2.0f / 0.5f},  // spike ignored
        {{-1.0f, -2.0f, -3.0f}, 0.5f, 0.5f / 0.01f},
    };
    for (const Case& c : cases) {
        std::vector<float> v = c.values;
        normalizeToPeak(v.data(), static_cast<int>(v.size()), c.target);
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_FLOAT_EQ(v[i], c.values[i] * c.factor);
    }
    float single = 3.0f;
    // Length zero must not touch the buffer; processing the one element would turn 3 into 1.
    normalizeToPeak(&single, 0, 1.0f);
    EXPECT_EQ(single, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Paths, VectorPaths, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "FourWide" : "Plain"; });

TEST(VectorOps, FeatureDetectionRunsOnce)
{
    detectCpuFeatures();
    const int32_t chosen = vectorPathIsEnabled();
#if defined(__x86_64__)
    EXPECT_EQ(chosen, 1);
#endif
    // A path set by hand must survive a second detection call. The checks are non-fatal, so the
    // restore below runs even when one fails.
    setVectorPathForTesting(0);
    detectCpuFeatures();
    EXPECT_EQ(vectorPathIsEnabled(), 0);
    setVectorPathForTesting(chosen);
}

TEST(VectorOps, AllocMemoryZeroesOnRequestAndReportsFailure)
{
    auto* block = static_cast<unsigned char*>(allocMemory(4096, true));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(block[i], 0);
    freeMemory(block);
    freeMemory(nullptr);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // No address space can hold 2^62 bytes, so null is expected. Sanitizer builds skip this
    // because their allocators by default stop the program on such a request.
    EXPECT_EQ(allocMemory(uint64_t(1) << 62, true), nullptr);
#endif
}

} // namespace
