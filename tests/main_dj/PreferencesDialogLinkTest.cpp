/*
 * Checks that a setting, the options window and the skin control for it stay in step, whichever of
 * them is changed. The tests write to the store, send a slider event in the dialog or pick an item
 * in the skin, then read the other ends straight after the call, so the link has to act before
 * that call returns. The origin passed with a store write matters: a change marked as the skin's
 * own is not sent back to the skin. The fixture brings up the toolkit, the program and the dialog
 * in that order and takes them down in reverse.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "database/KeyNotation.h"
#include "gui/PreferencesIds.h"
#include "gui/ZBPreferencesDialog.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/preferences/PreferencesBringUp.h"
#include "main_dj/preferences/PreferencesDialogLink.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/main_dj/TestToolkit.h"

namespace {

// The slot is a plain function with no user pointer here, so the callback reports through these
// file-level values. The test zeroes the counter itself before it counts.
std::atomic<int32_t> automixSliderCalls{0};
std::atomic<int32_t> automixSliderValue{0};

// The value is written before the count goes up, so a reader that sees the new count also sees its
// value.
void recordAutomixSlider(int32_t value, int32_t, int32_t, ZBDrawNode*)
{
    automixSliderValue = value;
    ++automixSliderCalls;
}

// The running program on a headless main window with the toolkit up on the test's X server, and
// the options window built from its layouts as the process's dialog.
class PreferencesDialogLinkTest : public HeadlessProgramTest {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a called function returns from that function alone. The wrapper
        // makes SetUp stop too, before the dialog is built without a toolkit or a program.
        ASSERT_NO_FATAL_FAILURE(toolkit.start());
        ASSERT_NO_FATAL_FAILURE(startProgram());
        store = getPreferences();
        ASSERT_NE(store, nullptr);
        dialog = makePreferencesDialog(nullptr, store);
        setPreferencesDialog(dialog);
    }
    void TearDown() override
    {
        // The dialog is unregistered before it is deleted, so a later store change does not reach
        // a destroyed window. The main queue then runs while the program is still up. Google Test
        // also calls this after a failed SetUp, when dialog may still be null and the delete does
        // nothing.
        setPreferencesDialog(nullptr);
        delete dialog;
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
        stopProgram();
        setKeyNotation(1, false);   // the notation is the process's
        toolkit.stop();
    }
    wxString label(int id)
    {
        // A missing window, or one of another class, fails the expectation and yields a marker
        // text, so a table loop carries on with its other rows.
        auto* text = dynamic_cast<wxStaticText*>(dialog->FindWindow(id));
        EXPECT_NE(text, nullptr) << id;
        return text ? text->GetLabel() : wxString("<missing>");
    }
    wxSlider* slider(int id) { return dynamic_cast<wxSlider*>(dialog->FindWindow(id)); }
    ZBNodeDropDown* pitchRangeDropDown()
    {
        return dynamic_cast<ZBNodeDropDown*>(invoker().node("cfg_pitch_range", -1));
    }
    void moveDialogSlider(int id, int value)
    {
        wxSlider* moved = slider(id);
        ASSERT_NE(moved, nullptr) << id;
        // wxSlider::SetValue sends no event, so the user's move is imitated by hand. The value is
        // set first, so a handler finds the new position whether it asks the slider or not.
        // ProcessWindowEvent runs the handlers before it returns.
        moved->SetValue(value);
        wxCommandEvent event(wxEVT_SLIDER, id);
        event.SetEventObject(moved);
        moved->ProcessWindowEvent(event);
    }

    ZBPreferences* store = nullptr;
    ZBPreferencesDialog* dialog = nullptr;
    TestToolkit toolkit;
};

TEST_F(PreferencesDialogLinkTest, ValueLabelsShowTheStoredValueInTheirFormats)
{
    // The rows share one store and one dialog and run in order: SamplerMode 9 expects "Stutter"
    // because the row before it showed that. Fade time is in tenths, so 45 gives 4.5 s. The track
    // limit counts half minutes, so 5 gives 150 seconds, 2m30s. The curve rows test both edges of
    // "Normal", 30 and 70. In "LowPass && HighPass" the doubled sign is wxWidgets' way to show a
    // single ampersand.
    struct Case {
        const char* name;
        int32_t value;
        int label;
        const char* text;
    } const cases[] = {
        {"AutoMixFadeTime", 45, kPrefsAutoMixFadeTimeLabelId, "4.5 s"},
        {"AutoMixLimitTrack", 0, kPrefsAutoMixLimitTrackLabelId, "no limit"},
        {"AutoMixLimitTrack", 1, kPrefsAutoMixLimitTrackLabelId, "30s"},
        {"AutoMixLimitTrack", 2, kPrefsAutoMixLimitTrackLabelId, "1m0s"},
        {"AutoMixLimitTrack", 5, kPrefsAutoMixLimitTrackLabelId, "2m30s"},
        {"CrossfaderCurve", 29, kPrefsCrossfaderCurveLabelId, "Soft"},
        {"CrossfaderCurve", 30, kPrefsCrossfaderCurveLabelId, "Normal"},
        {"CrossfaderCurve", 70, kPrefsCrossfaderCurveLabelId, "Normal"},
        {"CrossfaderCurve", 71, kPrefsCrossfaderCurveLabelId, "Hard"},
        {"KeyNotation", 1, kPrefsKeyNotationLabelId, getKeyNotationName(1)},
        {"KeyNotation", 2, kPrefsKeyNotationLabelId, getKeyNotationName(2)},
        {"KeyNotation", 3, kPrefsKeyNotationLabelId, getKeyNotationName(3)},
        {"KeyNotation", 4, kPrefsKeyNotationLabelId, getKeyNotationName(4)},
        {"KeyNotation", 5, kPrefsKeyNotationLabelId, getKeyNotationName(5)},
        {"PitchRange", 3, kPrefsPitchRangeLabelId, "16%"},
        {"PitchRange", 7, kPrefsPitchRangeLabelId, ""},
        {"CutoffFilter", 2, kPrefsCutoffFilterLabelId, "LowPass && HighPass"},
        {"CutoffFilter", 0, kPrefsCutoffFilterLabelId, ""},
        {"SamplerMode", 1, kPrefsSamplerModeLabelId, "Stutter"},
        {"SamplerMode", 9, kPrefsSamplerModeLabelId, "Stutter"},   // no text: left as it was
        {"KeyStepperSemitone", 3, kPrefsKeyStepperLabelId, "Quarter semitone"},
        {"KeyStepperSemitone", 0, kPrefsKeyStepperLabelId, "Quarter semitone"},
        {"BMQSingersNum", 1, kPrefsBMQSingersNumLabelId, "1 singer"},
        {"BMQSingersNum", 4, kPrefsBMQSingersNumLabelId, "4 singers"},
    };
    for (const Case& c : cases) {
        store->setInt(c.name, c.value, false, ZBPreferences::Program);
        EXPECT_EQ(label(c.label), wxString::FromUTF8(c.text)) << c.name << " " << c.value;
    }
    // A label whose setting is stored as text is left as it is.
    store->setString("PitchRange", "7", false, ZBPreferences::Program);
    // The last PitchRange row, value 7, left this label empty, so unchanged means still empty.
    EXPECT_EQ(label(kPrefsPitchRangeLabelId), "");
}

TEST_F(PreferencesDialogLinkTest, TheSkinsPitchRangeMovesTheDialogAndTheDialogMovesTheSkin)
{
    ZBNodeDropDown* dropDown = pitchRangeDropDown();
    ASSERT_NE(dropDown, nullptr);
    ASSERT_EQ(dropDown->getItemCount(), 6);

    // The user picks "24%" in the skin: the dialog's slider follows.
    ASSERT_TRUE(invoker().selectItem("cfg_pitch_range", -1, 3));
    // The stored value is the item's index plus one: index 3 stores 4 here, and value 6 selects
    // index 5 below.
    int32_t stored = 0;
    ASSERT_TRUE(store->getInt("PitchRange", &stored));
    EXPECT_EQ(stored, 4);
    EXPECT_EQ(slider(kPrefsPitchRangeId)->GetValue(), 4);
    EXPECT_EQ(label(kPrefsPitchRangeLabelId), "24%");

    // A change that the skin control made does not come back to it.
    store->setInt("PitchRange", 2, false, ZBPreferences::SkinControl);
    EXPECT_EQ(slider(kPrefsPitchRangeId)->GetValue(), 2);
    // Value 2 would select item 1, so a selection still at 3 shows that the drop-down was passed
    // over.
    EXPECT_EQ(dropDown->getSelection(), 3);

    // From the dialog: the drop-down selects the item of that value.
    moveDialogSlider(kPrefsPitchRangeId, 6);
    ASSERT_TRUE(store->getInt("PitchRange", &stored));
    EXPECT_EQ(stored, 6);
    EXPECT_EQ(dropDown->getSelection(), 5);
    EXPECT_EQ(dropDown->getCaption().toStdString(), "50%");
}

TEST_F(PreferencesDialogLinkTest, TheDialogsFadeTimeMovesTheSkinSliderWithItsCallback)
{
    // The shipped skin with the fade-time slider added.
    const std::string skins = NORVIK_SOURCE_DIR "/resources/skins/";
    std::string xml = TempFolder::read(skins + "NorvikDecks.xml");
    // The last closing tag is used so that the slider lands inside the window element. The check
    // comes first because inserting at npos would throw.
    const size_t end = xml.rfind("</window>");
    ASSERT_NE(end, std::string::npos);
    xml.insert(end, "    <slider action=\"cfg_automix_duration\" posx=\"10\" posy=\"10\" width=\"80\" height=\"20\"/>\n");
    const std::string file = temp.write("skin/NorvikDecks.xml", xml);
    ASSERT_TRUE(window->loadSkin(ZBString(file), ZBString(skins + "NorvikDecks_1280x720.png"), 1280, 720, 1, 1.0f));
    {
        // The guard's scope ends before the dialog slider is moved, so the link does not run with
        // this lock held by the test.
        ZBSkin::LockGuard guard(*window->getSkin());
        ZBDrawNode* node = invoker().node("cfg_automix_duration", -1);
        ASSERT_NE(node, nullptr);
        setRange(node, 10, 200);
        setSlot(node, ZBSlot::Release, ZBControlCallback(recordAutomixSlider));
    }
    // Counting starts after the set-up, so the single call expected below can come only from the
    // dialog's move.
    automixSliderCalls = 0;
    moveDialogSlider(kPrefsAutoMixFadeTimeId, 45);
    EXPECT_EQ(invoker().getValue("cfg_automix_duration", -1), 45);
    EXPECT_EQ(automixSliderCalls.load(), 1);
    EXPECT_EQ(automixSliderValue.load(), 45);
    EXPECT_EQ(label(kPrefsAutoMixFadeTimeLabelId), "4.5 s");

    // With its own callback the skin slider stores the value as the skin's change, which stops
    // there.
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        setSlot(invoker().node("cfg_automix_duration", -1), ZBSlot::Release, ZBControlCallback(storeCfgControlValue));
    }
    // The path is now a circle: dialog slider, store, skin slider, store again. Both ends resting
    // at 120 shows that it ends after one round.
    moveDialogSlider(kPrefsAutoMixFadeTimeId, 120);
    int32_t stored = 0;
    ASSERT_TRUE(store->getInt("AutoMixFadeTime", &stored));
    EXPECT_EQ(stored, 120);
    EXPECT_EQ(invoker().getValue("cfg_automix_duration", -1), 120);
}

TEST_F(PreferencesDialogLinkTest, KeyNotationFollowsOnlyOnceTheDialogExists)
{
    store->setInt("KeyNotationUseFlats", 0, false, ZBPreferences::Program);
    store->setInt("KeyNotation", 4, false, ZBPreferences::Program);
    char expected[16];
    // The expected text is made with the notation and the flats flag passed in, so it does not
    // depend on the process-wide setting under test.
    formatKeyText(13, expected, 4, false);
    EXPECT_STREQ(getKeyText(13), expected);

    // Only the registration goes; the dialog object lives on until TearDown. The write of notation
    // 1 then leaves the key text as notation 4 made it.
    setPreferencesDialog(nullptr);
    store->setInt("KeyNotation", 1, false, ZBPreferences::Program);
    EXPECT_STREQ(getKeyText(13), expected);
}

TEST_F(PreferencesDialogLinkTest, TextSettingsReadWithADefault)
{
    store->setString("BMQTickerCustomMessage", "Next up", false, ZBPreferences::Program);
    // Stored as a number, so the read below can show that 4 is not turned into the text "4".
    store->setInt("BMQSingersNum", 4, false, ZBPreferences::Program);
    EXPECT_EQ(getPreferenceString("BMQTickerCustomMessage", ZBString("none")).toStdString(), "Next up");
    // An entry of another type, or none, gives the default.
    EXPECT_EQ(getPreferenceString("BMQSingersNum", ZBString("none")).toStdString(), "none");
    EXPECT_EQ(getPreferenceString("NoSuchSetting", ZBString("none")).toStdString(), "none");
}

}  // namespace
