/*
 * Runs small JavaScript snippets against the native functions offered to controller scripts and
 * checks what each one sends out, returns, stores and logs. The fixture replaces the global script
 * services and the action handler lookup with recorders that append text lines to one list, in
 * call order. run() wraps a snippet in a probe function, registers the natives for a chosen owner,
 * calls it and returns the captured log. A snippet hands results back through an extra native
 * called report. TearDown restores the global services and lookup, since they outlive the fixture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBPreferences.h"
#include "common/ZBVocabulary.h"
#include "controllers/ZBControllerAction.h"
#include "controllers/ZBControllerManager.h"
#include "controllers/ZBJavaScript.h"
#include "main_dj/controllers/ControllerScriptFunctions.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/HardwareControllerRig.h"
#include "tests/support/ScriptSettings.h"

namespace {

// Handlers are plain function pointers and cannot capture the fixture, so they reach its call list
// through this pointer. It is set from SetUp to TearDown and null otherwise, when calls are
// ignored.
std::vector<std::string>* handlerCalls = nullptr;

void recordingHandler(int32_t value1, int32_t value2, int32_t deck, ZBSkin*)
{
    if (handlerCalls)
        handlerCalls->push_back("handler " + std::to_string(value1) + " " + std::to_string(value2) + " " +
                                std::to_string(deck));
}

// Answers every handler name with the same recorder, so no action can lack a handler unless a test
// installs another lookup.
ZBControllerActionHandler recordingLookup(const char*)
{
    return recordingHandler;
}

std::string execute(int32_t kind, const char* control, int32_t deck, int32_t value1, int32_t value2)
{
    return "execute " + std::to_string(kind) + " " + std::to_string(getActionId(control)) + " " +
           std::to_string(deck) + " " + std::to_string(value1) + " " + std::to_string(value2);
}

std::string controlId(const char* control, int32_t deck)
{
    return std::to_string((deck + 1) * 759 + getActionId(control));
}

// A controller on a fake MIDI port (with an output) in slot 0, a script engine whose functions
// belong to it, and recording stand-ins for everything the functions reach outside.
class ControllerScriptFunctionsTest : public testing::Test {
protected:
    ScriptSettings settings;
    HardwareControllerRig rig;
    ZBHardwareController* controller = nullptr;
    // The notification callback does nothing, so storing a setting has no effect beyond the store
    // itself.
    ZBPreferences store{"", [](void*, const char*, ZBPreferenceType, int32_t, float, const char*,
                               ZBPreferences::NotificationSource) {}};
    std::vector<std::string> calls;
    std::vector<std::string> reports;
    std::unique_ptr<ZBJavaScript> engine;
    // Turned off by a test to make the preferences service return null, as if the store did not
    // exist yet.
    bool withStore = true;

    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "V8 runs without ThreadSanitizer";
#endif
        controller = rig.createUsbMidi("USB Test", "t_midi_usb.js", true);
        ASSERT_NE(controller, nullptr);
        handlerCalls = &calls;
        installControllerActionHandlers(recordingLookup);
        ZBControllerScriptServices& services = controllerScriptServices();
        // Starts from a default object so that nothing set earlier in this process survives in a
        // service that is not replaced below.
        services = ZBControllerScriptServices();
        services.executeAction = [this](int32_t kind, int32_t actionId, int32_t deck, int32_t value1, int32_t value2) {
            calls.push_back("execute " + std::to_string(kind) + " " + std::to_string(actionId) + " " +
                            std::to_string(deck) + " " + std::to_string(value1) + " " + std::to_string(value2));
        };
        services.getControlIdByName = [](ZBSkin*, const char* name, int32_t deck) {
            return (deck + 1) * 759 + getActionId(name);
        };
        // The return value tells the caller which output was filled. Two names answer with text,
        // the second being one accented letter in two UTF-8 bytes; any other name answers with the
        // deck it was asked for, which exposes the deck number after the base deck is applied.
        services.getValue = [](const char* name, int32_t deck, int32_t* integer, double*, char* text, size_t capacity,
                               int32_t) {
            const std::string answer = std::string(name) == "ascii" ? "Ab" : std::string(name) == "accent" ? "\xc3\xa9" : "";
            if (answer.empty()) {
                *integer = deck;
                return ZBScriptValueInteger;
            }
            std::snprintf(text, capacity, "%s", answer.c_str());
            return ZBScriptValueText;
        };
        // Records whether the target is the fixture's own controller, so a call that reached
        // another one would not pass as correct.
        services.sendAllControllerStates = [this](bool withValues, ZBHardwareController* target) {
            calls.push_back(std::string("sendAll ") + (withValues ? "1" : "0") +
                            (target == controller ? " controller" : " other"));
        };
        services.configureControllerAudio = [this](const char* devices, const char* settings) {
            calls.push_back(std::string("audio ") + devices + " / " + settings);
            return true;
        };
        services.preferences = [this] { return withStore ? &store : nullptr; };
        // These give the reading rows something to find: 7 must win over the script's fallback of
        // 3, while the other two exist and must still not be given to a script.
        store.setInt("KnownInt", 7, false, ZBPreferences::Load);
        store.setString("BroadcastPass", "hunter2", false, ZBPreferences::Load);
        store.setString("ServiceTidalApiBase", "https://api.example", false, ZBPreferences::Load);
    }

    void TearDown() override
    {
        // The engine goes first because its functions hold pointers to this fixture and to the
        // controller. TearDown also runs when SetUp skipped the test; the engine is then null and
        // resetting it does nothing.
        engine.reset();
        handlerCalls = nullptr;
        controllerScriptServices() = ZBControllerScriptServices();
        installControllerActionHandlers(findActionHandler);
    }

    // Static because the engine takes a plain function and a user pointer; run() passes the
    // fixture as that pointer. A call with any number of arguments but one records nothing and
    // still succeeds.
    static bool report(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
    {
        if (count == 1)
            static_cast<ControllerScriptFunctionsTest*>(user)->reports.push_back(params[0].text.toStdString());
        return true;
    }

    // What the store holds under a name: "int 4", "float 0.5", "text B" or "none".
    std::string stored(const char* name)
    {
        int32_t integer = 0;
        float number = 0;
        char text[128] = {};
        // The type codes are 1 for integer, 2 for float and 3 for text. Including the kind in the
        // answer lets a test tell a stored integer 5 from a float 5.
        switch (store.getType(name)) {
        case 1: return store.getInt(name, &integer) ? "int " + std::to_string(integer) : "unreadable";
        case 2: {
            char formatted[32];
            // A float that cannot be read is printed as -999, which no test expects, so it shows
            // as a mismatch.
            std::snprintf(formatted, sizeof formatted, "float %g", store.getFloat(name, &number) ? number : -999.0f);
            return formatted;
        }
        case 3: return store.getString(name, text) ? std::string("text ") + text : "unreadable";
        default: return "none";
        }
    }

    // Runs body inside a script function whose natives belong to owner; the log it wrote.
    std::string run(const std::string& body, void* owner)
    {
        // Each run gets a fresh engine, so script variables do not carry over to the next one.
        // Loading the source only defines probe; its body runs at callFunction, which is why the
        // natives can be registered after loading.
        engine.reset(createJavaScriptEngine(("function probe() {\n" + body + "\n}\n").c_str()));
        EXPECT_TRUE(engine->isOk());
        registerControllerScriptFunctions(engine.get(), owner);
        engine->registerFunction("report", 1, report, this);
        // Only what is logged during the call is captured, not messages from creating the engine
        // or registering functions. The script must finish without an error even when a native
        // refuses its arguments.
        return capturedLog([&] { EXPECT_TRUE(engine->callFunction("probe", 0, nullptr, true)); });
    }
};

// Each row is one script with its expected log, outgoing calls and reported values. Decks are
// shifted by the controller's base deck: with base 1, deck 0 of setDeckVolume arrives as deck 1.
// With base 2, deck 0 of deckPlayPause sends nothing and logs no complaint. Text from
// getValueUTF16 comes as bytes, low byte first, with a two-byte terminator: "Ab" is 65,0,98,0,0,0
// and the accented letter is 233,0,0,0.
TEST_F(ControllerScriptFunctionsTest, ScriptCallsReachTheirServicesWithTheirLogLines)
{
    const std::string unknown = "unknown or bad params";
    struct Case {
        const char* script;
        std::string logLine;      // expected in the log ("" for none)
        std::string silentOn;     // must not be in the log
        // Lines in the order the calls were made, either "execute" from the action service,
        // "handler" from the handler lookup, or the records of the other services.
        std::vector<std::string> outward;
        std::vector<std::string> reported;
        int32_t baseDeck = 0;
    } cases[] = {
        {"call('setCrossfader', 64);", "", unknown, {execute(4, "crossfader", -1, 64, -1)}, {}},
        {"call('SetCrossfader', 64, 1);", "js function 'SetCrossfader' (0 params) " + unknown, "", {}, {}},
        {"call('deckPlayPause', 1);", "", unknown, {execute(1, "deck_play_pause", 1, -1, -1)}, {}},
        {"call('moveDeckJogWheel', 0, 5);", "", unknown, {"handler 5 100 0"}, {}},
        {"call('minimize');", "js function 'minimize' (0 params) " + unknown, "", {}, {}},
        {"call('minimize', -1);", "", unknown, {execute(1, "minimize", -1, -1, -1)}, {}},
        {"call('setDeckVolume', 1);", "js function 'setDeckVolume' (1 params) " + unknown, "", {}, {}},
        {"call('setCrossfader');", "js function 'setCrossfader' (0 params) " + unknown, "", {}, {}},
        {"call();", "js function '' (0 params) " + unknown, "", {}, {}},
        {"call('deckPlayPause', 0);", "", unknown, {}, {}, 2},
        {"call('deckPlayPause', -1);", "", unknown, {execute(1, "deck_play_pause", 0, -1, -1)}, {}, 2},
        {"call('setDeckVolume', 0, 90);", "", unknown, {execute(4, "deck_volume", 1, 90, -1)}, {}, 1},
        {"debug('one', 'two');", "", "js debug", {}, {}},
        {"debug('hello');", "js debug 'hello'", "", {}, {}},
        {"sendHid(0, [1, 2, 3], 2);",
         "js params error -- should be: sendHid(uniqueId,data,size); -- data should be an array!", "", {}, {}},
        {"sendMidi(0, 144, 1);", "js params error -- should be: sendMidi(uniqueId,status,channel,data1,data2);", "",
         {}, {}},
        {"report(getValueUTF16('ascii').join());", "", "", {}, {"65,0,98,0,0,0"}},
        {"report(getValueUTF16('accent').join());", "", "", {}, {"233,0,0,0"}},
        {"report(String(getValueUTF16()));",
         "js params error -- should be: var array1 = getValueUTF16(name[,deck=-1,useScrollingSize=-1]);", "", {},
         {"false"}},
        {"report(String(getValue('deck', 1)));", "", "", {}, {"2"}, 1},
        {"report(String(getSetting('Missing')));", "", "", {}, {"-1"}},
        {"report(String(getSetting('Missing', 9)));", "", "", {}, {"9"}},
        {"report(String(getSetting('Missing', [4, 5])));", "", "", {}, {"4,5"}},
        {"report(String(getSetting('KnownInt', 3)));", "", "", {}, {"7"}},
        {"report(String(getSetting('BroadcastPass')));", "", "hunter2", {}, {"-1"}},
        {"report(String(getSetting('ServiceTidalApiBase', 'none')));", "", "", {}, {"none"}},
        {"setSetting('Arr', [1, 2]);", "js setSetting error: setting value can not be an array", "", {}, {}},
        {"setSetting('Arr');", "js setSetting error: setSetting(nameOfSetting, valueOfSetting);", "", {}, {}},
        {"setSetting('ServiceTidalApiBase', 'http://elsewhere');", "can not be changed by a script", "", {}, {}},
        {"report(String(getId('deck_play_pause', 0)));", "", "", {}, {controlId("deck_play_pause", 0)}},
        {"report(String(getId('deck_play_pause', 1)));", "", "", {}, {controlId("deck_play_pause", 1)}},
        {"report(String(getId()));", "js params error -- should be: getId('name'", "", {}, {"-1"}},
        {"var r = testArraysDebug(1, 'x');"
         "report([r.length, r[0], Math.round(r[1] * 1000), r[2], r[3], r[4].length, r[4][0],"
         " Math.round(r[4][1] * 1000)].join());",
         "testArraysDebug (2 params)", "", {}, {"5,123,123456,true,testString,2,456,456789"}},
        {"setColorTable(0, ['#FF0000', 'red', '#00FF00', 'green'], 2);"
         "report(getNearestColorInTable(0, '#EE1100'));",
         "setColorTable with 2 colors", "", {}, {"red"}},
        {"getNearestColorInTable(0, '');", "color should be in HTML format eg. '#00FF00' not ''", "", {}, {}},
        {"setColorTable(-1, ['#FF0000', 'red'], 1);",
         "js params error -- should be: setColorTable(uniqueId,data,size); -- data should be an array!", "", {}, {}},
        {"setColorTable(7, ['#FF0000', 'red'], 1);", "error: callSetColorTable cannot find owner object!", "", {},
         {}},
        {"callSendAllNotifications(0, 1); callSendAllNotifications(9, 1);", "", "", {"sendAll 1 controller"}, {}},
        {"report(String(setAudioDevice('Card A|||Card B', 'RoutingOutDeckA:1')));",
         "js setAudioDevice: devices 'Card A|||Card B'", "", {"audio Card A|||Card B / RoutingOutDeckA:1"},
         {"true"}},
        {"report(String(setAudioDevice(5)));", "js error: setAudioDevice('audio device name1", "", {},
         {"undefined"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Both lists belong to the fixture and keep growing across runs, so each row must start
        // with them empty.
        calls.clear();
        reports.clear();
        // The same controller serves all rows, so the base deck is written every time; otherwise a
        // row without one would inherit the shift of the row before.
        controller->baseDeck = c.baseDeck;
        const std::string log = run(c.script, controller);
        if (!c.logLine.empty()) {
            EXPECT_TRUE(logContains(log, c.logLine)) << log;
        }
        if (!c.silentOn.empty()) {
            EXPECT_FALSE(logContains(log, c.silentOn)) << log;
        }
        // Whole lists are compared, so an unexpected extra call fails too, and a row with an empty
        // list proves that nothing was sent out.
        EXPECT_EQ(calls, c.outward);
        EXPECT_EQ(reports, c.reported);
    }
}

// One script writes ordinary and protected names together, showing that a refused write does not
// stop the ones after it. The middle part asks the name check directly, and the last part removes
// the store.
TEST_F(ControllerScriptFunctionsTest, SettingsAreStoredByKindAndHiddenOnesStayUntouched)
{
    run("setSetting('Fader', 5); setSetting('Name', 'deck one'); setSetting('Arr', [1]);"
        "setSetting('BroadcastUser', 'me'); setSetting('AudioDevice', 'Other card');",
        controller);
    float fader = 0;
    EXPECT_EQ(store.getType("Fader"), 2);   // script numbers arrive as numbers
    EXPECT_TRUE(store.getFloat("Fader", &fader));
    EXPECT_EQ(fader, 5.0f);
    char text[128] = {};
    EXPECT_TRUE(store.getString("Name", text));
    EXPECT_STREQ(text, "deck one");
    // getType answers 0 for a name that is not stored, so these three prove that the array and the
    // two protected names left nothing behind.
    EXPECT_EQ(store.getType("Arr"), 0);
    EXPECT_EQ(store.getType("BroadcastUser"), 0);
    EXPECT_EQ(store.getType("AudioDevice"), 0);

    for (const char* name : {"BroadcastPass", "BroadcastUser", "ServiceBeatportPrivateKeyFile", "LinkVideoFolder",
                             "AudioDevice2", "ServiceCaFile"})
        EXPECT_TRUE(isSettingHiddenFromScripts(name)) << name;
    // The bare name Broadcast stays readable although longer names that begin with it are hidden,
    // so matching on that prefix alone would break this check.
    for (const char* name : {"PitchRange", "CrossfaderCurve", "Broadcast", "KeyNotation"})
        EXPECT_FALSE(isSettingHiddenFromScripts(name)) << name;

    withStore = false;
    const std::string log = run("report(String(getSetting('KnownInt'))); setSetting('X', 1);", controller);
    EXPECT_TRUE(logContains(log, "js getSetting error: Preferences object doesn't exist (yet)"));
    EXPECT_TRUE(logContains(log, "js setSetting error: Preferences object doesn't exist (yet)"));
    // Without a store, getSetting yields 0 and not the -1 that a script gets for a setting missing
    // from an existing store.
    EXPECT_EQ(reports, std::vector<std::string>{"0"});
}

TEST_F(ControllerScriptFunctionsTest, ScriptsChangeOnlyTheSettingsAMappingNeedsAndReadNoSecret)
{
    // Each name holds a text before the script writes it; a refused write leaves it so.
    struct Write {
        const char* name;
        // This is JavaScript source pasted into the call, so a text carries its own quotes and a
        // number has none.
        const char* value;   // as the script writes it
        std::string stored;  // afterwards
    } writes[] = {
        {"PitchRange", "4", "int 4"},
        {"CrossfaderCurve", "80", "int 80"},
        {"SamplerMode", "2", "int 2"},
        {"DisableCrossfaderAndVolumes", "1", "int 1"},
        {"MyPadBank", "'B'", "text B"},   // the script's own
        {"BroadcastHost", "'203.0.113.9'", "text before"},
        {"BroadcastMount", "'/elsewhere'", "text before"},
        {"ITunesLibraryXml", "'/tmp/other.xml'", "text before"},
        {"BroadcastPass", "'x'", "text before"},
        {"SettingsStorePassPhrase", "'x'", "text before"},
        {"ServiceKCPDeveloperKey", "'x'", "text before"},
        {"ControllersConfigAudio", "1", "text before"},
        {"RoutingOutDeckA", "3", "text before"},
        {"AudioDevice", "'Other card'", "text before"},
        {"UserInterface", "'/tmp/skin.xml'", "text before"},
        {"__skin_NorvikDecks__browser_w", "10", "text before"},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.name);
        // Starting from a text makes both outcomes visible: an accepted number changes the type as
        // well as the content, and a refused write leaves exactly this text.
        store.setString(w.name, "before", false, ZBPreferences::Load);
        const std::string log = run(std::string("setSetting('") + w.name + "', " + w.value + ");", controller);
        EXPECT_EQ(stored(w.name), w.stored);
        // Derived from the expected content, so a row cannot contradict itself. The comparison
        // below works both ways: a refused write must be logged, and an accepted one must not log
        // a refusal.
        const bool refused = w.stored == "text before";
        EXPECT_EQ(logContains(log, std::string("js setSetting error: the setting '") + w.name +
                                       "' can not be changed by a script"),
                  refused)
            << log;
    }

    // Reading may show more than writing allows, but never a key, secret or credential.
    struct Read {
        const char* name;
        // The script passes 'hidden' as its fallback, so that word means the read was denied
        // although the store holds "before".
        const char* reported;
    } reads[] = {
        {"BroadcastHost", "before"},          {"ControllersConfigAudio", "before"}, {"BroadcastPass", "hidden"},
        {"SettingsStoreNonceText", "hidden"}, {"ServiceShaderSharingKey", "hidden"}, {"ITunesLibraryXml", "hidden"},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        store.setString(r.name, "before", false, ZBPreferences::Load);
        reports.clear();
        run(std::string("report(String(getSetting('") + r.name + "', 'hidden')));", controller);
        EXPECT_EQ(reports, std::vector<std::string>{r.reported});
    }
}

// Compares settings that have a declared type with a name of the script's own. For
// UseSlipModeForLoops, false and 0 both end as integer 0, and true and 1.0 as integer 1; 0.5 under
// MyPadLevel stays a float.
TEST_F(ControllerScriptFunctionsTest, AScriptsNumberIsStoredAsTheTypeTheSettingIsDeclaredWith)
{
    // The engine hands over numbers and booleans as floats; the program reads these as integers.
    struct Case {
        const char* script;
        const char* name;
        std::string stored;
    } cases[] = {
        {"setSetting('UseSlipModeForLoops', 0);", "UseSlipModeForLoops", "int 0"},
        {"setSetting('UseSlipModeForLoops', 1.0);", "UseSlipModeForLoops", "int 1"},
        {"setSetting('UseSlipModeForLoops', false);", "UseSlipModeForLoops", "int 0"},
        {"setSetting('UseSlipModeForLoops', true);", "UseSlipModeForLoops", "int 1"},
        {"setSetting('PitchRange', 5);", "PitchRange", "int 5"},
        {"setSetting('MyPadLevel', 0.5);", "MyPadLevel", "float 0.5"},   // the script's own keeps its kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // No row expects 7, so a write that did nothing is caught. The value is an integer for
        // MyPadLevel too, which shows that the type already in the store does not decide the new
        // one.
        store.setInt(c.name, 7, false, ZBPreferences::Load);
        run(c.script, controller);
        EXPECT_EQ(stored(c.name), c.stored);
    }
}

TEST_F(ControllerScriptFunctionsTest, MidiOutputGoesToTheControllersPortUnlessAPartIsMinusOne)
{
    // The first call has -1 as channel and the second -1 as controller id, and neither may send
    // anything. The third joins status and channel into one byte, 144 + 1 = 0x91, followed by 60
    // as 0x3C and 127 as 0x7F.
    run("sendMidi(0, 144, -1, 60, 127); sendMidi(-1, 144, 1, 60, 127); sendMidi(0, 144, 1, 60, 127);"
        "sendMidiSysEx(0, [0xF0, 0x7E, 0xF7], 3);",
        controller);
    // Waits for two messages on port 0. Messages are compared in order, so a wrongly sent first or
    // second call would take the place of the expected note.
    const auto sent = rig.waitSent(0, 2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x91, 0x3C, 0x7F}));
    EXPECT_EQ(sent[1], (std::vector<uint8_t>{0xF0, 0x7E, 0xF7}));

    // Output longer than a message may be is refused with the array message.
    const std::string log = run("var a = []; for (var i = 0; i < 513; ++i) a.push(0); sendMidiSysEx(0, a, 513);",
                                controller);
    EXPECT_TRUE(logContains(log, "sendMidiSysEx(uniqueId,data,size); -- data should be an array!"));
}

TEST_F(ControllerScriptFunctionsTest, WithoutAControllerOrSkinOwnerOnlyTheOwnerFreeFunctionsAct)
{
    // The owner travels as an untyped pointer, so the type system does not tell the functions that
    // this is no controller.
    int catalogue = 0;   // any owner that is neither a controller nor a skin script
    const std::string log =
        run("call('setCrossfader', 64); call('nothing'); sendMidi(0, 144, 1, 60, 127); getId();"
            "setSetting('Fader', 5); setColorTable(-1, 0, 0); debug('still here');",
            &catalogue);
    // With a controller as owner, the unknown action, the getId without a name and the bad colour
    // table would each log an error. Here they must stay silent as well as inactive, and the debug
    // line at the end proves that the script ran through all of them.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(log.find("js function"), std::string::npos) << log;
    EXPECT_EQ(log.find("js params error"), std::string::npos) << log;
    EXPECT_TRUE(logContains(log, "js debug 'still here'"));
    EXPECT_EQ(store.getType("Fader"), 0);
}

TEST_F(ControllerScriptFunctionsTest, AHandlerRowWithoutItsHandlerLogsOnce)
{
    // Takes away the recording lookup from SetUp, so the action is still known but finds no
    // handler; TearDown installs the real lookup again.
    installControllerActionHandlers(nullptr);
    const std::string log = run("call('sleep', 1); call('sleep', 1);", controller);
    EXPECT_TRUE(calls.empty());
    const std::string line = "controller action 'sleep' has no handler 'sleepCallback'";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // Searching on from just after the first match proves that the second call of the same script
    // added no second line.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
}

}  // namespace
