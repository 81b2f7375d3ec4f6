/*
 * Tests MIDI port listing, input and output, mostly against an in-memory back end that the
 * FakeMidiTest fixture installs. The usual path is to add ports to the fake, enumerate, open a
 * port by its list index, then push or send messages and compare what came out. The back end, the
 * device lists and the change callback outlive a single test, so the fixture resets them
 * afterwards. The ALSA lists are built from hand-made records and a temporary sysfs tree, and one
 * last test goes through the real sequencer when it is present.
 */
#include <unistd.h>

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "soundio/ZBAlsaMidiBackend.h"
#include "soundio/ZBAlsaMidiEnumeration.h"
#include "soundio/ZBFakeMidiBackend.h"
#include "soundio/ZBMidiDevices.h"
#include "soundio/ZBMidiInput.h"
#include "soundio/ZBMidiOutput.h"

namespace fs = std::filesystem;

namespace {

// What an input delivered, collected on the back end's thread and read after a condition wait.
struct Received {
    // The field order must match the callback's arguments, because onShort fills this by position.
    struct Short {
        int status, channel, data1, data2, timestamp;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Short> shorts;
    std::vector<std::vector<std::uint8_t>> sysexPieces;
    // Running total over all pieces, so that waitFor need not know how a long message will be
    // split.
    std::size_t sysexBytes = 0;

    static void onShort(void* user, int status, int channel, int data1, int data2, int timestamp)
    {
        auto* self = static_cast<Received*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->shorts.push_back({status, channel, data1, data2, timestamp});
        self->arrived.notify_all();
    }
    static void onSysex(void* user, const std::uint8_t* data, int length, void*)
    {
        auto* self = static_cast<Received*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        // Copied, so the pieces do not depend on how long the caller keeps its buffer.
        self->sysexPieces.emplace_back(data, data + length);
        self->sysexBytes += static_cast<std::size_t>(length);
        self->arrived.notify_all();
    }
    // Bounded: a lost message fails the test instead of hanging it.
    bool waitFor(std::size_t shortCount, std::size_t sysexByteCount)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The counts are minimums since construction, so surplus messages also satisfy the wait. A
        // test that cares must check exact sizes afterwards. The result is the condition's value,
        // false after a timeout.
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] {
            return shorts.size() >= shortCount && sysexBytes >= sysexByteCount;
        });
    }
};

// Builds a system-exclusive message of the given total length, framing bytes included. The length
// must be at least 2, since front() and back() need separate bytes to write. The filler stays
// below 0x80, so it can't be mistaken for a status byte, and it follows the position, so swapped
// or missing pieces show up: byte 130 is 2.
std::vector<std::uint8_t> sysexOf(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 0x80);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

class FakeMidiTest : public ::testing::Test {
protected:
    void SetUp() override { setMidiBackend(&fake); }
    void TearDown() override
    {
        enumerateMidiDevices(true, nullptr);   // uninstalls the test's callback
        freeMidiDevices();
        // Must happen before the fixture is destroyed, because the fake is its member and the
        // installed pointer would dangle.
        setMidiBackend(nullptr);
    }
    ZBFakeMidiBackend fake;
};

// Globals, because the callback gets a null user pointer and has nowhere else to write. They keep
// their values between tests, so a test zeroes the count first.
int gChangeCalls = 0;
int gLastChangeCode = 0;
void onDevicesChanged(void* unused, int code)
{
    EXPECT_EQ(unused, nullptr);
    ++gChangeCalls;
    gLastChangeCode = code;
}

}  // namespace

TEST(MidiUsbIds, ReadsLowerCaseVidAndPidOnly)
{
    // Both parts must be found: "vid_1235 only" gives 0 for the vendor too, not 0x1235.
    struct Case {
        const char* text;
        int vendor, product;
    } cases[] = {
        {"\\\\?\\usb#vid_0a12&pid_00f1#5&2a&0&1#{guid}", 0x0A12, 0x00F1},
        {"\\\\?\\USB#VID_0A12&PID_00F1#5", 0, 0},
        {"vid_1235 only", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 proves that a failed parse writes 0 instead of leaving the variables
        // alone.
        int vendor = -1;
        int product = -1;
        parseUsbIds(c.text, vendor, product);
        EXPECT_EQ(vendor, c.vendor) << c.text;
        EXPECT_EQ(product, c.product) << c.text;
    }
}

// A sysfs tree in a temporary folder: card 1 is a USB interface below a device with ids,
// card 2 sits on a PCI device without them.
class AlsaEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's tree;
        // remove_all clears what an interrupted run with the same id left.
        root = fs::temp_directory_path() / ("norvik-midi-sysfs-" + std::to_string(getpid()));
        fs::remove_all(root);
        // The ids lie in 1-1, but the card's device link points to the interface folder 1-1:1.0
        // inside it, so the lookup has to climb to the parent to find them.
        fs::path usb = root / "devices" / "usb1" / "1-1";
        fs::create_directories(usb / "1-1:1.0");
        // Hex digits without a prefix and with a line end: "1235" must be read as 0x1235. The
        // temporary stream closes at the end of the statement, so the file is complete before it
        // is read.
        std::ofstream(usb / "idVendor") << "1235\n";
        std::ofstream(usb / "idProduct") << "0113\n";
        fs::path pci = root / "devices" / "pci0000:00" / "0000:00:1f.3";
        fs::create_directories(pci);
        fs::create_directories(root / "class" / "sound" / "card1");
        fs::create_directories(root / "class" / "sound" / "card2");
        fs::create_directory_symlink(usb / "1-1:1.0", root / "class" / "sound" / "card1" / "device");
        fs::create_directory_symlink(pci, root / "class" / "sound" / "card2" / "device");
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(AlsaEnumerationTest, ListsSubscribablePortsWithTheirCardsUsbIds)
{
    const unsigned both = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE |
                          SND_SEQ_PORT_CAP_SUBS_WRITE;
    const unsigned readOnly = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    // Readable and writable, but without the subscription bits, which is enough to keep the port
    // out of both lists.
    const unsigned noSubscription = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE;
    // Each record gives client number, client name, card (-1 for none), port number, port name and
    // capabilities. The system client and client 128 have full capabilities, so only their client
    // numbers can exclude them.
    std::vector<ZBAlsaPortRecord> records = {
        {SND_SEQ_CLIENT_SYSTEM, "System", -1, 0, "Timer", both},
        {20, "Launch Pad", 1, 0, "MIDI 1", both},
        {24, "Twin Deck", 1, 0, "Deck A", readOnly},
        {24, "Twin Deck", 1, 1, "Deck B", both},
        {28, "Onboard", 2, 0, "Synth", both},
        {30, "Soft Synth", -1, 0, "in", both},
        {40, "Locked", -1, 0, "x", noSubscription},
        {128, "NorvikDecks", -1, 0, "in", both},
    };
    // 128 is the client to leave out, here the one named "NorvikDecks".
    ZBAlsaMidiLists lists = buildAlsaMidiLists(records, 128, root.string());

    std::vector<std::string> inputs;
    for (const ZBMidiPortDesc& port : lists.inputs)
        inputs.push_back(port.name);
    // A client with one port is listed under its own name; one with two ports gets the port name
    // appended to tell them apart.
    EXPECT_EQ(inputs, (std::vector<std::string>{"Launch Pad", "Twin Deck Deck A", "Twin Deck Deck B", "Onboard",
                                                "Soft Synth"}));
    // Deck A is read-only and so missing here, which moves Deck B from index 2 among the inputs to
    // index 1. It keeps its long name although it is the client's only output.
    ASSERT_EQ(lists.outputs.size(), 4u);
    EXPECT_EQ(lists.outputs[1].name, "Twin Deck Deck B");
    // outputAddresses runs parallel to outputs: the same index gives the sequencer address of the
    // port.
    EXPECT_EQ(lists.outputAddresses[1].client, 24);
    EXPECT_EQ(lists.outputAddresses[1].port, 1);

    EXPECT_EQ(lists.inputs[0].vendorId, 0x1235);
    EXPECT_EQ(lists.inputs[0].productId, 0x0113);
    EXPECT_EQ(lists.inputs[3].vendorId, 0);   // a card that is not on USB
    EXPECT_EQ(lists.inputs[4].vendorId, 0);   // a client without a card
    EXPECT_EQ(lists.inputs[4].productId, 0);
}

TEST_F(AlsaEnumerationTest, MissingCardsGiveNoIds)
{
    int vendor = -1;
    int product = -1;
    EXPECT_FALSE(readCardUsbIds(root.string(), 7, vendor, product));
    EXPECT_EQ(vendor, 0);
    EXPECT_EQ(product, 0);
    // -1 is the card number of a client without a card, as in the records above.
    EXPECT_FALSE(readCardUsbIds(root.string(), -1, vendor, product));
}

TEST_F(FakeMidiTest, ListsNamesIdsAndTagsWithBoundsChecked)
{
    fake.addInput({"Pad\x01 Mk2", 0x1235, 0x0113});
    fake.addInput({std::string(300, 'a'), 0, 0});
    fake.addOutput({"Pad Out", 0x1235, 0x0114});
    EXPECT_EQ(enumerateMidiDevices(false, nullptr), 1);

    EXPECT_EQ(getMidiInputCount(), 2);
    EXPECT_EQ(getMidiOutputCount(), 1);
    EXPECT_STREQ(getMidiInputName(0), "Pad Mk2");   // control characters dropped
    // The 300-character name is cut to 249.
    EXPECT_EQ(std::strlen(getMidiInputName(1)), 249u);
    // An index equal to the count is already out of range. Names answer with null, ids with 0.
    EXPECT_EQ(getMidiInputName(2), nullptr);
    EXPECT_EQ(getMidiInputName(-1), nullptr);
    EXPECT_STREQ(getMidiOutputName(0), "Pad Out");
    EXPECT_EQ(getMidiOutputName(1), nullptr);
    EXPECT_EQ(getMidiInputVid(0), 0x1235);
    EXPECT_EQ(getMidiInputPid(0), 0x0113);
    EXPECT_EQ(getMidiOutputPid(0), 0x0114);
    EXPECT_EQ(getMidiInputVid(5), 0);
    EXPECT_EQ(getMidiOutputVid(-1), 0);

    // Exactly large enough: "Pad Mk2" has seven characters plus the terminator.
    char buffer[8];
    EXPECT_TRUE(copyMidiInputName(0, buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "Pad Mk2");
    EXPECT_FALSE(copyMidiInputName(9, buffer, sizeof(buffer)));
    // A failed copy empties the buffer, so the name from the previous call can't be taken for the
    // result.
    EXPECT_STREQ(buffer, "");

    setMidiInputTag(0, 7);
    setMidiInputTag(9, 7);   // ignored
    freeMidiDevices();
    // The lists are empty although the fake still has its ports; only another enumeration would
    // bring them back.
    EXPECT_EQ(getMidiInputCount(), 0);
    EXPECT_EQ(getMidiOutputCount(), 0);
}

TEST(MidiDeviceNames, CopiesCutOnCharacterBoundaries)
{
    // The capacity counts the terminator. "Caf\xc3\xa9" is five bytes, so capacity 5 leaves room
    // for four and would split the last character, while 6 holds it whole. The literal after \x7f
    // is split because a following c would be read as another hex digit.
    struct Case {
        const char* text;
        std::size_t capacity;
        const char* expected;
    } cases[] = {
        {"Caf\xc3\xa9", 5, "Caf"},           // the two-byte e would not fit whole
        {"Caf\xc3\xa9", 6, "Caf\xc3\xa9"},
        {"a\tb\x7f" "c", 16, "abc"},
        {"x\xa9y", 16, "xy"},                // a stray continuation byte
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        // Filled with a visible character, so a missing terminator shows up as trailing Zs instead
        // of passing by luck.
        std::memset(out, 'Z', sizeof(out));
        copyDeviceName(c.text, out, c.capacity);
        EXPECT_STREQ(out, c.expected) << c.text;
    }
}

TEST_F(FakeMidiTest, OnlyAChangeInTheNumberOfInputsIsReported)
{
    gChangeCalls = 0;
    fake.addInput({"A", 0, 0});
    enumerateMidiDevices(true, onDevicesChanged);
    checkMidiDeviceChanges();
    EXPECT_EQ(gChangeCalls, 0) << "the first poll is silent";
    checkMidiDeviceChanges();
    EXPECT_EQ(gChangeCalls, 0);

    fake.addInput({"B", 0, 0});
    checkMidiDeviceChanges();
    // A second poll without a further change must stay silent: each change is reported once.
    checkMidiDeviceChanges();
    EXPECT_EQ(gChangeCalls, 1);
    EXPECT_EQ(gLastChangeCode, kZBMidiInputsChanged);

    fake.addOutput({"Out", 0, 0});
    checkMidiDeviceChanges();
    EXPECT_EQ(gChangeCalls, 1);

    fake.removeInput(0);
    // Enumerating between the change and the poll must not swallow the report either.
    enumerateMidiDevices(false, nullptr);   // keeps the installed callback
    checkMidiDeviceChanges();
    EXPECT_EQ(gChangeCalls, 2);
}

TEST_F(FakeMidiTest, InputPassesMessagesAndSysexButNotClockOrSensing)
{
    fake.addInput({"First", 0, 0});
    fake.addInput({"Last", 0, 0});
    enumerateMidiDevices(false, nullptr);
    // Declared before the input, so it is destroyed after it and the user pointer stays valid for
    // as long as the input exists.
    Received received;
    // 99 is beyond the two ports and falls back to the last one, index 1.
    ZBMidiInput input(99, Received::onShort, Received::onSysex, &received);
    ASSERT_TRUE(input.isOpen());
    EXPECT_EQ(input.deviceId(), 1);

    std::vector<std::uint8_t> sysex = sysexOf(1000);
    fake.push(0, {0x90, 1, 2});   // the other input: nobody listens
    // Clock and sensing go in ahead of the wanted messages, so if they were passed on they would
    // disturb the counts and positions checked below.
    fake.push(1, {0xF8});
    fake.push(1, {0xFE});
    fake.push(1, {0x93, 0x40, 0x7F});
    fake.push(1, {0xC5, 0x11});
    fake.push(1, sysex);
    ASSERT_TRUE(received.waitFor(2, sysex.size()));
    // waitFor returns as soon as the minimum is there; letting the fake finish gives a surplus
    // message the chance to arrive before the exact count.
    fake.waitIdle();

    // Taken only after both waits, because the callbacks need this mutex to deliver.
    std::lock_guard<std::mutex> lock(received.mutex);
    ASSERT_EQ(received.shorts.size(), 2u);
    // The status byte arrives split: 0x93 becomes status 0x90 and channel 3.
    EXPECT_EQ(received.shorts[0].status, 0x90);
    EXPECT_EQ(received.shorts[0].channel, 3);
    EXPECT_EQ(received.shorts[0].data1, 0x40);
    EXPECT_EQ(received.shorts[0].data2, 0x7F);
    EXPECT_GE(received.shorts[0].timestamp, 0);
    // 0xC5 is a program change with a single data byte, so data2 is not checked.
    EXPECT_EQ(received.shorts[1].status, 0xC0);
    EXPECT_EQ(received.shorts[1].channel, 5);
    EXPECT_EQ(received.shorts[1].data1, 0x11);

    std::vector<std::uint8_t> joined;
    for (const auto& piece : received.sysexPieces) {
        EXPECT_LE(piece.size(), kZBSysexPieceBytes);
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(joined, sysex);
    // Depends on kZBSysexPieceBytes: four pieces for 1000 bytes need a limit of at least 250, and
    // another value can change this count.
    EXPECT_EQ(received.sysexPieces.size(), 4u);
}

TEST_F(FakeMidiTest, PortsOutsideTheListStayClosed)
{
    Received received;
    // Nothing was enumerated, so even index 0 is outside the list, and there is no last port to
    // fall back to.
    ZBMidiInput input(0, Received::onShort, Received::onSysex, &received);
    EXPECT_FALSE(input.isOpen());
    input.close();
    ZBMidiOutput output(0);
    EXPECT_FALSE(output.isOpen());
    output.sendShortMessage(0x90, 1, 2);   // ignored, no crash
    std::uint8_t sysex[] = {0xF0, 1, 0xF7};
    output.sendSysex(sysex, 3);
}

TEST_F(FakeMidiTest, OutputSendsShortMessagesAndSysex)
{
    fake.addOutput({"Out", 0, 0});
    enumerateMidiDevices(false, nullptr);
    ZBMidiOutput output(0);
    ASSERT_TRUE(output.isOpen());
    // Outputs take the whole status byte with the channel in its low four bits, unlike inputs,
    // which report the two apart.
    output.sendShortMessage(0xB2, 7, 100);
    EXPECT_EQ(output.lastShortMessage()[0], 0xB2);
    EXPECT_EQ(output.lastShortMessage()[2], 100);
    std::vector<std::uint8_t> sysex = sysexOf(40);
    output.sendSysex(sysex.data(), static_cast<int>(sysex.size()));
    EXPECT_EQ(output.lastError(), 0);
    EXPECT_EQ(fake.sentMessages(0),
              (std::vector<std::vector<std::uint8_t>>{{0xB2, 7, 100}, sysex}));
    // Closing twice must be harmless, and the send that follows must leave the two recorded
    // messages as they are.
    output.close();
    output.close();
    output.sendShortMessage(0x90, 1, 1);
    EXPECT_EQ(fake.sentMessages(0).size(), 2u);
}

TEST_F(FakeMidiTest, SysexThatNeverDrainsIsDroppedAfterFiveMillisecondsPerByte)
{
    fake.addOutput({"Stuck", 0, 0});
    enumerateMidiDevices(false, nullptr);
    ZBMidiOutput output(0);
    fake.setOutputStalled(true);
    // 100 bytes at 5 ms each give the 500 ms expected below.
    std::vector<std::uint8_t> sysex = sysexOf(100);

    auto start = std::chrono::steady_clock::now();
    output.sendSysex(sysex.data(), static_cast<int>(sysex.size()));
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    EXPECT_GE(waited.count(), 500);
    // Generous upper bound: the machine running the suite may be busy.
    EXPECT_LT(waited.count(), 900);
    EXPECT_EQ(fake.dropCount(), 1);
    EXPECT_TRUE(fake.sentMessages(0).empty());
    // The stall is still switched on, so this shows that the port stays usable after the drop and
    // that short messages don't wait behind it.
    output.sendShortMessage(0x80, 60, 0);
    EXPECT_EQ(fake.sentMessages(0), (std::vector<std::vector<std::uint8_t>>{{0x80, 60, 0}}));
}

namespace {
struct CloseRace {
    std::atomic<bool> closed{false};
    std::atomic<int> calls{0};
    std::atomic<int> lateCalls{0};
    std::mutex mutex;
    std::condition_variable first;

    static void onShort(void* user, int, int, int, int, int)
    {
        auto* self = static_cast<CloseRace*>(user);
        // Checked on entry, so a call that began before close() returned is not counted as late.
        if (self->closed.load())
            self->lateCalls.fetch_add(1);
        if (self->calls.fetch_add(1) == 0) {
            // calls is raised outside the mutex. Without the lock here, the notification could
            // fall between the waiter's check of the count and its going to sleep, and be lost.
            std::lock_guard<std::mutex> lock(self->mutex);
            self->first.notify_all();
        }
    }
};
}  // namespace

TEST_F(FakeMidiTest, NoCallbackReachesTheOwnerAfterCloseReturns)
{
    fake.addInput({"Busy", 0, 0});
    enumerateMidiDevices(false, nullptr);
    CloseRace race;
    auto input = std::make_unique<ZBMidiInput>(0, CloseRace::onShort, nullptr, &race);
    std::thread pusher([&] {
        // Many messages, so that close() has a good chance of landing in the middle of the stream.
        for (int i = 0; i < 10000; ++i)
            fake.push(0, {0x90, static_cast<std::uint8_t>(i % 128), 1});
    });
    {
        std::unique_lock<std::mutex> lock(race.mutex);
        ASSERT_TRUE(race.first.wait_for(lock, std::chrono::seconds(10), [&] { return race.calls.load() > 0; }));
    }
    input->close();
    // Set after close() returns, not before: callbacks during close() are allowed, and only those
    // after it break the promise.
    race.closed = true;
    pusher.join();
    // Gives messages pushed after the close time to reach the callback, if they wrongly can,
    // before lateCalls is read.
    fake.waitIdle();
    input.reset();
    EXPECT_EQ(race.lateCalls.load(), 0);
    EXPECT_GT(race.calls.load(), 0);
}

// Through the kernel's sequencer: needs /dev/snd/seq and the snd-seq-dummy module's "Midi Through".
TEST(AlsaSequencer, NoteAndSysexTravelThroughMidiThrough)
{
    if (!ZBAlsaMidiBackend::sequencerAvailable())
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is absent)";
    // With no back end installed, enumeration lists the ports of the real sequencer.
    setMidiBackend(nullptr);
    enumerateMidiDevices(false, nullptr);
    int inputIndex = -1;
    int outputIndex = -1;
    for (int i = 0; i < getMidiInputCount(); ++i)
        if (std::strstr(getMidiInputName(i), "Midi Through") && inputIndex < 0)
            inputIndex = i;
    for (int i = 0; i < getMidiOutputCount(); ++i)
        if (std::strstr(getMidiOutputName(i), "Midi Through") && outputIndex < 0)
            outputIndex = i;
    if (inputIndex < 0 || outputIndex < 0) {
        // GTEST_SKIP returns from the test at once, so the lists have to be freed first.
        freeMidiDevices();
        GTEST_SKIP() << "the sequencer has no \"Midi Through\" port (snd-seq-dummy is not loaded)";
    }
    // Lives outside the inner block: the ports are destroyed before it, and before the device
    // lists are freed.
    Received received;
    {
        ZBMidiInput input(inputIndex, Received::onShort, Received::onSysex, &received);
        ZBMidiOutput output(outputIndex);
        ASSERT_TRUE(input.isOpen());
        ASSERT_TRUE(output.isOpen());
        std::vector<std::uint8_t> sysex = sysexOf(1000);
        output.sendShortMessage(0x91, 60, 100);
        output.sendSysex(sysex.data(), static_cast<int>(sysex.size()));
        EXPECT_EQ(output.lastError(), 0);
        ASSERT_TRUE(received.waitFor(1, sysex.size()));
        input.close();
        std::lock_guard<std::mutex> lock(received.mutex);
        EXPECT_EQ(received.shorts[0].status, 0x90);
        EXPECT_EQ(received.shorts[0].channel, 1);
        EXPECT_EQ(received.shorts[0].data1, 60);
        // Only the joined bytes are compared; how the message was split on the way is left open.
        std::vector<std::uint8_t> joined;
        for (const auto& piece : received.sysexPieces)
            joined.insert(joined.end(), piece.begin(), piece.end());
        EXPECT_EQ(joined, sysex);
    }
    freeMidiDevices();
}
