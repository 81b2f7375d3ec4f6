/*
 * Checks the options dialog in both directions: a control's event must become a stored value
 * announced as the dialog's change, and a stored value must reach the control and, through
 * recording callbacks, the skin. The fixture makes a store whose listener records an announcement
 * and then passes it to the dialog published with setPreferencesDialog(), so one write can lead to
 * a nested second one. Tests call takeHeard() once to drop earlier announcements and again to read
 * the new ones. Changes made on a worker thread reach the controls when the test runs the main
 * queue.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBPreferences.h"
#include "common/ZBVocabulary.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesNotebookLayout.h"
#include "gui/ZBPreferencesControls.h"
#include "gui/ZBPreferencesDialog.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

// One announcement of the store, as its listener heard it.
struct Heard {
    // The strings are copies, so a record stays readable after the listener's pointers are gone.
    std::string name;
    ZBPreferenceType type;
    int32_t value;
    std::string text;
    // Separates a write made by the program from the one a field makes in answer to it.
    ZBPreferences::NotificationSource source;
};

// What the dialog asked of the skin.
struct MirrorCall {
    // "value", "text" or "slider", after the callback that was called.
    std::string operation;
    int32_t control;
    // Numbers are kept as text, so one field serves the three callbacks.
    std::string value;
};
// At file scope because the mirror's lambdas capture nothing; it outlives a test, so SetUp empties
// it.
std::vector<MirrorCall> mirrorCalls;

// The options window built from its layouts, bound to a temporary store whose listener records
// every change and, like the program's listener, hands it to the dialog first.
class PreferencesDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A non-empty error ends SetUp and skips the test body, but TearDown still runs; dialog is
        // then null, which delete accepts.
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
        // TearDown stops the dispatch, so a later test in the same process needs it renewed before
        // work is posted.
        ZBGlobalTaskDispatch::renewIfStopped();
        store = std::make_unique<ZBPreferences>(
            (temp / "preferences.xml").c_str(),
            [this](void*, const char* name, ZBPreferenceType type, int32_t value, float, const char* text,
                   ZBPreferences::NotificationSource source) {
                {
                    // The lock covers just the append. Showing a text can make its field store
                    // again and re-enter this listener on the same thread, which would lock the
                    // mutex twice if it were still held.
                    std::lock_guard guard(heardLock);
                    heard.push_back({name, type, value, text, source});
                }
                // Until SetUp has published the dialog, and again once TearDown has withdrawn it,
                // an announcement is recorded and goes no further.
                if (ZBPreferencesDialog* shown = getPreferencesDialog())
                    shown->preferenceHasChanged(name, source);
            });
        dialog = new ZBPreferencesDialog(nullptr, wxID_ANY, "Preferences", wxDefaultPosition, wxDefaultSize,
                                         wxDEFAULT_DIALOG_STYLE, "-");
        PreferencesNotebookLayout(dialog, true, true);
        registerPreferenceControls(*dialog);
        ZBPreferencesSkinMirror mirror;
        mirror.selectDropDownValue = [](int32_t control, int32_t value) {
            mirrorCalls.push_back({"value", control, std::to_string(value)});
        };
        mirror.selectDropDownText = [](int32_t control, const char* text) {
            mirrorCalls.push_back({"text", control, text});
        };
        mirror.setSliderValue = [](int32_t control, int32_t value) {
            mirrorCalls.push_back({"slider", control, std::to_string(value)});
        };
        dialog->setSkinMirror(mirror);
        dialog->setPreferences(store.get());
        // Published last, when controls, rows, mirror and store are in place, because from here on
        // the listener hands announcements to the dialog.
        setPreferencesDialog(dialog);
        // Drops whatever reached the skin during set-up, so a test counts its own calls from zero.
        mirrorCalls.clear();
    }
    void TearDown() override
    {
        // Withdrawn before it is deleted, so the queue run below looks up null and not a dead
        // dialog.
        setPreferencesDialog(nullptr);
        delete dialog;
        // Work posted for the dialog finds none.
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
        ZBGlobalTaskDispatch::getInstance()->stop(false);
        // The store goes after the dialog that was given its raw pointer, and while heard and its
        // lock, which its listener uses, still exist.
        store.reset();
    }

    template <typename Control>
    Control* control(int id)
    {
        // An id without a window and a window of another class both give null here. The failure
        // reported for it does not stop the test, so callers must pass an id of the right class.
        auto* found = dynamic_cast<Control*>(dialog->FindWindow(id));
        EXPECT_NE(found, nullptr) << id;
        return found;
    }
    // The event a control sends, handled as the toolkit hands it on.
    void send(int id, wxEventType type)
    {
        // Null once the control's page is deleted; the event then goes to the dialog itself.
        // Otherwise it starts at the control and, being a command event, climbs to the dialog if
        // unhandled.
        wxWindow* window = dialog->FindWindow(id);
        wxCommandEvent event(type, id);
        event.SetEventObject(window);
        (window ? window : dialog)->ProcessWindowEvent(event);
    }
    std::vector<Heard> takeHeard()
    {
        std::lock_guard guard(heardLock);
        // Hands over the records and leaves an empty list in one step under the lock, so no
        // announcement is lost or read twice.
        return std::exchange(heard, {});
    }

    // Declared before the store, so the folder outlives the file's user.
    TempFolder temp;
    std::unique_ptr<ZBPreferences> store;
    // Has no parent window to delete it, so TearDown does.
    ZBPreferencesDialog* dialog = nullptr;
    // Guards heard, since tests also call setters from a worker thread.
    std::mutex heardLock;
    std::vector<Heard> heard;
};

TEST_F(PreferencesDialogTest, NinetyThreeSettingsAreBoundAndOnlySplitStereoHasNoControl)
{
    ASSERT_EQ(preferenceControls().size(), 93u);
    EXPECT_EQ(dialog->getRows().size(), 93u);
    std::set<int32_t> ids;
    for (const ZBPreferenceControl& bound : preferenceControls()) {
        // A negative id marks a setting without a control. One such row out of 93 leaves the 92
        // distinct ids expected below.
        if (bound.controlId < 0) {
            EXPECT_STREQ(bound.name, "ASplitStereoMode");
            continue;
        }
        EXPECT_TRUE(ids.insert(bound.controlId).second) << bound.controlId << " bound twice";
        EXPECT_NE(dialog->FindWindow(bound.controlId), nullptr) << bound.name << " has no control in the layouts";
    }
    EXPECT_EQ(ids.size(), 92u);

    // The skin settings controls and what they mirror; 0 (no control) finds nothing of theirs.
    struct {
        const char* skinControl;
        const char* name;
        int32_t kind;
    } const links[] = {
        {"cfg_latency", "ALatencyNew", ZBPreferencesDialogBase::Slider},
        {"cfg_automix_duration", "AutoMixFadeTime", ZBPreferencesDialogBase::Slider},
        {"cfg_audio_device", "AudioDevice", ZBPreferencesDialogBase::ChoiceText},
        {"cfg_split_stereo_mode", "ASplitStereoMode", ZBPreferencesDialogBase::CheckBox},
        {"cfg_pitch_range", "PitchRange", ZBPreferencesDialogBase::Slider},
        {"cfg_slow_pitch_reset", "UseSlowPitchReset", ZBPreferencesDialogBase::CheckBox},
    };
    for (const auto& link : links) {
        std::string name, tableName;
        // Starting at -1 keeps an output that was never written from passing for a kind.
        int32_t kind = -1, tableKind = -1;
        const int32_t index = getActionId(link.skinControl);
        ASSERT_TRUE(dialog->findBySkinControl(index, &name, &kind)) << link.skinControl;
        EXPECT_EQ(name, link.name);
        EXPECT_EQ(kind, link.kind);
        // The free function must give the same answer as the dialog's own lookup.
        ASSERT_TRUE(findPreferenceOfSkinControl(index, &tableName, &tableKind));
        EXPECT_EQ(tableName, name);
        EXPECT_EQ(tableKind, kind);
    }
    // A failed lookup must empty the name, not leave the old one, and must accept null for the
    // kind.
    std::string name = "stale";
    EXPECT_FALSE(dialog->findBySkinControl(getActionId("cfg_latency_value"), &name, nullptr));
    EXPECT_TRUE(name.empty());
}

TEST_F(PreferencesDialogTest, EachKindOfControlStoresItsValueAsTheDialogsChange)
{
    // An index or a text can be selected only if the list holds it, so both lists get entries
    // first.
    control<wxChoice>(kPrefsRoutingOutDeckAId)->Set(std::vector<wxString>{"none", "1 + 2", "3 + 4"});
    control<wxChoice>(kPrefsUserInterfaceId)->Append(std::vector<wxString>{"Other", "NorvikDecks"});
    struct Case {
        const char* what;
        int id;
        wxEventType event;
        // Puts the control into its new state; the event is sent separately afterwards.
        std::function<void()> act;
        const char* name;
        ZBPreferenceType type;
        // Compared for Int cases; the others compare text, and the unused one of the two is
        // filler.
        int32_t value;
        const char* text;
    } const cases[] = {
        {"check box on", kPrefsShowHintsId, wxEVT_CHECKBOX,
         [&] { control<wxCheckBox>(kPrefsShowHintsId)->SetValue(true); }, "ShowHints", ZBPreferenceType::Int, 1, ""},
        {"check box off", kPrefsShowHintsId, wxEVT_CHECKBOX,
         [&] { control<wxCheckBox>(kPrefsShowHintsId)->SetValue(false); }, "ShowHints", ZBPreferenceType::Int, 0,
         ""},
        {"slider", kPrefsAutoMixFadeTimeId, wxEVT_SLIDER,
         [&] { control<wxSlider>(kPrefsAutoMixFadeTimeId)->SetValue(45); }, "AutoMixFadeTime",
         ZBPreferenceType::Int, 45, ""},
        {"choice by index", kPrefsRoutingOutDeckAId, wxEVT_CHOICE,
         [&] { control<wxChoice>(kPrefsRoutingOutDeckAId)->SetSelection(2); }, "RoutingOutDeckA",
         ZBPreferenceType::Int, 2, ""},
        {"choice by text", kPrefsUserInterfaceId, wxEVT_CHOICE,
         [&] {
             auto* skins = control<wxChoice>(kPrefsUserInterfaceId);
             skins->SetSelection(skins->FindString("NorvikDecks"));
         }, "UserInterface",
         ZBPreferenceType::String, 0, "NorvikDecks"},
        {"text field", kPrefsLinkVideoFolderId, wxEVT_TEXT,
         [&] { control<wxTextCtrl>(kPrefsLinkVideoFolderId)->ChangeValue(wxString::FromUTF8("/videos/Ünïcode")); }, "LinkVideoFolder",
         ZBPreferenceType::String, 0, "/videos/Ünïcode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        takeHeard();
        // Setting these controls from code, ChangeValue included, sends no event. The one sent
        // next is therefore the sole cause of a change, and exactly one is expected.
        c.act();
        send(c.id, c.event);
        const std::vector<Heard> changes = takeHeard();
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].name, c.name);
        EXPECT_EQ(changes[0].type, c.type);
        EXPECT_EQ(changes[0].source, ZBPreferences::PreferencesDialog);
        if (c.type == ZBPreferenceType::Int)
            EXPECT_EQ(changes[0].value, c.value);
        else
            EXPECT_EQ(changes[0].text, c.text);
    }

    // The colour picker stores upper-case hexadecimal without alpha.
    takeHeard();
    auto* picker = control<wxColourPickerCtrl>(kPrefsBMQTickerTextColorId);
    // 10 becomes 0A, 171 becomes AB and 255 becomes FF, giving #0AABFF; the alpha of 40 must leave
    // no trace. The picker's own event class carries the colour, which send() could not.
    wxColourPickerEvent picked(picker, kPrefsBMQTickerTextColorId, wxColour(10, 171, 255, 40));
    picker->ProcessWindowEvent(picked);
    const std::vector<Heard> colour = takeHeard();
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0].name, "BMQTickerTextColor");
    EXPECT_EQ(colour[0].text, "#0AABFF");
    EXPECT_EQ(colour[0].source, ZBPreferences::PreferencesDialog);
}

TEST_F(PreferencesDialogTest, ControlsThatNoRowNamesOrOfAnotherKindStoreNothing)
{
    takeHeard();
    // Captions, the version label, a shared caption id, a button: every storing event.
    for (int id : {kPrefsSharedCaptionId, kPrefsVersionLabelId, kPrefsAutoMixFadeTimeLabelId,
                   kPrefsDataFolderButtonId})
        for (wxEventType type : {wxEVT_SLIDER, wxEVT_TEXT, wxEVT_CHECKBOX, wxEVT_CHOICE})
            send(id, type);
    // A choice event of a check box's row, a text event of a slider's row.
    send(kPrefsShowHintsId, wxEVT_CHOICE);
    send(kPrefsAutoMixFadeTimeId, wxEVT_TEXT);
    // Four ids times four event types, plus the two mismatched events, make 18 events without one
    // announcement.
    EXPECT_TRUE(takeHeard().empty());

    // Without a store nothing is stored at all.
    dialog->setPreferences(nullptr);
    send(kPrefsShowHintsId, wxEVT_CHECKBOX);
    // The store and its listener are still alive, so a write would have been heard.
    EXPECT_TRUE(takeHeard().empty());
}

TEST_F(PreferencesDialogTest, ASliderStoresAnIntegerWhateverTheKindOfItsRow)
{
    // A row of kind 0 whose name sorts before the slider's own row takes the slider.
    dialog->registerControl("AAASliderAsCheckBox", kPrefsCrossfaderCurveId, ZBPreferencesDialogBase::CheckBox, 0, 0);
    // 71 is neither 0 nor 1, so a value squeezed into a check box state would show.
    control<wxSlider>(kPrefsCrossfaderCurveId)->SetValue(71);
    takeHeard();
    send(kPrefsCrossfaderCurveId, wxEVT_SLIDER);
    const std::vector<Heard> changes = takeHeard();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].name, "AAASliderAsCheckBox");
    EXPECT_EQ(changes[0].type, ZBPreferenceType::Int);
    EXPECT_EQ(changes[0].value, 71);
}

TEST_F(PreferencesDialogTest, EveryKeystrokeStoresTheWholeText)
{
    auto* field = control<wxTextCtrl>(kPrefsBroadcastHostId);
    // ChangeValue is silent, while AppendText below sends a text event for each key.
    field->ChangeValue("");
    takeHeard();
    for (const char* key : {"l", "o", "c"})
        field->AppendText(key);
    const std::vector<Heard> changes = takeHeard();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].text, "l");
    EXPECT_EQ(changes[1].text, "lo");
    EXPECT_EQ(changes[2].text, "loc");
    for (const Heard& change : changes)
        EXPECT_EQ(change.source, ZBPreferences::PreferencesDialog);
}

TEST_F(PreferencesDialogTest, ATextChangedByTheProgramIsStoredOnceMoreByTheFieldAndStops)
{
    takeHeard();
    store->setString("LinkVideoFolder", "/media/videos", false, ZBPreferences::Program);
    EXPECT_EQ(control<wxTextCtrl>(kPrefsLinkVideoFolderId)->GetValue(), "/media/videos");
    const std::vector<Heard> changes = takeHeard();
    // The program's write is announced first. Showing it makes the field send its text, which is
    // stored as the dialog's change; that one is not written back into the field, so no third
    // follows.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].source, ZBPreferences::Program);
    EXPECT_EQ(changes[1].source, ZBPreferences::PreferencesDialog);
    EXPECT_EQ(changes[1].text, "/media/videos");
}

TEST_F(PreferencesDialogTest, StoredValuesAreShownByKind)
{
    auto* routing = control<wxChoice>(kPrefsRoutingOutDeckBId);
    routing->Set(std::vector<wxString>{"none", "1 + 2", "3 + 4"});
    auto* skins = control<wxChoice>(kPrefsUserInterfaceId);
    skins->Append(std::vector<wxString>{"Other", "NorvikDecks"});

    store->setInt("UseAutoCueing", 7, false, ZBPreferences::Program);
    // 7 checks the box: a value need not be 1 to count as on.
    EXPECT_TRUE(control<wxCheckBox>(kPrefsUseAutoCueingId)->GetValue());
    store->setInt("SamplerMode", 2, false, ZBPreferences::Load);
    EXPECT_EQ(control<wxSlider>(kPrefsSamplerModeId)->GetValue(), 2);

    // By index: one past the end and a negative index show no selection.
    for (int32_t index : {2, 5, 1, -1}) {
        store->setInt("RoutingOutDeckB", index, false, ZBPreferences::Program);
        // wxNOT_FOUND is -1, so the index -1 needs no case of its own. 5 does, because three
        // entries end at index 2; the 1 after it shows that a selection comes back.
        EXPECT_EQ(routing->GetSelection(), index == 5 ? wxNOT_FOUND : index) << index;
    }
    // By text, letter case aside; an unknown text shows none.
    store->setString("UserInterface", "norvikdecks", false, ZBPreferences::Program);
    // The expected entry is looked up with its exact case, although the stored text is all lower
    // case.
    EXPECT_EQ(skins->GetSelection(), skins->FindString("NorvikDecks", true));
    store->setString("UserInterface", "missing", false, ZBPreferences::Program);
    EXPECT_EQ(skins->GetSelection(), wxNOT_FOUND);

    store->setString("BMQTickerTextColor", "#10A0FF", false, ZBPreferences::Program);
    EXPECT_EQ(control<wxColourPickerCtrl>(kPrefsBMQTickerTextColorId)->GetColour(), wxColour(0x10, 0xA0, 0xFF));

    // A value of another type leaves the control alone.
    store->setString("UseAutoCueing", "0", false, ZBPreferences::Program);
    EXPECT_TRUE(control<wxCheckBox>(kPrefsUseAutoCueingId)->GetValue());
    // The dialog's own change is not written back into the control.
    store->setInt("UseAutoCueing", 0, false, ZBPreferences::PreferencesDialog);
    // Store and box now disagree on purpose, 0 against checked, so the refresh below has something
    // to change.
    EXPECT_TRUE(control<wxCheckBox>(kPrefsUseAutoCueingId)->GetValue());
    // refreshAll shows the store again.
    dialog->refreshAll(ZBPreferences::Load);
    EXPECT_FALSE(control<wxCheckBox>(kPrefsUseAutoCueingId)->GetValue());
}

TEST_F(PreferencesDialogTest, TheSkinFollowsUnlessItMadeTheChange)
{
    const int32_t pitchRange = getActionId("cfg_pitch_range");
    store->setInt("PitchRange", 3, false, ZBPreferences::SkinControl);
    EXPECT_EQ(control<wxSlider>(kPrefsPitchRangeId)->GetValue(), 3);
    // The slider moved, but the skin is not told of a change it made itself.
    EXPECT_TRUE(mirrorCalls.empty());

    store->setInt("PitchRange", 5, false, ZBPreferences::PreferencesDialog);
    store->setInt("AutoMixFadeTime", 45, false, ZBPreferences::Load);
    store->setString("AudioDevice", "Desk Out", false, ZBPreferences::Program);
    store->setInt("ASplitStereoMode", 1, false, ZBPreferences::Program);
    // Four writes, four calls, in the order of the writes. The dialog's own change counts too: it
    // skips the control, not the skin.
    ASSERT_EQ(mirrorCalls.size(), 4u);
    // PitchRange and AutoMixFadeTime are both slider rows, yet one reaches the skin as a drop-down
    // value and the other as a slider, so the row's kind alone does not choose the operation.
    EXPECT_EQ(mirrorCalls[0].operation, "value");
    EXPECT_EQ(mirrorCalls[0].control, pitchRange);
    EXPECT_EQ(mirrorCalls[0].value, "5");
    EXPECT_EQ(mirrorCalls[1].operation, "slider");
    EXPECT_EQ(mirrorCalls[1].control, getActionId("cfg_automix_duration"));
    EXPECT_EQ(mirrorCalls[1].value, "45");
    EXPECT_EQ(mirrorCalls[2].operation, "text");
    EXPECT_EQ(mirrorCalls[2].control, getActionId("cfg_audio_device"));
    EXPECT_EQ(mirrorCalls[2].value, "Desk Out");
    // This setting has no control in the dialog and is still mirrored.
    EXPECT_EQ(mirrorCalls[3].operation, "value");
    EXPECT_EQ(mirrorCalls[3].control, getActionId("cfg_split_stereo_mode"));
}

TEST_F(PreferencesDialogTest, ControlsOfADeletedPageAreSkipped)
{
    auto* notebook = control<wxNotebook>(kPrefsNotebookId);
    // The page's windows die with it, while the rows naming their ids stay registered.
    ASSERT_TRUE(notebook->DeletePage(kPrefsBroadcastPage));
    ASSERT_EQ(dialog->FindWindow(kPrefsBroadcastHostId), nullptr);
    takeHeard();
    store->setString("BroadcastHost", "stream.example", false, ZBPreferences::Program);
    // One announcement: no field sent a change of its own.
    EXPECT_EQ(takeHeard().size(), 1u);
    send(kPrefsBroadcastHostId, wxEVT_TEXT);
    EXPECT_TRUE(takeHeard().empty());
}

TEST_F(PreferencesDialogTest, ASetterOnAnotherThreadIsShownOnTheGuiThread)
{
    dialog->Show();
    auto* box = control<wxCheckBox>(kPrefsUseSyncLockId);
    // The box must start unchecked, or the later change could not be seen.
    ASSERT_FALSE(box->GetValue());
    std::thread worker([this] {
        for (int32_t value : {1, 0, 1})
            store->setInt("UseSyncLock", value, false, ZBPreferences::Program);
    });
    // After the join the three writes are done and the store holds 1, so an unchecked box below
    // means the showing is still waiting in the queue.
    worker.join();
    // Nothing of the toolkit ran on the worker: the box changes only when the GUI thread runs
    // what was posted, and then ends on the stored value.
    EXPECT_FALSE(box->GetValue());
    EXPECT_TRUE(awaitCondition([&] {
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
        return box->GetValue();
    }));
    dialog->Hide();
}

TEST_F(PreferencesDialogTest, PostedWorkForADialogThatIsGoneFindsNothing)
{
    std::thread worker([this] { store->setInt("UseSyncLock", 1, false, ZBPreferences::Program); });
    worker.join();
    // Withdrawn between posting and running. The dialog object itself still exists, so its box can
    // be checked for being untouched.
    setPreferencesDialog(nullptr);
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
    EXPECT_FALSE(control<wxCheckBox>(kPrefsUseSyncLockId)->GetValue());
}

// The command listener captures nothing and records here; the test clears the list before use.
std::vector<int32_t> commands;

TEST_F(PreferencesDialogTest, ButtonsAndListsReachTheListenerAndClosingSaves)
{
    commands.clear();
    send(kPrefsDataFolderButtonId, wxEVT_BUTTON);   // without a listener: only goes on
    dialog->setCommandListener([](ZBPreferencesDialogBase*, int32_t id) { commands.push_back(id); });
    send(kPrefsDataFolderButtonId, wxEVT_BUTTON);
    send(kPrefsControllersListId, wxEVT_LISTBOX);
    // Two and not three: the button sent before the listener was set is not delivered later.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], kPrefsDataFolderButtonId);
    EXPECT_EQ(commands[1], kPrefsControllersListId);

    // Gives the store a change to save when the dialog closes.
    store->setInt("ShowHints", 0, false, ZBPreferences::PreferencesDialog);
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, dialog->GetId());
    close.SetEventObject(dialog);
    // The close event is handled within this call, so the file can be read straight after it.
    dialog->ProcessWindowEvent(close);
    EXPECT_NE(TempFolder::read(temp / "preferences.xml").find("ShowHints"), std::string::npos);
    EXPECT_FALSE(store->isDirty());
}

}  // namespace
