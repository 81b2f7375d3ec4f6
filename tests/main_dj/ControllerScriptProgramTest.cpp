/*
 * Runs the real program against fake MIDI and HID back ends and checks that small JavaScript
 * controller scripts can drive it and hear back from it. The scripts are written into the
 * controllers folder before the program starts, and their metadata carries the same vendor and
 * product ids as the fake devices. A test adds its device, starts the program, then feeds in
 * messages, reports or button presses and advances frames until the decks, the controls or the
 * device output show the effect. Text that a script passes to note ends up in the fixture, where
 * tests compare it in order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBControllerManager.h"
#include "controllers/ZBControllerValue.h"
#include "controllers/ZBHardwareController.h"
#include "controllers/ZBJavaScript.h"
#include "database/TZBDatabaseTrack.h"
#include "dsp/engine/CSoundSource.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/controllers/ControllerFeedback.h"
#include "main_dj/controllers/ControllerScriptFunctions.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "platform/ZBFakeHidBackend.h"
#include "soundio/ZBFakeMidiBackend.h"
#include "tests/main_dj/ControllerProgramTest.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ControllerTestScripts.h"
#include "tests/support/RunQuietly.h"

namespace {

// The prefix completes the function names, so "Midi" yields getSupportedMidiDeviceVID and
// getSupportedMidiDevicePID. Both ignore their index and return the same id for every one.
std::string metadata(const std::string& kind, const std::string& prefix, int32_t vendorId, int32_t productId)
{
    return "function getLanguageVersion() { return 1; }\n"
           "function getTotalDecks() { return 2; }\n"
           "function getControllerUserFriendlyName() { return 'Test " + kind + "'; }\n"
           "function getControllerType() { return '" + kind + "'; }\n"
           "function getSupported" + prefix + "DeviceVID(index) { return " + std::to_string(vendorId) + "; }\n"
           "function getSupported" + prefix + "DevicePID(index) { return " + std::to_string(productId) + "; }\n";
}

// CC 7 moves the crossfader, note 60 plays deck 0, and the deck playing lights the note.
std::string midiScript()
{
    // Note 61 asks for the reload first and writes its debug line afterwards. Together with the
    // line from controllerDeinit this lets a test read from the log whether the script finished
    // before its controller was taken down.
    return metadata("midi", "Midi", kTestMidiVendor, kTestMidiProduct) +
           "function messageReceived(id, status, channel, data1, data2) {\n"
           "  if (status == 0xB0 && data1 == 7) call('setCrossfader', data2);\n"
           "  if (status == 0x90 && data1 == 60 && data2 > 0) call('deckPlayPause', 0, -1);\n"
           "  if (status == 0x90 && data1 == 61 && data2 > 0) { call('reloadMidi', -1); debug('reload asked'); }\n"
           "}\n"
           "function controllerDeinit(id) { debug('deinit ' + id); }\n"
           // The play light blinks while the deck waits, so its entry need not change when
           // the deck starts: every notification compares.
           "var lit = false;\n"
           "function notificationReceived(id, name, deck, state, value, text) {\n"
           "  var playing = getValue('play', 0) == 1;\n"
           "  if (playing != lit) { lit = playing; sendMidi(id, 0x90, 1, 60, playing ? 127 : 0); }\n"
           "}\n";
}

// Byte 1 of a report is deck 0's volume fader; byte 2 of the output page is its play light.
std::string hidScript()
{
    // The 'in' page is defined with number 1, and the reports the test queues start with that
    // byte, which puts the fader at byte 1. The lit variable limits the light to one write per
    // change of the play state, however many notifications arrive.
    return metadata("hid", "Hid", kTestHidVendor, kTestHidProduct) +
           "function controllerInit(id) {\n"
           "  defineHidPage(id, 'in', 1);\n"
           "  defineHidPageAction(id, 'in', 'volume', 0, 'ubyte', 1);\n"
           "  defineHidPage(id, 'lights', 0);\n"
           "  defineHidPageAction(id, 'lights', 'playLight', 0, 'ubyte', 2);\n"
           "}\n"
           "function actionReceived(id, name, deck, value) {\n"
           "  if (name == 'volume') call('setDeckVolume', deck, Math.round(value * 127));\n"
           "}\n"
           "var lit = false;\n"
           "function notificationReceived(id, name, deck, state, value, text) {\n"
           "  var playing = getValue('play', 0) == 1;\n"
           "  if (playing != lit) { lit = playing; callHidPageAction(id, 'playLight', 0, playing ? 127 : 0); }\n"
           "}\n";
}

// The real program with its own script functions, over fake MIDI and HID back ends. Scripts may
// report through note(text), which the test records.
class ControllerScriptProgramTest : public ControllerProgramTest {
protected:
    // File names are appended directly, so the trailing slash has to stay. The initialiser may use
    // temp because the base class is constructed before this member.
    std::string controllersFolder = temp / "data/KOVA-QUA3/Controllers/";
    std::vector<std::string> notes;

    // The scripts and the registration hook must be in place before startProgram, which start
    // calls later. A skip in the base SetUp returns from that function alone and is no fatal
    // failure, hence the separate IsSkipped check.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ControllerProgramTest::SetUp());
        if (IsSkipped())
            return;
        writeScriptFile(controllersFolder + "t_midi_usb.js", midiScript());
        writeScriptFile(controllersFolder + "t_hid.js", hidScript());
        // The hook registers the program's own functions first and then adds note. Both the lambda
        // and the user pointer refer to this fixture, so it has to outlive any script that can
        // still call note.
        controllerEnvironment().registerScriptFunctions = [this](ZBJavaScript* engine, void* owner) {
            registerControllerScriptFunctions(engine, owner);
            engine->registerFunction("note", 1, &ControllerScriptProgramTest::record, this);
        };
    }

    // Loading deck 0 comes after the pending MIDI work has ended. A failing assertion here leaves
    // only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(framesUntil([] { return !controllersMidiPending(); }, std::chrono::seconds(10)));
        ASSERT_NO_FATAL_FAILURE(loadTone(0));
    }

    // Controls that belong to no deck, such as the crossfader, are looked up with deck -1.
    int32_t value(const char* control, int32_t deck) { return getValue(invoker().node(control, deck)); }

    // Static, because the engine takes a plain function and hands the fixture back through user. A
    // call with other than one text argument records nothing but still returns true.
    static bool record(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
    {
        if (count == 1 && params[0].type == ZBJavaScriptParam::Text)
            static_cast<ControllerScriptProgramTest*>(user)->notes.push_back(params[0].text.toStdString());
        return true;
    }

    // Starts the program with one USB MIDI controller whose script holds these callbacks, and
    // waits until the script runs.
    void startWithMidiScript(const std::string& callbacks)
    {
        // This replaces the script that SetUp wrote under the same name, so it must happen before
        // start. No MIDI output is added: these tests observe the script through note.
        writeScriptFile(controllersFolder + "t_midi_usb.js",
                        metadata("midi", "Midi", kTestMidiVendor, kTestMidiProduct) + callbacks);
        midi.addInput({"USB Pad", kTestMidiVendor, kTestMidiProduct});
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(framesUntil([] { return getController(0) && getController(0)->script; }, std::chrono::seconds(10)));
    }
};

TEST_F(ControllerScriptProgramTest, AMidiControllerMovesTheCrossfaderStartsADeckAndSeesItsLight)
{
    midi.addInput({"USB Pad", kTestMidiVendor, kTestMidiProduct});
    midi.addOutput({"USB Pad", kTestMidiVendor, kTestMidiProduct});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NE(getController(0), nullptr);
    // The controller object exists before its script does, so the test waits for the script; a
    // message pushed earlier would find no messageReceived to run.
    ASSERT_TRUE(framesUntil([] { return getController(0)->script != nullptr; }, std::chrono::seconds(10)));

    // Sending 0 first gives a known low position to compare with, wherever the crossfader stood at
    // start-up.
    midi.push(0, {0xB0, 7, 0});
    midi.waitIdle();
    window->advanceFrames(3, 1.0f / 30);
    const int32_t left = value("crossfader", -1);
    midi.push(0, {0xB0, 7, 127});
    ASSERT_TRUE(framesUntil([&] { return value("crossfader", -1) > left; }, std::chrono::seconds(10)));

    ASSERT_FALSE(deckPlayers[0]->isPlaying());
    midi.push(0, {0x90, 60, 127});
    ASSERT_TRUE(framesUntil([] { return deckPlayers[0]->isPlaying(); }, std::chrono::seconds(10)));
    // The result of framesUntil is dropped on purpose: on a timeout the list stays empty and the
    // assertion after the lambda reports it.
    const auto sent = [&] {
        std::vector<std::vector<uint8_t>> messages;
        framesUntil([&] {
            messages = midi.sentMessages(0);
            return !messages.empty();
        }, std::chrono::seconds(10));
        return messages;
    }();
    ASSERT_FALSE(sent.empty());
    // The script calls sendMidi with status 0x90, channel 1, note 60 and value 127. The channel is
    // merged into the status byte, giving 0x91, and 60 is 0x3C. Checking the front also proves
    // that nothing was sent before the light.
    EXPECT_EQ(sent.front(), (std::vector<uint8_t>{0x91, 0x3C, 0x7F}));
}

TEST_F(ControllerScriptProgramTest, AReconnectAskedFromAMessageWaitsUntilTheDrainEnds)
{
    midi.addInput({"USB Pad", kTestMidiVendor, kTestMidiProduct});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(framesUntil([] { return getController(0) && getController(0)->script; }, std::chrono::seconds(10)));
    // The reconnect and a message behind it arrive in one drain: the controller serving the first
    // must live through it, the second goes to it or is dropped, never to freed memory.
    midi.push(0, {0xB0, 7, 0});
    midi.waitIdle();
    window->advanceFrames(3, 1.0f / 30);
    const int32_t left = value("crossfader", -1);
    // Both messages are pushed without a frame in between, so the single frame below finds them
    // together. Advancing a frame here would split them over two drains and the test would lose
    // its point.
    midi.push(0, {0x90, 61, 127});
    midi.push(0, {0xB0, 7, 127});
    midi.waitIdle();
    // The log covers exactly one frame, so the request and the deinit must both happen within it,
    // and their positions in the text give their order.
    const std::string log = capturedLog([&] { window->advanceFrames(1, 1.0f / 30); });
    const size_t asked = log.find("js debug 'reload asked'"), deinit = log.find("js debug 'deinit 0'");
    ASSERT_NE(asked, std::string::npos) << log;
    ASSERT_NE(deinit, std::string::npos) << log;
    EXPECT_LT(asked, deinit) << "the controller went while its script ran";
    EXPECT_GT(value("crossfader", -1), left) << "the message behind the request reached the old controller";
    // The frame that drained the queue rebuilt the set after the drain.
    EXPECT_FALSE(controllersReconnectPending());
    EXPECT_TRUE(controllersMidiPending());
    EXPECT_TRUE(framesUntil([] { return getController(0) && getController(0)->script; }, std::chrono::seconds(10)));
}

TEST_F(ControllerScriptProgramTest, AHidFaderMovesTheDeckVolumeAndPlayWritesTheLightPage)
{
    hid.addDevice({"/dev/hidraw0", kTestHidVendor, kTestHidProduct, "Test HID", 0});
    ASSERT_NO_FATAL_FAILURE(start());
    // Waiting for initCalled rather than for the script matters here, because controllerInit
    // defines the pages that give the report bytes their meaning.
    ASSERT_TRUE(framesUntil([] { return getController(0) && getController(0)->initCalled; }, std::chrono::seconds(10)));

    hid.queueReport(kTestHidVendor, kTestHidProduct, {1, 0, 0, 0});
    window->advanceFrames(4, 1.0f / 30);
    const int32_t low = value("deck_volume", 0);
    hid.queueReport(kTestHidVendor, kTestHidProduct, {1, 255, 0, 0});
    EXPECT_TRUE(framesUntil([&] { return value("deck_volume", 0) > low; }, std::chrono::seconds(10)));

    EXPECT_TRUE(invoker().press("deck_play_pause", 0));
    invoker().release("deck_play_pause", 0);
    ASSERT_TRUE(framesUntil([] { return deckPlayers[0]->isPlaying(); }, std::chrono::seconds(10)));
    bool lit = false;
    EXPECT_TRUE(framesUntil([&] {
        // The light is byte 2 of the page but index 3 of the written report, as one byte precedes
        // the page. Once a matching report has been seen, lit stays true, so a later write cannot
        // undo it.
        for (const auto& report : hid.writes(kTestHidVendor, kTestHidProduct))
            lit = lit || (report.size() > 3 && report[3] == 127);
        return lit;
    }, std::chrono::seconds(10))) << hid.writes(kTestHidVendor, kTestHidProduct).size() << " reports written";
}

TEST_F(ControllerScriptProgramTest, AFullResendAskedForFromInsideOneGoesOutWholeThenOnceMore)
{
    // The asked flag limits the script to one request; without it every resend would reach the
    // deck 0 title and start another.
    ASSERT_NO_FATAL_FAILURE(startWithMidiScript(
        "var asked = false;\n"
        "function notificationReceived(id, name, deck, state, value, text) {\n"
        "  note(name + ' ' + deck);\n"
        "  if (!asked && name == 'title' && deck == 0) { asked = true; callSendAllNotifications(id, 1); }\n"
        "}\n"));
    int64_t now = 0;
    // The clock returns the local variable now, so time moves only when the loop adds 5. The step
    // limit keeps a resend that never finishes from hanging the test.
    setControllerResendClock([&] { return now; });
    notes.clear();
    sendAllControllerStates(true, getController(0));
    for (int step = 0; step < 10000 && pumpControllerResends(); ++step)
        now += 5;
    EXPECT_FALSE(pumpControllerResends());

    // The resend running when the script asked goes on to its end, then the one it asked for.
    std::vector<std::string> table;
    for (int32_t i = 0; i < getControllerValueCount(); ++i)
        table.push_back(std::string(getControllerValueTable()[i].name) + " " +
                        std::to_string(getControllerValueTable()[i].deck));
    // With N table entries the script must note 2N names: the table in order, then the table
    // again. A restart at the moment of the request, or a mix of the two runs, would break this
    // order.
    std::vector<std::string> expected = table;
    expected.insert(expected.end(), table.begin(), table.end());
    EXPECT_EQ(notes, expected);
}

TEST_F(ControllerScriptProgramTest, AMicrophoneKillReachesTheScriptOnEachDeck)
{
    ASSERT_NO_FATAL_FAILURE(startWithMidiScript(
        "function notificationReceived(id, name, deck, state, value, text) {\n"
        "  if (name.indexOf('micKill') == 0) note(name + ' ' + deck + ' ' + state);\n"
        "}\n"));
    // These frames let start-up notifications arrive before the notes are cleared, so they cannot
    // be taken for the result of the press.
    window->advanceFrames(3, 1.0f / 30);
    notes.clear();
    ASSERT_TRUE(invoker().press("mic_kill_high", -1));
    invoker().release("mic_kill_high", -1);
    ASSERT_TRUE(invoker().getSwitchState("mic_kill_high", -1));
    const std::vector<std::string> expected{"micKillHigh 0 1", "micKillHigh 1 1"};
    // The wait accepts two or more notes, and the exact comparison after it then catches an extra
    // one, a wrong order or a wrong state. One press of a control without a deck has to yield a
    // note for deck 0 and one for deck 1.
    EXPECT_TRUE(framesUntil([&] { return notes.size() >= expected.size(); }, std::chrono::seconds(10)));
    EXPECT_EQ(notes, expected);
}

}  // namespace
