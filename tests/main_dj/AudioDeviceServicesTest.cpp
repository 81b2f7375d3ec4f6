/*
 * Exercises the helpers that turn a controller script's text into an audio device and its
 * settings, and the output tap that offers each master block to the video recorder and the stream
 * sender. ControllerAudioTest scans a fake device list and records the changes the preference
 * store announces; the chosen device arrives later through the main queue, so a test has to run
 * that queue with awaitDevice(). The tap gets the recorder as an argument but finds the sender in
 * the global audioBroadcast, which is pointed at a local object here and cleared before that
 * object goes away.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <atomic>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "codecs/ZBAudioBroadcast.h"
#include "codecs/ZBVideoRecorder.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBPreferences.h"
#include "main_dj/shell/AudioDeviceServices.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/EngineHooks.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "soundio/ZBStreamBackend.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/IcecastServer.h"

namespace {

using Pieces = std::vector<std::string>;

TEST(SplitString, DropsLeadingAndDoubledSeparatorsAndKeepsTheLastPiece)
{
    struct Case {
        std::string text;
        std::string separator;
        Pieces expected;
    };
    // Empty pieces vanish at the front and in the middle but not at the end: "a|||b|||" leaves an
    // empty rest after the last separator, and that rest is kept. An empty text is likewise one
    // empty piece, so the result has at least one element in these cases.
    const Case cases[] = {
        {"a|||b|||", "|||", {"a", "b", ""}},
        {"|||a", "|||", {"a"}},
        {"", "|||", {""}},
        {"a||||||b", "|||", {"a", "b"}},
        {"abc", "|||", {"abc"}},
        {"Name::5", ":", {"Name", "5"}},
        {"a:b:c", ":", {"a", "b", "c"}},
    };
    // Starts filled, and is reused from case to case, to show that splitString() replaces the old
    // contents instead of appending.
    Pieces out{"left over"};
    for (const Case& c : cases) {
        splitString(out, c.text, c.separator);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(LatencyText, MillisecondsFramesAndTheSliderExponent)
{
    struct Case {
        int frames;
        const char* text;
        int exponent;
    };
    // The times are for 44,100 Hz: 512 / 44.1 = 11.6 ms. The exponent is the power of two for the
    // slider: 128 is 2^7, and 441, which lies between 2^8 and 2^9, gives 9. Zero frames must give
    // 0, since it has no logarithm.
    for (const Case& c : {Case{512, "11.6 ms (512)", 9}, Case{441, "10.0 ms (441)", 9},
                          Case{128, "2.9 ms (128)", 7}, Case{0, "0.0 ms (0)", 0}}) {
        EXPECT_EQ(latencyText(c.frames).toStdString(), c.text);
        EXPECT_EQ(latencyExponent(c.frames), c.exponent) << c.frames;
    }
}

TEST(MasterFxNote, SaysWhetherMasterEffectsCanBeUsed)
{
    EXPECT_EQ(masterFxNote(true).toStdString(), "Current audio settings: master FX can be used");
    EXPECT_EQ(masterFxNote(false).toStdString(), "Current audio settings: master FX can NOT be used");
}

// Every change the store announces, in order.
struct Change {
    std::string name;
    int type;
    int32_t value;
    std::string text;
};
std::vector<Change> changes;

// A plain function without captured state, so it writes to the global list. The float value is
// dropped, and text is copied into a std::string, so it must not be null.
void recordChange(void*, const char* name, ZBPreferenceType type, int32_t value, float, const char* text,
                  ZBPreferences::NotificationSource)
{
    changes.push_back({name, int(type), value, text});
}

// A fake device list and a store that only records; the delayed set-up runs from the main queue.
class ControllerAudioTest : public ::testing::Test {
protected:
    // The global stream backend points at this member, so TearDown() has to reset that pointer
    // before the fixture is destroyed.
    ZBFakeStreamBackend backend;

    // The order matters: the backend and its devices must be in place before the scan, and the
    // listener before the store is loaded. What loading announces is then thrown away, so that a
    // test sees only its own changes.
    void SetUp() override
    {
        ZBGlobalTaskDispatch::renewIfStopped();
        setStreamBackend(&backend);
        for (const char* name : {"Speakers", "USB Mixer (hw:1,0)", "usb headset", "Mixer Two"})
            addDevice(name, 2);
        addDevice("Line In", 0);
        scanAudioDevices();
        setPreferenceChangeListener(recordChange);
        loadPreferences();
        changes.clear();
    }
    void TearDown() override
    {
        deletePreferences();
        setPreferenceChangeListener(nullptr);
        freeAudioDevices();
        setStreamBackend(nullptr);
    }
    void addDevice(const char* name, int outputs)
    {
        ZBStreamDeviceDesc d;
        d.name = name;
        d.outputChannels = outputs;
        // A device without outputs gets two inputs instead, which makes "Line In" a pure input
        // that must not be matched as an output device.
        d.inputChannels = outputs ? 0 : 2;
        d.defaultSampleRate = 44100.0;
        d.hostApiType = kZBHostApiAlsa;
        backend.addDevice(d);
    }
    // Runs the main queue until the delayed set-up has written "AudioDevice"; its value.
    std::string awaitDevice()
    {
        std::string device;
        // An empty result means that five seconds passed without the device being written; the
        // callers' comparison with a name then fails. If the device was written more than once,
        // the last value counts.
        awaitCondition(
            [&] {
                ZBGlobalTaskDispatch::getInstance()->runMainQueue();
                for (const Change& c : changes)
                    if (c.name == "AudioDevice")
                        device = c.text;
                return !device.empty();
            },
            std::chrono::seconds(5));
        return device;
    }
};

TEST_F(ControllerAudioTest, AlternativesAreTriedInOrderAgainstTheOutputDevices)
{
    struct Case {
        const char* alternatives;
        const char* device;   // null: no match
    };
    // A trailing "***" matches by a part of the name, anywhere in it: "Mixer***" finds "USB Mixer
    // (hw:1,0)", which is listed before "Mixer Two". Case counts, so "speakers" and "HEADSET***"
    // find nothing. An alternative without a match passes the turn to the next one.
    const Case cases[] = {
        {"***", "Speakers"},
        {"Mixer Two|||Speakers", "Mixer Two"},
        {"Mixer***", "USB Mixer (hw:1,0)"},
        {"USB***", "USB Mixer (hw:1,0)"},
        {"speakers", nullptr},
        {"HEADSET***", nullptr},
        {"Line In", nullptr},
        {"nothing|||usb headset", "usb headset"},
    };
    for (const Case& c : cases) {
        // Without this, awaitDevice() would return at once with the device of the previous case.
        changes.clear();
        const bool matched = configureControllerAudio(ZBString(std::string(c.alternatives)), ZBString());
        EXPECT_EQ(matched, c.device != nullptr) << c.alternatives;
        if (c.device) {
            EXPECT_EQ(awaitDevice(), c.device) << c.alternatives;
        }
    }
}

TEST_F(ControllerAudioTest, SettingsFollowTheDeviceAsIntsOrTextsAndOnlySoundSettingsApply)
{
    const auto start = std::chrono::steady_clock::now();
    // Each piece is split again at ":" and needs exactly a name and a value. "a:b:c" gives three
    // parts and ":5" only one, so both are skipped, while "ALatencyNew::8" still gives two. A
    // value that is wholly a signed number becomes an int ("+3" is 3); "3x", " 4" and an empty
    // value stay texts. LibraryFolder and "Bad Name" are well formed but are not sound settings.
    ASSERT_TRUE(configureControllerAudio(
        ZBString(std::string("Speakers")),
        ZBString(std::string("RoutingOutDeckA:1|||RoutingOutDeckB:2|||RoutingOutDeckC:-3|||RoutingOutDeckD:+3|||"
                             "RoutingInDeckA:3x|||RoutingInDeckB: 4|||RoutingInDeckC:|||a:b:c|||:5|||"
                             "ALatencyNew::8|||LibraryFolder:/tmp|||Bad Name:1"))));
    ASSERT_EQ(awaitDevice(), "Speakers");
    // The set-up is held back for about half a second; the bound sits a little under that to allow
    // for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    const int kInt = int(ZBPreferenceType::Int), kText = int(ZBPreferenceType::String);
    struct Expected {
        const char* name;
        int type;
        int32_t value;
        const char* text;
    };
    const Expected expected[] = {
        {"AudioDevice", kText, 0, "Speakers"},  {"RoutingOutDeckA", kInt, 1, ""},
        {"RoutingOutDeckB", kInt, 2, ""},       {"RoutingOutDeckC", kInt, -3, ""},
        {"RoutingOutDeckD", kInt, 3, ""},       {"RoutingInDeckA", kText, 0, "3x"},
        {"RoutingInDeckB", kText, 0, " 4"},     {"RoutingInDeckC", kText, 0, ""},
        {"ALatencyNew", kInt, 8, ""},
    };
    // Must stop the test on a mismatch, because the loop below indexes expected with the size of
    // changes. The order is checked too: the device first, then the settings as the script lists
    // them.
    ASSERT_EQ(changes.size(), std::size(expected));
    for (size_t n = 0; n < changes.size(); ++n) {
        EXPECT_EQ(changes[n].name, expected[n].name);
        EXPECT_EQ(changes[n].type, expected[n].type) << expected[n].name;
        if (expected[n].type == kInt)
            EXPECT_EQ(changes[n].value, expected[n].value) << expected[n].name;
        else
            EXPECT_EQ(changes[n].text, expected[n].text) << expected[n].name;
    }
}

TEST_F(ControllerAudioTest, ScriptsMayNotChooseTheDeviceWhenTheSettingForbidsIt)
{
    getPreferences()->setInt("ControllersConfigAudio", 0, false, ZBPreferences::Program);
    changes.clear();
    EXPECT_FALSE(configureControllerAudio(ZBString(std::string("Speakers")), ZBString()));
    // Closed with a float, as a script's number used to be stored: still closed.
    getPreferences()->setFloat("ControllersConfigAudio", 0.0f, false, ZBPreferences::Program);
    EXPECT_FALSE(configureControllerAudio(ZBString(std::string("Speakers")), ZBString()));
    // Opening the setting again shows that the refusals came from it and not from the device name.
    getPreferences()->setInt("ControllersConfigAudio", 1, false, ZBPreferences::Program);
    EXPECT_TRUE(configureControllerAudio(ZBString(std::string("Speakers")), ZBString()));
    EXPECT_EQ(awaitDevice(), "Speakers");
}

// Uses no fixture, so no store is loaded. Even "***", which would match any output, has to be
// refused.
TEST(ControllerAudio, NothingWithoutAStore)
{
    EXPECT_FALSE(configureControllerAudio(ZBString(std::string("***")), ZBString()));
}

// The output tap with every consumer present allocates nothing and leaves the block alone.
TEST(OutputTap, PassesTheBlockOnUntouchedWithoutAllocating)
{
    ZBVideoRecorder recorder;
    ZBAudioBroadcast broadcast;
    audioBroadcast = &broadcast;
    std::vector<float> block(256);
    for (size_t n = 0; n < block.size(); ++n)
        block[n] = std::sin(float(n) * 0.1f);
    // Copied before the counter exists, so that the copy's own allocation is not counted.
    const std::vector<float> before = block;
    AllocationCounter counter;
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(audioOutputCallback(block.data(), 128, 2, &recorder), 128);
    // A null recorder is a valid argument, and the tap still reports all 128 frames as taken.
    EXPECT_EQ(audioOutputCallback(block.data(), 128, 2, nullptr), 128);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(block, before);
    audioBroadcast = nullptr;
}

// Seconds of audio in a file, 0 when it has none or cannot be read.
double audioSeconds(const std::string& path)
{
    AVFormatContext* context = nullptr;
    // FFmpeg frees the context itself when opening fails, so this early return has nothing to
    // close.
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return 0.0;
    double seconds = 0.0;
    if (avformat_find_stream_info(context, nullptr) >= 0)
        for (unsigned n = 0; n < context->nb_streams; ++n) {
            const AVStream* stream = context->streams[n];
            // Stream durations count ticks of time_base: 86,016 ticks of 1/44100 s are 1.95 s. An
            // unknown duration is a negative value in FFmpeg, which the comparison filters out.
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream->duration > 0)
                seconds = double(stream->duration) * av_q2d(stream->time_base);
        }
    avformat_close_input(&context);
    return seconds;
}

// The recorder takes the master through the tap only while it records.
TEST(OutputTap, TheVideoRecorderHoldsTheMasterOnlyWhileRecording)
{
    TempFolder folder;
    ZBVideoRecorder recorder;
    std::vector<float> block(2 * 128, 0.25f);
    // 345 blocks of 128 frames are 44,160, a little over one second, so a recorder that queued
    // while idle would show it clearly.
    for (int n = 0; n < 345; ++n)
        audioOutputCallback(block.data(), 128, 2, &recorder);
    EXPECT_EQ(recorder.getQueuedAudioFrames(), 0);

    ASSERT_TRUE(recorder.setFormat(640, 360, 30.0, 44100, 1000000, 128000, true));
    ASSERT_TRUE(recorder.start(ZBString(folder / "tap.mp4")));
    // Two pieces of 336 blocks (42 AAC frames of 1024, just under the recorder's one-second
    // queue), each given to the encoder before the next, as a paced device would. The encoder
    // takes whole AAC frames only, so a piece that is no multiple of 1024 would leave a rest.
    for (int piece = 0; piece < 2; ++piece) {
        for (int n = 0; n < 336; ++n)
            audioOutputCallback(block.data(), 128, 2, &recorder);
        EXPECT_TRUE(awaitCondition([&] { return recorder.getQueuedAudioFrames() == 0; }, std::chrono::seconds(10)));
    }
    recorder.stop();
    // 2 * 336 * 128 = 86,016 frames, or 1.95 s. The tolerance of 0.1 s is about four AAC frames,
    // room for the encoder's padding.
    EXPECT_NEAR(audioSeconds(folder / "tap.mp4"), 2.0 * 336 * 128 / 44100, 0.1);
}

// A private Icecast server receives the master through the tap while the sender runs.
TEST(OutputTap, TheStreamSenderSendsTheMasterToItsServer)
{
    IcecastServer server;
    ASSERT_TRUE(server.failure().empty()) << "icecast2: " << server.failure();
    // Writing to a socket the other side has closed raises SIGPIPE, which would end the whole test
    // process.
    signal(SIGPIPE, SIG_IGN);
    ZBAudioBroadcast caster;
    caster.port = ZBString(std::to_string(server.port()));
    caster.password = ZBString(server.sourcePassword());
    std::vector<float> block(2 * 128);
    // One period is 64 frames, so a block holds exactly two and can be repeated without a jump at
    // the seam.
    for (int n = 0; n < 128; ++n)
        block[2 * size_t(n)] = block[2 * size_t(n) + 1] = 0.5f * std::sin(float(n) * 2.0f * 3.14159265f / 64.0f);
    EXPECT_EQ(caster.write(block.data(), 128), 0);   // not running: nothing kept
    caster.start();
    ASSERT_TRUE(awaitCondition([&] { return caster.isConnected(); }, std::chrono::seconds(15)));
    audioBroadcast = &caster;
    // The tap in real time on a thread of its own, as the device's thread calls it.
    std::atomic<bool> done{false};
    std::thread device([&] {
        const auto start = std::chrono::steady_clock::now();
        // Each wake-up time is computed from the start and not from the last wake-up, so delays do
        // not add up: block 345 is due after 1,001,360 microseconds.
        for (long blocks = 1; !done.load(); ++blocks) {
            audioOutputCallback(block.data(), 128, 2, nullptr);
            std::this_thread::sleep_until(start + std::chrono::microseconds(blocks * 128 * 1000000 / 44100));
        }
    });
    const bool listed = awaitCondition(
        [&] {
            // Both ends have to agree: the sender has streamed more than two seconds, and the
            // server's status page names a mounted stream.
            return caster.getStreamedSeconds() > 2.0f &&
                   !jsonValue(server.get("/status-json.xsl"), "listenurl").empty();
        },
        std::chrono::seconds(30));
    // The thread reads audioBroadcast on each block, so it must be joined before the pointer is
    // cleared. The result is checked only afterwards, so a failure cannot leave the thread
    // running.
    done = true;
    device.join();
    audioBroadcast = nullptr;
    EXPECT_TRUE(listed) << caster.getStreamedSeconds();
    caster.stop();
    // stop() may return before the sender has finished, so its end is awaited while caster still
    // exists.
    EXPECT_TRUE(awaitCondition([&] { return !caster.isRunning(); }, std::chrono::seconds(15)));
}

}  // namespace
