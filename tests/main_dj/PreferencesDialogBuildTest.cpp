/*
 * Starts the program with a real wxWidgets toolkit on a virtual X display and checks the options
 * window that start-up builds. SetUp brings up display, toolkit and data folders in that order;
 * start() then registers fake audio devices, runs the program and keeps a pointer to the dialog.
 * The tests act as a user would, by changing a control and sending its event, and read the result
 * from other controls, the stored preferences, the recorded modal questions or the saved file.
 * Several hooks and device registries are global to the process, so TearDown puts them back after
 * stopping the program.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBVocabulary.h"
#include "gui/PreferencesNotebookLayout.h"
#include "gui/ZBPreferencesDialog.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "main_dj/shell/AppStartup.h"
#include "main_dj/preferences/PreferencesBringUp.h"
#include "main_dj/preferences/PreferencesDialogActions.h"
#include "main_dj/preferences/PreferencesDialogLists.h"
#include "main_dj/preferences/PreferencesDialogPruning.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/shell/WindowHooks.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "platform/ZBFakeAsioDriver.h"
#include "soundio/ZBFakeMidiBackend.h"
#include "soundio/ZBMidiDevices.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/main_dj/HeadlessProgramTest.h"

namespace {

constexpr const char* kAsioDriver = "Studio ASIO";

// A null pointer or a control that is neither a choice nor a list box gives an empty vector, so in
// a failed comparison a missing control looks like an empty list.
std::vector<std::string> itemsOf(wxWindow* control)
{
    std::vector<std::string> items;
    if (auto* choice = dynamic_cast<wxChoice*>(control))
        for (unsigned item = 0; item < choice->GetCount(); ++item)
            items.push_back(std::string(choice->GetString(item).utf8_str()));
    if (auto* list = dynamic_cast<wxListBox*>(control))
        for (unsigned item = 0; item < list->GetCount(); ++item)
            items.push_back(std::string(list->GetString(item).utf8_str()));
    return items;
}

// The running program on a headless main window with the windowing toolkit up on the test's X
// server, so start-up builds the options window. Devices: a four-channel card and an ASIO driver
// with named channels, unless a test asks for a machine without any.
class PreferencesDialogBuildTest : public HeadlessProgramTest {
protected:
    void SetUp() override
    {
        // The toolkit connects to the display when it starts, so the display has to be up first.
        ASSERT_TRUE(sharedXvfbDisplay().ok()) << "Xvfb did not start";
        // Set before wxEntryStart, which then uses this object. The toolkit owns it from here, and
        // wxEntryCleanup deletes it.
        wxApp::SetInstance(new wxApp);
        // Static, so the argument strings and the array outlive this call. The count of 1 leaves
        // out the closing null.
        static char name[] = "test_main_dj";
        static char* arguments[] = {name, nullptr};
        int count = 1;
        ASSERT_TRUE(wxEntryStart(count, arguments)) << "the toolkit did not start";
        // Reached only when the toolkit really started, so TearDown does not clean up one that
        // never came up.
        toolkitStarted = true;
        // Must precede the creation of the data folders, so that they land in the test's temporary
        // folder and not in the user's own.
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        ASSERT_TRUE(createAppDataFolders(ZBString(NORVIK_SOURCE_DIR "/resources/norvikdecks")));
        resetSkinsListForTesting();
    }
    void TearDown() override
    {
        // First, while the hooks, the MIDI backend and the toolkit that the program uses are still
        // in place.
        stopProgram();
        setFolderLauncher({});
        setSongRequestHooks({}, {});
        setControllerListFacts({});
        // Devices go before their backend, and the backend is withdrawn before it is destroyed:
        // setMidiBackend holds a plain pointer to the object that midi owns.
        freeMidiDevices();
        setMidiBackend(nullptr);
        midi.reset();
        zbasio::unregisterDriver(kAsioDriver);
        resetAppDataFoldersForTesting();
        setRunFromIDE(false);
        // SetUp can fail before the application object exists, hence the check. The idle pass
        // deletes windows that were only marked for deletion, which has to happen before the
        // toolkit goes.
        if (wxTheApp)
            wxTheApp->ProcessIdle();
        if (toolkitStarted)
            wxEntryCleanup();
    }

    // Devices are registered before the program starts, so that start-up finds them when it fills
    // the lists. Tests wrap the call in ASSERT_NO_FATAL_FAILURE, since a failed assertion in here
    // ends only this function.
    void start(bool withDevices = true)
    {
        if (withDevices) {
            ZBStreamDeviceDesc card;
            card.name = "Club Mixer";
            card.outputChannels = 4;
            card.inputChannels = 2;
            card.defaultSampleRate = 44100.0;
            card.hostApiType = kZBHostApiAlsa;
            backend.addDevice(card);
            // Both defaults name index 0, the one card added above.
            backend.setDefaultDevices(0, 0);
            ZBFakeAsioDriver::Config config;
            config.outputNames = {"Out L", "Out R"};
            config.inputNames = {"In L", "In R"};
            // The counter is shared through a pointer: each driver made by the factory below gets
            // a copy of the configuration but adds to the same count.
            config.panelRequests = panelRequests;
            zbasio::registerDriver(kAsioDriver, [config] { return std::make_unique<ZBFakeAsioDriver>(config); });
        }
        ASSERT_NO_FATAL_FAILURE(startProgram());
        // Borrowed from the program, and not to be used after stopProgram.
        dialog = getPreferencesDialog();
        ASSERT_NE(dialog, nullptr);
    }

    wxWindow* control(int id) { return dialog->FindWindow(id); }
    std::vector<std::string> items(int id) { return itemsOf(control(id)); }

    // The user picks an item of a dialog choice.
    void choose(int id, const char* item)
    {
        // SetStringSelection changes the shown item without sending an event, so the event is
        // built by hand. Without it the dialog's handlers would not run, and nothing would be
        // stored or refilled.
        auto* choice = dynamic_cast<wxChoice*>(control(id));
        ASSERT_NE(choice, nullptr) << id;
        ASSERT_TRUE(choice->SetStringSelection(wxString::FromUTF8(item))) << item;
        wxCommandEvent event(wxEVT_CHOICE, id);
        event.SetEventObject(choice);
        event.SetInt(choice->GetSelection());
        choice->HandleWindowEvent(event);
    }
    void pressButton(int id)
    {
        // Sent to the dialog itself, where a command event from a button would arrive on its way
        // up through the parents.
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(control(id));
        dialog->HandleWindowEvent(event);
    }
    std::vector<ZBDialogQuestion> modals() const
    { return answers.questions(ZBDialogQuestion::Modal); }
    // An empty result can mean no store, an unknown name or an empty value; the tests compare with
    // text they expect to be there.
    std::string stored(const char* name)
    {
        ZBString value;
        return getPreferences() && getPreferences()->getStringZB(name, &value) ? value.toStdString() : "";
    }

    bool toolkitStarted = false;
    std::unique_ptr<ZBFakeMidiBackend> midi;
    ZBPreferencesDialog* dialog = nullptr;
    std::shared_ptr<std::atomic<int>> panelRequests = std::make_shared<std::atomic<int>>(0);
};

TEST_F(PreferencesDialogBuildTest, StartUpBuildsTheHiddenWindowWithThreePagesAndThePrunedOptions)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(dialog->GetTitle(), "Preferences");
    EXPECT_EQ(dialog->GetName(), "-");
    EXPECT_FALSE(dialog->HasFlag(wxRESIZE_BORDER));
    EXPECT_EQ(dialog->getPreferences(), getPreferences());

    auto* notebook = dynamic_cast<wxNotebook*>(control(10000));
    ASSERT_NE(notebook, nullptr);
    std::vector<std::string> pages;
    // The exact list is compared, so an extra page, a missing one or a new order fails.
    for (size_t page = 0; page < notebook->GetPageCount(); ++page)
        pages.push_back(std::string(notebook->GetPageText(page).utf8_str()));
    EXPECT_EQ(pages, (std::vector<std::string>{"General", "Audio Routing", "Control"}));

    // What the user may not change: check boxes off, hidden or greyed; the rest of the pages'
    // controls stay in view.
    enum State { UncheckedHiddenDisabled, HiddenDisabled, Hidden, Disabled, Gone };
    struct Case {
        int id;
        State state;
    } cases[] = {
        {10083, UncheckedHiddenDisabled}, {10084, UncheckedHiddenDisabled}, {10081, UncheckedHiddenDisabled},
        {10082, UncheckedHiddenDisabled}, {10085, UncheckedHiddenDisabled}, {10054, UncheckedHiddenDisabled},
        {10053, UncheckedHiddenDisabled}, {10056, HiddenDisabled},          {10012, HiddenDisabled},
        {10014, HiddenDisabled},          {10016, HiddenDisabled},          {10024, HiddenDisabled},
        {10026, HiddenDisabled},          {10028, HiddenDisabled},          {10042, Hidden},
        {10072, Hidden},                  {10073, Hidden},                  {10076, Hidden},
        {10079, Hidden},                  {10080, Hidden},                  {10139, Hidden},
        {10140, Hidden},                  {10030, Hidden},                  {10011, Hidden},
        {10013, Hidden},                  {10015, Hidden},                  {10023, Hidden},
        {10025, Hidden},                  {10027, Hidden},                  {10020, Disabled},
        {10022, Disabled},
        // Options of the deleted pages (services, song requests, video, karaoke, broadcast).
        {10249, Gone}, {10250, Gone}, {10251, Gone}, {10252, Gone}, {10253, Gone}, {10244, Gone},
        {10240, Gone}, {10173, Gone}, {10178, Gone}, {10217, Gone}, {10232, Gone}, {10161, Gone},
        {10172, Gone},
    };
    // Two comparisons cover the four states of existing controls. Only Disabled ones are shown and
    // only Hidden ones are enabled: 10020 must be visible but grey, 10042 hidden but enabled, and
    // 10056 neither shown nor enabled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        wxWindow* window = control(c.id);
        if (c.state == Gone) {
            // These controls must not exist at all; being hidden would not do.
            EXPECT_EQ(window, nullptr);
            continue;
        }
        ASSERT_NE(window, nullptr);
        // IsShown reports the control's own flag, so it works although the dialog is hidden and
        // just one notebook page is in front.
        EXPECT_EQ(window->IsShown(), c.state == Disabled);
        EXPECT_EQ(window->IsEnabled(), c.state == Hidden);
        if (c.state == UncheckedHiddenDisabled) {
            EXPECT_NE(dynamic_cast<wxCheckBox*>(window), nullptr);
        }
    }
    // Those boxes are unticked when the layout is pruned; the stored values shown afterwards
    // may tick them again, out of sight.
    {
        // A second dialog, built from the bare layout, shows the pruning alone, before stored
        // values can tick the boxes again.
        wxDialog fresh(nullptr, wxID_ANY, "fresh");
        PreferencesNotebookLayout(&fresh, true, true);
        for (const Case& c : cases)
            if (auto* box = dynamic_cast<wxCheckBox*>(fresh.FindWindow(c.id)))
                box->SetValue(true);
        // Every listed box that exists was ticked just before, so a box found clear afterwards was
        // cleared by this call.
        adjustPreferencesDialog(fresh);
        for (const Case& c : cases)
            if (auto* box = dynamic_cast<wxCheckBox*>(fresh.FindWindow(c.id))) {
                // Works in both directions: boxes of the first state must now be clear, and the
                // other boxes still present must have kept their tick. Deleted ones are no longer
                // found and are skipped.
                EXPECT_EQ(box->GetValue(), c.state != UncheckedHiddenDisabled) << c.id;
            }
    }
    // The counterpart of the table: these options must come through the pruning visible and
    // usable.
    for (const int id : {10043, 10044, 10045, 10058, 10064, 10070, 10039, 10002, 10004, 10008, 10010, 10018,
                         10031, 10137, 10138})
        EXPECT_TRUE(control(id) && control(id)->IsShown() && control(id)->IsEnabled()) << id;
    auto* version = dynamic_cast<wxStaticText*>(control(10040));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->GetLabel(), "v3.20.7.0");

    // Built once: a second call only brings the store up again.
    EXPECT_TRUE(buildPreferencesDialog(mainWindow, getSettingsFolder() + "preferences.xml"));
    // The same pointer shows that no second window was made, and the unchanged count of eight that
    // the list was not filled twice.
    EXPECT_EQ(getPreferencesDialog(), dialog);
    EXPECT_EQ(items(10140).size(), 8u);
}

TEST_F(PreferencesDialogBuildTest, TheListsShowTheDevicesTheSkinsAndTheTimecodeSystems)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::vector<std::string> mainDevices = items(10002);
    // Three entries: the fixed first line for no device, the card, then the ASIO driver.
    ASSERT_EQ(mainDevices.size(), 3u);
    EXPECT_EQ(mainDevices[0], "No audio device");
    EXPECT_EQ(mainDevices[2], kAsioDriver);
    // The entry's full text is taken from the list, since it may hold more than the plain card
    // name; later comparisons use it as it stands.
    const std::string card = mainDevices[1];
    EXPECT_NE(card.find("Club Mixer"), std::string::npos);
    // The second output and the input take no ASIO driver.
    EXPECT_EQ(items(10033), (std::vector<std::string>{"No audio device", card}));
    EXPECT_EQ(items(10035), (std::vector<std::string>{"No audio device", card}));
    // The skin's device drop-down lists the same as the main choice.
    {
        // The skin's controls are looked up and read under the skin's lock, which is released at
        // the end of the block.
        ZBSkin::LockGuard guard(*window->getSkin());
        auto* dropDown = dynamic_cast<ZBNodeDropDown*>(window->getSkin()->getControl(getActionId("cfg_audio_device"), -1));
        ASSERT_NE(dropDown, nullptr);
        ASSERT_EQ(dropDown->getItemCount(), 3);
        for (int item = 0; item < 3; ++item)
            EXPECT_EQ(dropDown->getItemText(item).toStdString(), mainDevices[size_t(item)]);
    }
    // The stored default device is shown.
    EXPECT_EQ(stored("AudioDevice"), card);
    EXPECT_EQ(std::string(dynamic_cast<wxChoice*>(control(10002))->GetStringSelection().utf8_str()), card);

    const std::vector<std::string> skins = items(10039);
    EXPECT_FALSE(skins.empty());
    // The set of skins comes from the resources, so the test asks only that the stored one is on
    // offer.
    EXPECT_NE(std::find(skins.begin(), skins.end(), stored("UserInterface")), skins.end());

    const std::vector<std::string> timecodes = items(10140);
    ASSERT_EQ(timecodes.size(), 8u);
    EXPECT_EQ(timecodes[0], "Zembra\u2122 native");
    EXPECT_EQ(timecodes[1], "MsPinky\u2122/Torq\u2122 vinyl");
    EXPECT_EQ(timecodes[7], "MsPinky\u2122/KOVA\u2122 Varda vinyl");
    // A leftover %c would mean that a name's placeholder was never replaced.
    for (const std::string& item : timecodes)
        EXPECT_EQ(item.find("%c"), std::string::npos) << item;
}

// The skin's settings drop-downs show the stored values from the start, not their skin captions.
TEST_F(PreferencesDialogBuildTest, TheSkinsSettingsDropDownsShowTheStoredValuesAfterStartUp)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Shown {
        const char* control;
        const char* caption;
    };
    // The stored pitch range is 3 (16 %); the yes/no settings are at their defaults.
    for (const Shown& shown : {Shown{"cfg_pitch_range", "16%"}, Shown{"cfg_reset_deck_after_load", "Yes"}}) {
        SCOPED_TRACE(shown.control);
        // Taken anew for each control and released at the end of each round.
        ZBSkin::LockGuard guard(*window->getSkin());
        auto* dropDown = dynamic_cast<ZBNodeDropDown*>(window->getSkin()->getControl(getActionId(shown.control), -1));
        ASSERT_NE(dropDown, nullptr);
        EXPECT_EQ(dropDown->getCaption().toStdString(), shown.caption);
    }
    // The skin was loaded again at start (the stored skin is applied): the drop-down still
    // stores what the user picks.
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        auto* range = dynamic_cast<ZBNodeDropDown*>(window->getSkin()->getControl(getActionId("cfg_pitch_range"), -1));
        ASSERT_NE(range, nullptr);
        // Picks by value and not by row. The stored range was 3, so reading 5 below proves that
        // this pick was written.
        range->setSelectionByValue(5, true);
    }
    // This local hides the fixture's stored() method for the rest of the test.
    int32_t stored = 0;
    ASSERT_TRUE(getPreferences()->getInt("PitchRange", &stored));
    EXPECT_EQ(stored, 5);
}

TEST_F(PreferencesDialogBuildTest, RoutingFollowsTheMainDeviceAndItsChannelNames)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string card = items(10002)[1];
    // Four outputs make seven entries: none, two stereo pairs and four single channels. The card
    // has no channel names, and the trailing blanks belong to the expected text.
    const std::vector<std::string> fourOutputs{"none",         "1 + 2   ",     "3 + 4   ",    "1 (mono) ",
                                               "2 (mono) ",    "3 (mono) ",    "4 (mono) "};
    for (const int id : {10008, 10010, 10018})
        EXPECT_EQ(items(id), fourOutputs) << id;
    // Two inputs make four entries: none, one pair and two single channels.
    EXPECT_EQ(items(10020), (std::vector<std::string>{"none", "1 + 2   ", "1 (mono) ", "2 (mono) "}));
    EXPECT_FALSE(control(10006)->IsShown());
    EXPECT_TRUE(control(10004)->IsEnabled());
    // The routing chosen for the card is shown after the refill.
    EXPECT_EQ(dynamic_cast<wxChoice*>(control(10018))->GetSelection(), 2);

    // Changing the main device must refill both routing lists, now with the driver's channel
    // names, and bring up the button for the driver's panel.
    choose(10002, kAsioDriver);
    EXPECT_EQ(stored("AudioDevice"), kAsioDriver);
    EXPECT_EQ(items(10008),
              (std::vector<std::string>{"none", "1 + 2  Out L / Out R", "1 (mono) Out L", "2 (mono) Out R"}));
    EXPECT_EQ(items(10020),
              (std::vector<std::string>{"none", "1 + 2  In L / In R", "1 (mono) In L", "2 (mono) In R"}));
    EXPECT_TRUE(control(10006)->IsShown());
    // Row 1 is the pair 1 + 2, so a fresh device does not start on none.
    EXPECT_EQ(dynamic_cast<wxChoice*>(control(10008))->GetSelection(), 1);
    // The driver's own panel opens from its button.
    pressButton(10006);
    // Read from the fake driver's counter, so the press is known to have reached the driver.
    EXPECT_EQ(panelRequests->load(), 1);

    // The way back counts too: the panel button goes and the unnamed channels return, with nothing
    // left over from the driver.
    choose(10002, card.c_str());
    EXPECT_FALSE(control(10006)->IsShown());
    EXPECT_EQ(items(10008), fourOutputs);

    // A stored name whose card number changed since still shows the card, as the settings model
    // resolves it.
    getPreferences()->setString("AudioDevice", (card + " (hw:7,0)").c_str(), false, ZBPreferences::Program);
    EXPECT_EQ(std::string(dynamic_cast<wxChoice*>(control(10002))->GetStringSelection().utf8_str()), card);
    EXPECT_EQ(items(10008), fourOutputs);
}

TEST_F(PreferencesDialogBuildTest, WithoutDevicesOnlyNoAudioIsOffered)
{
    // Neither card nor driver is registered, so the lists hold just their fixed first entries.
    ASSERT_NO_FATAL_FAILURE(start(false));
    for (const int id : {10002, 10033, 10035})
        EXPECT_EQ(items(id), (std::vector<std::string>{"No audio device"})) << id;
    EXPECT_EQ(items(10008), (std::vector<std::string>{"none"}));
    EXPECT_FALSE(control(10006)->IsShown());
}

TEST_F(PreferencesDialogBuildTest, TheCfgButtonShowsTheWindowWithTheConnectedControllers)
{
    // The backend gets its inputs and is installed before the devices are enumerated, as the
    // enumeration reads from it. The fixture owns it, so it outlives the program.
    midi = std::make_unique<ZBFakeMidiBackend>();
    midi->addInput({"Deck Pad", 0, 0});
    midi->addInput({"Keys", 0, 0});
    setMidiBackend(midi.get());
    enumerateMidiDevices(false, nullptr);
    ZBControllerListFacts facts;
    // The pad has a controller without a script on deck 1; the keys have none. Of two HID
    // devices only the scripted one is listed.
    facts.midiInfo = [](int input, int* baseDeck, int* deckCount) {
        *baseDeck = 0;
        *deckCount = input == 0 ? 1 : 0;
        // False stands for no script. Input 0 has base deck 0 and a count of 1, which is listed as
        // deck 1; input 1 has a count of 0, so its row names no deck.
        return false;
    };
    facts.hidDeviceCount = [] { return 2; };
    facts.hidDeviceName = [](int device, std::string* name) {
        *name = device == 0 ? "Plain Wheel" : "Scripted Wheel";
        return true;
    };
    facts.hidInfo = [](int device, int* baseDeck, int* deckCount) {
        *baseDeck = 0;
        *deckCount = 2;
        // Only device 1 has a script. Base deck 0 with a count of 2 is listed as decks 1 and 2.
        return device == 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    // In place of what the controller manager installed at start-up.
    setControllerListFacts(facts);
    // Greyed on purpose, so that the later check can tell that opening the window enables the skin
    // choice again.
    control(10039)->Disable();

    invoker().press("cfg", -1);
    invoker().release("cfg", -1);
    EXPECT_TRUE(modals().empty());   // never inside the control's event
    // Runs the deferred opening; the modal question is recorded only now.
    answers.runPending();
    const std::vector<ZBDialogQuestion> shown = modals();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Preferences");
    EXPECT_EQ(items(10137), (std::vector<std::string>{"Deck Pad  |  MIDI, deck: 1 ", "Keys  |  MIDI",
                                                      "Scripted Wheel  |  HID, using script, decks: 1 2 "}));
    EXPECT_TRUE(control(10039)->IsEnabled());
    EXPECT_EQ(control(10038)->GetLabel(), "Select User Interface (skin)");

    // A row picked in the list is no choice: it is deselected at once.
    auto* list = dynamic_cast<wxListBox*>(control(10137));
    // Selecting from code sends no event, so the list event follows by hand; its handler is what
    // clears the row.
    list->SetSelection(1);
    wxCommandEvent event(wxEVT_LISTBOX, 10137);
    event.SetEventObject(list);
    list->HandleWindowEvent(event);
    wxArrayInt selected;
    EXPECT_EQ(list->GetSelections(selected), 0);

    // The window menu's Preferences opens the same window.
    installWindowHooks();
    ZBRenderWindow::appHooks().showPreferences();
    // Two modals with no runPending in between: this hook opens the window directly, unlike the
    // skin's button.
    EXPECT_EQ(modals().size(), 2u);
}

TEST_F(PreferencesDialogBuildTest, ButtonsOpenTheDataFolderAsOneArgumentAndReachTheServiceHooks)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<std::string> launched;
    // Stands in for the system's file manager and records each folder it is asked to open.
    setFolderLauncher([&launched](const std::string& folder) {
        launched.push_back(folder);
        return true;
    });
    pressButton(10041);
    // One call with the whole path as a single string, so a folder name with blanks would not be
    // split.
    EXPECT_EQ(launched, (std::vector<std::string>{getAppDataFolder().toStdString()}));

    // The song-request buttons are pruned away, but their commands still reach the hooks.
    int connects = 0, uploads = 0;
    // Action 10250 is sent twice in this test, but connects ends at 1, because this first call
    // finds no hook to run. Action 10251 is sent twice with its hook in place and gives 2.
    onPreferencesDialogAction(dialog, 10250);   // no hooks yet: logged, nothing else
    setSongRequestHooks([&connects] { ++connects; }, [&uploads] { ++uploads; });
    onPreferencesDialogAction(dialog, 10250);
    onPreferencesDialogAction(dialog, 10251);
    onPreferencesDialogAction(dialog, 10251);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(uploads, 2);
}

TEST_F(PreferencesDialogBuildTest, ClosingSavesAndShutdownLeavesNoWindowOnAFreedStore)
{
    ASSERT_NO_FATAL_FAILURE(start());
    auto* hints = dynamic_cast<wxCheckBox*>(control(10043));
    ASSERT_NE(hints, nullptr);
    // Flips whatever state the box has, so the test does not depend on the default. A box that
    // starts ticked must end up as value 0 in the file.
    hints->SetValue(!hints->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, 10043);
    event.SetEventObject(hints);
    event.SetInt(hints->GetValue());
    hints->HandleWindowEvent(event);
    const std::string expected =
        std::string("<pref name=\"ShowHints\" value=\"") + (hints->GetValue() ? "1" : "0") + "\"";
    // Closing is what writes the file, so it is read only after this call.
    dialog->Close();
    const std::string file = TempFolder::read((getSettingsFolder() + "preferences.xml").toStdString());
    EXPECT_NE(file.find(expected), std::string::npos);

    // Shown (not modally) when the program ends: gone with the store, nothing points at it.
    dialog->Show();
    // TearDown calls this again, so stopping a stopped program has to stay harmless. From here the
    // fixture's dialog pointer is stale, and the checks ask the global getters instead.
    stopProgram();
    EXPECT_EQ(getPreferencesDialog(), nullptr);
    EXPECT_EQ(getPreferences(), nullptr);
}

}  // namespace
