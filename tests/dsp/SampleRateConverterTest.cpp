/*
 * Checks the sample rate converter through its C-style calls: error numbers, exact output of the
 * simple converters, the quality of the sinc converters and their coefficient tables. Converter
 * owns the state for a test and convert runs one block through it, so repeated calls on one state
 * continue the same stream. Sinc quality is measured twice, as the signal-to-noise ratio of a
 * round trip and as the stop band computed directly from the table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/effects/ZBSampleRateConverter.h"
#include "dsp/effects/ZBSincTables.h"

using namespace zbsrc;

namespace {

// Ties the state's lifetime to a scope. When src_new refuses its arguments, state is null and
// error holds the reason, and the destructor still passes that null to src_free.
struct Converter {
    explicit Converter(int type, int channels = 1) : state(src_new(type, channels, &error)) {}
    ~Converter() { src_free(state); }
    int error = 0; // before state: src_new writes it
    SRC_STATE* state;
};

std::vector<float> convert(SRC_STATE* state, const std::vector<float>& in, int outFrames, double ratio)
{
    std::vector<float> out(static_cast<size_t>(outFrames));
    SRC_DATA data;
    data.data_in = in.data();
    data.data_out = out.data();
    // Sample count equals frame count only for one channel, so this helper is for mono states.
    data.input_frames = static_cast<int32_t>(in.size());
    data.output_frames = outFrames;
    data.src_ratio = ratio;
    EXPECT_EQ(src_process(state, &data), 0);
    // The converter may produce fewer frames than there is room for; the unused end is cut off.
    out.resize(static_cast<size_t>(data.output_frames_gen));
    return out;
}

// Converts a 1 kHz tone up by 2 and back down in blocks, returns the SNR in dB of the round trip
// against the original, aligned by the measured delay.
double roundTripSnrDb(int type)
{
    constexpr int kRate = 44100, kBlock = 512, kBlocks = 60;
    std::vector<float> tone(kBlock * kBlocks);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(i) / kRate));
    // Each direction needs its own state, as both carry history from block to block.
    Converter up(type), down(type);
    std::vector<float> result;
    std::vector<float> doubled(2 * kBlock), back(kBlock);
    for (int b = 0; b < kBlocks; ++b) {
        SRC_DATA u;
        u.data_in = tone.data() + b * kBlock;
        u.data_out = doubled.data();
        u.input_frames = kBlock;
        u.output_frames = 2 * kBlock;
        u.src_ratio = 2.0;
        EXPECT_EQ(src_process(up.state, &u), 0);
        SRC_DATA d;
        d.data_in = doubled.data();
        d.data_out = back.data();
        // Passes on only what the first stage really produced, which can be less than 1024 frames
        // while its buffer fills.
        d.input_frames = u.output_frames_gen;
        d.output_frames = kBlock;
        d.src_ratio = 0.5;
        EXPECT_EQ(src_process(down.state, &d), 0);
        result.insert(result.end(), back.begin(), back.begin() + d.output_frames_gen);
    }
    // Find the delay that lines the output up best (the converters' latency), then measure.
    double signal = 0, noise = 0;
    double bestSnr = -1e9;
    for (int delay = 0; delay < 400; ++delay) {
        signal = noise = 0;
        // Starting at 8192 skips the start-up and also keeps i - delay from going below zero, as
        // delay stays under 400.
        for (size_t i = 8192; i < result.size(); ++i) {
            const double want = tone[i - static_cast<size_t>(delay)];
            signal += want * want;
            noise += (result[i] - want) * (result[i] - want);
        }
        // The floor on the noise avoids a division by zero if the match is perfect.
        bestSnr = std::max(bestSnr, 10.0 * std::log10(signal / std::max(noise, 1e-30)));
    }
    return bestSnr;
}

// Treats the table as one half of a symmetric filter with 128 entries per input sample: the centre
// counts once and every other entry twice. The result is how far, in dB, the strongest response
// from f = 1 up lies below the response at 0.
double stopBandDb(const float* table, int entries)
{
    auto response = [&](double f) {
        double sum = table[0];
        for (int i = 1; i < entries; ++i)
            sum += 2.0 * table[i] * std::cos(M_PI * f * i / 128.0);
        return std::fabs(sum);
    };
    const double dc = response(0.0);
    double worst = 0;
    // The scan is fine up to 3 and coarse after that. It can stop at 128 because the response
    // mirrors there.
    for (double f = 1.0; f < 128.0; f += f < 3.0 ? 0.01 : 0.5)
        worst = std::max(worst, response(f) / dc);
    return -20.0 * std::log10(worst);
}

} // namespace

TEST(SampleRateConverter, RefusesBadArgumentsWithTheirErrorNumbers)
{
    EXPECT_EQ(Converter(5).error, 10);
    EXPECT_EQ(Converter(5).state, nullptr);
    EXPECT_EQ(Converter(0, 0).error, 11);
    // The limit of 128 channels depends on the type: type 1 refuses 129 with error 10, while type
    // 3 accepts them.
    EXPECT_EQ(Converter(1, 129).error, 10);
    EXPECT_NE(Converter(3, 129).state, nullptr);

    Converter linear(4);
    std::vector<float> in(8), out(8);
    SRC_DATA data;
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = 4;
    data.output_frames = 8;
    data.src_ratio = 300.0;
    EXPECT_EQ(src_process(linear.state, &data), 6);
    data.src_ratio = 2.0;
    // Four input frames fill in[0] to in[3], so output starting at in[2] overlaps them and is
    // refused.
    data.data_out = in.data() + 2;
    EXPECT_EQ(src_process(linear.state, &data), 16);
    EXPECT_EQ(src_process(nullptr, &data), 2);
    EXPECT_EQ(src_process(linear.state, nullptr), 3);
    EXPECT_EQ(src_clear(nullptr), 2);

    EXPECT_STREQ(src_error_text(0), "No error.");
    EXPECT_STREQ(src_error_text(2), "SR2_(SRC_STATE) pointer is NULL.");
    EXPECT_STREQ(src_error_text(22), "Placeholder. No error defined for this error number.");
    EXPECT_EQ(src_error_text(23), nullptr);
    // The lowest ratio, 1/256, is itself allowed.
    EXPECT_TRUE(src_ratio_ok(1.0 / 256.0));
    EXPECT_FALSE(src_ratio_ok(300.0));
    EXPECT_FALSE(src_ratio_ok(0.0));
}

TEST(SampleRateConverter, HoldAndLinearInterpolateFromTheLastFrame)
{
    Converter linear(SRC_LINEAR);
    // Output lags by one input frame, and the first frame stands in for the missing one before it.
    // That gives 0, 0, then the steps 0, 0.5, 1, 1.5.
    EXPECT_EQ(convert(linear.state, {0, 1, 2}, 6, 2.0), (std::vector<float>{0, 0, 0, 0.5f, 1, 1.5f}));
    // 2 is kept as the last frame: the next call interpolates from it.
    EXPECT_EQ(convert(linear.state, {4, 4}, 2, 2.0), (std::vector<float>{2, 3}));

    Converter hold(SRC_ZERO_ORDER_HOLD);
    // The same lag applies: 5 fills four outputs, 6 fills two, and 7 has not been heard yet.
    EXPECT_EQ(convert(hold.state, {5, 6, 7}, 6, 2.0), (std::vector<float>{5, 5, 5, 5, 6, 6}));
}

TEST(SampleRateConverter, SincConvertersAreCleanAndBuffered)
{
    Converter sinc(SRC_SINC_FASTEST);
    const std::vector<float> out = convert(sinc.state, std::vector<float>(64, 0.0f), 128, 2.0);
    EXPECT_LT(out.size(), 128u); // not enough input buffered yet
    for (float v : out)
        EXPECT_EQ(v, 0.0f);

    EXPECT_GE(roundTripSnrDb(SRC_SINC_BEST_QUALITY), 90.0);
    EXPECT_GE(roundTripSnrDb(SRC_SINC_FASTEST), 80.0);
}

TEST(SampleRateConverter, TablesMeetTheirStopBand)
{
    struct Table {
        const float* values;
        int entries;
        float centre;
    };
    for (const Table& t : {Table{kSincBest, 17089, 0.97382295f}, Table{kSincMedium, 5287, 0.92038143f},
                           Table{kSincFastest, 2465, 0.8314724f}}) {
        // The tables start at the filter's centre, so the first entry is the centre coefficient.
        EXPECT_FLOAT_EQ(t.values[0], t.centre);
        EXPECT_EQ(t.values[t.entries - 1], 0.0f);
        EXPECT_EQ(t.values[t.entries - 2], 0.0f);
        EXPECT_GE(stopBandDb(t.values, t.entries), 97.0) << t.entries;
    }
}
