#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dsp/engine/CSoundSource.h"
#include "gui_nodes/ZBNodeButton.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/main_dj/ClickDecksTest.h"

namespace {

using Pads = std::vector<int>;

class CuePadLightsTest : public ClickDecksTest {
protected:
    // The numbers (1..16) of a deck's lit hot-cue pads.
    Pads litPads(int32_t deck)
    {
        Pads lit;
        for (int number = 1; number <= 16; ++number) {
            const std::string name = "deck_cuepos_" + std::to_string(number);
            auto* pad = dynamic_cast<ZBNodeButton*>(invoker().node(name.c_str(), deck));
            if (pad && pad->isOver())
                lit.push_back(number);
        }
        return lit;
    }
    void tap(const char* name)
    {
        ASSERT_TRUE(invoker().press(name, 0)) << name;
        invoker().release(name, 0);
    }
};

// A pad is lit exactly while a cue is set on it, whichever way the cue came or went, and whichever
// pad is selected; the other deck's pads are not touched.
TEST_F(CuePadLightsTest, EveryPadShowsWhetherItsCueIsSet)
{
    CSoundSource* deck = deckPlayers[0];
    // Deck 0 off air, so that its eject asks nothing.
    ASSERT_TRUE(invoker().setValue("crossfader", -1, 127));
    struct Step {
        const char* what;
        std::function<void()> act;
        Pads lit;
    } steps[] = {
        {"pad 1 stores a cue", [&] { moveTo(0, 2); tap("deck_cuepos_1"); }, {1}},
        {"pad 3 stores a cue", [&] { moveTo(0, 4); tap("deck_cuepos_3"); }, {1, 3}},
        {"pad 8 stores a cue", [&] { moveTo(0, 6); tap("deck_cuepos_8"); }, {1, 3, 8}},
        {"a right press deletes pad 3's cue",
         [&] { ASSERT_TRUE(invoker().callSlot("deck_cuepos_3", 0, ZBSlot::RightPress, 0)); }, {1, 8}},
        {"the clear button deletes pad 1's cue", [&] { tap("deck_clearcuepos_1"); }, {8}},
        // As a controller script sets them; 30 frames is too near the start to count as set.
        {"cues set on the deck player itself",
         [&] {
             deck->setCuePosition(8 * kRate, 4);
             deck->setCuePosition(30, 1);
         },
         {5, 8}},
        {"another track with its own cues",
         [&] { ASSERT_TRUE(loadDeck(0, clicks125, "9A", {0, 3 * kRate, 0, 30, 0, 0, 5 * kRate})); }, {2, 7}},
        {"eject", [&] { ASSERT_TRUE(invoker().callSlot("deck_unload", 0, ZBSlot::Release, -1)); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(step.act());
        EXPECT_TRUE(framesUntil([&] { return litPads(0) == step.lit; }));
        // Still so once the deck's later events have been shown.
        window->advanceFrames(5, 1.0f / 30);
        EXPECT_EQ(litPads(0), step.lit);
        EXPECT_EQ(litPads(1), Pads{});
    }
    EXPECT_TRUE(framesUntil([&] { return deck->getLengthSamples() == 0; })) << "the deck was ejected";
}

}  // namespace
