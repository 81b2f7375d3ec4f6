#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBAppFolders.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlCallbacks.h"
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
    std::vector<std::pair<std::string, int32_t>> calls;

    void TearDown() override
    {
        setControlCallbackObserver(nullptr);
        stopProgram();
    }
    // The program with the shipped skin, whose learn button is a switch.
    void start()
    {
        fs::create_directories(settings());
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(window->loadSkin(ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml"),
                                     ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png"), 1280,
                                     720, 1, 1.0f));
        ASSERT_TRUE(invoker().isSwitchMode("learn", -1));
        setControlCallbackObserver([this](const char* name, int32_t, int32_t, int32_t deck, ZBDrawNode*) {
            calls.emplace_back(name, deck);
        });
    }
    ZBSkin& skin() { return *window->getSkin(); }
    std::string settings() const { return temp / "data/KOVA-QUA3/Settings/"; }
    void click(const char* name, int32_t deck)
    {
        invoker().sendEvent(name, deck, ZBNodeEventPointerDown, 0, 2.0f, 2.0f, 0);
        invoker().sendEvent(name, deck, ZBNodeEventPointerUp, 0, 2.0f, 2.0f, 0);
    }
    // Messages of a device without a script, handled by the next frame.
    void play(const std::vector<std::pair<int32_t, int32_t>>& statusAndValue, int32_t number)
    {
        for (const auto& [status, value] : statusAndValue)
            pushMidiQueueMessage(ZBControllerRef{}, kMidiKindShortMessage, status, 0, number, value, 1);
        window->advanceFrames(1, 1.0f / 30);
    }
    int32_t callsOf(const char* name, int32_t deck) const
    {
        int32_t count = 0;
        for (const auto& call : calls)
            count += call.first == name && call.second == deck;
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
    play({{0x90, 127}, {0x80, 0}}, 60);
    EXPECT_EQ(callsOf("FDeckPlayPause", 0), 0) << "a message while learning only binds";
    click("learn", -1);
    EXPECT_FALSE(skin().isLearnMode());
    EXPECT_TRUE(fs::exists(settings() + "shortcuts_midi.xml")) << "saved when learning ends";

    play({{0x90, 127}, {0x80, 0}}, 60);
    EXPECT_EQ(callsOf("FDeckPlayPause", 0), 1);
    EXPECT_TRUE(deckPlayers[0]->isPlaying());
    play({{0x90, 127}}, 61);
    EXPECT_EQ(callsOf("FDeckPlayPause", 0), 1) << "another note";

    stopProgram();
    calls.clear();
    ASSERT_NO_FATAL_FAILURE(start());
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
    EXPECT_TRUE(skin().processKeyEvent('Q', 0));
    click("learn", -1);
    calls.clear();
    EXPECT_TRUE(skin().processKeyEvent('Q', 0));
    EXPECT_EQ(callsOf("FDeckCue", 1), 1);
    EXPECT_EQ(callsOf("FDeckCueRelease", 1), 1);
    EXPECT_EQ(callsOf("FDeckCue", 0), 0);
    const std::string file = TempFolder::read(settings() + "shortcuts_kb.xml");
    EXPECT_NE(file.find("<shortcut_kb action=\"deck_cue\" deck=\"1\" keys=\"1\">\n\t<key code=\"81\" shift=\"0\" "
                        "ch=\"0\" />\n</shortcut_kb>\n"),
              std::string::npos)
        << file;
}

TEST_F(ShortcutsProgramTest, FilesWithAForeignRootAreKeptAsideAndReplacedOnlyByNewBindings)
{
    const std::string foreign = "<?xml version=\"1.0\"?>\n<shortcuts><shortcut_kb action=\"deck_cue\" deck=\"0\">"
                                "<key code=\"65\" shift=\"0\"/></shortcut_kb></shortcuts>\n";
    temp.write("data/KOVA-QUA3/Settings/shortcuts_kb.xml", foreign);
    temp.write("data/KOVA-QUA3/Settings/shortcuts_midi.xml", foreign);
    testing::internal::CaptureStderr();
    start();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(engineInitialized);
    EXPECT_NE(log.find("-- znd: error: FLoadShortcuts_KB: XML not ok"), std::string::npos) << log;
    EXPECT_NE(log.find("-- znd: error: FLoadShortcuts_MIDI: XML not ok"), std::string::npos) << log;
    std::vector<std::string> aside;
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
    EXPECT_FALSE(fs::exists(settings() + "shortcuts_midi.xml")) << "nothing new to replace the damaged file with";
}

}  // namespace
