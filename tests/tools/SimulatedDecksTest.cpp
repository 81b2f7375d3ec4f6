/*
 * Runs the simulated decks against the default skin, loaded without a window, and reads the
 * results back from the skin's control nodes. The fixture loads the skin and shows the first
 * state; the tests then advance time by steps they choose and look nodes up by action name and
 * deck. Data flows both ways: the decks set texts, slider values and switch states, while the
 * state of a play button decides whether its deck moves.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/ZBVocabulary.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "gui_nodes/ZBNodeText.h"
#include "tools/skinviewer/SimulatedDecks.h"

namespace {

const std::string kSkinFolder = NORVIK_SOURCE_DIR "/resources/skins";

// The default skin without a window, as the viewer's decks see it.
class SimulatedDecksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed load ends the set-up here, so the decks are not shown on a skin without its
        // controls.
        ASSERT_TRUE(skin.loadSkin(ZBString(kSkinFolder + "/NorvikDecks.xml"),
                                  ZBString(kSkinFolder + "/NorvikDecks_1280x720.png"), 1280, 720, 1));
        decks.showAll(skin);
    }

    std::string text(const char* action, int32_t deck)
    {
        auto* node = dynamic_cast<ZBNodeText*>(skin.getControl(getActionId(action), deck));
        return node ? node->text.toStdString() : "<none>";
    }
    ZBNodeSliderKnob* slider(const char* action, int32_t deck)
    {
        return dynamic_cast<ZBNodeSliderKnob*>(skin.getControl(getActionId(action), deck));
    }
    ZBNodeButton* play(int32_t deck)
    {
        return dynamic_cast<ZBNodeButton*>(skin.getControl(getActionId("deck_play_pause"), deck));
    }

    // The skin engine makes its control nodes when it is made: the classes must be known first.
    bool classesRegistered = (registerNodeClasses(), true);
    // Members are constructed in the order they are declared, so this has to stay below
    // classesRegistered.
    ZBSkin skin{nullptr};
    SimulatedDecks decks;
};

} // namespace

TEST(SimulatedDecksFormat, TimesAndClock)
{
    struct Case {
        double seconds;
        const char* time;
    };
    // 59.96 rounds to 60.0 and must carry into the minutes rather than show 0:60.0. 3725.25 s is
    // 62 minutes and 5.25 s: there is no hours part, and the half rounds up to 5.3.
    for (const Case& c : {Case{0, "0:00.0"}, Case{45, "0:45.0"}, Case{102.44, "1:42.4"}, Case{59.96, "1:00.0"},
                          Case{-267.5, "-4:27.5"}, Case{3725.25, "62:05.3"}})
        EXPECT_EQ(SimulatedDecks::formatTime(c.seconds), c.time) << c.seconds;
    // The clock cuts seconds off instead of rounding: 59.9 s past 21:30 is still 21:30.
    EXPECT_EQ(SimulatedDecks::formatClock(21 * 3600 + 30 * 60 + 59.9), "21:30");
    EXPECT_EQ(SimulatedDecks::formatClock(24 * 3600 + 61), "00:01") << "wraps at midnight";
}

TEST_F(SimulatedDecksTest, FirstStateIsOnTheControls)
{
    EXPECT_EQ(text("deck_titlename", 0), "Harbour Lights");
    EXPECT_EQ(text("deck_artistname", 1), "Aurora Unit");
    EXPECT_EQ(text("deck_bpm", 1), "128.00");
    EXPECT_EQ(text("deck_elapsed", 0), "0:45.0");
    // 312.5 s less the 45 s played is 267.5 s, shown with a minus sign.
    EXPECT_EQ(text("deck_remained", 0), "-4:27.5");
    EXPECT_EQ(text("time", -1), "21:30");
    ASSERT_NE(slider("deck_pos", 0), nullptr);
    EXPECT_EQ(slider("deck_pos", 0)->getValue(), 144) << "45 s of 312.5 s in thousandths";
    EXPECT_EQ(slider("deck_pos", 0)->graphCount, SimulatedDecks::kOverviewPoints);
    EXPECT_EQ(slider("deck_pos", 1)->markers.size(), 1u);
    EXPECT_EQ(slider("crossfader", -1)->getValue(), 50);
    EXPECT_FALSE(play(0)->getSwitchState());
    EXPECT_TRUE(play(1)->getSwitchState());
}

TEST_F(SimulatedDecksTest, OnlyPlayingDecksMoveAndATrackStopsAtItsEnd)
{
    // Thirty steps of 1/30 s add up to one second. That sum is not exact in binary, hence the
    // small tolerance on the clock below.
    for (int frame = 0; frame < 30; ++frame)
        decks.advance(skin, 1.0 / 30.0);
    EXPECT_EQ(text("deck_elapsed", 0), "0:45.0") << "paused";
    EXPECT_EQ(text("deck_elapsed", 1), "1:43.4");
    EXPECT_NEAR(decks.getClockSeconds(), 21 * 3600 + 30 * 60 + 1.0, 1e-9);

    // The play button decides: a press started deck A.
    play(0)->setSwitchState(true, false);
    decks.advance(skin, 2.0);
    EXPECT_EQ(text("deck_elapsed", 0), "0:47.0");

    // Far longer than what is left of the track, so the position has to be held at the length of
    // 4:35 and not run past it.
    decks.advance(skin, 400.0);
    EXPECT_EQ(text("deck_elapsed", 1), "4:35.0") << "held at the end";
    EXPECT_EQ(text("deck_remained", 1), "0:00.0");
    EXPECT_EQ(slider("deck_pos", 1)->getValue(), SimulatedDecks::kPositionSteps);
    EXPECT_FALSE(play(1)->getSwitchState()) << "the deck stopped";
    EXPECT_FALSE(decks.deck(1).playing);
}

TEST_F(SimulatedDecksTest, TheSkinsFlagsReachTheNodes)
{
    // Switches, labels drawn over the background, knobs: the flags the skin's look depends on.
    EXPECT_TRUE(play(0)->isSwitchMode());
    EXPECT_TRUE(play(0)->showLabel);
    EXPECT_TRUE(play(0)->transparent);
    EXPECT_TRUE(slider("deck_gain", 1)->isKnob);
    EXPECT_FALSE(slider("crossfader", -1)->isKnob);
    auto* title = dynamic_cast<ZBNodeText*>(skin.getControl(getActionId("deck_titlename"), 0));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->transparent);
}
