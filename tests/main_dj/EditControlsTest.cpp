// The default skin's search field, drop-downs and panel tabs in the real program on a headless
// window whose frames draw the skin: pointer and keys go through the skin's routing as a user's
// would.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gui/ZBKeyCodes.h"
#include "gui/ZBMenu.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/SkinPanels.h"
#include "tests/gui/RecordingRender.h"
#include "tests/main_dj/HeadlessProgramTest.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;

class EditControlsTest : public HeadlessProgramTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(loadDefaultSkin());
        setControlCallbackObserver([this](const char* name, int32_t value, int32_t, int32_t, ZBDrawNode*) {
            heard.emplace_back(name, value);
        });
        // Frames draw the skin, as on screen: the nodes' timers run in their drawing.
        window->setRenderContext(makeRecordingContext());
    }
    void TearDown() override
    {
        setControlCallbackObserver(nullptr);
        stopProgram();
    }

    ZBSkin& skin() { return *window->getSkin(); }
    // The shipped skin at its design size, as start-up chooses it on a large screen.
    bool loadDefaultSkin()
    {
        return window->loadSkin(ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml"),
                                ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png"), 1280, 720, 1,
                                1.0f);
    }
    // A named node of the skin (the tabs and panels) or a control.
    ZBDrawNode* named(const char* name) { return skin().findNamedNode(name, -2); }
    ZBDrawNode* control(const char* name, int32_t deck = -1) { return invoker().node(name, deck); }
    // A left click in the middle of a node, through the skin's pointer routing.
    void click(ZBDrawNode* node)
    {
        ASSERT_NE(node, nullptr);
        float x = 0, y = 0;
        {
            ZBSkin::LockGuard guard(skin());
            node->getAbsolutePosition(x, y);
        }
        x += node->width / 2;
        y += node->height / 2;
        skin().processPointerEvent(ZBNodeEventPointerDown, x, y, 0, false, 0, 0);
        skin().processPointerEvent(ZBNodeEventPointerUp, x, y, 0, false, 0, 0);
    }
    int count(const std::string& name, int32_t value) const
    {
        int found = 0;
        for (const auto& [what, got] : heard)
            found += what == name && got == value;
        return found;
    }
    bool visible(const char* panel)
    {
        ZBSkin::LockGuard guard(skin());
        ZBDrawNode* node = named(panel);
        return node && node->visible;
    }
    bool lit(const char* tab)
    {
        ZBSkin::LockGuard guard(skin());
        auto* button = dynamic_cast<ZBNodeButton*>(named(tab));
        return button && button->getSwitchState();
    }

    std::vector<std::pair<std::string, int32_t>> heard;
};

}  // namespace

TEST_F(EditControlsTest, TypingSearchesAndTheDelayedEnterComesAfterASecondOfFrames)
{
    auto* search = dynamic_cast<ZBNodeEditText*>(control("et_search"));
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->getText().isEmpty()) << "the field starts empty";
    EXPECT_EQ(search->getPlaceholder(), ZBString("Type to search the library"));

    click(search);
    EXPECT_EQ(count("FSearch", 16), 1) << "the click gives it the keyboard";
    {
        ZBSkin::LockGuard guard(skin());
        search->setAutoSubmit(true);
        // Only the keys' delivery is watched: the search's own Enter would take the focus away.
        search->releaseCallback = [](int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node) {
            notifyControlCallbackObserver("FSearchRelease", value, tag, deck, node);
        };
    }
    skin().processKeyEvent('a', 0);
    EXPECT_EQ(count("FSearch", 1), 1);
    EXPECT_EQ(search->getText(), ZBString("a"));

    window->advanceFrames(29, kFrame);
    window->runMainQueue();
    EXPECT_EQ(count("FSearchRelease", ZBKeyEnter), 0) << "29 frames";
    window->advanceFrames(2, kFrame);
    EXPECT_EQ(count("FSearchRelease", ZBKeyEnter), 1) << "a second of frames after the edit";

    // Another edit within the second starts the wait again.
    skin().processKeyEvent('b', 0);
    window->advanceFrames(20, kFrame);
    skin().processKeyEvent('c', 0);
    window->advanceFrames(29, kFrame);
    window->runMainQueue();
    EXPECT_EQ(count("FSearchRelease", ZBKeyEnter), 1);
    window->advanceFrames(32, kFrame);
    EXPECT_EQ(count("FSearchRelease", ZBKeyEnter), 2) << "once for the second edit";
    EXPECT_EQ(search->getText(), ZBString("abc"));
    EXPECT_EQ(count("FSearch", 1), 3);

    // Keys the field does not use reach the search's key handling.
    skin().processKeyEvent(ZBKeyDown, 0);
    EXPECT_EQ(count("FSearchRelease", ZBKeyDown), 1);
}

TEST_F(EditControlsTest, TheSideListChooserOpensItsMenuAfterTheClickAndAChoiceReachesTheSideList)
{
    auto* chooser = dynamic_cast<ZBNodeDropDown*>(control("dropdown_sidelist"));
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->getCaption(), ZBString("Prepare/AutoMix"));
    ASSERT_EQ(chooser->getMenu()->getCount(), 3) << "the window numbered the items";

    click(chooser);
    EXPECT_EQ(window->getPopupCount(), 0) << "not inside the click's event";
    EXPECT_EQ(answers.runPending(), 1);
    ASSERT_EQ(window->getPopupCount(), 1);
    EXPECT_EQ(window->getPoppedX(), int32_t(chooser->x));
    EXPECT_EQ(window->getPoppedY(), int32_t(chooser->y));

    ASSERT_TRUE(window->chooseMenuCommand(chooser->getMenu()->getCommandId(1)));
    EXPECT_EQ(count("FSidelistDropdownOnChange", 1), 1);
    EXPECT_EQ(chooser->getSelection(), 1);
    EXPECT_EQ(chooser->getCaption(), ZBString("Karaoke Singers"));
}

TEST_F(EditControlsTest, ThePitchRangeChooserStoresTheChosenRange)
{
    auto* range = dynamic_cast<ZBNodeDropDown*>(control("cfg_pitch_range"));
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(range->getItemCount(), 6);
    click(range);
    answers.runPending();
    EXPECT_EQ(window->getPopupCount(), 1);
    ASSERT_TRUE(window->chooseMenuCommand(range->getMenu()->getCommandId(2)));
    EXPECT_EQ(range->getCaption(), ZBString("16%"));
    EXPECT_EQ(getPreferenceInt("PitchRange", -1), 3);
}

TEST_F(EditControlsTest, TabButtonsShowOnePanelAtATimeAlsoAfterASkinReload)
{
    EXPECT_TRUE(visible("_panel_effects"));
    EXPECT_TRUE(lit("_tab_effects"));
    for (const char* hidden : {"_panel_sampler", "_panel_video", "_panel_karaoke", "_panel_recording"})
        EXPECT_FALSE(visible(hidden)) << hidden;
    // The effect pads and the step grid sit in the effects panel.
    ZBDrawNode* pad = control("deck_padfx", 1);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->parent, named("_panel_effects"));
    EXPECT_NE(named("_fx_grid"), nullptr);

    click(named("_tab_video"));
    EXPECT_EQ(count("showSkinPanel", 1), 1);
    EXPECT_TRUE(visible("_panel_video"));
    EXPECT_TRUE(lit("_tab_video"));
    EXPECT_FALSE(visible("_panel_effects"));
    EXPECT_FALSE(lit("_tab_effects"));
    {
        // Hidden with its panel: a click there reaches no pad.
        ZBSkin::LockGuard guard(skin());
        EXPECT_NE(skin().hitTest(skin().getRoot(), pad->x + 10, pad->y + 10), pad);
    }
    click(named("_tab_video"));
    EXPECT_TRUE(lit("_tab_video")) << "the shown panel's tab stays lit";

    // A skin load makes the named nodes anew: the panel chosen stays, and the tabs still work.
    ASSERT_TRUE(loadDefaultSkin());
    EXPECT_TRUE(visible("_panel_video"));
    EXPECT_FALSE(visible("_panel_effects"));
    click(named("_tab_effects"));
    EXPECT_TRUE(visible("_panel_effects"));
    EXPECT_FALSE(visible("_panel_video"));
    EXPECT_EQ(getShownSkinPanel(), 0);
}

// The decks panel: a real click on each of deck A's controls there reaches its callback.
TEST_F(EditControlsTest, EveryControlOfTheDecksPanelTakesAClick)
{
    click(named("_tab_decks"));
    ASSERT_TRUE(visible("_panel_decks"));
    const std::pair<const char*, const char*> controls[] = {
        {"deck_edit_bpm_add_grid", "FDeckEditBpmAddGrid"}, {"deck_edit_bpm_remove_grid", "FDeckEditBpmRemoveGrid"},
        {"deck_edit_bpm_movel", "FDeckEditBpmMoveL"},      {"deck_edit_bpm_mover", "FDeckEditBpmMoveR"},
        {"deck_edit_bpm_downbeat", "FDeckEditBpmDownbeat"}, {"deck_edit_bpm_half", "FDeckEditBpmHalf"},
        {"deck_edit_bpm_double", "FDeckEditBpmDouble"},    {"deck_edit_bpm_less", "FDeckEditBpmLess"},
        {"deck_edit_bpm_more", "FDeckEditBpmMore"},        {"deck_setcue", "FDeckSetCue"},
        {"deck_bend_down", "FDeckBendDown"},               {"deck_bend_up", "FDeckBendUp"},
        {"deck_reset_pitch", "FDeckResetPitch"},           {"deck_key_lock", "FDeckKeyLock"},
        {"deck_key_down", "FDeckKeyUpDown"},               {"deck_key_up", "FDeckKeyUpDown"},
        {"deck_synckey_reset", "FDeckSyncKeyReset"},       {"deck_reverse", "FDeckReverse"},
        {"deck_brake", "FDeckBrake"},                      {"deck_unload", "FDeckEject"},
        {"deck_skip_beat_prev", "FDeckSkipBeatPrev"},      {"deck_skip_beat", "FDeckSkipBeat"},
        {"deck_skip_bar_prev", "FDeckSkipBarPrev"},        {"deck_skip_bar", "FDeckSkipBar"},
        {"deck_search_left", "FDeckSearchLeft"},           {"deck_search_right", "FDeckSearchRight"},
        {"deck_back_to_top", "FDeckBackToTop"},            {"deck_sd_zoom_less", "FDeckSdZoomLess"},
        {"deck_sd_zoom_more", "FDeckSdZoomMore"},          {"deck_loop_reloop", "FDeckLoopReloop"},
        {"deck_monitor", "FDeckMonitor"},                  {"deck_cfassign_left", "FDeckCfAssignLeft"},
        {"deck_cfassign_thru", "FDeckCfAssignThru"},       {"deck_cfassign_right", "FDeckCfAssignRight"},
        {"deck_kill_high", "FDeckKillHigh"},               {"deck_kill_mid", "FDeckKillMid"},
        {"deck_kill_low", "FDeckKillLow"},                 {"deck_cutoff_filter", "FDeckCutoffFilter"},
    };
    for (const auto& [action, callback] : controls) {
        SCOPED_TRACE(action);
        ZBDrawNode* node = control(action, 0);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->parent, named("_panel_decks"));
        heard.clear();
        click(node);
        bool reached = false;
        for (const auto& [name, value] : heard)
            reached = reached || name == callback;
        EXPECT_TRUE(reached) << callback;
    }
    // The shown panel lasts for the process: the next test finds the effects panel as at start.
    click(named("_tab_effects"));
    EXPECT_EQ(getShownSkinPanel(), 0);
}

TEST_F(EditControlsTest, TheDefaultSkinsNewControlsAreDrawn)
{
    // A few frames with the search field focused: every new control draws without a fault and
    // the field's caret blinks on the frames.
    click(control("et_search"));
    auto* search = dynamic_cast<ZBNodeEditText*>(control("et_search"));
    ASSERT_NE(search, nullptr);
    window->advanceFrames(1, kFrame);
    EXPECT_TRUE(search->caretVisible);
    window->advanceFrames(30, kFrame);
    EXPECT_GE(search->blinkTimer, 0.0f);
    for (const char* name : {"et_search", "dropdown_sidelist", "cfg_pitch_range"})
        EXPECT_NE(control(name)->texture, nullptr) << name;
}
