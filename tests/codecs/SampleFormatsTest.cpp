/*
 * Pins the exact results of the sample conversions: packed integers and floats in both directions,
 * byte swaps, the 80-bit AIFF float, rounded rate arithmetic and linear resampling. Most
 * expectations are exact bytes or values rather than tolerances, so a change in scaling, rounding
 * or clamping shows at once. encode() and le32() serve the first test; the others call the
 * converters directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/ZBSampleFormats.h"

namespace {

std::vector<uint8_t> encode(int type, std::vector<float> samples, int bytesPerSample)
{
    // The 0xEE filling makes bytes that the converter fails to write stand out from real output.
    std::vector<uint8_t> out(samples.size() * bytesPerSample, 0xEE);
    floatToSampleFormat(out.data(), type, samples.data(), 1, 0, int(samples.size()));
    return out;
}

int32_t le32(const uint8_t* p)
{
    // Widened to unsigned first, because shifting a byte of 0x80 or more by 24 as an int would
    // reach the sign bit.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace

TEST(SampleFormats, FloatToPackedIntegersRoundAndClampAsDevicesExpect)
{
    auto int32Bytes = encode(kZBSampleInt32LSB, {1.0f, -1.0f, 2.0f, 0.0f}, 4);
    // 2147483392 is 8388607 * 256, the largest 24-bit value moved up by 8 bits. Full scale is
    // symmetric here: -1.0 gives the negated value, not the lowest int32.
    EXPECT_EQ(le32(&int32Bytes[0]), 2147483392);
    EXPECT_EQ(le32(&int32Bytes[4]), -2147483392);
    EXPECT_EQ(le32(&int32Bytes[8]), 2147483392);
    EXPECT_EQ(le32(&int32Bytes[12]), 0);

    auto int16Bytes = encode(kZBSampleInt16LSB, {1.5f, -1.5f, 0.5f}, 2);
    // Unlike the 32-bit case, clamping at 16 bits reaches the full negative end, -32768.
    EXPECT_EQ(int16_t(int16Bytes[0] | int16Bytes[1] << 8), 32767);
    EXPECT_EQ(int16_t(int16Bytes[2] | int16Bytes[3] << 8), -32768);
    EXPECT_EQ(int16_t(int16Bytes[4] | int16Bytes[5] << 8), 16384);  // 16383.5 ties to even

    // Both orders hold the same value, 0x3FFFFF = 4194303, which is one less than 0x400000.
    EXPECT_EQ(encode(kZBSampleInt24LSB, {0.5f}, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0x3F}));
    EXPECT_EQ(encode(kZBSampleInt24MSB, {0.5f}, 3), (std::vector<uint8_t>{0x3F, 0xFF, 0xFF}));

    // Float output is clamped as well: 3.0 is stored as 1.0.
    auto floatBytes = encode(kZBSampleFloat32LSB, {3.0f}, 4);
    float f;
    std::memcpy(&f, floatBytes.data(), 4);
    EXPECT_EQ(f, 1.0f);
    auto doubleBytes = encode(kZBSampleFloat64LSB, {-0.25f}, 8);
    double d;
    std::memcpy(&d, doubleBytes.data(), 8);
    EXPECT_EQ(d, -0.25);
}

TEST(SampleFormats, PackedToFloatAndBackUsesOneColumnOfTheInterleavedBlock)
{
    struct Case {
        int type;
        std::vector<uint8_t> bytes;
        float expected;
    };
    // Reading divides by a power of two: 0x4000 is 16384 / 32768 = 0.5, and 0xC0000000 is -2^30 /
    // 2^31 = -0.5. So the lowest code is exactly -1.0 and the highest stays one step below 1.0.
    const Case cases[] = {
        {kZBSampleInt24LSB, {0x00, 0x00, 0x80}, -1.0f},
        {kZBSampleInt24LSB, {0xFF, 0xFF, 0x7F}, 1.0f - std::ldexp(1.0f, -23)},
        {kZBSampleInt24MSB, {0x80, 0x00, 0x00}, -1.0f},
        {kZBSampleInt16LSB, {0x00, 0x40}, 0.5f},
        {kZBSampleInt32LSB, {0x00, 0x00, 0x00, 0xC0}, -0.5f},
    };
    for (const Case& c : cases) {
        // The nines show whether a neighbouring column was touched. The call names 2 channels,
        // column 1 and 1 frame, so only block[1] may change.
        float block[4] = {9, 9, 9, 9};
        sampleFormatToFloat(c.bytes.data(), c.type, block, 2, 1, 1);
        EXPECT_EQ(block[1], c.expected) << "type " << c.type;
        EXPECT_EQ(block[0], 9.0f);
    }

    // Writing column 1 of a stereo block and reading it back.
    const float stereo[6] = {0, 0.25f, 0, -0.75f, 0, 0.125f};
    uint8_t packed[9] = {};
    floatToSampleFormat(packed, kZBSampleInt24LSB, stereo, 2, 1, 3);
    float back[6] = {};
    sampleFormatToFloat(packed, kZBSampleInt24LSB, back, 2, 1, 3);
    // One 24-bit step is 2^-23, about 1.2e-7, so the tolerance allows roughly eight steps for the
    // round trip.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[1 + 2 * i], stereo[1 + 2 * i], 1e-6f);

    // Codes outside the handled set leave the destination alone.
    float untouched[2] = {7, 7};
    sampleFormatToFloat(packed, 2, untouched, 1, 0, 2);
    EXPECT_EQ(untouched[0], 7.0f);
    uint8_t out[4] = {1, 2, 3, 4};
    floatToSampleFormat(out, 8, stereo, 1, 0, 1);
    EXPECT_EQ(out[0], 1);
}

TEST(SampleFormats, Int24ToFloat)
{
    const uint8_t minusOneLsb[3] = {0xFF, 0xFF, 0xFF};
    const uint8_t half[3] = {0x00, 0x00, 0x40};
    // The top bit has to be extended as a sign: 0xFFFFFF is -1, not 16777215.
    EXPECT_EQ(int24ToFloat(minusOneLsb), -std::ldexp(1.0f, -23));
    EXPECT_EQ(int24ToFloat(half), 0.5f);
}

TEST(SampleFormats, ByteOrderSwaps)
{
    uint8_t s24[6] = {1, 2, 3, 4, 5, 6};
    swapSampleBytes(s24, 2, 24);
    EXPECT_EQ(std::vector<uint8_t>(s24, s24 + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    uint8_t s16[4] = {1, 2, 3, 4};
    swapSampleBytes(s16, 2, 16);
    EXPECT_EQ(std::vector<uint8_t>(s16, s16 + 4), (std::vector<uint8_t>{2, 1, 4, 3}));
    uint8_t s32[4] = {1, 2, 3, 4};
    swapSampleBytes(s32, 1, 32);
    EXPECT_EQ(std::vector<uint8_t>(s32, s32 + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    // 8-bit samples have no byte order, so the call must leave them as they are.
    uint8_t s8[2] = {1, 2};
    swapSampleBytes(s8, 2, 8);
    EXPECT_EQ(s8[0], 1);

    uint16_t v16 = 0x1234;
    swapBytes16(&v16);
    EXPECT_EQ(v16, 0x3412);
    uint32_t u32 = 0x11223344u;
    swapBytesUInt32(&u32);
    EXPECT_EQ(u32, 0x44332211u);
    int32_t i32 = int32_t(0x800000FFu);
    swapBytesInt32(&i32);
    EXPECT_EQ(uint32_t(i32), 0xFF000080u);
}

TEST(SampleFormats, AiffExtendedFloatRoundTrips)
{
    uint8_t bytes[10];
    doubleToIeeeExtended(44100.0, bytes);
    // 44100 lies between 2^15 and 2^16, so the exponent is 16383 + 15 = 0x400E. The mantissa keeps
    // its leading one explicitly, which makes it start with 0xAC44 = 44100.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 10),
              (std::vector<uint8_t>{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ieeeExtendedToDouble(bytes), 44100.0);

    const uint8_t zeros[10] = {};
    EXPECT_EQ(ieeeExtendedToDouble(zeros), 0.0);
    doubleToIeeeExtended(0.0, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 10), std::vector<uint8_t>(10, 0));

    // The format has a 64-bit mantissa, so the 53 bits of a double fit and exact equality can be
    // asked for, even for 1/3.
    for (double v : {48000.0, 8.0, 0.75, -22050.5, 1.0 / 3.0, 96000.0, 1e-5})
    {
        doubleToIeeeExtended(v, bytes);
        EXPECT_EQ(ieeeExtendedToDouble(bytes), v) << v;
    }
}

TEST(SampleFormats, MulDivRoundConvertsBetweenRates)
{
    // The divisor comes first: 1000 * 48000 / 44100 = 1088.4, rounded to 1088. A divisor of 0
    // gives 0.
    EXPECT_EQ(mulDivRound(44100, 1000, 48000), 1088);
    EXPECT_EQ(mulDivRound(48000, 48000, 44100), 44100);
    EXPECT_EQ(mulDivRound(2, 1, 1), 0);  // 0.5 ties to even
    EXPECT_EQ(mulDivRound(2, 3, 1), 2);  // 1.5 ties to even
    EXPECT_EQ(mulDivRound(0, 1000, 48000), 0);
    EXPECT_EQ(mulDivRound(44100, 0, 48000), 0);
    EXPECT_EQ(mulDivRound(44100, 1000, -1), 0);
}

TEST(SampleFormats, LinearResamplingOfInterleavedBlocks)
{
    const std::vector<float> four = {0, 10, 1, 11, 2, 12, 3, 13};
    std::vector<float> copy(8);
    resampleInterleavedLinear(four.data(), 4, copy.data(), 4, 2);
    EXPECT_EQ(copy, four);

    // Two frames up to ten: the first half interpolates, past the second source frame the
    // partner is held at the last frame, so nothing past it is read.
    const float two[4] = {0, 100, 1, 200};
    // One output frame advances 2 / 10 = 0.2 source frames, so frame 5 lands on position 1.0, the
    // last source frame.
    std::vector<float> ten(20, -1);
    resampleInterleavedLinear(two, 2, ten.data(), 10, 2);
    for (int j = 0; j < 10; ++j) {
        EXPECT_FLOAT_EQ(ten[2 * j], j < 5 ? 0.2f * j : 1.0f) << j;
        EXPECT_FLOAT_EQ(ten[2 * j + 1], j < 5 ? 100 + 20.0f * j : 200.0f) << j;
    }

    // No source frames or no target frames means nothing is written.
    std::vector<float> untouched(4, 5);
    resampleInterleavedLinear(two, 0, untouched.data(), 2, 2);
    resampleInterleavedLinear(two, 2, untouched.data(), 0, 2);
    EXPECT_EQ(untouched, std::vector<float>(4, 5));
}

TEST(SampleFormats, ResampleLinearTakesEveryHundredthValueForTheDetector)
{
    // Each value equals its index, so the output shows which position was read. 44100 / 441 is a
    // step of 100.
    std::vector<float> source(44100 * 2);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = float(i);
    std::vector<float> out(882);
    const float last = resampleLinear(44100, 441, 882, source.data(), out.data());
    for (int i = 0; i < 881; ++i)
        ASSERT_EQ(out[i], 100.0f * i) << i;
    // The last output is the last source value, 88199, rather than the 88100 that the step of 100
    // would give, and the call also returns it.
    EXPECT_EQ(out[881], float(88200 - 1));
    EXPECT_EQ(last, out[881]);
}
