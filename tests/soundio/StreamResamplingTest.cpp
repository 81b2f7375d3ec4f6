/*
 * Runs fake devices at sample rates other than the engine's 44100 Hz and checks the conversion
 * between them. Each test registers a device, scans, starts it with the probe's callbacks and then
 * pumps device blocks by hand, so no real time passes. The probe records the engine side, while
 * the pumped output buffers show the device side.
 */
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/soundio/StreamFixture.h"

namespace {

using StreamResamplingTest = FakeStreamTest;

struct RateCase {
    double rate;
    int deviceBlock;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RateCase.
void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, device blocks of " << c.deviceBlock;
}

// FakeStreamTest is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class ResampledDevice : public FakeStreamTest, public ::testing::WithParamInterface<RateCase> {};

// The engine side always runs at 44100 Hz in 128-frame blocks; a 1 kHz tone keeps its pitch and
// level through the resampler in both directions.
TEST_P(ResampledDevice, ToneKeepsPitchAndLevelBothWays)
{
    const RateCase c = GetParam();
    backend.addDevice(device("Card", 2, 2, c.rate));
    scanAudioDevices();
    EngineProbe probe;
    ZBAudioDeviceHandle handle;
    startAudioDevice(handle, 0, EngineProbe::onInput, EngineProbe::onOutput, 512, &probe, 0);
    ASSERT_TRUE(handle.stream && handle.stream->isOpen());

    // Runs at the device's rate, whereas the probe's own tone keeps the engine's 44100 Hz.
    toneprobe::Sine deviceTone{1000.0, c.rate, 0.5};
    std::vector<float> in(size_t(c.deviceBlock) * 2);
    std::vector<float> out(size_t(c.deviceBlock) * 2);
    std::vector<float> played;
    // About 1.5 seconds, rounded down to whole blocks: 281 blocks of 256 at 48 kHz, but only 4 of
    // 30000 at 96 kHz.
    const int blocks = int(c.rate * 1.5) / c.deviceBlock;
    for (int b = 0; b < blocks; ++b) {
        deviceTone.fill(in.data(), c.deviceBlock, 2);
        ASSERT_TRUE(backend.pump(0, c.deviceBlock, in.data(), out.data()));
        played.insert(played.end(), out.begin(), out.end());
    }
    for (int frames : probe.outputBlocks)
        ASSERT_EQ(frames, 128);
    for (int frames : probe.inputBlocks)
        ASSERT_EQ(frames, 128);

    // For 281 blocks of 256 at 48 kHz this is 71936 * 44100 / 48000, about 66091 frames or 516
    // engine blocks. The six blocks allowed either way cover what is still buffered.
    const double engineFramesExpected = blocks * c.deviceBlock * 44100.0 / c.rate;
    EXPECT_NEAR(double(probe.outputBlocks.size()) * 128.0, engineFramesExpected, 6 * 128.0);
    EXPECT_NEAR(double(probe.inputBlocks.size()) * 128.0, engineFramesExpected, 6 * 128.0);

    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        // Skips the first tenth of a second at the device's rate; the input below skips the same
        // time as 4410 engine frames.
        const auto outMeasure = toneprobe::measure(toneprobe::channel(played, 2, side, size_t(c.rate / 10)), c.rate);
        EXPECT_NEAR(outMeasure.hz, 1000.0, 0.5);
        EXPECT_NEAR(toneprobe::toDb(outMeasure.peak / 0.5), 0.0, 0.1);
        const auto inMeasure = toneprobe::measure(toneprobe::channel(probe.input, 2, side, 4410), 44100.0);
        EXPECT_NEAR(inMeasure.hz, 1000.0, 0.5);
        EXPECT_NEAR(toneprobe::toDb(inMeasure.peak / 0.5), 0.0, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampledDevice,
                         ::testing::Values(RateCase{48000.0, 256}, RateCase{22050.0, 128}, RateCase{48000.0, 1000},
                                           RateCase{96000.0, 30000}),
                         [](const auto& info) {
                             // Test names allow only letters, digits and underscores and must be
                             // unique, so the rate is cut to an integer and the block size tells
                             // the two 48000 Hz cases apart.
                             return std::to_string(int(info.param.rate)) + "Hz_blocks" +
                                    std::to_string(info.param.deviceBlock);
                         });

TEST_F(StreamResamplingTest, AnOutputOnlyDeviceAt48kGetsResampledAudio)
{
    backend.addDevice(device("Speakers", 0, 2, 48000.0));
    scanAudioDevices();
    EngineProbe probe;
    ZBAudioDeviceHandle handle;
    startAudioDevice(handle, 0, EngineProbe::onInput, EngineProbe::onOutput, 512, &probe, 0);
    std::vector<float> out(480 * 2);
    for (int b = 0; b < 100; ++b)
        ASSERT_TRUE(backend.pump(0, 480, nullptr, out.data()));
    EXPECT_TRUE(probe.inputBlocks.empty());
    // One second of device frames took one second of engine frames (within the filter delay).
    EXPECT_NEAR(double(probe.outputBlocks.size()), 44100.0 / 128.0, 2.0);
    // The fixture's output latency of 0.01 s counted in engine frames: 441, not the 480 of the
    // device's rate.
    EXPECT_EQ(handle.stream->getLatency(), 441);
}

}  // namespace
