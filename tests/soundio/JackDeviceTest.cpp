#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBPortAudioDevices.h"
#include "soundio/ZBPortAudioStream.h"
#include "tests/common/TempFolder.h"
#include "tests/soundio/JackServer.h"
#include "tests/soundio/StreamFixture.h"

namespace {

// Reads a recording as interleaved float through sox.
std::vector<float> readRecording(const TempFolder& folder, const std::string& wav)
{
    const std::string raw = folder / "recording.f32";
    if (jacktools::run({"sox", wav, "-t", "raw", "-e", "floating-point", "-b", "32", raw}) != 0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples;
    float v = 0.0f;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v))
        samples.push_back(v);
    return samples;
}

struct JackCase {
    int rate;
};

void PrintTo(const JackCase& c, std::ostream* os)
{
    *os << c.rate << " Hz";
}

// A real JACK server with the dummy driver stands in for the sound card; PortAudio lists it
// through its JACK host API and the program opens it as its own JACK client, exactly as it would
// reach hardware.
class JackDeviceTest : public ::testing::TestWithParam<JackCase> {
protected:
    void SetUp() override
    {
        server = std::make_unique<jacktools::DummyServer>(GetParam().rate, 128);
        ASSERT_TRUE(server->ready) << "the JACK dummy server did not start (jackd from jackd2)";
        scanAudioDevices();
    }
    void TearDown() override
    {
        handle.close();
        freeAudioDevices();
        server.reset();
    }

    std::vector<float> inputCopy()
    {
        std::lock_guard<std::mutex> guard(probe.lock);
        return probe.input;
    }

    std::unique_ptr<jacktools::DummyServer> server;
    EngineProbe probe;
    ZBAudioDeviceHandle handle;
    TempFolder folder;
};

TEST_P(JackDeviceTest, SystemDevicePlaysAndCapturesAToneThroughTheProgramsPorts)
{
    const int rate = GetParam().rate;
    const int index = findAudioDevice("system", false);
    ASSERT_GE(index, 0) << "PortAudio lists no JACK \"system\" device";
    EXPECT_EQ(getAudioDeviceInputChannels(index), 2);
    EXPECT_EQ(getAudioDeviceOutputChannels(index), 2);
    EXPECT_EQ(getPortAudioDeviceInfo(index)->outputSampleRate, rate);

    startAudioDevice(handle, index, EngineProbe::onInput, EngineProbe::onOutput, 512, &probe, 0);
    ASSERT_EQ(handle.kind, 1);
    ASSERT_TRUE(handle.stream && handle.stream->isOpen());

    // What the program plays, recorded from its own output ports.
    const std::string wav = folder / "out.wav";
    ASSERT_EQ(jacktools::run({"jack_rec", "-f", wav, "-d", "1", jacktools::port("out_0"), jacktools::port("out_1")}), 0);
    const std::vector<float> recorded = readRecording(folder, wav);
    ASSERT_GT(recorded.size(), size_t(rate));
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const auto m = toneprobe::measure(toneprobe::channel(recorded, 2, side, size_t(rate / 10)), rate);
        EXPECT_NEAR(m.hz, 1000.0, 0.5);
        EXPECT_NEAR(toneprobe::toDb(m.peak / 0.5), 0.0, 0.1);
    }
    {
        std::lock_guard<std::mutex> guard(probe.lock);
        ASSERT_FALSE(probe.outputBlocks.empty());
        for (int frames : probe.outputBlocks)
            ASSERT_EQ(frames, 128);
    }

    // Looped back into the program's inputs, the tone reaches the input callback.
    ASSERT_EQ(jacktools::run({"jack_connect", "-s", server->name, jacktools::port("out_0"), jacktools::port("in_0")}), 0);
    ASSERT_EQ(jacktools::run({"jack_connect", "-s", server->name, jacktools::port("out_1"), jacktools::port("in_1")}), 0);
    size_t start = 0;
    {
        std::lock_guard<std::mutex> guard(probe.lock);
        start = probe.input.size();
    }
    const size_t wanted = start + size_t(44100) * 2 * 12 / 10;
    ASSERT_TRUE(awaitCondition([&] {
        std::lock_guard<std::mutex> guard(probe.lock);
        return probe.input.size() >= wanted;
    }));
    std::vector<float> captured = inputCopy();
    captured.erase(captured.begin(), captured.begin() + long(start));
    // The connection lands somewhere in the first blocks; measure the second half.
    const size_t half = captured.size() / 4;
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const auto m = toneprobe::measure(toneprobe::channel(captured, 2, side, half), 44100.0);
        EXPECT_NEAR(m.hz, 1000.0, 0.5);
        EXPECT_NEAR(toneprobe::toDb(m.peak / 0.5), 0.0, 0.1);
    }
    {
        std::lock_guard<std::mutex> guard(probe.lock);
        for (int frames : probe.inputBlocks)
            ASSERT_EQ(frames, 128);
    }
    // Closing while the server keeps calling is clean (the sanitizer builds watch this).
    handle.close();
    EXPECT_EQ(handle.stream, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rates, JackDeviceTest, ::testing::Values(JackCase{44100}, JackCase{48000}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

}  // namespace
