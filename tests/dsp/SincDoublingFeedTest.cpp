#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/GuardedSamples.h"
#include "tests/support/SincDoubling.h"

namespace {

// The converter benchmark's feed, short: the input ends against a page without access and its
// length is no multiple of the block, so a last block that asked for a whole block's frames
// would fault here (and be reported by AddressSanitizer in the sanitizer build).
TEST(SampleRateConverter, TheBenchmarkFeedReadsNoFurtherThanItsInput)
{
    constexpr int kBlock = 512, kFrames = 3 * kBlock + 496;
    GuardedSamples input(kFrames);
    for (int i = 0; i < kFrames; ++i)
        input[size_t(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
    std::vector<int> blocks;
    sinc_doubling::forEachBlock(input.data(), kFrames, kBlock, [&](const float* in, int frames) {
        EXPECT_EQ(in, input.data() + kBlock * int(blocks.size()));
        blocks.push_back(frames);
    });
    EXPECT_EQ(blocks, (std::vector<int>{kBlock, kBlock, kBlock, 496}));
    // Both converters keep part of the input in their filters: about twice the input comes out,
    // less their delay.
    for (long produced : {sinc_doubling::ours(input.data(), kFrames, kBlock),
                          sinc_doubling::reference(input.data(), kFrames, kBlock)}) {
        EXPECT_GT(produced, kFrames);
        EXPECT_LE(produced, 2 * kFrames);
    }
}

} // namespace
