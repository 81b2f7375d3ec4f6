/*
 * Tests the device table that a scan builds from the fake stream back end and the registered ASIO
 * drivers, and the opening of its stream entries. Devices are added to the back end first and
 * become visible with the next scan, which filters them, adjusts their names and numbers what is
 * left. Table indexes can therefore differ from back-end indexes: the look-ups and
 * startAudioDevice() take the former, backend.pump() the latter. The later tests open an entry and
 * push blocks through it to see what reaches the engine callbacks.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/ZBAsioHost.h"
#include "platform/ZBFakeAsioDriver.h"
#include "soundio/ZBAsioDevices.h"
#include "tests/soundio/StreamFixture.h"

namespace {

using DeviceListTest = FakeStreamTest;

std::string nameOf(int index)
{
    char buffer[256];
    return getAudioDeviceName(index, buffer) ? std::string(buffer) : std::string("<none>");
}

// Eight devices go in and six remain: the loopback is matched regardless of case, and "silent" has
// no channels either way. WASAPI and an unknown host API (-1) get the suffix "(WASAPI)", ASIO
// through the back end gets "(PA)", and ALSA, JACK and OSS get none. Each byte outside ASCII turns
// into an underscore, so the two-byte letter at the end of "Caf" becomes two.
TEST_F(DeviceListTest, NamesCarryTheHostApiSuffixAndFiltersDropLoopbacksAndEmptyDevices)
{
    backend.addDevice(device("Speakers", 0, 2, 48000, kZBHostApiWasapi));
    backend.addDevice(device("Stereo LoopBack", 2, 2));
    backend.addDevice(device("Card", 0, 8, 44100, kZBHostApiAsio));
    backend.addDevice(device("hw card", 2, 2, 44100, kZBHostApiAlsa));
    backend.addDevice(device("silent", 0, 0));
    backend.addDevice(device("system", 2, 2, 48000, kZBHostApiJack));
    backend.addDevice(device("Mic", 1, 0, 44100, -1));
    backend.addDevice(device("Caf\xc3\xa9", 0, 2, 44100, kZBHostApiOss));
    scanAudioDevices();

    struct Row {
        const char* name;
        int inputs;
        int outputs;
    };
    const Row expected[] = {
        {"Speakers (WASAPI)", 0, 2}, {"Card (PA)", 0, 8}, {"hw card", 2, 2},
        {"system", 2, 2},            {"Mic (WASAPI)", 1, 0}, {"Caf__", 0, 2},
    };
    ASSERT_EQ(getAudioDeviceCount(true), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nameOf(i), expected[i].name);
        EXPECT_EQ(getAudioDeviceInputChannels(i), expected[i].inputs);
        EXPECT_EQ(getAudioDeviceOutputChannels(i), expected[i].outputs);
    }
    // A duplex device is one entry usable both ways.
    const ZBPortAudioDeviceInfo* duplex = getPortAudioDeviceInfo(3);  // "system", back-end device 5
    EXPECT_EQ(duplex->paInputDevice, 5);
    EXPECT_EQ(duplex->paOutputDevice, 5);
    EXPECT_EQ(getPortAudioDeviceInfo(4)->hostApiType, int(kZBHostApiWasapi));
    // Index 6 is one past the end: reading there gives zero channels and no name.
    EXPECT_EQ(getAudioDeviceInputChannels(6), 0);
    EXPECT_EQ(nameOf(6), "<none>");
    EXPECT_EQ(nameOf(-1), "<none>");
}

// The 256-byte buffer holds 255 characters and the terminator. The suffix takes 9 of them, so 246
// of the 300 letters are kept.
TEST_F(DeviceListTest, ALongNameIsCutSoItsSuffixFits)
{
    backend.addDevice(device(std::string(300, 'x').c_str(), 0, 2, 44100, kZBHostApiWasapi));
    scanAudioDevices();
    const std::string name = nameOf(0);
    EXPECT_EQ(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 9), " (WASAPI)");
}

TEST_F(DeviceListTest, LookUpsByNameAndDefaults)
{
    backend.addDevice(device("USB Audio CODEC", 2, 2));
    backend.addDevice(device("Built-in Output", 0, 2));
    backend.addDevice(device("Shared", 0, 2));
    // The input default comes first, then the output default, both as back-end indexes.
    backend.setDefaultDevices(0, 1);
    zbasio::registerDriver("Shared", [] { return std::make_unique<ZBFakeAsioDriver>(ZBFakeAsioDriver::Config{}); });
    zbasio::registerDriver("Focus ASIO", [] { return std::make_unique<ZBFakeAsioDriver>(ZBFakeAsioDriver::Config{}); });
    scanAudioDevices();
    // The scan has already copied what the table needs, so the look-ups below work without the
    // registrations. They are removed here because this fixture, unlike the ASIO one, does not do
    // it and the driver list outlives the test.
    zbasio::unregisterDriver("Shared");
    zbasio::unregisterDriver("Focus ASIO");

    // With false only the three stream devices are counted; with true the two drivers follow them
    // as 3 and 4.
    EXPECT_EQ(getAudioDeviceCount(false), 3);
    EXPECT_EQ(getAudioDeviceCount(true), 5);
    struct Case {
        const char* name;
        bool partial;
        int index;
    };
    // Names match regardless of case, and the first match wins: "SHARED" finds the stream device
    // at 2, not the driver at 3. Part of a name matches only when partial is true.
    const Case cases[] = {
        {"usb audio codec", false, 0}, {"usb audio", false, -1}, {"usb audio", true, 0},
        {"SHARED", false, 2},          {"focus asio", false, 4}, {"asio", true, 4},
        {"", false, -1},               {"nothing", true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findAudioDevice(c.name, c.partial), c.index) << c.name;
    EXPECT_EQ(findAudioDevice(nullptr, true), -1);
    EXPECT_EQ(getDefaultAudioDevice(true), 1);
    EXPECT_EQ(getDefaultAudioDevice(false), 0);

    char channel[128];
    // A stream device has no channel names, so the call succeeds with an empty string. A driver's
    // channels count from 0 while their names count from 1, hence "Out 2" for channel 1.
    EXPECT_TRUE(getAudioDeviceChannelName(true, 0, 0, channel));
    EXPECT_STREQ(channel, "");
    EXPECT_TRUE(getAudioDeviceChannelName(true, 4, 1, channel));
    EXPECT_STREQ(channel, "Out 2");
    EXPECT_TRUE(getAudioDeviceChannelName(false, 4, 0, channel));
    EXPECT_STREQ(channel, "In 1");
    // The driver has two outputs, so channel 2 is refused, as is device 5 beyond the table.
    EXPECT_FALSE(getAudioDeviceChannelName(true, 4, 2, channel));
    EXPECT_FALSE(getAudioDeviceChannelName(true, 5, 0, channel));
}

// The default is back-end device 0, which the filter drops as a loopback. Both defaults then fall
// to table entry 0, which is "Speakers".
TEST_F(DeviceListTest, DefaultDeviceOutsideTheTableFallsBackToTheFirst)
{
    backend.addDevice(device("A loopback", 0, 2));
    backend.addDevice(device("Speakers", 0, 2));
    backend.setDefaultDevices(0, 0);
    scanAudioDevices();
    EXPECT_EQ(getDefaultAudioDevice(true), 0);
    EXPECT_EQ(getDefaultAudioDevice(false), 0);
}

TEST_F(DeviceListTest, StartingAnInvalidIndexLeavesTheHandleEmpty)
{
    EngineProbe probe;
    ZBAudioDeviceHandle handle;
    // Nothing has been scanned yet, so even index 0 is out of range.
    startAudioDevice(handle, 0, EngineProbe::onInput, EngineProbe::onOutput, 512, &probe, 0);
    EXPECT_EQ(handle.kind, -1);

    backend.addDevice(device("Speakers", 0, 2));
    scanAudioDevices();
    // With one device in the table, 1 is the first index past the end.
    for (int index : {-1, 1, 7}) {
        startAudioDevice(handle, index, EngineProbe::onInput, EngineProbe::onOutput, 512, &probe, 0);
        EXPECT_EQ(handle.kind, -1) << index;
        EXPECT_EQ(handle.stream, nullptr);
    }
    EXPECT_EQ(backend.openStreams(), 0);
}

// The error is shown once through the hook. The handle still holds a stream object of kind 1, so
// callers have to ask isOpen() to learn whether the open worked, and close() is what releases the
// object.
TEST_F(DeviceListTest, AFailedOpenGoesToTheErrorHookAndNothingCallsBack)
{
    backend.addDevice(device("Speakers", 0, 2));
    scanAudioDevices();
    std::vector<std::string> shown;
    setAudioDeviceErrorHook([&](const char* title, const char* text) { shown.push_back(std::string(title) + "|" + text); });

    EngineProbe probe;
    ZBAudioDeviceHandle handle;
    backend.failNextOpen(-9999);
    startAudioDevice(handle, 0, nullptr, EngineProbe::onOutput, 512, &probe, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Audio Device Error|Can not open this audio device. Please try another one.");
    EXPECT_EQ(handle.kind, 1);
    EXPECT_FALSE(handle.stream->isOpen());
    EXPECT_FALSE(backend.pump(0, 128, nullptr, nullptr));
    handle.close();
    EXPECT_EQ(handle.stream, nullptr);
}

TEST_F(DeviceListTest, ADuplexEntryOpensOneStreamAndClosingStopsTheCallbacks)
{
    backend.addDevice(device("system", 2, 2));
    scanAudioDevices();
    EngineProbe probe;
    ZBAudioDeviceHandle handle;
    startAudioDevice(handle, 0, EngineProbe::onInput, EngineProbe::onOutput, 512, &probe, 0);
    ASSERT_TRUE(handle.stream && handle.stream->isOpen());
    EXPECT_EQ(backend.openStreams(), 1);
    // One stream carries both directions, so its parameters name input and output channels
    // together.
    const ZBStreamOpenParams params = backend.lastOpen(0);
    EXPECT_EQ(params.inputChannels, 2);
    EXPECT_EQ(params.outputChannels, 2);
    EXPECT_DOUBLE_EQ(params.sampleRate, 44100.0);

    std::vector<float> in(256 * 2, 0.25f);
    std::vector<float> out(256 * 2);
    ASSERT_TRUE(backend.pump(0, 256, in.data(), out.data()));
    EXPECT_EQ(probe.inputBlocks, std::vector<int>{256});
    EXPECT_EQ(probe.outputBlocks, std::vector<int>{256});
    EXPECT_EQ(probe.input, in);

    handle.close();
    EXPECT_EQ(backend.openStreams(), 0);
    // The back end has no running stream to pump after the close, and the probe's block count
    // stays at the one from before.
    EXPECT_FALSE(backend.pump(0, 256, in.data(), out.data()));
    EXPECT_EQ(probe.outputBlocks.size(), 1u);
}

// A block of 9600 frames is cut into 4096 + 4096 + 1408.
TEST_F(DeviceListTest, LargeDeviceBlocksReachTheEngineInPiecesItsBuffersHold)
{
    backend.addDevice(device("Big blocks", 2, 2));
    scanAudioDevices();
    EngineProbe probe;
    ZBAudioDeviceHandle handle;
    startAudioDevice(handle, 0, EngineProbe::onInput, EngineProbe::onOutput, 512, &probe, 0);
    std::vector<float> in(9600 * 2);
    // Every sample has its own value, so a piece that is lost, repeated or out of order shows up
    // in the comparison with the recorded input.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i);
    std::vector<float> out(9600 * 2);
    ASSERT_TRUE(backend.pump(0, 9600, in.data(), out.data()));
    EXPECT_EQ(probe.outputBlocks, (std::vector<int>{4096, 4096, 1408}));
    EXPECT_EQ(probe.inputBlocks, (std::vector<int>{4096, 4096, 1408}));
    EXPECT_EQ(probe.input, in);
    // The tone runs on across the pieces.
    toneprobe::Sine reference;
    std::vector<float> expected(9600 * 2);
    reference.fill(expected.data(), 9600, 2);
    EXPECT_EQ(out, expected);
}

}  // namespace
