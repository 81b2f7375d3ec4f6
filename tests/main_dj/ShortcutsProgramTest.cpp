/*
 * Runs the whole program headless and checks that learned keys and MIDI messages reach the deck
 * functions, survive a restart or a skin load, and end up in the right settings file. The base
 * fixture starts the program, clicks controls through the invoker, and queues MIDI messages that
 * the next frame handles, while an observer records the control callbacks in a list that the tests
 * count. A derived fixture builds a program folder and a data folder in a temporary place, so that
 * start-up itself finds the skin and the shipped keyboard map. A test switches learning on, picks
 * a control, sends a key or message and switches learning off again; the last step is what saves
 * the binding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBAppFolders.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "main_dj/controllers/ShortcutFiles.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/controllers/ZBMidiQueue.h"
#include "tests/main_dj/HeadlessProgramTest.h"

namespace fs = std::filesystem;

namespace {

// Learning keys and MIDI messages in the running program, as a user does it: the learn switch of
// the default skin, a click on a control, a key or a message from a MIDI device that no script
// claims (pushed on the controller-message queue as its driver thread would).
class ShortcutsProgramTest : public HeadlessProgramTest {
protected:
    // One observed control callback. Controls that belong to no deck, such as the crossfader,
    // report deck -1.
    struct Call {
        std::string name;
        int32_t value;
        int32_t deck;
    };
    // Grows in the order of the callbacks and is not emptied by a restart, so a test that counts
    // again must clear it first.
    std::vector<Call> calls;

    // The observer captures this fixture, so it is detached before the program stops. Several
    // tests have already stopped the program by now, which means stopProgram() has to bear a
    // second call.
    void TearDown() override
    {
        setControlCallbackObserver(nullptr);
        stopProgram();
    }
    // The program with the shipped skin, whose learn button is a switch.
    void start()
    {
        fs::create_directories(settings());
        // A failed ASSERT inside a helper only leaves that helper; the wrapper makes start()
        // return as well, instead of going on without a window.
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(window->loadSkin(ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml"),
                                     ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png"), 1280,
                                     720, 1, 1.0f));
        // The tests click "learn" once to begin and once more to end, which works only if the
        // button keeps its state between clicks.
        ASSERT_TRUE(invoker().isSwitchMode("learn", -1));
        observeCalls();
    }
    void observeCalls()
    {
        // The name is copied into a std::string, so a record does not depend on how long the
        // caller's pointer lives. The two unnamed arguments are dropped.
        setControlCallbackObserver([this](const char* name, int32_t value, int32_t, int32_t deck, ZBDrawNode*) {
            calls.push_back({name, value, deck});
        });
    }
    // Asks the window on each call, so that no reference is carried over a restart or a skin load.
    ZBSkin& skin() { return *window->getSkin(); }
    // Ends in a slash, so a file name can be appended directly.
    std::string settings() const { return temp / "data/KOVA-QUA3/Settings/"; }
    // A press and a release at the same point, (2, 2) within the control. Deck -1 addresses a
    // control outside the decks.
    void click(const char* name, int32_t deck)
    {
        invoker().sendEvent(name, deck, ZBNodeEventPointerDown, 0, 2.0f, 2.0f, 0);
        invoker().sendEvent(name, deck, ZBNodeEventPointerUp, 0, 2.0f, 2.0f, 0);
    }
    // Messages of a device without a script, handled by the next frame.
    void play(const std::vector<std::pair<int32_t, int32_t>>& statusAndValue, int32_t number)
    {
        // The empty controller reference is what marks the device as having no script. Every
        // message is queued before the frame runs, so a note-on and its note-off are handled
        // within the same frame.
        for (const auto& [status, value] : statusAndValue)
            pushMidiQueueMessage(ZBControllerRef{}, kMidiKindShortMessage, status, 0, number, value, 1);
        // Queued messages have no effect until a frame is advanced; without this the counts would
        // be read too early.
        window->advanceFrames(1, 1.0f / 30);
    }
    // Name and deck must both match; each comparison adds 0 or 1 to the count.
    int32_t callsOf(const char* name, int32_t deck) const
    {
        int32_t count = 0;
        for (const Call& call : calls)
            count += call.name == name && call.deck == deck;
        return count;
    }
    bool isLit(const char* name) { return invoker().getSwitchState(name, -1); }
};

TEST_F(ShortcutsProgramTest, ALearnedPadStartsItsDeckAlsoAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(start());
    click("learn", -1);
    ASSERT_TRUE(skin().isLearnMode());
    EXPECT_TRUE(isLit("learn"));
    EXPECT_EQ(skin().getFocusNode(), invoker().node("playlist", -1)) << "keys must not land in a text field";
    click("deck_play_pause", 0);
    EXPECT_EQ(skin().getLearnNode(), invoker().node("deck_play_pause", 0));
    EXPECT_EQ(callsOf("FDeckPlayPause", 0), 0) << "a click while learning only picks the control";
    // Note-on and then note-off for note 60, as a struck pad sends them. The release that follows
    // the press makes this a momentary binding and not a toggle.
    play({{0x90, 127}, {0x80, 0}}, 60);
    EXPECT_EQ(callsOf("FDeckPlayPause", 0), 0) << "a message while learning only binds";
    click("learn", -1);
    EXPECT_FALSE(skin().isLearnMode());
    // Checked while the program still runs, so the save cannot be owed to the shutdown.
    EXPECT_TRUE(fs::exists(settings() + "shortcuts_midi.xml")) << "saved when learning ends";

    play({{0x90, 127}, {0x80, 0}}, 60);
    EXPECT_EQ(callsOf("FDeckPlayPause", 0), 1);
    EXPECT_TRUE(deckPlayers[0]->isPlaying());
    // Note 61 was not learned, so the count stays at the 1 reached by note 60.
    play({{0x90, 127}}, 61);
    EXPECT_EQ(callsOf("FDeckPlayPause", 0), 1) << "another note";

    stopProgram();
    // Without this the press after the restart would bring the count to 2.
    calls.clear();
    // The settings folder is the same as before, so this start finds the file that the end of
    // learning wrote.
    ASSERT_NO_FATAL_FAILURE(start());
    // The restarted deck stands still, so the isPlaying() check below can be met only by the new
    // press.
    EXPECT_FALSE(deckPlayers[0]->isPlaying());
    play({{0x90, 127}, {0x80, 0}}, 60);
    EXPECT_EQ(callsOf("FDeckPlayPause", 0), 1);
    EXPECT_TRUE(deckPlayers[0]->isPlaying());
}

TEST_F(ShortcutsProgramTest, AKeyLearnedOnTheCueButtonFiresIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    click("learn", -1);
    click("deck_cue", 1);
    // While learning, the key is taken for binding and reported as handled, so it goes no further.
    EXPECT_TRUE(skin().processKeyEvent('Q', 0));
    click("learn", -1);
    calls.clear();
    // One key event has to deliver both the press and the release of the button: FDeckCue and
    // FDeckCueRelease, each once, for deck 1 alone.
    EXPECT_TRUE(skin().processKeyEvent('Q', 0));
    EXPECT_EQ(callsOf("FDeckCue", 1), 1);
    EXPECT_EQ(callsOf("FDeckCueRelease", 1), 1);
    EXPECT_EQ(callsOf("FDeckCue", 0), 0);
    const std::string file = TempFolder::read(settings() + "shortcuts_kb.xml");
    // 81 is the code of 'Q'. The keys attribute gives the number of key slots the control has,
    // here one, and not the number of key lines.
    EXPECT_NE(file.find("<shortcut_kb action=\"deck_cue\" deck=\"1\" keys=\"1\">\n\t<key code=\"81\" shift=\"0\" "
                        "ch=\"0\" />\n</shortcut_kb>\n"),
              std::string::npos)
        << file;
}

TEST_F(ShortcutsProgramTest, FilesWithAForeignRootAreKeptAsideAndReplacedOnlyByNewBindings)
{
    // Well-formed and holding a usable binding, so the root element, which is not "settings", is
    // the sole ground for refusing it.
    const std::string foreign = "<?xml version=\"1.0\"?>\n<shortcuts><shortcut_kb action=\"deck_cue\" deck=\"0\">"
                                "<key code=\"65\" shift=\"0\"/></shortcut_kb></shortcuts>\n";
    temp.write("data/KOVA-QUA3/Settings/shortcuts_kb.xml", foreign);
    temp.write("data/KOVA-QUA3/Settings/shortcuts_midi.xml", foreign);
    testing::internal::CaptureStderr();
    // Not wrapped in ASSERT_NO_FATAL_FAILURE: a failure in here must not end the test before the
    // captured error output is fetched. The check of engineInitialized below ends it instead.
    start();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(engineInitialized);
    EXPECT_NE(log.find("-- znd: error: FLoadShortcuts_KB: XML not ok"), std::string::npos) << log;
    EXPECT_NE(log.find("-- znd: error: FLoadShortcuts_MIDI: XML not ok"), std::string::npos) << log;
    std::vector<std::string> aside;
    // Directory order is unspecified, which does no harm because both files set aside must hold
    // the same text.
    for (const auto& entry : fs::directory_iterator(settings()))
        if (entry.path().filename().string().find(".xml.bad-") != std::string::npos)
            aside.push_back(entry.path().filename().string());
    ASSERT_EQ(aside.size(), 2u);
    for (const std::string& name : aside)
        EXPECT_EQ(TempFolder::read(settings() + name), foreign) << name;

    // A key is learned; no MIDI message is.
    click("learn", -1);
    click("deck_cue", 0);
    skin().processKeyEvent('Z', 0);
    click("learn", -1);
    stopProgram();
    EXPECT_NE(TempFolder::read(settings() + "shortcuts_kb.xml").find("action=\"deck_cue\" deck=\"0\""),
              std::string::npos);
    // No MIDI binding exists, so neither the end of learning nor the stop may write this file; the
    // damaged one stays aside under its new name.
    EXPECT_FALSE(fs::exists(settings() + "shortcuts_midi.xml")) << "nothing new to replace the damaged file with";
}

// The program started as a new user starts it: a program folder with the default skin and the
// shipped keyboard map (a copy, so that a write to it would show), and a data folder without
// any shortcut file unless the test puts one there.
class DefaultKeyboardMapTest : public ShortcutsProgramTest {
protected:
    // The environment is changed before the application folders are created, and settings() lies
    // beneath the XDG_DATA_HOME set here. Environment, folders and skin catalogue belong to the
    // whole process, so TearDown has to undo them for the tests that follow.
    void SetUp() override
    {
        // A variable that is not set is stored as an empty string, which TearDown takes as the
        // sign to unset it again.
        for (const char* name : {"HOME", "XDG_DATA_HOME"})
            oldEnvironment.emplace_back(name, std::getenv(name) ? std::getenv(name) : "");
        setenv("HOME", (temp / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        fs::create_directories(temp / "home");
        fs::create_directories(temp / "program/languages");   // what marks a program folder
        for (const char* folder : {"skins", "shortcuts"})
            fs::copy(NORVIK_SOURCE_DIR "/resources/" + std::string(folder), temp / ("program/" + std::string(folder)),
                     fs::copy_options::recursive);
        ASSERT_TRUE(createAppDataFolders(ZBString(temp / "program/norvikdecks")));
        resetSkinCatalogForTesting();
        fs::create_directories(settings());
    }
    void TearDown() override
    {
        // Stops the program first, while its folders and environment are still in place.
        ShortcutsProgramTest::TearDown();
        resetSkinCatalogForTesting();
        resetAppDataFoldersForTesting();
        for (const auto& [name, value] : oldEnvironment)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    }
    // Start-up itself loads the default skin from the program folder, before the shortcut files.
    void startAsUser()
    {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NE(invoker().node("deck_play_pause", 0), nullptr) << "start-up loaded no skin";
        observeCalls();
    }
    // The copy in the temporary program folder, not the file in the source tree.
    std::string shipped() const { return temp / "program/shortcuts/shortcuts_kb.xml"; }
    std::string own() const { return settings() + "shortcuts_kb.xml"; }
    // A key typed while the focused list passes it on; true when something took it.
    bool type(int32_t code)
    {
        // Emptied before each key, so that the counts that follow belong to this key alone.
        calls.clear();
        return skin().processKeyEvent(code, 0);
    }
    std::vector<std::string> programShortcutFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp / "program/shortcuts"))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    // Name and former value, filled by SetUp and put back by TearDown.
    std::vector<std::pair<std::string, std::string>> oldEnvironment;
};

// A file of the user's own holding one key, 'x' on deck A's cue.
constexpr const char* kOwnFile = "<?xml version=\"1.0\"?>\n<settings version=\"2\">"
                                 "<shortcut_kb action=\"deck_cue\" deck=\"0\" keys=\"1\">"
                                 "<key code=\"120\" shift=\"0\" ch=\"0\"/></shortcut_kb></settings>\n";

TEST_F(DefaultKeyboardMapTest, AFreshStartHasTheShippedKeysAndWritesNoFileForThem)
{
    // What each shipped key reaches; a pitch key moves its deck's pitch, a crossfader key the
    // crossfader, each by one step of its slider.
    enum class Moves { Nothing, PitchUp, PitchDown, CrossfaderLeft, CrossfaderRight };
    struct ShippedKey {
        char key;
        const char* callback;
        int32_t deck;
        Moves moves;
    };
    // For the digit keys the check covers the callback and its deck, not which cue position was
    // meant. Deck -1 marks the crossfader, which belongs to neither deck.
    const ShippedKey keys[] = {
        {'v', "FDeckPlayPause", 0, Moves::Nothing},     {'m', "FDeckPlayPause", 1, Moves::Nothing},
        {'f', "FDeckCue", 0, Moves::Nothing},           {'j', "FDeckCue", 1, Moves::Nothing},
        {'s', "FDeckSync", 0, Moves::Nothing},          {'l', "FDeckSync", 1, Moves::Nothing},
        {'q', "FDeckLoad", 0, Moves::Nothing},          {'p', "FDeckLoad", 1, Moves::Nothing},
        {'1', "FDeckCuePos", 0, Moves::Nothing},        {'4', "FDeckCuePos", 0, Moves::Nothing},
        {'6', "FDeckCuePos", 1, Moves::Nothing},        {'9', "FDeckCuePos", 1, Moves::Nothing},
        {'e', "FDeckPitch", 0, Moves::PitchUp},         {'d', "FDeckPitch", 0, Moves::PitchDown},
        {'i', "FDeckPitch", 1, Moves::PitchUp},         {'k', "FDeckPitch", 1, Moves::PitchDown},
        {'g', "FCrossfader", -1, Moves::CrossfaderLeft}, {'h', "FCrossfader", -1, Moves::CrossfaderRight},
    };
    const std::string shippedText = TempFolder::read(shipped());
    ASSERT_NO_FATAL_FAILURE(startAsUser());
    EXPECT_EQ(keyboardShortcutFileText(skin()), shippedText)
        << "every shipped key reached a control of the default skin, in the form learning writes";

    for (const ShippedKey& key : keys) {
        const std::string name = std::string("key '") + key.key + "'";
        // The crossfader rows carry deck -1, which cannot index deckPlayers. They watch deck 0
        // instead, whose pitch must then stay as it was.
        const int32_t deck = std::max(key.deck, 0);
        // Read anew for each key, because earlier keys have already moved things: 'd' starts from
        // the pitch that 'e' left.
        const int32_t pitch = deckPlayers[deck]->getPitch();
        const int32_t crossfader = invoker().getValue("crossfader", -1);
        EXPECT_TRUE(type(key.key)) << name;
        EXPECT_EQ(callsOf(key.callback, key.deck), 1) << name;
        const int32_t pitchMove = deckPlayers[deck]->getPitch() - pitch;
        const int32_t crossfaderMove = invoker().getValue("crossfader", -1) - crossfader;
        // Each comparison holds in both directions. For 'e' the pitch must rise; for 'v' neither a
        // rise nor a fall is allowed, so the pitch must stay exactly the same.
        EXPECT_EQ(pitchMove > 0, key.moves == Moves::PitchUp) << name;
        EXPECT_EQ(pitchMove < 0, key.moves == Moves::PitchDown) << name;
        EXPECT_EQ(crossfaderMove < 0, key.moves == Moves::CrossfaderLeft) << name;
        EXPECT_EQ(crossfaderMove > 0, key.moves == Moves::CrossfaderRight) << name;
    }
    EXPECT_FALSE(type('x')) << "a key the map leaves free";
    EXPECT_TRUE(calls.empty());

    // Stopped before the files are examined, so that a write made during shutdown would be noticed
    // too.
    stopProgram();
    EXPECT_FALSE(fs::exists(own())) << "nothing learned: the shipped map stays the user's map";
    EXPECT_EQ(TempFolder::read(shipped()), shippedText);
}

TEST_F(DefaultKeyboardMapTest, AnyKeyboardFileOfTheUsersOwnWinsOverTheShippedMap)
{
    // What the settings folder holds before the start, and whether 'x' then works. In the last
    // case the backup is not read for lack of its main file, yet its presence is enough to keep
    // the shipped map out.
    const struct {
        const char* what;
        const char* file;     // null: none
        const char* backup;   // null: none
        bool ownKeyFires;     // 'x' reaches deck A's cue
    } cases[] = {
        {"a file of the user's own", kOwnFile, nullptr, true},
        {"a damaged file whose backup is read", "not a shortcut file", kOwnFile, true},
        {"a damaged file without a backup", "not a shortcut file", nullptr, false},
        {"a backup left without its file", nullptr, kOwnFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A pass may leave saved files or a damaged file set aside; emptying the folder keeps them
        // from deciding the next case.
        fs::remove_all(settings());
        fs::create_directories(settings());
        if (c.file)
            temp.write("data/KOVA-QUA3/Settings/shortcuts_kb.xml", c.file);
        if (c.backup)
            temp.write("data/KOVA-QUA3/Settings/shortcuts_kb.xml.bak", c.backup);
        ASSERT_NO_FATAL_FAILURE(startAsUser());
        EXPECT_EQ(type('x'), c.ownKeyFires);
        EXPECT_EQ(callsOf("FDeckCue", 0), c.ownKeyFires ? 1 : 0);
        // In the shipped map 'v' starts deck A, so a key that nothing takes shows that the two
        // maps were not merged.
        EXPECT_FALSE(type('v')) << "the shipped map is not read";
        EXPECT_TRUE(calls.empty());
        stopProgram();
    }
}

TEST_F(DefaultKeyboardMapTest, ALearnedKeyIsSavedToTheUsersFileAndTheShippedFileIsLeftAlone)
{
    // Text and folder listing are taken before the start, so any later change to the shipped
    // folder shows up in the comparison.
    const std::string shippedText = TempFolder::read(shipped());
    const std::vector<std::string> shippedFiles = programShortcutFiles();
    ASSERT_NO_FATAL_FAILURE(startAsUser());
    click("learn", -1);
    click("deck_cue", 0);
    EXPECT_TRUE(type('x'));
    // This click writes the user's file; it is compared below while the program is still running.
    click("learn", -1);

    // The user's file holds the whole map as it now is: the shipped keys with 'x' in place of
    // 'f' on deck A's cue.
    const std::string cueKey = "<shortcut_kb action=\"deck_cue\" deck=\"0\" keys=\"1\">\n\t<key code=\"";
    std::string expected = shippedText;
    const size_t cue = expected.find(cueKey + "102\"");
    ASSERT_NE(cue, std::string::npos) << "the shipped map binds 'f' to deck A's cue";
    // Overwrites the three digits of 102, the code of 'f', with 120, the code of 'x'. The cue
    // button has a single slot (keys="1"), so the learned key takes the old key's place instead of
    // joining it.
    expected.replace(cue + cueKey.size(), 3, "120");
    EXPECT_EQ(TempFolder::read(own()), expected);
    EXPECT_EQ(TempFolder::read(shipped()), shippedText);
    EXPECT_EQ(programShortcutFiles(), shippedFiles) << "no backup or temporary file beside the shipped map";

    stopProgram();
    ASSERT_NO_FATAL_FAILURE(startAsUser());
    EXPECT_TRUE(type('x'));
    EXPECT_EQ(callsOf("FDeckCue", 0), 1);
    EXPECT_FALSE(type('f')) << "the learned key replaced the shipped one";
    EXPECT_TRUE(type('v'));
    EXPECT_EQ(callsOf("FDeckPlayPause", 0), 1) << "the rest of the map came with the user's file";
    EXPECT_EQ(TempFolder::read(shipped()), shippedText);
}

// A skin load makes the controls, which hold the bindings, anew: the shipped keys and one learned
// before it still fire after it, and the user's file keeps the learned one.
TEST_F(DefaultKeyboardMapTest, KeysOutliveASkinLoad)
{
    ASSERT_NO_FATAL_FAILURE(startAsUser());
    click("learn", -1);
    click("deck_cue", 0);
    EXPECT_TRUE(type('x'));
    click("learn", -1);
    // Done with the program running and no restart, so the bindings must be carried over to the
    // new controls.
    loadSkinForResolution("NorvikDecks");
    EXPECT_TRUE(type('x'));
    EXPECT_EQ(callsOf("FDeckCue", 0), 1);
    EXPECT_TRUE(type('v'));
    EXPECT_EQ(callsOf("FDeckPlayPause", 0), 1);
    stopProgram();
    // Read after the stop, so a save on the way out that had lost the key would be caught.
    EXPECT_NE(TempFolder::read(own()).find("<shortcut_kb action=\"deck_cue\" deck=\"0\" keys=\"1\">\n\t<key code=\"120\""),
              std::string::npos)
        << TempFolder::read(own());
}

}  // namespace
