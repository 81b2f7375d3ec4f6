/*
 * Checks that the different ways of driving a deck effect stay in agreement: its own button and
 * dry/wet knob, the two effect units, the touch pad, the stored settings and the values published
 * to controllers. Tests operate the skin's controls through the invoker, or call the callbacks
 * directly for arguments that no control would send, and then compare the controls, the shared
 * per-deck arrays and the amounts in the mixer channel. An effect has two numbers here, its row in
 * deckEffectTable, which lists and pad axes use, and its slot in the channel, which buttons and
 * amounts use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <string>
#include <vector>

#include "common/ZBPreferences.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/mixer/DeckEffectControls.h"
#include "main_dj/mixer/DeckEffectTable.h"
#include "tests/main_dj/HeadlessProgramTest.h"

namespace {

// The real program on the default skin, without a sound card: the decks' mixer channels exist,
// so every effect control reaches them.
class DeckEffectControlsTest : public HeadlessProgramTest {
protected:
    // The effect state and controller values live outside the fixture, so they are reset before
    // the program starts and reads them; otherwise one test's choices could leak into the next.
    // The channel check matters because amount dereferences the pointer without looking.
    void SetUp() override
    {
        resetDeckEffectState();
        resetControllerValues();
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NE(deckChannels[0], nullptr);
    }
    void TearDown() override { stopProgram(); }

    ZBNodeDropDown* list(const char* name, int32_t deck)
    {
        return dynamic_cast<ZBNodeDropDown*>(invoker().node(name, deck));
    }
    // A missing control, or one that is not a drop-down, gives -2, which equals none of the
    // expected rows and so fails the comparison instead of crashing.
    int32_t selection(const char* name, int32_t deck)
    {
        ZBNodeDropDown* dropDown = list(name, deck);
        return dropDown ? dropDown->getSelection() : -2;
    }
    std::string text(const char* name, int32_t deck) { return invoker().getText(name, deck).toStdString(); }
    // The slot is the effect's number in the channel, not its table row: the echo is row 3 but
    // slot 9.
    float amount(int32_t deck, int32_t slot) { return deckChannels[deck]->getEffectAmount(slot); }
};

TEST_F(DeckEffectControlsTest, StartUpShowsTheFirstEffectsWithEveryEffectOff)
{
    for (int32_t deck = 0; deck < 2; ++deck) {
        SCOPED_TRACE(deck);
        EXPECT_EQ(selection("deck_fx1_choose_fx", deck), 2);
        EXPECT_EQ(text("deck_fx1_drywet_label", deck), "dry-wet");
        EXPECT_EQ(text("deck_fx1_param1_label", deck), "Speed");
        EXPECT_EQ(text("deck_fx1_param2_label", deck), "Feed");
        EXPECT_EQ(selection("deck_fx2_choose_fx", deck), 0);
        EXPECT_EQ(text("deck_fx2_drywet_label", deck), "dry-wet");
        EXPECT_EQ(text("deck_fx2_param1_label", deck), "Resonance");
        // A dash is the label of a parameter the effect does not have; row 0 names just one.
        EXPECT_EQ(text("deck_fx2_param2_label", deck), "-");
        EXPECT_EQ(selection("deck_padfx_choose_px", deck), 2);
        EXPECT_EQ(selection("deck_padfx_choose_py", deck), 0);
        // The second index is the unit counted from 0, so [deck][0] belongs to the controls named
        // deck_fx1. The chosen row and the row whose names are shown are kept apart, and at
        // start-up they must match.
        EXPECT_EQ(deckChosenEffect[deck][0], 2);
        EXPECT_EQ(deckChosenEffect[deck][1], 0);
        EXPECT_EQ(deckLabelledEffect[deck][0], 2);
        EXPECT_EQ(deckLabelledEffect[deck][1], 0);
        EXPECT_EQ(getControllerState("fx1", deck), 2);
        EXPECT_EQ(getControllerState("fx2", deck), 0);
        EXPECT_FALSE(invoker().getSwitchState("deck_fx1_toggle", deck));
        EXPECT_FALSE(invoker().getSwitchState("deck_fx2_toggle", deck));
        for (const ZBDeckEffect& effect : deckEffectTable) {
            EXPECT_FALSE(invoker().getSwitchState(effect.onButton, deck)) << effect.onButton;
            EXPECT_EQ(invoker().getValue(effect.dryWet, deck), 0) << effect.dryWet;
        }
    }
}

TEST_F(DeckEffectControlsTest, AnEffectButtonAndItsDryWetKnobAgreeWithTheChannelAndTheUnit)
{
    ZBControlInvoker controls = invoker();
    // Row 3 is the echo. With it chosen in unit 1, the unit's toggle and dry/wet knob have to
    // mirror whatever happens to the echo's own controls.
    ASSERT_TRUE(controls.selectItem("deck_fx1_choose_fx", 0, 3));
    EXPECT_EQ(controls.slotCallback("deck_fx_echo", 0, ZBSlot::Press), "FDeckFxOn");
    EXPECT_EQ(controls.getTag("deck_fx_echo", 0), 9);
    EXPECT_TRUE(controls.isSwitchMode("deck_fx_echo", 0));
    ASSERT_TRUE(controls.press("deck_fx_echo", 0));
    EXPECT_TRUE(controls.getSwitchState("deck_fx_echo", 0));
    EXPECT_FLOAT_EQ(amount(0, 9), 1.0f);
    // Switching on moves the knob from 0 to its full 1000, which reaches the channel as amount 1.0
    // and the label as 100%.
    EXPECT_EQ(controls.getValue("deck_fx_echo_drywet", 0), 1000);
    EXPECT_EQ(text("deck_fx_echo_drywet_val", 0), "100%");
    EXPECT_EQ(getControllerState("fxEcho", 0), 1);
    EXPECT_TRUE(controls.getSwitchState("deck_fx1_toggle", 0));
    EXPECT_EQ(controls.getValue("deck_fx1_drywet", 0), 1000);
    EXPECT_EQ(text("deck_fx1_drywet_val", 0), "100%");
    EXPECT_EQ(getControllerState("fx1On", 0), 1);
    // The other deck is untouched.
    EXPECT_FALSE(controls.getSwitchState("deck_fx_echo", 1));

    std::vector<std::string> calls;
    // The knob must switch the button off by setting its state, without running FDeckFxOn. The
    // observer holds a reference to the local list, so it is removed as soon as the knob has been
    // moved.
    setControlCallbackObserver([&](const char* name, int32_t, int32_t, int32_t, ZBDrawNode*) { calls.push_back(name); });
    ASSERT_TRUE(controls.setValue("deck_fx_echo_drywet", 0, 0));
    setControlCallbackObserver(nullptr);
    EXPECT_FALSE(controls.getSwitchState("deck_fx_echo", 0));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("FDeckFxOn")), 0) << "the button's callback ran";
    EXPECT_FLOAT_EQ(amount(0, 9), 0.0f);
    EXPECT_EQ(text("deck_fx_echo_drywet_val", 0), "0%");
    EXPECT_EQ(getControllerState("fxEcho", 0), 0);
    EXPECT_FALSE(controls.getSwitchState("deck_fx1_toggle", 0));
    EXPECT_EQ(getControllerState("fx1On", 0), 0);
}

TEST_F(DeckEffectControlsTest, ChoosingARowRewritesTheUnitsNamesOnlyWhenItChanges)
{
    ZBControlInvoker controls = invoker();
    ASSERT_TRUE(controls.selectItem("deck_fx1_choose_fx", 0, 6));
    EXPECT_EQ(deckChosenEffect[0][0], 6);
    EXPECT_EQ(getControllerState("fx1", 0), 6);
    EXPECT_EQ(text("deck_fx1_drywet_label", 0), "dry-wet");
    EXPECT_EQ(text("deck_fx1_param1_label", 0), "-");
    EXPECT_EQ(text("deck_fx1_param2_label", 0), "-");
    // The same row again leaves the names as they are, even ones changed meanwhile.
    {
        // The label is changed directly, with the skin locked; the inner scope releases the lock
        // before the next control is driven.
        ZBSkin::LockGuard guard(*window->getSkin());
        setText(controls.node("deck_fx1_param1_label", 0), ZBString("mark"));
    }
    ASSERT_TRUE(controls.selectItem("deck_fx1_choose_fx", 0, 6));
    EXPECT_EQ(text("deck_fx1_param1_label", 0), "mark");
    // A row outside the table is ignored.
    FDeckFxChooseFx(10, 0, 0, nullptr);
    // Valid rows run from 0 to 9, so 10 and -1 are the nearest values beyond either end.
    FDeckFxChooseFx(-1, 0, 0, nullptr);
    EXPECT_EQ(deckChosenEffect[0][0], 6);
}

TEST_F(DeckEffectControlsTest, NextAndPreviousWrapThroughTheUnitsList)
{
    ZBControlInvoker controls = invoker();
    for (int32_t deck = 0; deck < 2; ++deck)
        for (int32_t unit = 0; unit < 2; ++unit) {
            SCOPED_TRACE(testing::Message() << "deck " << deck << " unit " << unit + 1);
            const std::string base = "deck_fx" + std::to_string(unit + 1);
            const std::string list = base + "_choose_fx";
            // Starting on the last row lets two presses cross the end in both directions: next
            // goes from 9 to 0, previous from 0 back to 9.
            ASSERT_TRUE(controls.selectItem(list.c_str(), deck, 9));
            ASSERT_TRUE(controls.press((base + "_next").c_str(), deck));
            EXPECT_EQ(selection(list.c_str(), deck), 0);
            EXPECT_EQ(deckChosenEffect[deck][unit], 0);
            ASSERT_TRUE(controls.press((base + "_prev").c_str(), deck));
            EXPECT_EQ(selection(list.c_str(), deck), 9);
            EXPECT_EQ(deckChosenEffect[deck][unit], 9);
            // The label shows that stepping also rewrites the unit's names, not just the
            // selection.
            EXPECT_EQ(text((base + "_param1_label").c_str(), deck), "Speed");
        }
}

// Unlike the unit lists, the pad's lists do not wrap. X starts on row 2, so the first step gives
// 3.
TEST_F(DeckEffectControlsTest, PadAxisStepsStopAtTheEndsOfTheList)
{
    ZBControlInvoker controls = invoker();
    for (int32_t deck = 0; deck < 2; ++deck) {
        SCOPED_TRACE(deck);
        ASSERT_TRUE(controls.press("deck_audio_fx_x_next", deck));
        EXPECT_EQ(selection("deck_padfx_choose_px", deck), 3);
        EXPECT_EQ(padEffectX[deck], 3);
        ASSERT_TRUE(controls.selectItem("deck_padfx_choose_px", deck, 9));
        EXPECT_EQ(padEffectX[deck], 9);
        // Touched, the pad drives the last row; next on it changes nothing, not even the amounts.
        FDeckPadFx(1, 250, 750, 0, 0, deck, nullptr);
        const int32_t slotX = deckEffectTable[9].effectId;
        ASSERT_FLOAT_EQ(amount(deck, slotX), 0.25f);
        ASSERT_TRUE(controls.press("deck_audio_fx_x_next", deck));
        EXPECT_EQ(selection("deck_padfx_choose_px", deck), 9);
        EXPECT_EQ(padEffectX[deck], 9);
        // Changing an axis switches the pad's effects off first. An amount still at 0.25 therefore
        // proves that a step past the last row is not treated as a change at all.
        EXPECT_FLOAT_EQ(amount(deck, slotX), 0.25f);
        // Lifting the finger ends the touch before the steps below, which do change axes.
        FDeckPadFx(0, 250, 750, 0, 0, deck, nullptr);
        // Y starts on the first row: previous stays there, next moves on.
        ASSERT_TRUE(controls.press("deck_audio_fx_y_prev", deck));
        EXPECT_EQ(selection("deck_padfx_choose_py", deck), 0);
        EXPECT_EQ(padEffectY[deck], 0);
        ASSERT_TRUE(controls.press("deck_audio_fx_y_next", deck));
        EXPECT_EQ(padEffectY[deck], 1);
        ASSERT_TRUE(controls.press("deck_audio_fx_x_prev", deck));
        EXPECT_EQ(padEffectX[deck], 8);
    }
}

TEST_F(DeckEffectControlsTest, UnitKnobsForwardToTheChosenEffectInControllerSteps)
{
    // 500 of 1000 is 63.5 of 127, and rounding a half to even gives 64. That result depends on the
    // floating-point rounding mode, which is why the mode is checked as well.
    EXPECT_EQ(unitKnobToControllerStep(500), 64);   // 63.5: a half goes to the even neighbour
    EXPECT_EQ(unitKnobToControllerStep(0), 0);
    EXPECT_EQ(unitKnobToControllerStep(1000), 127);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);

    ZBControlInvoker controls = invoker();
    ASSERT_TRUE(controls.selectItem("deck_fx1_choose_fx", 0, 3));
    ASSERT_TRUE(controls.setValue("deck_fx1_drywet", 0, 500));
    // The value passes through the 127 controller steps and comes back changed: 500 becomes step
    // 64, and 64 * 1000 / 127 is 503.9, rounded to 504. The unit's knob then takes 504 too, while
    // the label shows 50%.
    EXPECT_EQ(controls.getValue("deck_fx_echo_drywet", 0), 504);
    EXPECT_TRUE(controls.getSwitchState("deck_fx_echo", 0));
    EXPECT_NEAR(amount(0, 9), 0.504f, 1e-6);
    EXPECT_EQ(text("deck_fx_echo_drywet_val", 0), "50%");
    EXPECT_EQ(controls.getValue("deck_fx1_drywet", 0), 504) << "the unit follows the effect's knob";
    EXPECT_EQ(text("deck_fx1_drywet_val", 0), "50%");

    // The end of the range survives the trip unchanged, since 1000 becomes step 127 and that maps
    // back to 1000.
    ASSERT_TRUE(controls.setValue("deck_fx1_param1", 0, 1000));
    EXPECT_EQ(controls.getValue("deck_fx_echo_param1", 0), 1000);
    EXPECT_EQ(text("deck_fx1_param1_val", 0), "100%");

    // The toggle drives the unit's dry/wet knob and so the effect.
    ASSERT_TRUE(controls.press("deck_fx1_toggle", 0));
    EXPECT_EQ(controls.getValue("deck_fx_echo_drywet", 0), 0);
    EXPECT_FALSE(controls.getSwitchState("deck_fx_echo", 0));
    ASSERT_TRUE(controls.press("deck_fx1_toggle", 0));
    // Switching on again goes to the full 1000; the earlier 504 is not restored.
    EXPECT_EQ(controls.getValue("deck_fx_echo_drywet", 0), 1000);
    EXPECT_TRUE(controls.getSwitchState("deck_fx_echo", 0));
}

TEST_F(DeckEffectControlsTest, ThePadDrivesItsTwoEffectsAndSwitchesThemOffBeforeAnAxisChanges)
{
    const int32_t slotX = deckEffectTable[2].effectId;   // Flanger
    const int32_t slotY = deckEffectTable[0].effectId;   // LP Cutoff
    // The first argument is the touch phase: 1 begins, -1 moves and 0 ends. X and Y run to 1000,
    // so 250 and 750 become amounts 0.25 and 0.75.
    FDeckPadFx(1, 250, 750, 0, 0, 0, nullptr);
    EXPECT_FLOAT_EQ(amount(0, slotX), 0.25f);
    EXPECT_FLOAT_EQ(amount(0, slotY), 0.75f);
    FDeckPadFx(-1, 400, 600, 0, 0, 0, nullptr);
    EXPECT_FLOAT_EQ(amount(0, slotX), 0.4f);
    EXPECT_FLOAT_EQ(amount(0, slotY), 0.6f);
    // Ending the touch sets both amounts to 0, although the position passed along is still 400 and
    // 600.
    FDeckPadFx(0, 400, 600, 0, 0, 0, nullptr);
    EXPECT_FLOAT_EQ(amount(0, slotX), 0.0f);
    EXPECT_FLOAT_EQ(amount(0, slotY), 0.0f);

    // A new X row while touched: both effects stop first, then the axis takes the echo.
    FDeckPadFx(1, 500, 500, 0, 0, 0, nullptr);
    // The arguments are the row, the axis (0 for X, 1 for Y) and the deck. Stopping the old
    // effects before the change is essential, because afterwards the pad no longer points at the
    // old row and nothing would bring its amount back down.
    FDeckPadFxMove(3, 0, 0, nullptr);
    EXPECT_EQ(padEffectX[0], 3);
    EXPECT_FLOAT_EQ(amount(0, slotX), 0.0f);
    EXPECT_FLOAT_EQ(amount(0, slotY), 0.0f);
    FDeckPadFxMove(12, 1, 0, nullptr);
    EXPECT_EQ(padEffectY[0], 0) << "a row outside the table is ignored";

    // Both axes on one row: Y is applied last and wins.
    FDeckPadFxMove(3, 1, 0, nullptr);
    // X writes 0.1 to the echo's slot and Y then writes 0.9 to the same slot, so 0.9 remains.
    FDeckPadFx(1, 100, 900, 0, 0, 0, nullptr);
    EXPECT_FLOAT_EQ(amount(0, deckEffectTable[3].effectId), 0.9f);
}

TEST_F(DeckEffectControlsTest, CutoffFilterSettingRangesBothDecksKnobsAndResetsThem)
{
    ZBPreferences* preferences = getPreferences();
    ASSERT_NE(preferences, nullptr);
    // Choice 1 allows the lower half and 3 the upper half of the knob; 2, an unknown number such
    // as 7, and an absent setting give the full range.
    const struct {
        int32_t choice;   // -1: the setting is absent
        int32_t minimum, maximum;
    } cases[] = {{1, -64, 0}, {2, -64, 63}, {3, 0, 63}, {7, -64, 63}, {-1, -64, 63}};
    ZBControlInvoker controls = invoker();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        // Moving deck 0's knob off centre makes its reset to 0 visible. The result is not
        // asserted, because when choice 7 begins the range is still 0 to 63 from the case before
        // and -30 lies outside it.
        controls.setValue("deck_cutoff_filter", 0, -30);
        if (c.choice >= 0)
            preferences->setInt("CutoffFilter", c.choice, false, ZBPreferences::PreferencesDialog);
        else {
            // A setting that holds no number counts as absent.
            preferences->setString("CutoffFilter", "none", false, ZBPreferences::PreferencesDialog);
        }
        for (int32_t deck = 0; deck < 2; ++deck) {
            int32_t minimum = 0, maximum = 0;
            ASSERT_TRUE(controls.getRange("deck_cutoff_filter", deck, minimum, maximum));
            EXPECT_EQ(minimum, c.minimum);
            EXPECT_EQ(maximum, c.maximum);
            EXPECT_EQ(controls.getValue("deck_cutoff_filter", deck), 0);
        }
    }
}

TEST_F(DeckEffectControlsTest, LimiterSwitchStoresTheSettingAndTheSettingShowsOnTheSwitch)
{
    ZBPreferences* preferences = getPreferences();
    ZBControlInvoker controls = invoker();
    ASSERT_TRUE(controls.press("limiter", -1));
    ASSERT_TRUE(controls.release("limiter", -1));
    // The start value -1 is neither of the two valid settings. The stored number is compared with
    // the switch as it now stands, so the test does not depend on the limiter's state at start-up.
    int32_t stored = -1;
    ASSERT_TRUE(preferences->getInt("Limiter", &stored));
    EXPECT_EQ(stored, controls.getSwitchState("limiter", -1) ? 1 : 0);
    // This is the opposite direction, from setting to switch. Trying both 0 and 1 means that at
    // least one of them has to change the switch.
    preferences->setInt("Limiter", 0, false, ZBPreferences::PreferencesDialog);
    EXPECT_FALSE(controls.getSwitchState("limiter", -1));
    preferences->setInt("Limiter", 1, false, ZBPreferences::PreferencesDialog);
    EXPECT_TRUE(controls.getSwitchState("limiter", -1));
}

TEST_F(DeckEffectControlsTest, LegacyEffectButtonsSwitchOffAndPostTheirMessage)
{
    const struct {
        void (*callback)(int32_t, int32_t, int32_t, ZBDrawNode*);
        const char* message;
    } cases[] = {
        {FFxMasterSel, "Please change to the default skin (user interface) if you need FX access"},
        {FFxAdd, "Please change to the default skin (user interface) if you need FX access"},
        {FFxSamplesSel, "Please change to the default skin (user interface) if you need Sampler access"},
    };
    for (const auto& c : cases) {
        const size_t before = answers.questions().size();
        // The callbacks receive a null node, so they have to keep accepting one. They may only
        // queue the message: the count must stay the same until runPending, and then grow by
        // exactly one.
        c.callback(1, 0, 0, nullptr);
        EXPECT_EQ(answers.questions().size(), before) << "the message opened inside the callback";
        answers.runPending();
        const std::vector<ZBDialogQuestion> asked = answers.questions();
        ASSERT_EQ(asked.size(), before + 1);
        EXPECT_EQ(asked.back().message, c.message);
        EXPECT_EQ(asked.back().caption, "Info");
    }
}

TEST_F(DeckEffectControlsTest, ASlotOutsideTheChannelNeverReachesTheMixer)
{
    // Texts and units still follow; nothing crashes.
    FDeckFxOn(1, 40, 0, nullptr);
    // Slots 40, -3 and 99 lie outside the channel, and the last call pairs the valid slot 9 with
    // deck 5, which does not exist. The callbacks must check both numbers before indexing a
    // channel or a per-deck array.
    FDeckFxAmount(500, -3, 0, nullptr);
    FDeckFxParam1(500, 99, 0, nullptr);
    FDeckFxOn(1, 9, 5, nullptr);
    // None of these calls may make unit 1 of deck 0 look switched on, even though two of them ask
    // for an effect to start.
    EXPECT_EQ(getControllerState("fx1On", 0), 0);
}

}  // namespace
