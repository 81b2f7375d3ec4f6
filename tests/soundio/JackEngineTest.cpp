/*
 * Runs the engine through PortAudio on a JACK server with the dummy driver and checks by
 * measurement that a 1000 Hz tone survives the trip. The server has to run before the devices are
 * scanned, and the engine has to play before anything is recorded. Command line tools record the
 * program's output ports or wire them to its inputs, while a tap inside the engine collects what
 * was rendered and heard. Pitch and level are then compared between the two ends, or before and
 * after a server restart.
 */
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/TempFolder.h"
#include "tests/soundio/EngineFixture.h"
#include "tests/soundio/JackServer.h"
#include "tests/soundio/TestDesk.h"

namespace {

// What the engine hands its tap each block: the master and the deck A live input.
struct TapCapture {
    // The tap fills the vectors while the engine plays and the test thread reads them meanwhile,
    // so both sides take this lock.
    std::mutex lock;
    std::vector<float> master;
    std::vector<float> deckInput;
    std::vector<int> blocks;
    // Must be set before the tap is installed, as the tap uses it unchecked.
    CLiveInputSource* input = nullptr;

    static int tap(float* master, int frames, int, void* user)
    {
        auto* self = static_cast<TapCapture*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->blocks.push_back(frames);
        self->master.insert(self->master.end(), master, master + 2 * frames);
        const float* in = self->input->getBuffer();
        // Both vectors grow by the same frames in the same call, so one index means the same
        // moment in master and deckInput.
        self->deckInput.insert(self->deckInput.end(), in, in + 2 * frames);
        return frames;
    }
    size_t frames()
    {
        std::lock_guard<std::mutex> guard(lock);
        return master.size() / 2;
    }
};

// Converts the file to headerless 32-bit floats, left and right in turn. A failed conversion gives
// an empty vector, which the callers' size checks then report.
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

// The whole engine on JACK's "system" device as main output and input.
class JackEngineTest : public EngineTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        // Comes first because the server's constructor also names it in JACK_DEFAULT_SERVER, which
        // JACK clients of this process and its child tools follow.
        server = std::make_unique<jacktools::DummyServer>(GetParam(), 128);
        ASSERT_TRUE(server->ready) << "the JACK dummy server did not start (jackd from jackd2)";
        createMixerChannelRegistry();
        EngineTest::SetUp();
        // Placed after the base SetUp so that this choice of backend is the one in force when the
        // test opens its devices.
        setStreamBackend(nullptr);   // the real PortAudio
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        desk.reset();
        destroyMixerChannelRegistry();
        // The server outlives the engine and the desk, so the program's JACK client can close
        // against a running server.
        server.reset();
    }

    std::unique_ptr<jacktools::DummyServer> server;
    std::unique_ptr<TestDesk> desk;
    TapCapture capture;
    TempFolder folder;
};

TEST_P(JackEngineTest, EnginePlaysAndHearsAToneThroughTheSystemDevice)
{
    scanAudioDevices();
    const int index = findAudioDevice("system", false);
    ASSERT_GE(index, 0) << "PortAudio lists no JACK \"system\" device";
    desk = std::make_unique<TestDesk>(1000.0, 0.5f, false);
    ASSERT_TRUE(desk->ok);
    makeEngine(&desk->mixer);
    capture.input = inputs[0].get();
    // Installed before the devices open, so the capture starts with the first block.
    engine->setOutputCallback(TapCapture::tap, &capture);
    // The same device index serves as main output and main input.
    engine->openDevices(index, -1, index, 512, 0, false);
    ASSERT_EQ(engine->getMainOutputChannels(), 2);
    ASSERT_EQ(engine->getMainInputChannels(), 2);
    engine->setDeckOutputRouting(0, 1);
    engine->setDeckOutputRouting(1, 1);
    engine->setSamplerMicOutputRouting(1);
    engine->setDeckInputRouting(0, 1);
    // 4410 frames, a tenth of a second at 44100 Hz, show that blocks are flowing before the
    // recorder connects to the ports.
    ASSERT_TRUE(awaitCondition([&] { return capture.frames() > 4410; }));

    const std::string wav = folder / "out.wav";
    ASSERT_EQ(jacktools::run({"jack_rec", "-f", wav, "-d", "1", jacktools::port("out_0"), jacktools::port("out_1")}), 0);
    const std::vector<float> recorded = readRecording(folder, wav);
    // One second of stereo would be twice the rate in samples, so this accepts no less than about
    // half a second.
    ASSERT_GT(recorded.size(), size_t(GetParam()));
    std::vector<float> master;
    {
        std::lock_guard<std::mutex> guard(capture.lock);
        // Copied under the lock and measured after it, so the tap is not held up by the analysis.
        master = capture.master;
        for (int frames : capture.blocks)
            ASSERT_EQ(frames, 128);
    }
    // The engine's own mix is measured at 44100 Hz whatever the server's rate, the recording below
    // at the server's rate. Both skip the first tenth of a second.
    const auto played = toneprobe::measure(toneprobe::channel(master, 2, 0, 4410), 44100.0);
    ASSERT_NEAR(played.hz, 1000.0, 0.01);
    const auto heard = toneprobe::measure(toneprobe::channel(recorded, 2, 0, size_t(GetParam() / 10)), GetParam());
    EXPECT_NEAR(heard.hz, 1000.0, 0.5);
    // The level is compared with what the engine rendered, not with a fixed number; 0.1 dB allows
    // a difference of about 1.2 percent.
    EXPECT_NEAR(toneprobe::toDb(heard.peak / played.peak), 0.0, 0.1);

    // Looped into the program's inputs, the tone reaches the deck A live input.
    ASSERT_EQ(jacktools::run({"jack_connect", "-s", server->name, jacktools::port("out_0"), jacktools::port("in_0")}), 0);
    ASSERT_EQ(jacktools::run({"jack_connect", "-s", server->name, jacktools::port("out_1"), jacktools::port("in_1")}), 0);
    const size_t start = capture.frames();
    // Waits for 1.1 seconds after the ports were connected. The first 4410 frames are dropped
    // below because the connection may take hold within them, which leaves over a second of steady
    // tone.
    ASSERT_TRUE(awaitCondition([&] { return capture.frames() > start + 44100 + 4410; }));
    std::vector<float> input;
    {
        std::lock_guard<std::mutex> guard(capture.lock);
        // Offsets count samples, two per frame, hence the factor 2.
        input.assign(capture.deckInput.begin() + long(2 * (start + 4410)), capture.deckInput.end());
    }
    const auto looped = toneprobe::measure(toneprobe::channel(input, 2, 0), 44100.0);
    EXPECT_NEAR(looped.hz, 1000.0, 0.5);
    EXPECT_NEAR(toneprobe::toDb(looped.peak / played.peak), 0.0, 0.1);

    // Closing while the server keeps calling: the sanitizer builds watch this.
    engine.reset();
}

// The server restarts under the program: the engine's watch opens the device again on the new
// server and the desk plays on there.
TEST_P(JackEngineTest, EngineJoinsARestartedServerAndPlaysOn)
{
    scanAudioDevices();
    const int index = findAudioDevice("system", false);
    ASSERT_GE(index, 0) << "PortAudio lists no JACK \"system\" device";
    desk = std::make_unique<TestDesk>(1000.0, 0.5f, false);
    ASSERT_TRUE(desk->ok);
    makeEngine(&desk->mixer);
    std::vector<std::string> reports;
    // The hook refers to the local list of reports, so it has to be removed before this test
    // returns.
    setAudioDeviceErrorHook([&](const char* title, const char* text) { reports.push_back(std::string(title) + text); });
    engine->openDevices(index, -1, -1, 512, 0, false);
    engine->setDeckOutputRouting(0, 1);
    auto now = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    // Watches until the engine has rendered `more` blocks beyond those it had.
    auto playsOn = [&](uint64_t more, std::chrono::seconds timeout) {
        // The target counts from the moment of the call, so blocks played earlier can't satisfy
        // it.
        const uint64_t wanted = engine->getMainBlocks() + more;
        return awaitCondition(
            [&] {
                // The watch runs only when called, so each poll of the condition also drives it,
                // with real time in seconds.
                engine->superviseDevices(now());
                return engine->getMainBlocks() >= wanted;
            },
            timeout);
    };
    // Uses EXPECT because GoogleTest's ASSERT macros return without a value, which a lambda with a
    // result can't do.
    auto heard = [&](const char* name) {
        const std::string wav = folder / name;
        EXPECT_EQ(jacktools::run({"jack_rec", "-f", wav, "-d", "1", jacktools::port("out_0"), jacktools::port("out_1")}),
                  0);
        const std::vector<float> recorded = readRecording(folder, wav);
        EXPECT_GT(recorded.size(), size_t(GetParam()));
        return toneprobe::measure(toneprobe::channel(recorded, 2, 0, size_t(GetParam() / 10)), GetParam());
    };
    // The engine must have played under the watch before the restart, since a device that never
    // gave a block is not watched.
    ASSERT_TRUE(playsOn(100, std::chrono::seconds(10)));
    const auto before = heard("before.wav");
    ASSERT_NEAR(before.hz, 1000.0, 0.5);

    ASSERT_TRUE(server->restart()) << "the JACK dummy server did not start again";
    // 1000 blocks of 128 frames are nearly three seconds of sound, so a brief burst after joining
    // is not enough. The timeout also has to cover the reopening.
    ASSERT_TRUE(playsOn(1000, std::chrono::seconds(20))) << "the engine did not join the restarted server";
    const auto after = heard("after.wav");
    EXPECT_NEAR(after.hz, 1000.0, 0.5);
    EXPECT_NEAR(toneprobe::toDb(after.peak / before.peak), 0.0, 0.1);
    // Recovery within the time allowed must stay quiet: no device error may reach the user.
    EXPECT_TRUE(reports.empty());
    setAudioDeviceErrorHook(nullptr);
    engine.reset();
}

INSTANTIATE_TEST_SUITE_P(Rates, JackEngineTest, ::testing::Values(44100, 48000),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
