/*
 * Checks how controllers are created, ticked, rebuilt and torn down when MIDI inputs and HID
 * devices come and go. The program runs over fake back ends, and test scripts written to a
 * temporary controller folder report their callbacks through note(). A test plugs in its devices,
 * starts the program, runs frames until the MIDI controllers exist, and then compares slots, notes
 * and log lines. Notes pile up until takeNotes() empties them, so a test clears them before
 * waiting for a callback that has already come once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "controllers/ZBControllerBasicFunctions.h"
#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBControllerManager.h"
#include "controllers/ZBHardwareController.h"
#include "controllers/ZBJavaScript.h"
#include "main_dj/controllers/ControllerScriptFunctions.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "platform/ZBFakeHidBackend.h"
#include "soundio/ZBFakeMidiBackend.h"
#include "soundio/ZBMidiDevices.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ControllerTestScripts.h"

namespace {

// The device poll every 0.3 s comes to about 9 of these frames and the 200 ms MIDI connect delay
// to about 6.
constexpr float kFrame = 1.0f / 30;

// With the default ids of 0 a port does not match the USB test script, which is chosen by vendor
// and product, so its controller has no script.
ZBMidiPortDesc port(const std::string& name, int vendorId = 0, int productId = 0)
{
    ZBMidiPortDesc desc;
    desc.name = name;
    desc.vendorId = vendorId;
    desc.productId = productId;
    return desc;
}

ZBHidDeviceDesc hidDevice(int32_t vendorId, int32_t productId, const std::string& product,
                          const std::string& path = "/dev/hidraw0")
{
    ZBHidDeviceDesc desc;
    desc.vendorId = vendorId;
    desc.productId = productId;
    desc.product = product;
    desc.path = path;
    desc.interfaceNumber = 0;
    return desc;
}

// Where a controller sits: "midi <input>" or "hid <row>", "" for an empty slot.
std::string slotText(int32_t slot)
{
    const ZBHardwareController* controller = getController(slot);
    if (!controller)
        return "";
    // A controller's id has to equal its slot number; the tests find a controller's notes by that
    // number, as in "init 1" for slot 1.
    EXPECT_EQ(controller->uniqueId, slot);
    // A negative MIDI input number marks a HID controller, which is then described by its row in
    // the device list.
    return controller->midiInNumber >= 0 ? "midi " + std::to_string(controller->midiInNumber)
                                         : "hid " + std::to_string(controller->hidRow);
}

// The real program over fake MIDI and HID back ends, with test scripts in the user's controller
// folder. The scripts report their callbacks through note(), which the test records.
class ControllerManagerTest : public HeadlessProgramTest {
protected:
    // The program uses these two back ends through plain pointers, so it must be stopped before
    // the fixture goes.
    ZBFakeMidiBackend midi;
    ZBFakeHidBackend hid;
    std::vector<std::string> notes;
    std::vector<std::string> shortcuts;
    std::string controllersFolder = temp / "data/KOVA-QUA3/Controllers/";

    // The program is not started here: each test plugs in its devices first, and some also change
    // the script functions or the scripts.
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            savedDataHome = old;
        setMidiBackend(&midi);
        setHidBackend(&hid);
        writeControllerTestScripts(controllersFolder);
        // Adds note() to the basic script functions. It has to be in place before the program
        // starts and its scripts are loaded.
        controllerEnvironment().registerScriptFunctions = [this](ZBJavaScript* engine, void* owner) {
            registerBasicControllerScriptFunctions(engine, owner);
            engine->registerFunction("note", 1, &ControllerManagerTest::record, this);
        };
    }
    void TearDown() override
    {
        // Stopping comes first because leaving scripts still call note() on this fixture and may
        // still write to the fake devices. Tests that have already stopped the program make this a
        // second call.
        stopProgram();
        // The shortcut handler captured this fixture, as did the script function hook reset on the
        // next line.
        resetFrameServices();
        resetControllerEnvironment();
        setMidiBackend(nullptr);
        setHidBackend(nullptr);
        // An empty saved value means the variable was unset or empty, and it is then removed
        // instead of being set to an empty text.
        if (savedDataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
    }
    std::string savedDataHome;
    // This one clears itself at the first tick, while reconnectOnDeinit stays set and makes every
    // later controllerDeinit ask again.
    bool reconnectOnTick = false;
    bool reconnectOnDeinit = false;

    // Static because the script engine takes a plain function and a user pointer; the pointer
    // leads back to the fixture. Calls with anything but one text argument are accepted and
    // ignored.
    static bool record(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
    {
        auto* self = static_cast<ControllerManagerTest*>(user);
        if (count != 1 || params[0].type != ZBJavaScriptParam::Text)
            return true;
        const std::string text = params[0].text.toStdString();
        self->notes.push_back(text);
        // As a script's own call of the reconnect action would, from inside its tick.
        if (self->reconnectOnTick && text.rfind("tick ", 0) == 0) {
            // Cleared before the request, so the ticks that follow do not ask again.
            self->reconnectOnTick = false;
            controllersConnect(true);
            // Written after controllersConnect() has returned. Had the reconnect run inside that
            // call, "deinit" would stand before "asked" in the notes, and the tests rely on this
            // order.
            self->notes.push_back("asked");
        }
        // As a script that presses the reload control on its way out would.
        if (self->reconnectOnDeinit && text.rfind("deinit ", 0) == 0) {
            controllersConnect(true);
            self->notes.push_back("asked");
        }
        return true;
    }

    // Starts the program and runs frames until the MIDI controllers exist; the log of both.
    std::string startWithControllers()
    {
        testing::internal::CaptureStderr();
        startProgram();
        const bool connected = framesUntil([] { return !controllersMidiPending(); }, std::chrono::seconds(10));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(connected);
        EXPECT_TRUE(engineInitialized);
        // Records the messages that no script took, as "status channel data1 data2".
        frameServices().processMidiShortcutMessage = [this](int32_t status, int32_t channel, int32_t data1,
                                                            int32_t data2, int32_t) {
            shortcuts.push_back(std::to_string(status) + " " + std::to_string(channel) + " " +
                                std::to_string(data1) + " " + std::to_string(data2));
        };
        return log;
    }

    std::vector<std::string> takeNotes()
    {
        // Swapping hands over the notes and leaves the list empty, so a later noted() only sees
        // what came after.
        std::vector<std::string> taken;
        taken.swap(notes);
        return taken;
    }
    bool noted(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
};

TEST_F(ControllerManagerTest, StartUpFillsTheTableHidFirstThenOneControllerPerMidiInput)
{
    // In the first case no script lists the HID device, so it gets a row in the device list but no
    // slot, and the MIDI inputs start at slot 0; its empty name is shown as the ids. In the second
    // the listed device takes slot 0 and pushes the MIDI input to slot 1.
    struct Case {
        const char* what;
        std::vector<ZBMidiPortDesc> inputs;
        std::vector<ZBHidDeviceDesc> hidDevices;
        std::vector<std::string> slots;       // the first slots, then one more that must be empty
        std::vector<std::string> hidNames;
        std::vector<std::string> logLines;
    } cases[] = {
        {"two MIDI inputs and a HID device no script lists",
         {port("Pad A"), port("Pad B")},
         {hidDevice(0x1234, 0x5678, "")},
         {"midi 0", "midi 1", ""},
         {"[1234:5678]"},
         {}},
        {"a listed HID device and one MIDI input",
         {port("Pad A")},
         {hidDevice(kTestHidVendor, kTestHidProduct, "Deck Pult \xc3\xa9")},
         {"hid 0", "midi 0", ""},
         {"Deck Pult \xc3\xa9"},
         {"trying to connect to HID device 0ABC:0DEF to '"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own back ends, so no device is left over from the case before.
        ZBFakeMidiBackend caseMidi;
        ZBFakeHidBackend caseHid;
        setMidiBackend(&caseMidi);
        setHidBackend(&caseHid);
        for (const ZBMidiPortDesc& input : c.inputs)
            caseMidi.addInput(input);
        for (const ZBHidDeviceDesc& device : c.hidDevices)
            caseHid.addDevice(device);
        const std::string log = startWithControllers();
        for (size_t slot = 0; slot < c.slots.size(); ++slot)
            EXPECT_EQ(slotText(int32_t(slot)), c.slots[slot]) << "slot " << slot;
        ASSERT_EQ(controllersGetHidDeviceCount(), int32_t(c.hidNames.size()));
        for (size_t row = 0; row < c.hidNames.size(); ++row) {
            char name[128];
            controllersGetHidDeviceName(int32_t(row), name);
            EXPECT_EQ(std::string(name), c.hidNames[row]);
        }
        for (const std::string& line : c.logLines)
            EXPECT_NE(log.find(line), std::string::npos) << line;
        // The program has to let go of the case's back ends before they are destroyed at the end
        // of this pass of the loop.
        stopProgram();
        setMidiBackend(&midi);
        setHidBackend(&hid);
    }
}

TEST_F(ControllerManagerTest, ExtraInputsAndHidDevicesGetNothingWithOneLogLineEach)
{
    // One input more than there are slots: inputs 0 to 15 fill all 16, and input 16 gets the log
    // line.
    for (int k = 0; k < 17; ++k)
        midi.addInput(port("Pad " + std::to_string(k)));
    // Name and path are longer than their fields. With the 65 devices added next there are 66 for
    // 64 rows, hence two "not listed" lines. No script lists them, so they take no slot from the
    // MIDI inputs.
    hid.addDevice(hidDevice(0x1111, 0x0001, std::string(200, 'n'), "/dev/" + std::string(1100, 'p')));
    for (int k = 1; k < 66; ++k)
        hid.addDevice(hidDevice(0x1111, 0x0001 + k, "device " + std::to_string(k)));
    const std::string log = startWithControllers();
    for (int32_t slot = 0; slot < kControllerSlots; ++slot)
        EXPECT_EQ(slotText(slot), "midi " + std::to_string(slot));
    EXPECT_EQ(logCount(log, "no free controller slot for MIDI input"), 1u) << log;
    EXPECT_NE(log.find("no free controller slot for MIDI input 16 'Pad 16'"), std::string::npos);
    EXPECT_EQ(controllersGetHidDeviceCount(), kHidDeviceRows);
    EXPECT_EQ(logCount(log, "not listed: the table holds 64 devices"), 2u);
    ZBHidDeviceInfo first;
    ASSERT_TRUE(controllersGetHidDevice(0, first));
    // The name keeps 127 characters. The path keeps 1023: the 5 of "/dev/" and 1018 of the 1100
    // that follow.
    EXPECT_EQ(std::string(first.name), std::string(127, 'n'));
    EXPECT_EQ(std::string(first.path), "/dev/" + std::string(1018, 'p'));
    // Filled beforehand to show that asking for row 64, one past the last, empties the buffer and
    // does not leave the old text in it.
    char name[128] = "stale";
    controllersGetHidDeviceName(64, name);
    EXPECT_EQ(name[0], '\0');
    controllersGetHidDeviceName(0, nullptr);   // ignored
}

TEST_F(ControllerManagerTest, NamesAreCutOnACharacterBoundary)
{
    // 126 bytes, then a two-byte character that no longer fits in 127.
    hid.addDevice(hidDevice(0x1111, 0x0001, std::string(126, 'a') + "\xc3\xa9"));
    startWithControllers();
    char name[128];
    controllersGetHidDeviceName(0, name);
    // Byte 127 would be the first half of the two-byte character, so the whole character is
    // dropped and 126 bytes remain.
    EXPECT_EQ(std::string(name), std::string(126, 'a'));
}

TEST_F(ControllerManagerTest, APluggedInputRebuildsTheSetWithoutStoppingTheFrames)
{
    midi.addInput(port("USB Pad", kTestMidiVendor, kTestMidiProduct));
    midi.addOutput(port("USB Pad", kTestMidiVendor, kTestMidiProduct));
    startWithControllers();
    ASSERT_TRUE(framesUntil([&] { return noted("init 0"); }, std::chrono::seconds(10)));
    // The device poll has seen the first count (its first poll reports nothing).
    for (float polled = 0; polled < 0.35f; polled += kFrame)
        window->advanceFrames(1, kFrame);
    // Drops the first "init 0", so that the one awaited at the end can only come from the rebuilt
    // set.
    takeNotes();

    midi.addInput(port("Second Pad"));
    testing::internal::CaptureStderr();
    // The device poll runs every 0.3 s of frame time; the frame after it rebuilds the set.
    float frameTime = 0;
    // Ends as soon as the old controller has left. The limit is one poll interval, one frame for
    // the rebuild and one to spare.
    while (frameTime < 0.3f + 2 * kFrame && !noted("deinit 0")) {
        window->advanceFrames(1, kFrame);
        frameTime += kFrame;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("MIDI setup has changed"), std::string::npos);
    EXPECT_TRUE(noted("deinit 0"));
    // The MIDI controllers follow 200 ms of frames later, not before.
    EXPECT_TRUE(controllersMidiPending());
    // The old controller is already gone while the new ones are still waiting, so slots can be
    // empty between the two steps.
    EXPECT_EQ(getController(0), nullptr);
    float waited = 0;
    while (controllersMidiPending() && waited < 1) {
        window->advanceFrames(1, kFrame);
        waited += kFrame;
    }
    // Time moves in whole frames, so the wait may miss the exact delay by a part of one; for 200
    // ms this accepts about 167 to 267 ms.
    EXPECT_GE(waited, kMidiConnectDelaySeconds - kFrame);
    EXPECT_LE(waited, kMidiConnectDelaySeconds + 2 * kFrame);
    EXPECT_EQ(slotText(0), "midi 0");
    EXPECT_EQ(slotText(1), "midi 1");
    EXPECT_TRUE(framesUntil([&] { return noted("init 0"); }, std::chrono::seconds(10)));
}

TEST_F(ControllerManagerTest, TheTickCounterRunsOneToFifteenThenZeroAndMidiScriptsTickOnEvenCounts)
{
    midi.addInput(port("USB Pad", kTestMidiVendor, kTestMidiProduct));
    startWithControllers();
    // A fresh set, ticked only by the test.
    controllersDeinit();
    controllersInit();
    // This frame does not count towards the delay; the next call then passes the whole delay at
    // once and the MIDI controller appears.
    controllersFrame(0);   // the frame that connected
    controllersFrame(kMidiConnectDelaySeconds);
    ASSERT_EQ(slotText(0), "midi 0");
    EXPECT_EQ(controllersTickCounter(), 0);
    takeNotes();
    std::vector<int32_t> counters;
    std::vector<int32_t> scriptTicks;
    for (int k = 0; k < 18; ++k) {
        // No frames run in this loop, so these calls alone move the counter. The sixteenth takes
        // it from 15 to 0.
        controllersTick();
        counters.push_back(controllersTickCounter());
        const std::vector<std::string> seen = takeNotes();
        // The 0 in "tick 0" is the controller's id, not the counter. The script ticks on every
        // second count, and 0 after the wrap is one of them.
        if (std::find(seen.begin(), seen.end(), "tick 0") != seen.end())
            scriptTicks.push_back(counters.back());
    }
    EXPECT_EQ(counters, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2}));
    EXPECT_EQ(scriptTicks, (std::vector<int32_t>{2, 4, 6, 8, 10, 12, 14, 0, 2}));
}

TEST_F(ControllerManagerTest, MidiInfoTellsScriptAndDecksOfTheInputsController)
{
    midi.addInput(port("Plain Pad"));
    midi.addInput(port("USB Pad", kTestMidiVendor, kTestMidiProduct));
    startWithControllers();
    ASSERT_TRUE(framesUntil([&] { return noted("init 1"); }, std::chrono::seconds(10)));
    // Input 0 has a controller without a script, input 1 has the scripted pad, and input 7 does
    // not exist.
    struct Case {
        int32_t input;
        bool scripted;
        int32_t baseDeck, decks;
    } cases[] = {{0, false, 0, 0}, {1, true, 0, 2}, {7, false, 0, 0}};
    for (const Case& c : cases) {
        // Starting from -5 shows that both outputs are written even when the answer is false.
        int32_t baseDeck = -5, decks = -5;
        EXPECT_EQ(controllersGetMidiInfo(c.input, &baseDeck, &decks), c.scripted) << c.input;
        EXPECT_EQ(baseDeck, c.baseDeck) << c.input;
        EXPECT_EQ(decks, c.decks) << c.input;
    }
    int32_t baseDeck = -5, decks = -5;
    EXPECT_FALSE(controllersGetHidInfo(0, &baseDeck, &decks));
    EXPECT_EQ(baseDeck, 0);
    EXPECT_EQ(decks, 0);
}

TEST_F(ControllerManagerTest, ANoteReachesTheScriptOrOnAScriptlessDeviceTheShortcuts)
{
    midi.addInput(port("Plain Pad"));
    midi.addInput(port("USB Pad", kTestMidiVendor, kTestMidiProduct));
    startWithControllers();
    ASSERT_TRUE(framesUntil([&] { return noted("init 1"); }, std::chrono::seconds(10)));
    // 0x91 is note-on (144) on channel 1, so the script gets "message 1 144 1 60 100", where the
    // first 1 is the controller's id.
    midi.push(1, {0x91, 60, 100});
    midi.push(0, {0x90, 62, 90});
    midi.waitIdle();
    EXPECT_TRUE(framesUntil([&] { return noted("message 1 144 1 60 100") && !shortcuts.empty(); },
                            std::chrono::seconds(10)));
    // Exactly one entry: the scripted pad's note must not reach the shortcuts as well.
    EXPECT_EQ(shortcuts, (std::vector<std::string>{"144 0 62 90"}));
}

TEST_F(ControllerManagerTest, ShutdownEndsTheScriptsBeforeTheDispatcherAndTheCacheIsWrittenOnce)
{
    midi.addInput(port("USB Pad", kTestMidiVendor, kTestMidiProduct));
    startWithControllers();
    ASSERT_TRUE(framesUntil([&] { return noted("init 0"); }, std::chrono::seconds(10)));
    const std::string cache = controllersFolder + "_controllers.xml";
    ASSERT_TRUE(std::filesystem::exists(cache));
    const std::string cacheText = TempFolder::read(cache);
    // The file's times are kept to the nanosecond. A second write of the same text would go
    // unnoticed in the content but would change the modification time.
    struct stat before {};
    ASSERT_EQ(stat(cache.c_str(), &before), 0);

    testing::internal::CaptureStderr();
    stopProgram();
    const std::string log = testing::internal::GetCapturedStderr();
    const size_t deinit = log.find("js debug 'deinit 0'");
    const size_t dispatcher = log.find("UninitializeApplication 16");
    ASSERT_NE(deinit, std::string::npos) << log;
    ASSERT_NE(dispatcher, std::string::npos);
    // Both positions are in the same log, so the smaller one was written first: the script's
    // goodbye has to come before the dispatcher's shutdown step.
    EXPECT_LT(deinit, dispatcher);
    EXPECT_EQ(getControllerScriptCatalog(), nullptr);
    EXPECT_EQ(getController(0), nullptr);

    // The second run finds the cache already there and must leave it as it is.
    startWithControllers();
    stopProgram();
    struct stat after {};
    ASSERT_EQ(stat(cache.c_str(), &after), 0);
    EXPECT_EQ(TempFolder::read(cache), cacheText);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(ControllerManagerTest, AReconnectAskedFromInsideAScriptsTickWaitsForTheTickToEnd)
{
    midi.addInput(port("USB Pad", kTestMidiVendor, kTestMidiProduct));
    startWithControllers();
    ASSERT_TRUE(framesUntil([&] { return noted("init 0"); }, std::chrono::seconds(10)));
    takeNotes();
    reconnectOnTick = true;
    ASSERT_TRUE(framesUntil([&] { return noted("deinit 0"); }, std::chrono::seconds(10)));
    const std::vector<std::string> seen = takeNotes();
    // The controller finished its tick before it was destroyed.
    ASSERT_GE(seen.size(), 3u);
    // Only the last three notes count, as other ticks may have been recorded earlier. "asked"
    // directly after "tick 0" shows that the request returned without destroying the controller
    // that made it.
    EXPECT_EQ(seen[seen.size() - 3], "tick 0");
    EXPECT_EQ(seen[seen.size() - 2], "asked");
    EXPECT_EQ(seen.back(), "deinit 0");
    EXPECT_TRUE(framesUntil([&] { return noted("init 0"); }, std::chrono::seconds(10)));
}

TEST_F(ControllerManagerTest, TheReloadMidiControlReconnects)
{
    midi.addInput(port("USB Pad", kTestMidiVendor, kTestMidiProduct));
    startWithControllers();
    ASSERT_TRUE(framesUntil([&] { return noted("init 0"); }, std::chrono::seconds(10)));
    // A skin with nothing but the reload button, written into the test's folder.
    const std::string xml = temp.write(
        "skins/reload.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<skin targetversion=\"3\" skinname=\"Reload\" screenwidth=\"1280\" screenheight=\"720\" decks=\"2\">\n"
        "<window action=\"main\">\n"
        "  <button action=\"reload_midi\" posx=\"10\" posy=\"10\" width=\"60\" height=\"20\"/>\n"
        "</window>\n</skin>\n");
    // Any picture does for a skin of one button: the shipped sheet.
    ASSERT_TRUE(window->loadSkin(ZBString(xml),
                                 ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png"), 1280, 720,
                                 1, 1.0f));
    // Connects the new skin's button to its action; the press below has to reach the control
    // through it.
    bindControlsFirstPass(*window->getSkin());
    // Plugged in without running a frame, so the device poll cannot notice it and only the button
    // can cause the rebuild.
    midi.addInput(port("Second Pad"));
    takeNotes();
    EXPECT_TRUE(invoker().press("reload_midi", -1));
    invoker().release("reload_midi", -1);
    // No frames are run between the press and this check: the old set has to be gone when the
    // button call is over.
    EXPECT_TRUE(noted("deinit 0"));
    EXPECT_TRUE(framesUntil([] { return !controllersMidiPending(); }, std::chrono::seconds(10)));
    EXPECT_EQ(slotText(0), "midi 0");
    EXPECT_EQ(slotText(1), "midi 1");
}

// The script's last output, lights off in controllerDeinit, reaches the device: the controller
// still holds its slot while the script says goodbye, whether a reconnect or the shutdown ends it.
TEST_F(ControllerManagerTest, LightsOffSentFromControllerDeinitReachTheDevice)
{
    // The script below calls sendMidi(), so this test registers the full set of script functions
    // in place of the basic ones. It must be done before the program starts.
    controllerEnvironment().registerScriptFunctions = [this](ZBJavaScript* engine, void* owner) {
        registerControllerScriptFunctions(engine, owner);
        engine->registerFunction("note", 1, &ControllerManagerTest::record, this);
    };
    // In JavaScript a later function declaration replaces an earlier one of the same name, so this
    // controllerDeinit is the one that runs. It sends first and reports afterwards.
    writeScriptFile(controllersFolder + "t_midi_usb.js",
                    makeCallbackScript("midi", kTestMidiVendor, kTestMidiProduct) +
                        "function controllerDeinit(id) { sendMidi(id, 0x90, 0, 60, 0); report('deinit ' + id); }\n");
    midi.addInput(port("USB Pad", kTestMidiVendor, kTestMidiProduct));
    midi.addOutput(port("USB Pad", kTestMidiVendor, kTestMidiProduct));
    // Status 0x90 and channel 0 share the first byte; a note-on with velocity 0 means note off.
    const std::vector<uint8_t> lightsOff = {0x90, 60, 0};
    const auto lightsOffSent = [&] {
        const auto sent = midi.sentMessages(0);
        return size_t(std::count(sent.begin(), sent.end(), lightsOff));
    };
    // The count covers everything sent to the output since the test began, so the reconnect is
    // awaited with 1 and the shutdown with 2.
    const auto waitForLightsOff = [&](size_t count) {
        return awaitCondition([&] { return lightsOffSent() >= count; }, std::chrono::seconds(30));
    };

    startWithControllers();
    ASSERT_TRUE(framesUntil([&] { return noted("init 0"); }, std::chrono::seconds(10)));
    controllersConnect(true);
    EXPECT_TRUE(noted("deinit 0"));
    EXPECT_TRUE(waitForLightsOff(1)) << "after a reconnect";
    // Clears both the old "init 0" and the "deinit 0", which the checks after this wait for again.
    takeNotes();
    ASSERT_TRUE(framesUntil([&] { return noted("init 0"); }, std::chrono::seconds(10)));
    stopProgram();
    EXPECT_TRUE(noted("deinit 0"));
    EXPECT_TRUE(waitForLightsOff(2)) << "after the shutdown";
}

// A script that asks for a reconnect from controllerDeinit gets the same guard as from its other
// callbacks: the table is never rebuilt under a leaving controller, so a shutdown leaves no
// controller behind and a reconnect is not run again and again.
TEST_F(ControllerManagerTest, AReconnectAskedFromControllerDeinitIsNotRunUnderIt)
{
    hid.addDevice(hidDevice(kTestHidVendor, kTestHidProduct, "Test HID"));
    midi.addInput(port("USB Pad", kTestMidiVendor, kTestMidiProduct));
    startWithControllers();
    ASSERT_TRUE(framesUntil([&] { return noted("init 0") && noted("init 1"); }, std::chrono::seconds(10)));
    ASSERT_EQ(slotText(0), "hid 0");
    ASSERT_EQ(slotText(1), "midi 0");
    reconnectOnDeinit = true;

    takeNotes();
    controllersConnect(true);
    // Each controller leaves once and "asked" directly follows its "deinit", so no rebuild ran
    // inside the callback. A rebuild under controller 0 would have put other notes in between.
    EXPECT_EQ(takeNotes(), (std::vector<std::string>{"deinit 0", "asked", "deinit 1", "asked"}));
    // The requests made on the way out are dropped, not kept; a kept one would tear down the new
    // set, whose scripts would ask again when leaving.
    EXPECT_FALSE(controllersReconnectPending());
    ASSERT_TRUE(framesUntil([&] { return noted("init 0") && noted("init 1"); }, std::chrono::seconds(10)));
    // The set stands: a few more frames tear nothing down.
    window->advanceFrames(10, kFrame);
    EXPECT_FALSE(noted("deinit 0"));

    takeNotes();
    stopProgram();
    // The same order as for the reconnect: a request made during shutdown must not bring back a
    // controller, which the empty slots and the closed HID device confirm.
    EXPECT_EQ(takeNotes(), (std::vector<std::string>{"deinit 0", "asked", "deinit 1", "asked"}));
    for (int32_t slot = 0; slot < kControllerSlots; ++slot)
        EXPECT_EQ(getController(slot), nullptr) << "slot " << slot;
    EXPECT_EQ(hid.openCount(), 0);
}

// An unplugged HID device: one log line, its controller goes (with controllerDeinit), and when the
// device is plugged in again the frames find it and its script starts again.
TEST_F(ControllerManagerTest, AnUnpluggedHidDeviceIsDroppedOnceAndFoundAgainWhenItReturns)
{
    hid.addDevice(hidDevice(kTestHidVendor, kTestHidProduct, "Test HID"));
    startWithControllers();
    ASSERT_TRUE(framesUntil([&] { return noted("init 0"); }, std::chrono::seconds(10)));
    ASSERT_EQ(slotText(0), "hid 0");
    takeNotes();

    hid.unplugDevice(kTestHidVendor, kTestHidProduct);
    std::string log = capturedLog([&] {
        // The frames notice the loss by themselves; the test calls no reconnect.
        EXPECT_TRUE(framesUntil([&] { return getController(0) == nullptr; }, std::chrono::seconds(30)));
        // Two seconds of frames without the device: still the one line.
        window->advanceFrames(60, kFrame);
    });
    EXPECT_EQ(logCount(log, "HID: unable to read"), 1u) << log;
    EXPECT_TRUE(noted("deinit 0"));
    EXPECT_EQ(getController(0), nullptr);
    // The lost device's handle must be closed, or the count would be 2 after it returns.
    EXPECT_EQ(hid.openCount(), 0);

    takeNotes();
    hid.addDevice(hidDevice(kTestHidVendor, kTestHidProduct, "Test HID"));
    log = capturedLog([&] {
        // The controller comes back through frames alone and takes its old slot, since that one is
        // free again.
        EXPECT_TRUE(framesUntil([&] { return noted("init 0"); }, std::chrono::seconds(30)));
    });
    EXPECT_TRUE(logContains(log, "HID device 0ABC:0DEF is back")) << log;
    EXPECT_EQ(slotText(0), "hid 0");
    EXPECT_EQ(hid.openCount(), 1);
}

}  // namespace
