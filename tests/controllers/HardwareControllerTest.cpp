/*
 * Drives ZBHardwareController through its life: finding a script, passing messages and
 * notifications, sending MIDI and HID output, and being destroyed. The rig supplies MIDI ports,
 * HID devices, a script catalogue, a clock and a script that records its calls, so a test sets up
 * devices, creates a controller in a slot and then ticks it. Incoming MIDI waits in a queue until
 * it is drained, while outgoing MIDI leaves on a sender thread, so tests wait for sent messages
 * before comparing them. Identification and HID traffic happen inside tick, which is why most
 * checks follow one.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/ZBControllerMidiSender.h"
#include "tests/common/Await.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/HardwareControllerRig.h"

namespace {

const std::vector<uint8_t> kIdentityRequest = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
const std::vector<uint8_t> kIdentityReply = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x2A, 0x3B,
                                             0x4C, 0x5D, 0x6E, 0x01, 0x02, 0x03, 0x04, 0xF7};

}  // namespace

TEST(HardwareController, IdentityReplyTexts)
{
    std::string reply, shortId;
    ASSERT_TRUE(ZBHardwareController::identityReplyTexts(kIdentityReply.data(), int32_t(kIdentityReply.size()), reply,
                                                         shortId));
    // The text starts after the five leading bytes and runs through the closing F7: 16 - 5 = 11
    // bytes, or 22 hex digits. The short id is the first five of those bytes.
    EXPECT_EQ(reply, "002A3B4C5D6E01020304F7");
    EXPECT_EQ(shortId, "002A3B4C5D");
    const std::vector<uint8_t> request = kIdentityRequest;
    EXPECT_FALSE(ZBHardwareController::identityReplyTexts(request.data(), int32_t(request.size()), reply, shortId));
    // A refused message also clears the text, so the result of the earlier call cannot be mistaken
    // for a new one.
    EXPECT_EQ(reply, "");
}

// How a MIDI device finds its script: by USB ids, by identity reply, or by name after the wait.
TEST(HardwareController, MidiIdentificationTable)
{
    struct Case {
        const char* what;
        int inputVid, inputPid, outputVid, outputPid;
        const char* sysexId;        // the catalogue's identity prefix
        bool replies;               // the device answers the identity request
        int64_t secondsLater;       // clock advance before the tick
        const char* expectedScript; // "" when no script matches
        const char* expectedLog;
        bool requestSent;
    };
    // The rows follow the order of the search: USB ids decide at once, an identity reply decides
    // when it arrives, and the name counts after 3 s of silence but not after 2 s. "002A3B4D"
    // differs from the reply's "002A3B4C" in its last digit, so that row logs the ids and loads
    // nothing.
    const Case cases[] = {
        {"ids on both ports", 0x1234, 0x5678, 0x1234, 0x5678, "", false, 0, "usb.js", "both IN/OUT", false},
        {"ids on the input only", 0x1234, 0x5678, 0, 0, "", false, 0, "usb.js", ", IN only", false},
        {"identity reply matches", 0, 0, 0, 0, "002A3B4C", true, 0, "sysex.js", "[using sysex id]", true},
        {"identity reply differs", 0, 0, 0, 0, "002A3B4D", true, 0, "", "SysEx ID (size:16) '002A3B4C5D', full "
                                                                          "'002A3B4C5D6E01020304F7'", true},
        {"silent, 2 s later", 0, 0, 0, 0, "", false, 2, "", "sysex id request sent", true},
        {"silent, 3 s later", 0, 0, 0, 0, "", false, 3, "name.js", "[using device name]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HardwareControllerRig rig;
        rig.midi.addInput({"Deck One", c.inputVid, c.inputPid});
        rig.midi.addOutput({"Deck One", c.outputVid, c.outputPid});
        rig.enumerate();
        ZBControllerScriptInfo usb = HardwareControllerRig::entry("usb.js", ZBControllerScriptInfo::Midi);
        usb.usbIds = {{0x1234, 0x5678}};
        ZBControllerScriptInfo sysex = HardwareControllerRig::entry("sysex.js", ZBControllerScriptInfo::Midi);
        if (*c.sysexId)
            sysex.sysexIds = {c.sysexId};
        ZBControllerScriptInfo named = HardwareControllerRig::entry("name.js", ZBControllerScriptInfo::Midi);
        // The name differs from "Deck One" in letter case and still matches. As name.js is in the
        // catalogue for each row, the rows that pick usb.js or sysex.js also show that those
        // routes come before the name.
        named.midiNames = {{"deck one", "nothing"}};
        rig.catalog.addEntry(usb);
        rig.catalog.addEntry(sysex);
        rig.catalog.addEntry(named);

        std::string log = capturedLog([&] {
            // The arguments are the slot, the MIDI input row and the HID row, with -1 for the kind
            // of device that is not used.
            ZBHardwareController* controller = rig.create(0, 0, -1);
            if (c.replies) {
                // The request leaves on another thread, so the reply is pushed after the request
                // has been seen. A failed ASSERT returns from this lambda alone, and the checks
                // after it still run.
                ASSERT_EQ(rig.waitSent(0, 1), std::vector<std::vector<uint8_t>>{kIdentityRequest});
                rig.midi.push(0, kIdentityReply);
                rig.drain();
            }
            // The rig's clock is moved by hand, so the 3 s wait costs the test no real time.
            rig.now += c.secondsLater;
            controller->tick(0);
        });
        const ZBHardwareController* controller = rig.slots[0];
        EXPECT_TRUE(logContains(log, c.expectedLog)) << log;
        EXPECT_EQ(controller->scriptPath, c.expectedScript);
        if (*c.expectedScript) {
            EXPECT_EQ(rig.loadedFiles, std::vector<std::string>{c.expectedScript});
            // A script found in a tick is initialised and gets its first timerTick within that
            // same tick, in this order.
            EXPECT_EQ(rig.takeCalls(), (std::vector<std::string>{"controllerInit(0)", "timerTick(0)"}));
        } else {
            EXPECT_TRUE(rig.loadedFiles.empty());
        }
        rig.destroy(0);
        // Looked at after destruction, so a request that was still with the sender thread has had
        // its chance to go out.
        EXPECT_EQ(!rig.midi.sentMessages(0).empty(), c.requestSent);
    }
}

TEST(HardwareController, OutputChosenByScriptOutputNameDoesNotIdentify)
{
    HardwareControllerRig rig;
    rig.midi.addInput({"Pad In", 0, 0});
    rig.midi.addOutput({"Other", 0, 0});
    rig.midi.addOutput({"Pad Out", 0, 0});
    rig.enumerate();
    ZBControllerScriptInfo pad = HardwareControllerRig::entry("pad.js", ZBControllerScriptInfo::Midi);
    // The pair holds an input name and an output name. "something" does not fit "Pad In", but "PAD
    // OUT" fits the second output, so output 1 is opened without the script counting as found.
    pad.midiNames = {{"something", "PAD OUT"}};
    rig.catalog.addEntry(pad);
    const std::string log = capturedLog([&] { rig.create(0, 0, -1); });
    EXPECT_TRUE(logContains(log, "_TRYING_ to match output of script 'pad.js' to 'Pad Out'")) << log;
    EXPECT_TRUE(logContains(log, "ZBHardwareController constructor in:0, out:1")) << log;
    EXPECT_FALSE(rig.slots[0]->identified);
    // As the device is still unidentified, the identity request goes out on the chosen output 1
    // and not on output 0.
    EXPECT_EQ(rig.waitSent(1, 1), std::vector<std::vector<uint8_t>>{kIdentityRequest});
}

// Until the script is found, a device's notes work the learned shortcuts; then the script has them.
TEST(HardwareController, SilentDeviceFeedsShortcutsUntilMatchedByName)
{
    HardwareControllerRig rig;
    rig.midi.addInput({"Deck One", 0, 0});
    rig.enumerate();
    ZBControllerScriptInfo named = HardwareControllerRig::entry("name.js", ZBControllerScriptInfo::Midi);
    named.midiNames = {{"DECK ONE", ""}};
    rig.catalog.addEntry(named);
    ZBHardwareController* controller = rig.create(0, 0, -1);
    rig.midi.push(0, {0x91, 60, 127});
    rig.drain();
    controller->tick(0);
    // The status byte is split into kind and channel: 0x91 becomes 144 and 1.
    EXPECT_EQ(rig.shortcuts, std::vector<std::string>{"144 1 60 127"});
    EXPECT_EQ(controller->scriptPath, "");

    // From here the wait for an identity reply is over, so the tick with an odd count could match
    // the name if it looked at MIDI controllers at all.
    rig.now += 3;
    controller->tick(1);   // odd counts leave MIDI controllers alone
    EXPECT_FALSE(controller->identified);
    controller->tick(2);
    EXPECT_EQ(controller->scriptPath, "name.js");
    rig.takeCalls();
    rig.midi.push(0, {0xB2, 7, 64});
    rig.drain();
    // 0xB2 is 176 on channel 2. The message now goes to the script, and the shortcut list keeps
    // the one entry it had before the match.
    EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"messageReceived(0, 176, 2, 7, 64)"});
    EXPECT_EQ(rig.shortcuts.size(), 1u);
}

TEST(HardwareController, TwoIdenticalControllersGetBaseDecksZeroAndTwo)
{
    HardwareControllerRig rig;
    rig.listUsbMidiDevices("Twin", "twin.js", 2, true);
    ZBHardwareController* first = rig.create(0, 0, -1);
    ZBHardwareController* second = rig.create(1, 1, -1);
    const std::string log = capturedLog([&] {
        // Base decks are settled during the tick, so the order matters: the first controller has
        // taken deck 0 by the time the second one looks for its own.
        first->tick(0);
        second->tick(0);
    });
    EXPECT_EQ(first->baseDeck, 0);
    EXPECT_EQ(second->baseDeck, 2);
    EXPECT_TRUE(logContains(log, "* baseDeck adjusted to 2 * [1]")) << log;
    rig.takeCalls();
    // Decks are given to the script relative to the base: with base 2, deck 2 arrives as 0 and
    // deck 3 as 1.
    second->sendNotification("play", 2, 1, 1.0, "");
    second->sendActionReceived("jog", 3, 0.5f);
    EXPECT_EQ(rig.takeCalls(), (std::vector<std::string>{"notificationReceived(1, 'play', 0, 1, 1, '')",
                                                        "actionReceived(1, 'jog', 1, 0.5)"}));
}

TEST(HardwareController, ScriptOutputReachesTheDeviceInOrder)
{
    HardwareControllerRig rig;
    ZBHardwareController* controller = rig.createUsbMidi("Lights", "lights.js", true);
    const uint8_t sysex[] = {0xF0, 0x00, 0x20, 0x29, 0xF7};
    controller->sendMidiShort(144, 1, 60, 127);
    controller->sendMidiSysEx(sysex, 5);
    controller->sendMidiShort(0xB0, 0, 1, 2);
    // Kind and channel are joined again, 144 + 1 giving 0x91. The system exclusive message sits
    // between two short ones to show that both kinds share one order on their way out. The call
    // waits until three messages have arrived.
    EXPECT_EQ(rig.waitSent(0, 3), (std::vector<std::vector<uint8_t>>{
                                      {0x91, 0x3C, 0x7F}, {0xF0, 0x00, 0x20, 0x29, 0xF7}, {0xB0, 1, 2}}));
}

TEST(HardwareController, StalledPortDoesNotHoldUpTheFrameOrTheShutdown)
{
    HardwareControllerRig rig;
    rig.midi.setOutputStalled(true);
    ZBHardwareController* controller = rig.createUsbMidi("Slow", "slow.js", true);
    std::vector<uint8_t> sysex(512, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    for (int k = 0; k < 4; ++k)
        controller->sendMidiSysEx(sysex.data(), int32_t(sysex.size()));
    // Four messages would take 10 s at 5 ms a byte; destruction gives up after its budget.
    const auto started = std::chrono::steady_clock::now();
    rig.destroy(0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // At least one message was dropped, so the quick return came from giving up and not from a
    // port that had taken everything in time.
    EXPECT_GE(rig.midi.dropCount(), 1);
}

// A script that sends faster than a stuck device takes: the output keeps a bounded queue, drops
// and counts the newest messages, and says so in one line.
TEST(HardwareController, OutputQueueToAStuckDeviceIsBoundedAndCountsWhatItDrops)
{
    HardwareControllerRig rig;
    rig.midi.setOutputStalled(true);
    ZBHardwareController* controller = rig.createUsbMidi("Stuck", "stuck.js", true);
    // This reference is into the controller, so it must not be used after the destroy below.
    ZBControllerMidiSender& output = *controller->midiOut;
    // A message the stalled port keeps for 100 s (5 ms a byte) holds the sender's thread.
    std::vector<uint8_t> sysex(20000, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    controller->sendMidiSysEx(sysex.data(), int32_t(sysex.size()));
    // Waits until the sender has taken the long message off the queue. If it were still waiting,
    // it would use up one place, and 26 short messages would be dropped instead of 25.
    ASSERT_TRUE(awaitCondition([&] { return output.waitingMessages() == 0; }, std::chrono::seconds(30)));

    const int32_t bound = int32_t(ZBControllerMidiSender::kMaxWaitingMessages);
    const std::string log = capturedLog([&] {
        // The first kMaxWaitingMessages fill the queue and the 25 after them find it full. The
        // remainder by 128 keeps the note within the seven bits of a MIDI data byte.
        for (int32_t k = 0; k < bound + 25; ++k)
            controller->sendMidiShort(0x90, 0, k % 128, 127);
    });
    EXPECT_EQ(output.waitingMessages(), bound);
    EXPECT_EQ(output.droppedMessages(), 25);
    // The 25 drops share one log line, so a script that keeps sending does not flood the log.
    EXPECT_EQ(logCount(log, "messages waiting for the device, new ones are dropped"), 1u) << log;
    // Destruction still gives up on the stuck port within its budget.
    rig.destroy(0);
}

TEST(HardwareController, HidDeviceRunsInitActionsAndTimerInOneTick)
{
    HardwareControllerRig rig;
    rig.listHidDevice("Test HID", "hid.js");
    std::string log = capturedLog([&] { rig.create(0, -1, 0); });
    // HID devices are matched when the controller is created, before the first tick, and the ids
    // are logged in hex without leading zeros.
    EXPECT_TRUE(logContains(log, "matched to script 'hid.js' [using VID ABC / PID DEF]")) << log;
    ZBHardwareController* controller = rig.slots[0];
    ASSERT_TRUE(controller->defineHidPage("in", true));
    // The field is the unsigned byte at offset 1 of the report. It holds 0xFF, and 255 / 255 gives
    // the action value 1.
    ASSERT_TRUE(controller->defineHidPageAction("in", "play", 0, "ubyte", 1, -1, -1, -1, nullptr));
    rig.hid.queueReport(0x0ABC, 0x0DEF, {0x01, 0xFF, 0x00});
    log = capturedLog([&] { controller->tick(1); });
    EXPECT_TRUE(logContains(log, "-- hidPageSizeIn=3")) << log;
    // The script must be initialised before it hears of an action, and the timer comes last, after
    // the reports waiting for this tick have been decoded.
    EXPECT_EQ(rig.takeCalls(), (std::vector<std::string>{"controllerInit(0)", "actionReceived(0, 'play', 0, 1)",
                                                        "timerTick(0)"}));
    // A script without timerTick still ticks; a read error ends the tick's reading with a line
    // and lets the device go.
    rig.script->missing = {"timerTick"};
    // An empty report makes the read fail.
    rig.hid.queueReport(0x0ABC, 0x0DEF, {});
    log = capturedLog([&] { controller->tick(2); });
    EXPECT_TRUE(logContains(log, "HID: unable to read")) << log;
    EXPECT_TRUE(controller->hidDeviceLost);
    EXPECT_TRUE(rig.takeCalls().empty());
    // MIDI messages never reach a HID script.
    controller->onMidiMessage(0x90, 0, 1, 2, 0);
    EXPECT_TRUE(rig.takeCalls().empty());
    EXPECT_TRUE(rig.shortcuts.empty());
    rig.destroy(0);
    // The script is still told to shut down although its device was let go earlier.
    EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"controllerDeinit(0)"});
    EXPECT_EQ(rig.hid.openCount(), 0);
}

// An unplugged device fails every read: one line, then the device is closed and the controller
// marked for the manager to drop, instead of a line every tick.
TEST(HardwareController, UnpluggedHidDeviceLogsOnceAndIsLetGo)
{
    HardwareControllerRig rig;
    rig.listHidDevice("Test HID", "hid.js");
    ZBHardwareController* controller = rig.create(0, -1, 0);
    // A first tick with the device present shows that it is open and working before it is pulled
    // out.
    controller->tick(1);
    ASSERT_EQ(rig.hid.openCount(), 1);
    EXPECT_FALSE(controller->hidDeviceLost);
    rig.hid.unplugDevice(0x0ABC, 0x0DEF);
    const std::string log = capturedLog([&] {
        // Fifty ticks, with the count kept between 0 and 15. The first failed read closes the
        // device, so the ticks after it have nothing left to read and add no line.
        for (int k = 2; k < 52; ++k)
            controller->tick(k % 16);
    });
    EXPECT_EQ(logCount(log, "HID: unable to read"), 1u) << log;
    EXPECT_TRUE(controller->hidDeviceLost);
    EXPECT_EQ(rig.hid.openCount(), 0);
    rig.takeCalls();
    rig.destroy(0);
    // Losing the device does not end the script; its controllerDeinit comes when the controller is
    // destroyed.
    EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"controllerDeinit(0)"});
}

TEST(HardwareController, UnopenableHidDeviceIdles)
{
    HardwareControllerRig rig;
    rig.listHidDevice("Test HID", "hid.js");
    rig.hid.failOpen(0x0ABC, 0x0DEF);
    const std::string log = capturedLog([&] {
        ZBHardwareController* controller = rig.create(0, -1, 0);
        for (int k = 0; k < 4; ++k)
            controller->tick(k);
    });
    EXPECT_TRUE(logContains(log, "ZBHardwareController -- ERROR opening HID device")) << log;
    // A failed open sets the row back to -1, so later ticks treat the controller as having no HID
    // device, and no script is loaded for it.
    EXPECT_EQ(rig.slots[0]->hidRow, -1);
    EXPECT_FALSE(rig.slots[0]->identified);
    EXPECT_TRUE(rig.loadedFiles.empty());
    EXPECT_TRUE(rig.takeCalls().empty());
}

TEST(HardwareController, HidWritesReportTheirSizeOnceAndFailuresInFull)
{
    HardwareControllerRig rig;
    rig.hid.addDevice({"/dev/hidraw0", 0x0ABC, 0x0DEF, "", 0});
    // The device row is filled in by hand, without naming a script file; page definitions and
    // writes work all the same.
    rig.hidRows = {{0x0ABC, 0x0DEF}};
    ZBHardwareController* controller = rig.create(0, -1, 0);
    ASSERT_TRUE(controller->defineHidPage("out", false));
    ASSERT_TRUE(controller->defineHidPageAction("out", "led", -1, "ubyte", 0, -1, -1, -1, nullptr));
    // Makes each write report 65 bytes taken, whatever length was passed in.
    rig.hid.setWriteResult(65);
    std::string log = capturedLog([&] {
        for (int value = 1; value <= 3; ++value) {
            controller->callHidPageAction("led", -1, float(value));
            controller->tick(value);
        }
    });
    // Equal first and last positions mean that the line occurs once, although three writes were
    // made.
    EXPECT_EQ(log.find("-- hidPageSizeOut=65"), log.rfind("-- hidPageSizeOut=65")) << log;
    EXPECT_TRUE(logContains(log, "-- hidPageSizeOut=65")) << log;
    const auto writes = rig.hid.writes(0x0ABC, 0x0DEF);
    ASSERT_EQ(writes.size(), 3u);
    // The size of the device's reports is unknown at first, so the first write offers 255 bytes.
    // The 65 it reports back is remembered and used as the length from the second write on.
    EXPECT_EQ(writes[0].size(), 255u);
    EXPECT_EQ(writes[1].size(), 65u);
    // Byte 0 of a written report lies before the page's fields, so the field at offset 0 is found
    // in byte 1.
    EXPECT_EQ(writes[2][1], 3);

    rig.hid.failWrites(true, "pipe broken");
    const uint8_t data[] = {0x00, 0xAB};
    log = capturedLog([&] { controller->SendHID(data, 2); });
    const std::string hyphens = "--------------------------------------";
    const size_t start = log.find(hyphens);
    ASSERT_NE(start, std::string::npos) << log;
    const std::vector<std::string> expected = {"error: SendHID (size=2) numw=-1 err='pipe broken'", "   data[0]=00",
                                               "   data[1]=AB", hyphens};
    // Each search starts where the previous match ended, so the lines must appear in this order
    // and between the two rows of hyphens.
    size_t at = start + hyphens.size();
    for (const std::string& line : expected) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found + line.size();
    }
    // The failed write returned -1, which must not replace the size learned from earlier writes.
    EXPECT_EQ(controller->hidOutReportSize, 65);

    // A device that claims to have written more than a report holds is kept to the image's size.
    rig.hid.failWrites(false);
    rig.hid.setWriteResult(300);
    controller->SendHID(data, 2);
    EXPECT_EQ(controller->hidOutReportSize, 256);
}

TEST(HardwareController, OverlongIdentityReplyIsRefused)
{
    HardwareControllerRig rig;
    rig.midi.addInput({"Chatty", 0, 0});
    rig.enumerate();
    ZBControllerScriptInfo sysex = HardwareControllerRig::entry("sysex.js", ZBControllerScriptInfo::Midi);
    sysex.sysexIds = {"002A"};
    rig.catalog.addEntry(sysex);
    ZBHardwareController* controller = rig.create(0, 0, -1);
    // The message has a proper start and end but is 5 + 64 + 1 = 70 bytes long, so its length is
    // what gets it refused. It is handed straight to onSysEx, past the queue.
    std::vector<uint8_t> reply = {0xF0, 0x7E, 0x00, 0x06, 0x02};
    reply.insert(reply.end(), 64, 0x00);
    reply.push_back(0xF7);
    const std::string log = capturedLog([&] {
        controller->onSysEx(reply.data(), int32_t(reply.size()));
        controller->tick(0);
    });
    EXPECT_TRUE(logContains(log, "refused")) << log;
    EXPECT_FALSE(controller->identified);
}

TEST(HardwareController, NearestColourAndCutTexts)
{
    HardwareControllerRig rig;
    rig.midi.addInput({"Pads", 0, 0});
    rig.enumerate();
    ZBHardwareController* controller = rig.create(0, 0, -1);
    // Without a colour table the answer is an empty text.
    EXPECT_EQ(controller->getNearestColor("#FF0000"), "");
    auto table = std::make_unique<ZBControllerColour[]>(3);
    table[0] = {1, 0, 0, 1, {}};
    table[1] = {0, 1, 0, 1, {}};
    // The same colour as entry 1 under another text, so that two entries are equally near to a
    // green.
    table[2] = {0, 1, 0, 1, {}};
    setControllerColourText(table[0], "red");
    setControllerColourText(table[1], "green");
    setControllerColourText(table[2], "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    // Eight two-byte characters were given and seven are kept, 14 bytes, so the cut does not leave
    // half a character.
    EXPECT_STREQ(table[2].text, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    // The controller takes over the table. The count goes along separately because an array held
    // by unique_ptr does not know its own length.
    const std::string log = capturedLog([&] { controller->setColorTable(std::move(table), 3); });
    EXPECT_TRUE(logContains(log, "setColorTable with 3 colors")) << log;
    EXPECT_EQ(controller->getNearestColor("#EE1100"), "red");
    EXPECT_EQ(controller->getNearestColor("#00EE00"), "green");   // the first of equals wins
}

// No message may reach a controller once it is destroyed, however many are on their way.
TEST(HardwareController, DestructionWhileMessagesPourInLeavesNoLaterCallback)
{
    HardwareControllerRig rig;
    ZBHardwareController* controller = rig.createUsbMidi("Flood", "flood.js", false);
    // Loads the script first, so that the messages that follow go to it and not to the shortcuts.
    controller->tick(0);
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        for (int k = 0; k < 10000 && !stop; ++k)
            rig.midi.push(0, {0x90, uint8_t(k % 128), 1});
    });
    for (int round = 0; round < 20; ++round)
        drainMidiQueue(ZBMidiDrainActions());
    // The pusher may still be running here, so destruction has to cope with messages arriving
    // during it and after it.
    rig.destroy(0);
    const size_t callsAtDestruction = rig.script->calls.size();
    pusher.join();
    // The join comes first, so that what the thread pushed late is in the queue by now. Draining
    // it must not add a call for the destroyed controller.
    rig.drain();
    EXPECT_EQ(rig.script->calls.size(), callsAtDestruction);
    // controllerDeinit is the last thing the script hears, with no message after it.
    EXPECT_EQ(rig.script->calls.back(), "controllerDeinit(0)");
}
