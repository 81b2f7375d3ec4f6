/*
 * Drives the controller LED outputs by name and checks that the matching labels and buttons of a
 * loaded skin follow. The fixture builds a headless window with a generated skin in a temporary
 * folder and publishes it through the global mainWindow. Two tests call getLedStateByName
 * directly, and the last sets loops on a real deck and runs updateControllerLeds. Results are read
 * back from the skin through ZBControlInvoker. Remembered controller values and feedback are
 * process-wide, so they are reset before and after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/ZBAppFolders.h"
#include "common/ZBPreferences.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/controllers/ControllerFeedback.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ControlInvoker.h"
#include "tests/common/TempFolder.h"
#include "tests/dsp/EngineDeckFixtures.h"
#include "tests/gui/ImageTestSupport.h"

namespace {

// The controls the mirror writes to, for deck 0, on a small skin of their own: the program's
// default skin has no position labels or stem buttons.
std::string mirrorSkin()
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<skin targetversion=\"3\" skinname=\"Mirror\" screenwidth=\"1280\" screenheight=\"720\" decks=\"2\">\n"
        "<window action=\"main\">\n";
    // Both lambdas advance this one counter, so each control gets its own row 20 pixels below the
    // last, whichever kind it is.
    int y = 10;
    auto label = [&](const char* action) {
        xml += "  <textarea action=\"" + std::string(action) + "\" posx=\"10\" posy=\"" + std::to_string(y) +
               "\" width=\"100\" height=\"16\" deck=\"0\"/>\n";
        y += 20;
    };
    auto button = [&](const char* action) {
        xml += "  <button action=\"" + std::string(action) + "\" posx=\"200\" posy=\"" + std::to_string(y) +
               "\" width=\"40\" height=\"16\" upx=\"0\" upy=\"0\" deck=\"0\"/>\n";
        y += 20;
    };
    for (const char* action : {"deck_cue1_label", "deck_cue10_label", "deck_cue_in_label", "deck_cue_out_label",
                               "deck_loop2_label"})
        label(action);
    for (const char* action : {"deck_loop2", "deck_stem_3", "deck_stem_m_3", "deck_reset_pitch"})
        button(action);
    return xml + "</window>\n</skin>\n";
}

class ControllerMirror : public testing::Test {
protected:
    TempFolder temp;
    std::string oldData;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    // Taken when the fixture is constructed, before SetUp or a test body can replace the deck, so
    // TearDown can put it back even after a test stops early.
    CSoundSource* const previousDeck = deckPlayers[0];

    void SetUp() override
    {
        resetControllerValues();
        resetControllerFeedback();
        // An unset variable is kept as an empty string, which TearDown reads as the sign to unset
        // it again.
        oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        initTestImageHandlers();
        temp.write("skins/mirror.png", encodeImage(makeImage(1280, 720, solid(40, 40, 40), false), wxBITMAP_TYPE_PNG));
        registerNodeClasses();
        ZBMainWindowParams params;
        params.title = "mirror";
        params.width = 1280;
        params.height = 720;
        window = std::make_unique<ZBHeadlessMainWindow>(params);
        // The global only borrows the pointer that window owns, which is why TearDown clears it
        // before destroying the window.
        mainWindow = window.get();
        const std::string xml = temp.write("skins/mirror.xml", mirrorSkin());
        ASSERT_TRUE(window->loadSkin(ZBString(xml), ZBString(temp / "skins/mirror.png"), 1280, 720, 1, 1.0f));
    }
    void TearDown() override
    {
        deckPlayers[0] = previousDeck;
        resetControllerValues();
        resetControllerFeedback();
        mainWindow = nullptr;
        window.reset();
        oldData.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    }
    std::string text(const char* action, int32_t deck = 0)
    {
        return ZBControlInvoker(*window->getSkin()).getText(action, deck).toStdString();
    }
    // A missing node, or one that is no button, fails the test with the action's name and then
    // counts as dark, so the null pointer is not followed.
    bool lit(const char* action)
    {
        auto* node = dynamic_cast<ZBNodeButton*>(ZBControlInvoker(*window->getSkin()).node(action, 0));
        EXPECT_NE(node, nullptr) << action;
        return node && node->isOver();
    }
};

}  // namespace

// Positions are samples at 44100 per second: 132300 / 44100 gives 3 seconds, and 4410 gives a
// tenth. A cue at 0 or below shows a dash, but a loop may start at 0, so its value and not its
// position tells an empty slot from a used one.
TEST_F(ControllerMirror, PositionsShowAsTimesOnTheirLabels)
{
    // A saved loop's value is 1.0 while the slot holds a loop.
    struct Case {
        const char* output;
        int32_t state;
        double value;
        const char* label;
        const char* text;
    } cases[] = {{"cuepos1", 132300, 0.0, "deck_cue1_label", "00:03.0"},
                 {"cuepos1", 0, 0.0, "deck_cue1_label", "-"},
                 {"cuepos10", 44100 * 75, 0.0, "deck_cue10_label", "01:15.0"},
                 {"cueposin", 4410, 0.0, "deck_cue_in_label", "00:00.1"},
                 {"cueposout", -5, 0.0, "deck_cue_out_label", "-"},
                 {"looppos2", 0, 1.0, "deck_loop2_label", "00:00.0"},
                 {"looppos2", 0, 0.0, "deck_loop2_label", ""},
                 {"looppos2", -1, 0.0, "deck_loop2_label", ""}};
    // The order of the rows matters: a dash or an empty text follows a time on the same label, so
    // those rows also prove that the old time is removed.
    for (const Case& c : cases) {
        getLedStateByName(c.output, 0, c.state, c.value);
        EXPECT_EQ(text(c.label), c.text) << c.output << " " << c.state << " " << c.value;
    }
    // Cue outputs past the ten labels, and other decks' labels, are left alone.
    getLedStateByName("cuepos1", 0, 132300, 0.0);
    getLedStateByName("cuepos11", 0, 44100, 0.0);
    // Had this reached deck 0's label, it would read one second and not the three seconds written
    // just before.
    getLedStateByName("cuepos1", 1, 44100, 0.0);
    EXPECT_EQ(text("deck_cue1_label"), "00:03.0");
}

TEST_F(ControllerMirror, ButtonsLightFromTheirThresholds)
{
    // The position stays 0 in both calls, so only the value can switch the light.
    getLedStateByName("looppos2", 0, 0, 1.0);
    EXPECT_TRUE(lit("deck_loop2")) << "a saved loop at the very start";
    getLedStateByName("looppos2", 0, 0, 0.0);
    EXPECT_FALSE(lit("deck_loop2")) << "an empty slot";
    getLedStateByName("stem3", 0, 0, 0.3);
    EXPECT_TRUE(lit("deck_stem_3"));
    EXPECT_TRUE(lit("deck_stem_m_3"));
    // With 0.3 lit and 0.25 dark, the threshold itself counts as off; one stem output drives both
    // stem buttons.
    getLedStateByName("stem3", 0, 0, 0.25);
    EXPECT_FALSE(lit("deck_stem_3"));
    EXPECT_FALSE(lit("deck_stem_m_3"));
    getLedStateByName("pitchIs0", 0, 1, 0.0);
    EXPECT_TRUE(lit("deck_reset_pitch"));
    getLedStateByName("stem5", 0, 0, 1.0);   // out of range: nothing
    getLedStateByName("looppos9", 0, 0, 1.0);
    EXPECT_TRUE(lit("deck_reset_pitch"));
}

// The path the program takes: a deck's saved loops through the feedback pass onto the skin.
TEST_F(ControllerMirror, TheFeedbackPassShowsASavedLoopAndAClearedOneEmptyAndDark)
{
    deckfixtures::DeckUnderTest deck(deckfixtures::tone(440.0, 4.0));
    ASSERT_TRUE(deck.loadAndDecode());
    deckPlayers[0] = deck.deck.get();
    struct Case {
        int32_t start;   // -1 clears the slot
        const char* text;
        bool lit;
    } cases[] = {{88200, "00:02.0", true}, {-1, "", false}, {0, "00:00.0", true}, {-1, "", false}};
    for (const Case& c : cases) {
        // Slots count from 0 here but from 1 in the control names, so slot 1 appears on
        // deck_loop2. A set loop lasts 22050 samples, half a second at 44100; clearing passes -1
        // for both ends.
        deck.deck->setSavedLoop(1, c.start, c.start < 0 ? -1 : c.start + 22050);
        ASSERT_EQ(deck.deck->getSavedLoopStart(1), c.start);
        updateControllerLeds();
        EXPECT_EQ(text("deck_loop2_label"), c.text) << c.start;
        EXPECT_EQ(lit("deck_loop2"), c.lit) << c.start;
    }
    // The local deck is destroyed when the body ends, before TearDown runs, so the global must
    // stop pointing at it here.
    deckPlayers[0] = previousDeck;
}
