#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/init.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/BeatGridEditorLayout.h"
#include "gui/BpmTapLayout.h"
#include "gui/CCatchEventsDialog.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "main_dj/deck/BeatGridWindows.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/main_dj/ClickDecksTest.h"
#include "tests/main_dj/TestToolkit.h"

namespace {

constexpr int64_t kTicksPerMillisecond = 1000000;

// The running program with its real BPM dialog and beat-grid editor, on the test program's X server,
// with the 120 BPM click track on deck 0 (standing still) and the 125 BPM one on deck 1.
class BeatGridWindowsTest : public ClickDecksTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(toolkit.start());
        ASSERT_NO_FATAL_FAILURE(ClickDecksTest::SetUp());
        installBeatGridWindows();   // in place of the recording stand-in
        deckPlayers[0]->playPause(0);
        deckTapTempo().setClock([this] { return now; });
    }
    void TearDown() override
    {
        setControlCallbackObserver(nullptr);
        ClickDecksTest::TearDown();
        EXPECT_EQ(getOpenDialog(), nullptr) << "shutdown closes the BPM dialog";
        EXPECT_EQ(getBeatGridEditor(), nullptr) << "shutdown closes the editor";
        if (wxTheApp)
            wxTheApp->ProcessIdle();
        toolkit.stop();
    }

    // The deck's BPM button released as a click gives it; the window opens once the event returned.
    void releaseBpmButton(int32_t deck)
    {
        ASSERT_TRUE(invoker().callSlot("deck_bpm", deck, ZBSlot::Release, -1));
        answers.runPending();
    }
    // A button of a dialog clicked by its id, as a controller script does it. True when consumed.
    static bool click(wxDialog& dialog, int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        wxWindow* button = dialog.FindWindow(id);
        event.SetEventObject(button ? static_cast<wxObject*>(button) : &dialog);
        return dialog.ProcessWindowEvent(event);
    }
    static void choose(wxDialog& dialog, int index)
    {
        wxCommandEvent event(wxEVT_CHOICE, kGridSectionChoiceId);
        event.SetInt(index);
        dialog.ProcessWindowEvent(event);
    }
    static wxTextCtrl& bpmField(wxDialog& dialog)
    {
        auto* field = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(kBpmTextId));
        EXPECT_NE(field, nullptr);
        return *field;
    }
    static std::vector<std::string> entries(wxDialog& dialog)
    {
        std::vector<std::string> found;
        if (auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(kGridSectionChoiceId)))
            for (unsigned item = 0; item < choice->GetCount(); ++item)
                found.push_back(choice->GetString(item).utf8_string());
        return found;
    }
    static int selection(wxDialog& dialog)
    {
        auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(kGridSectionChoiceId));
        return choice ? choice->GetSelection() : -2;
    }
    std::vector<std::string> skinEntries(int32_t deck)
    {
        std::vector<std::string> found;
        if (auto* choice = dynamic_cast<ZBNodeDropDown*>(invoker().node("deck_edit_bpm_choose_grid", deck)))
            for (int32_t item = 0; item < choice->getItemCount(); ++item)
                found.push_back(choice->getItemText(item).toStdString());
        return found;
    }
    // Lets the toolkit deliver what the window system sent (focus, mapping), a bounded number of rounds.
    bool yieldUntil(const std::function<bool()>& done)
    {
        for (int round = 0; round < 200 && !done(); ++round) {
            wxTheApp->Yield(true);
            wxMilliSleep(5);
        }
        return done();
    }
    CCatchEventsDialog& openBpmDialog(int32_t deck)
    {
        window->getSkin()->hasBeatGridEditor = 1;
        releaseBpmButton(deck);
        CCatchEventsDialog* dialog = getOpenDialog();
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }
    CCatchEventsDialog& openEditor(int32_t deck)
    {
        window->getSkin()->hasBeatGridEditor = 0;
        releaseBpmButton(deck);
        CCatchEventsDialog* editor = getBeatGridEditor();
        EXPECT_NE(editor, nullptr);
        return *editor;
    }
    double firstBeat(int32_t deck) { return deckPlayers[deck]->getGridPosition(1, 1, 1); }

    TestToolkit toolkit;
    int64_t now = 1000 * kTicksPerMillisecond;
};

TEST_F(BeatGridWindowsTest, TheSkinWithoutGridControlsGetsTheEditorMadeOnceAndKept)
{
    window->getSkin()->hasBeatGridEditor = 0;
    ASSERT_TRUE(invoker().callSlot("deck_bpm", 0, ZBSlot::Release, -1));
    EXPECT_EQ(getBeatGridEditor(), nullptr) << "not under the skin lock";
    answers.runPending();
    CCatchEventsDialog* editor = getBeatGridEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetTitle(), "Edit Beat-Grid and BPM");
    EXPECT_EQ(editor->GetName(), "-");
    EXPECT_TRUE(editor->HasFlag(wxSTAY_ON_TOP));
    EXPECT_TRUE(editor->IsShown());
    EXPECT_FALSE(editor->IsModal());
    EXPECT_EQ(editor->deck, 0);
    EXPECT_EQ(bpmField(*editor).GetValue(), "120.000") << "the field starts at the deck's tempo";
    EXPECT_EQ(entries(*editor), (std::vector<std::string>{" Grid 1/1 "}));
    EXPECT_EQ(selection(*editor), wxNOT_FOUND);
    EXPECT_EQ(getOpenDialog(), nullptr);

    // Deck 1 asks: the same editor, now for deck 1.
    releaseBpmButton(1);
    EXPECT_EQ(getBeatGridEditor(), editor);
    EXPECT_EQ(editor->deck, 1);

    // Closed, it is gone; the next ask makes a new one.
    editor->Close();
    EXPECT_EQ(getBeatGridEditor(), nullptr);
    wxTheApp->ProcessIdle();
    releaseBpmButton(0);
    ASSERT_NE(getBeatGridEditor(), nullptr);
    EXPECT_EQ(entries(*getBeatGridEditor()), (std::vector<std::string>{" Grid 1/1 "}));
}

TEST_F(BeatGridWindowsTest, TheBpmDialogShowsTheDeckTempoAndOkAppliesTheTypedOne)
{
    window->getSkin()->hasBeatGridEditor = 1;
    ASSERT_TRUE(invoker().callSlot("deck_bpm", 0, ZBSlot::Release, -1));
    EXPECT_EQ(getOpenDialog(), nullptr) << "not under the skin lock";
    answers.runPending();
    CCatchEventsDialog* dialog = getOpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetTitle(), "BPM");
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_FALSE(dialog->IsModal());
    EXPECT_EQ(dialog->deck, 0);
    EXPECT_EQ(getBeatGridEditor(), nullptr);
    EXPECT_EQ(bpmField(*dialog).GetValue(), "120.000");
    EXPECT_EQ(dialog->FindWindow(kBpmTapValueLabelId)->GetLabel(), "BPM");
    EXPECT_EQ(dialog->FindWindow(kBpmTapButtonId)->GetLabel(), "Tap");
    EXPECT_EQ(dialog->GetDefaultItem(), dialog->FindWindow(wxID_OK));
    // Typing stops at seven characters.
    bpmField(*dialog).ChangeValue("");
    bpmField(*dialog).AppendText("123.456");
    bpmField(*dialog).AppendText("7");
    EXPECT_EQ(bpmField(*dialog).GetValue(), "123.456");

    // Released again while it is the active window: nothing changes.
    dialog->Raise();
    if (yieldUntil([&] { return dialog->IsActive(); })) {
        releaseBpmButton(0);
        EXPECT_EQ(getOpenDialog(), dialog);
        EXPECT_EQ(bpmField(*dialog).GetValue(), "123.456");
    } else {
        ADD_FAILURE() << "the X server gave the dialog no focus";
    }

    // A half-typed text moves nothing; OK applies the whole text and closes the dialog.
    moveTo(0, 10.0);
    bpmField(*dialog).SetValue("1");
    EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), 120.0);
    bpmField(*dialog).SetValue("100");
    EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), 120.0);
    EXPECT_TRUE(click(*dialog, wxID_OK));
    EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), 100.0);
    EXPECT_EQ(getOpenDialog(), nullptr);
    wxTheApp->ProcessIdle();

    // Cancel closes without a change.
    CCatchEventsDialog& again = openBpmDialog(0);
    EXPECT_EQ(bpmField(again).GetValue(), "100.000");
    bpmField(again).ChangeValue("90");
    EXPECT_TRUE(click(again, wxID_CANCEL));
    EXPECT_EQ(getOpenDialog(), nullptr);
    EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), 100.0);
    wxTheApp->ProcessIdle();

    // OK sent to the editor is not the BPM dialog's OK.
    CCatchEventsDialog& editor = openEditor(0);
    bpmField(editor).ChangeValue("90");
    click(editor, wxID_OK);
    EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), 100.0);
}

TEST_F(BeatGridWindowsTest, AnotherBpmDialogIsReplacedAndATracklessDeckShowsZero)
{
    CCatchEventsDialog* first = &openBpmDialog(0);
    // Another window takes the focus: the next opening replaces the dialog, now for deck 1.
    CCatchEventsDialog& editor = openEditor(0);
    editor.Raise();
    ASSERT_TRUE(yieldUntil([&] { return editor.IsActive() && !first->IsActive(); }))
        << "the X server moved no focus";
    window->getSkin()->hasBeatGridEditor = 1;
    releaseBpmButton(1);
    CCatchEventsDialog* second = getOpenDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->deck, 1);
    EXPECT_EQ(bpmField(*second).GetValue(), "125.000");
    wxTheApp->ProcessIdle();
    int dialogs = 0;
    for (wxWindow* top : wxTopLevelWindows)
        dialogs += dynamic_cast<CCatchEventsDialog*>(top) != nullptr;
    EXPECT_EQ(dialogs, 2) << "the editor and the new BPM dialog";

    // Without a track the field shows 0 and OK changes nothing.
    invoker().callSlot("deck_unload", 0, ZBSlot::Release, -1);
    answers.runPending();
    // The grid goes with the track, a little after it.
    ASSERT_TRUE(framesUntil([] { return deckPlayers[0]->getLengthSamples() == 0 && deckPlayers[0]->getBpm() == 0.0; }));
    CCatchEventsDialog& empty = openBpmDialog(0);
    EXPECT_EQ(bpmField(empty).GetValue(), "0.000");
    bpmField(empty).ChangeValue("100");
    EXPECT_TRUE(click(empty, wxID_OK));
    EXPECT_EQ(deckPlayers[0]->getBpm(), 0.0);
    EXPECT_EQ(deckPlayers[0]->getLengthSamples(), 0);
    EXPECT_EQ(getOpenDialog(), nullptr);
}

TEST_F(BeatGridWindowsTest, TheTypedTempoReadsTheSameInAGermanLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 missing";
    moveTo(0, 10.0);
    CCatchEventsDialog& dialog = openBpmDialog(0);
    bpmField(dialog).ChangeValue("99.5");
    click(dialog, wxID_OK);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), 99.5);
}

TEST_F(BeatGridWindowsTest, EditorButtonsCallTheGridControlsForTheEditorsDeck)
{
    CCatchEventsDialog& editor = openEditor(1);
    struct Call {
        std::string name;
        int32_t value, tag, deck;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    setControlCallbackObserver([&](const char* name, int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node) {
        EXPECT_EQ(node, nullptr);
        calls.push_back({name, value, tag, deck});
    });
    const struct {
        int id;
        const char* callback;
    } rows[] = {
        {kGridRemoveSectionId, "FDeckEditBpmRemoveGrid"}, {kGridAddSectionId, "FDeckEditBpmAddGrid"},
        {kGridMoveLeftId, "FDeckEditBpmMoveL"},           {kGridMoveRightId, "FDeckEditBpmMoveR"},
        {kGridDoubleBpmId, "FDeckEditBpmDouble"},         {kGridMoreBpmId, "FDeckEditBpmMore"},
        {kGridLessBpmId, "FDeckEditBpmLess"},             {kGridHalveBpmId, "FDeckEditBpmHalf"},
        {kGridTapBeatId, "FDeckEditBpmTapBeat"},          {kBpmTapButtonId, "FDeckEditBpmTapBeat"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        calls.clear();
        EXPECT_FALSE(click(editor, row.id)) << "the event goes on";
        EXPECT_EQ(calls, (std::vector<Call>{{row.callback, -1, -1, 1}}));
    }
    // Downbeat and Set act on the deck without a named callback.
    calls.clear();
    click(editor, kGridDownbeatId);
    click(editor, kGridSetBpmId);
    EXPECT_TRUE(calls.empty());
}

TEST_F(BeatGridWindowsTest, DownbeatSectionsAndTheChoiceActOnTheRecordedDeckOnly)
{
    CCatchEventsDialog& editor = openEditor(0);
    moveTo(0, 3.3);
    click(editor, kGridDownbeatId);
    EXPECT_NEAR(firstBeat(0), 3.3 * kRate, 1.0);

    // Three sections: the editor and the skin's drop-down list them, nothing selected.
    for (double seconds : {20.0, 40.0}) {
        moveTo(0, seconds);
        click(editor, kGridAddSectionId);
    }
    ASSERT_EQ(deckPlayers[0]->getGridSectionCount(), 3);
    const std::vector<std::string> three{" Grid 1/3 ", " Grid 2/3 ", " Grid 3/3 "};
    EXPECT_EQ(entries(editor), three);
    EXPECT_EQ(selection(editor), wxNOT_FOUND);
    EXPECT_EQ(skinEntries(0), three);

    // Choosing the second jumps just past its first beat.
    moveTo(0, 5.0);
    choose(editor, 1);
    pump(kBlock);
    EXPECT_NEAR(deckPlayers[0]->getPosition(), 20.0 * kRate + 0.65 * 22050.0, 1.0);
    // The frame update shows the section being played.
    ASSERT_TRUE(framesUntil([&] { return selection(editor) == 1; }));

    // Recorded for a deck without a grid: the choice and Downbeat do nothing.
    editor.deck = 2;
    const double position = deckPlayers[0]->getPosition();
    const double first = firstBeat(0);
    choose(editor, 2);
    click(editor, kGridDownbeatId);
    pump(kBlock);
    EXPECT_EQ(deckPlayers[0]->getPosition(), position);
    EXPECT_EQ(firstBeat(0), first);
    EXPECT_EQ(deckPlayers[1]->getGridSectionCount(), 1);
}

TEST_F(BeatGridWindowsTest, TapsShowAndApplyTheTempoAndOkByIdActsOnce)
{
    moveTo(0, 10.0);
    onBeatGridBpmText(0, ZBString("100"));
    CCatchEventsDialog* dialog = &openBpmDialog(0);
    for (int tap = 0; tap < 3; ++tap) {
        click(*dialog, kBpmTapButtonId);
        now += 500 * kTicksPerMillisecond;
    }
    EXPECT_EQ(bpmField(*dialog).GetValue(), "120.000");
    EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), 120.0) << "a tapped tempo applies at once";

    // Closed and opened again: taps still reach the new dialog.
    dialog->Close();
    EXPECT_EQ(getOpenDialog(), nullptr);
    wxTheApp->ProcessIdle();
    onBeatGridBpmText(0, ZBString("100"));
    deckTapTempo().reset();
    dialog = &openBpmDialog(0);
    EXPECT_EQ(bpmField(*dialog).GetValue(), "100.000");
    click(*dialog, kBpmTapButtonId);
    now += 400 * kTicksPerMillisecond;
    click(*dialog, kBpmTapButtonId);
    EXPECT_EQ(bpmField(*dialog).GetValue(), "150.000");
    EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), 150.0);

    // OK by its id, as a controller does it: applied once, the dialog gone, a second OK finds none.
    bpmField(*dialog).ChangeValue("130");
    std::vector<std::string> closes;
    dialog->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
        closes.push_back("close");
        event.Skip();
    });
    EXPECT_TRUE(click(*dialog, wxID_OK));
    EXPECT_EQ(closes.size(), 1u);
    EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), 130.0);
    EXPECT_EQ(getOpenDialog(), nullptr);
    onBeatGridBpmText(0, ZBString("110"));
    click(*dialog, wxID_OK);   // no longer the open dialog
    EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), 110.0);
}

} // namespace
