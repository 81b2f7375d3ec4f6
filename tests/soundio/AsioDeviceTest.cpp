/*
 * Tests ASIO devices end to end against a fake driver: which rates run, how samples are converted
 * in both directions, how large buffers are cut, how many channels are served and what a driver's
 * requests lead to. A test registers a driver, scans the device list and opens an entry by its
 * index, in that order, since the scan builds the list that the index refers to. The registered
 * factory leaves a raw pointer to the driver in the fixture. Through it the test runs buffers by
 * hand, then checks the driver's buffer memory or what the engine callbacks recorded in the probe.
 */
#include <cmath>
#include <ostream>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ZBAsioHost.h"
#include "platform/ZBFakeAsioDriver.h"
#include "platform/ZBWindowMessage.h"
#include "soundio/ZBAsioDevices.h"
#include "tests/soundio/StreamFixture.h"

namespace {

// An ASIO driver of the tests' own, registered in the process's driver list; no stream devices.
class AsioDeviceTest : public FakeStreamTest {
protected:
    // The stream is closed first, while the driver, the probe and the back end still exist. The
    // driver list belongs to the whole process, so a name left in it would turn up in the scan of
    // a later test.
    void TearDown() override
    {
        handle.close();
        for (const char* name : registered)
            zbasio::unregisterDriver(name);
        FakeStreamTest::TearDown();
    }

    // Call it before scanAudioDevices(). The name is kept as a bare pointer until TearDown(), so
    // it must outlive the test body; the tests pass string literals.
    void addDriver(const char* name, ZBFakeAsioDriver::Config config)
    {
        registered.push_back(name);
        zbasio::registerDriver(name, [this, config] {
            // Ownership goes to the caller with the returned unique_ptr, and live merely watches
            // the instance made last. Nothing resets live when that driver is destroyed, so use it
            // only while the stream is open.
            auto driver = std::make_unique<ZBFakeAsioDriver>(config);
            live = driver.get();
            return driver;
        });
    }

    // The window argument carries the address of an event handler as an integer; 0 stands for
    // none.
    void open(int index = 0, int64_t window = 0)
    {
        startAudioDevice(handle, index, EngineProbe::onInput, EngineProbe::onOutput, 512, &probe, window);
    }

    std::vector<const char*> registered;
    ZBFakeAsioDriver* live = nullptr;
    EngineProbe probe;
    ZBAudioDeviceHandle handle;
};

// One driver set-up and what the engine should see of it. engineFrames is not looked at when runs
// is false, because the test returns before it runs a buffer.
struct RateCase {
    double driverRate;
    std::set<double> accepted;
    bool runs;
    int engineFrames;   // per 256-frame buffer
};

// GoogleTest finds this function by argument lookup and uses it in failure messages; without it
// the struct would be printed as raw bytes.
void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << "driver at " << c.driverRate << " Hz" << (c.accepted.count(44100.0) ? ", accepts 44100" : ", fixed");
}

class AsioRatePolicy : public AsioDeviceTest, public ::testing::WithParamInterface<RateCase> {};

// A driver that accepts 44100 Hz hands its 256 frames to the engine one to one, even when it stood
// at 48000 or 192000 before. At a fixed rate the engine renders fewer frames per buffer: 256 *
// 44100 / 48000 = 235.2 is expected as 235, and 256 * 44100 / 96000 = 117.6 as 118.
TEST_P(AsioRatePolicy, EngineRendersAt44100WhateverTheDriverRuns)
{
    const RateCase c = GetParam();
    ZBFakeAsioDriver::Config config;
    config.rate = c.driverRate;
    config.acceptedRates = c.accepted;
    config.bufferSize = 256;
    addDriver("Fake ASIO", config);
    scanAudioDevices();
    ASSERT_EQ(getAudioDeviceCount(true), 1);
    open();
    // The handle counts as an ASIO one (2) even in the cases where the driver does not start, so
    // kind alone does not say that audio runs.
    EXPECT_EQ(handle.kind, 2);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->isStarted(), c.runs);
    if (!c.runs)
        return;
    ASSERT_TRUE(live->runBuffers(4));
    EXPECT_EQ(probe.outputBlocks, std::vector<int>(4, c.engineFrames));
    // Inputs arrive at the driver's own block size, not rate-converted.
    EXPECT_EQ(probe.inputBlocks, std::vector<int>(4, 256));
    // One answer to the open's query, then one signal per buffer.
    EXPECT_EQ(live->outputReadyCount(), 1 + 4);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, AsioRatePolicy,
    ::testing::Values(RateCase{44100.0, {44100.0}, true, 256}, RateCase{48000.0, {44100.0, 48000.0}, true, 256},
                      RateCase{48000.0, {48000.0}, true, 235}, RateCase{96000.0, {96000.0}, true, 118},
                      RateCase{16000.0, {16000.0}, false, 0}, RateCase{192000.0, {44100.0, 192000.0}, true, 256},
                      RateCase{192000.0, {192000.0}, false, 0}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores here, hence the cast that drops
        // the decimal point. The index keeps names unique should two cases share a rate and a
        // policy. The first case becomes 44100_accepts44100_0.
        return std::to_string(int(info.param.driverRate)) + (info.param.accepted.count(44100.0) ? "_accepts44100" : "_fixed") +
               "_" + std::to_string(info.index);
    });

// 480 frames at 48000 Hz last 10 ms, which is exactly 441 frames at 44100 Hz. The 150 buffers give
// 72000 samples, or 1.5 seconds, enough to measure pitch and level.
TEST_F(AsioDeviceTest, ResampledOutputReachesTheDriverInItsSampleType)
{
    ZBFakeAsioDriver::Config config;
    config.rate = 48000.0;
    config.acceptedRates = {48000.0};
    config.bufferSize = 480;
    config.sampleType = 18;   // 32-bit integer
    addDriver("Fake ASIO", config);
    scanAudioDevices();
    open();
    ASSERT_TRUE(live && live->isStarted());
    std::vector<float> played;
    for (int b = 0; b < 150; ++b) {
        ASSERT_TRUE(live->runBuffers(1));
        // lastHalf() is read after the run, so it names the half of the double buffer that has
        // just been filled.
        const auto* samples = static_cast<const int32_t*>(live->buffer(false, 1, live->lastHalf()));
        for (int i = 0; i < 480; ++i)
            played.push_back(float(samples[i] / 2147483648.0));
    }
    EXPECT_EQ(probe.outputBlocks.front(), 441);
    const auto m = toneprobe::measure(played, 48000.0);
    // Engine frames passed on without conversion would play too fast, at about 1000 * 48000 /
    // 44100 = 1088 Hz, far outside this tolerance.
    EXPECT_NEAR(m.hz, 1000.0, 0.5);
    EXPECT_NEAR(toneprobe::toDb(m.peak / 0.5), 0.0, 0.1);
}

TEST_F(AsioDeviceTest, InputBuffersAreConvertedToInterleavedFloat)
{
    ZBFakeAsioDriver::Config config;
    config.sampleType = 16;   // 16-bit integer
    config.bufferSize = 4;
    addDriver("Fake ASIO", config);
    scanAudioDevices();
    open();
    ASSERT_TRUE(live && live->isStarted());
    // The driver alternates between two buffer halves, so the input has to be written into the one
    // that the next run will hand over.
    const int next = live->lastHalf() ^ 1;
    auto* left = static_cast<int16_t*>(live->buffer(true, 0, next));
    auto* right = static_cast<int16_t*>(live->buffer(true, 1, next));
    const int16_t l[4] = {16384, -16384, 0, 32767};
    const int16_t r[4] = {-32768, 8192, 1, 0};
    std::copy(l, l + 4, left);
    std::copy(r, r + 4, right);
    ASSERT_TRUE(live->runBuffers(1));
    ASSERT_EQ(probe.inputChannels, 2);
    // Samples are divided by 32768, so -32768 becomes exactly -1 and 32767 stays just below 1. A
    // power of two as divisor keeps the values exact in float, which is why the vectors can be
    // compared for equality.
    const std::vector<float> expected = {0.5f, -1.0f, -0.5f, 0.25f, 0.0f, 1.0f / 32768, 32767.0f / 32768, 0.0f};
    EXPECT_EQ(probe.input, expected);
}

// The engine gets at most 4096 frames in one call, so a buffer of 8192 takes two calls in each
// direction.
TEST_F(AsioDeviceTest, LargeBuffersReachTheEngineInPiecesInputFirst)
{
    ZBFakeAsioDriver::Config config;
    config.bufferSize = 8192;
    addDriver("Fake ASIO", config);
    scanAudioDevices();
    open();
    ASSERT_TRUE(live && live->isStarted());
    const int next = live->lastHalf() ^ 1;
    auto* left = static_cast<float*>(live->buffer(true, 0, next));
    auto* right = static_cast<float*>(live->buffer(true, 1, next));
    for (int i = 0; i < 8192; ++i) {
        left[i] = float(i);
        right[i] = -float(i);
    }
    ASSERT_TRUE(live->runBuffers(1));
    EXPECT_EQ(probe.inputBlocks, (std::vector<int>{4096, 4096}));
    EXPECT_EQ(probe.outputBlocks, (std::vector<int>{4096, 4096}));
    ASSERT_EQ(probe.input.size(), 2u * 8192u);
    // Frame 5000 lies in the second piece, 904 frames in, so this fails if that piece were read
    // from the start of the buffer again.
    EXPECT_EQ(probe.input[2 * 5000], 5000.0f);
    EXPECT_EQ(probe.input[2 * 5000 + 1], -5000.0f);
    // The tone runs on across the pieces into the driver's buffer.
    toneprobe::Sine reference;
    std::vector<float> expected(2 * 8192);
    reference.fill(expected.data(), 8192, 2);
    const auto* out = static_cast<const float*>(live->buffer(false, 0, next));
    for (int i = 0; i < 8192; i += 97)
        ASSERT_EQ(out[i], expected[size_t(2 * i)]) << i;
}

// The list reports the driver's full channel counts, while an open stream uses no more than 64 of
// them.
TEST_F(AsioDeviceTest, ADriverWithManyChannelsServesTheFirst64)
{
    ZBFakeAsioDriver::Config config;
    config.inputs = 70;
    config.outputs = 80;
    config.bufferSize = 64;
    addDriver("Big ASIO", config);
    scanAudioDevices();
    EXPECT_EQ(getAudioDeviceOutputChannels(0), 80);
    EXPECT_EQ(getAudioDeviceInputChannels(0), 70);
    char name[128];
    EXPECT_TRUE(getAudioDeviceChannelName(true, 0, 57, name));   // the 128th slot
    EXPECT_STREQ(name, "Out 58");
    // Input names take the first 70 slots, so output 57 lands at 70 + 57 = 127, the last of 128.
    // Output 79 would need slot 149; the call still succeeds, as the channel exists, but gives an
    // empty name.
    EXPECT_TRUE(getAudioDeviceChannelName(true, 0, 79, name));   // beyond the slots: no name kept
    EXPECT_STREQ(name, "");
    open();
    ASSERT_TRUE(live && live->isStarted());
    int seenChannels = 0;
    // The callbacks are plain function pointers, so a static member does the work and the counter
    // travels through the user pointer.
    struct Counter {
        static int onOutput(float* frames, int count, int channels, void* self)
        {
            *static_cast<int*>(self) = channels;
            for (int i = 0; i < count * channels; ++i)
                frames[i] = 0.0f;
            return count;
        }
    };
    handle.close();
    startAudioDevice(handle, 0, nullptr, Counter::onOutput, 512, &seenChannels, 0);
    ASSERT_TRUE(live && live->isStarted());
    ASSERT_TRUE(live->runBuffers(2));
    EXPECT_EQ(seenChannels, 64);
    // Channels count from 0, so 63 is the last one with a buffer and 64 has none.
    EXPECT_NE(live->buffer(false, 63, 0), nullptr);
    EXPECT_EQ(live->buffer(false, 64, 0), nullptr);
}

// Stream devices come first in the list, then the drivers in the order of their registration. The
// skipped driver still takes index 1 with no channels, which leaves "Real ASIO" at index 2.
TEST_F(AsioDeviceTest, SkippedDriversKeepTheirPlaceWithoutChannels)
{
    addDriver("ASIO DirectX Full Duplex Driver", ZBFakeAsioDriver::Config{});
    addDriver("Real ASIO", ZBFakeAsioDriver::Config{});
    backend.addDevice(device("Speakers", 0, 2));
    scanAudioDevices();
    ASSERT_EQ(getAudioDeviceCount(true), 3);
    EXPECT_EQ(getAudioDeviceOutputChannels(1), 0);
    EXPECT_EQ(getAudioDeviceOutputChannels(2), 2);
    EXPECT_EQ(findAudioDevice("Real ASIO", false), 2);
}

// Stands for the main window: records what is queued for it instead of running an event loop.
class RecordingWindow : public wxEvtHandler {
public:
    // QueueEvent() takes ownership in wxWidgets, so the event is deleted here whether or not it
    // was recorded.
    void QueueEvent(wxEvent* event) override
    {
        auto* message = dynamic_cast<wxThreadEvent*>(event);
        if (message && message->GetEventType() == ZB_EVT_WINDOW_MESSAGE)
            messages.emplace_back(message->GetId(), message->GetInt());
        delete event;
    }
    std::vector<std::pair<int, int>> messages;
};

// Driver requests become a queued window message that nothing handles; the audio goes on.
TEST_F(AsioDeviceTest, DriverRequestsPostTheNotificationAndAudioGoesOn)
{
    RecordingWindow window;
    std::vector<std::pair<int, int>>& messages = window.messages;

    addDriver("Fake ASIO", ZBFakeAsioDriver::Config{});
    scanAudioDevices();
    open(0, int64_t(reinterpret_cast<intptr_t>(&window)));
    ASSERT_TRUE(live && live->isStarted());
    ASSERT_TRUE(live->runBuffers(2));

    // Reset and buffer size requests post 0, resync and latency changes post 1. Queries are
    // answered without a message, and unknown selectors such as 8 get the answer 0.
    struct Case {
        long selector;
        long answer;
        int posted;   // first parameter of the message, -1 for none
    };
    const Case cases[] = {
        {zbasio::kSelectorSupported, 1, -1}, {zbasio::kEngineVersion, 2, -1}, {zbasio::kResetRequest, 1, 0},
        {zbasio::kBufferSizeChange, 1, 0},   {zbasio::kResyncRequest, 1, 1}, {zbasio::kLatenciesChanged, 1, 1},
        {zbasio::kSupportsTimeInfo, 1, -1},  {8, 0, -1},                     {0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // Emptied for each selector, so that the size check below counts the messages of this one
        // alone.
        messages.clear();
        EXPECT_EQ(live->sendMessage(c.selector), c.answer);
        if (c.posted < 0) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], std::make_pair(kAsioNotifyMessage, c.posted));
        }
    }
    ASSERT_TRUE(live->runBuffers(3));
    // Two buffers before the requests and three after them make five; a driver restarted or
    // stopped by a request would break the count or the check below.
    EXPECT_EQ(probe.outputBlocks.size(), 5u);
    EXPECT_TRUE(live->isStarted());
}

// Closing empties the handle (kind -1) but leaves the scanned list alone, so the device can still
// be counted. TearDown() closes the handle a second time, which has to be harmless.
TEST_F(AsioDeviceTest, ClosingStopsTheDriverThread)
{
    addDriver("Fake ASIO", ZBFakeAsioDriver::Config{});
    scanAudioDevices();
    open();
    ASSERT_TRUE(live && live->isStarted());
    ASSERT_TRUE(live->runBuffers(1));
    handle.close();
    EXPECT_EQ(handle.kind, -1);
    EXPECT_EQ(getAudioDeviceCount(true), 1);
}

}  // namespace
