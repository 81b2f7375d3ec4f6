/*
 * Tests how dialogs pass their events to a shared table of rows and how they open, close and
 * answer. A row is found by event kind and control id, and its return value can stop an event or
 * let it go on. runModal goes through the installed dialog handler: the toolkit's real loop in one
 * test, scripted answers in others. The table, the open-dialog and beat-grid pointers, the handler
 * and the task dispatcher outlive a single test, so each test sets what it needs and the fixture
 * clears it afterwards.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/clrpicker.h>
#include <wx/fontpicker.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBSystemUtils.h"
#include "gui/CCatchEventsDialog.h"
#include "gui/CEventsAddDialog.h"
#include "gui/ZBSkin.h"
#include "gui/ZBWxDialogHandler.h"
#include "tests/gui/SkinTestSupport.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

using Kind = CCatchEventsDialog::EventKind;

// GoogleTest builds a new fixture for each test, but the rows it adds live in a static table and
// refer back to it. They must be gone before the fixture is, which is what `installed` is for.
class DialogHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty string means the toolkit is up. A fatal failure here skips the test's body,
        // though TearDown still runs.
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
        ZBGlobalTaskDispatch::renewIfStopped();
    }
    void TearDown() override
    {
        // Stopped as the program's shutdown stops it; the next test gets a fresh one.
        ZBGlobalTaskDispatch::getInstance()->stop(false);
        for (const auto& [kind, id] : installed)
            CCatchEventsDialog::removeRow(kind, id);
        setOpenDialog(nullptr);
        setBeatGridEditor(nullptr);
        // The handlers are locals of the tests, so the shared pointer must not last into the next
        // one.
        setDialogHandler(nullptr);
    }
    // A row that notes its calls as "<kind>:<id>" and answers consume.
    void noteRow(Kind kind, int id, const char* name, bool consume = false)
    {
        // Rows added without this helper have to be entered in `installed` by hand, or TearDown
        // leaves them in the table.
        installed.push_back({kind, id});
        // `name` is captured as a pointer and not copied, so it has to outlive the row; string
        // literals do.
        CCatchEventsDialog::addRow(kind, id, [this, name, consume](CCatchEventsDialog&, wxCommandEvent& event) {
            // The id comes from the event and not from the row, so the wxID_ANY row notes the
            // control that was used: "choice:10145".
            calls.push_back(std::string(name) + ":" + std::to_string(event.GetId()));
            return consume;
        });
    }
    std::vector<std::pair<Kind, int>> installed;
    std::vector<std::string> calls;
};

std::unique_ptr<CCatchEventsDialog> makeDialog(const char* title = "Edit", const char* name = "-")
{
    return std::make_unique<CCatchEventsDialog>(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                                                wxDEFAULT_DIALOG_STYLE, name);
}

TEST_F(DialogHostTest, EveryEventReachesItsHandlerAndGoesOnOrStopsAsTheTableSays)
{
    noteRow(Kind::Slider, 10212, "slider");
    noteRow(Kind::Button, 10239, "button");
    noteRow(Kind::Button, 5100, "ok", true);   // the open dialog's OK consumes
    noteRow(Kind::RadioButton, 10191, "radio");
    noteRow(Kind::FontPicker, 10196, "font");
    noteRow(Kind::ColourPicker, 10197, "colour");
    noteRow(Kind::CheckList, 10182, "checklist");
    // The same id as the check list row: the kind is part of the key, so each event must reach its
    // own row.
    noteRow(Kind::ListSelect, 10182, "list");
    noteRow(Kind::Choice, wxID_ANY, "choice");
    auto dialog = makeDialog();
    wxTimer timer(dialog.get(), 77);
    bool mainTaskRan = false;
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();

    // `make` returns a new event that the loop takes ownership of. `consumed` is what
    // ProcessWindowEvent should return, which is false when the event was skipped.
    struct Case {
        const char* what;
        std::function<wxEvent*()> make;
        const char* expectedCall;   // "" when no row runs
        bool consumed;
    };
    auto command = [](wxEventType type, int id) { return [type, id] { return new wxCommandEvent(type, id); }; };
    auto scroll = [](wxEventType type, int id) { return [type, id] { return new wxScrollEvent(type, id); }; };
    // A button's row decides whether the event goes on: 10239 answers false and it does, 5100
    // answers true and it stops. Radio buttons stop with or without a row, even though 10191
    // answers false. A double click finds no row, although a selection with the same id does.
    const Case cases[] = {
        {"slider drag", scroll(wxEVT_SCROLL_THUMBTRACK, 10212), "slider:10212", false},
        {"slider line step", scroll(wxEVT_SCROLL_LINEDOWN, 10212), "slider:10212", false},
        {"slider done", scroll(wxEVT_SCROLL_CHANGED, 10212), "slider:10212", false},
        {"button with a row", command(wxEVT_BUTTON, 10239), "button:10239", false},
        {"button without a row", command(wxEVT_BUTTON, 10240), "", false},
        {"OK of the open dialog", command(wxEVT_BUTTON, 5100), "ok:5100", true},
        {"radio button", command(wxEVT_RADIOBUTTON, 10191), "radio:10191", true},
        {"radio button without a row", command(wxEVT_RADIOBUTTON, 10193), "", true},
        {"font picker",
         [] { return new wxFontPickerEvent(nullptr, 10196, *wxNORMAL_FONT); }, "font:10196", false},
        {"colour picker", [] { return new wxColourPickerEvent(nullptr, 10197, *wxWHITE); }, "colour:10197", false},
        {"check list", command(wxEVT_CHECKLISTBOX, 10182), "checklist:10182", false},
        {"list selection", command(wxEVT_LISTBOX, 10182), "list:10182", false},
        {"list double click", command(wxEVT_LISTBOX_DCLICK, 10182), "", false},
        {"choice", command(wxEVT_CHOICE, 10145), "choice:10145", false},
        {"radio box", command(wxEVT_RADIOBOX, 10300), "", true},
        {"check box", command(wxEVT_CHECKBOX, 10301), "", true},
        {"timer", [&timer] { return new wxTimerEvent(timer); }, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        mainTaskRan = false;
        dispatch->async([&mainTaskRan] { return mainTaskRan = true; }, &dispatch->mainQueue);
        std::unique_ptr<wxEvent> event(c.make());
        event->SetEventObject(dialog.get());
        const bool processed = dialog->ProcessWindowEvent(*event);
        EXPECT_EQ(processed, c.consumed);
        EXPECT_EQ(calls, std::string(c.expectedCall).empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.expectedCall});
        // Only the timer runs the "main" queue.
        EXPECT_EQ(mainTaskRan, event->GetEventType() == wxEVT_TIMER);
        // Empties the queue after the check, so a task left over from this round can't set
        // mainTaskRan in the next one or run after that variable is gone.
        dispatch->runMainQueue();
    }
}

TEST_F(DialogHostTest, ClosingClearsThePointersAModelessDialogGoesAndAModalOneEndsItsLoop)
{
    // Modeless: the editor destroys itself and nothing reaches it through the pointers.
    CCatchEventsDialog* editor = makeDialog("Beat grid").release();
    editor->Show();
    setBeatGridEditor(editor);
    setOpenDialog(editor);
    // The editor was released from its unique_ptr because closing destroys it; a second owner
    // would delete it again.
    EXPECT_TRUE(editor->Close());
    EXPECT_EQ(getBeatGridEditor(), nullptr);
    EXPECT_EQ(getOpenDialog(), nullptr);
    // Destroying a top-level window just puts it on the pending list, and idle processing deletes
    // it. After that, `editor` serves as an address to look up and must not be dereferenced.
    EXPECT_TRUE(wxPendingDelete.Member(editor));
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(wxPendingDelete.Member(editor));

    // Modal: the close goes on to the toolkit, which ends the loop with Cancel; the dialog stays
    // its owner's, and only the open-dialog pointer is cleared.
    auto bpm = makeDialog("BPM");
    auto other = makeDialog("Other");
    setOpenDialog(bpm.get());
    // Points at another dialog, to show that closing `bpm` leaves this pointer alone.
    setBeatGridEditor(other.get());
    // Queued before ShowModal, which blocks; the modal loop itself then runs the call.
    wxTheApp->CallAfter([&bpm] { bpm->Close(); });
    EXPECT_EQ(bpm->ShowModal(), wxID_CANCEL);
    EXPECT_EQ(getOpenDialog(), nullptr);
    EXPECT_EQ(getBeatGridEditor(), other.get());

    // However a dialog goes, its destructor leaves no pointer to it.
    setOpenDialog(bpm.get());
    bpm.reset();
    EXPECT_EQ(getOpenDialog(), nullptr);
    other.reset();
    EXPECT_EQ(getBeatGridEditor(), nullptr);
}

TEST_F(DialogHostTest, AModalDialogWithATimerKeepsTheMainQueueGoing)
{
    ZBWxDialogHandler handler;
    setDialogHandler(&handler);
    auto dialog = makeDialog("Busy");
    wxTimer timer(dialog.get());
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    bool ran = false;
    // The task is queued before the loop starts; only the dialog's timer can run it, and it ends
    // the loop once it ran.
    dispatch->async(
        [&] {
            ran = true;
            // Ending the dialog is put off until the task has returned to the queue.
            wxTheApp->CallAfter([&dialog] { dialog->endDialog(42); });
            return true;
        },
        &dispatch->mainQueue);
    timer.Start(5);
    // A guard against a hang: after 20 s the loop ends with another code.
    wxTimer guard;
    // The different code turns a hang into a failed comparison: -7 arrives instead of 42.
    guard.Bind(wxEVT_TIMER, [&dialog](wxTimerEvent&) { dialog->endDialog(-7); });
    guard.StartOnce(20000);
    EXPECT_EQ(runModal(*dialog), 42);
    EXPECT_TRUE(ran);
    timer.Stop();

    // Under the skin lock no loop starts: the drawing would wait for the dialog.
    FakeSkinWindow window;
    ZBSkin skin(&window);
    {
        // The guard timer is still running here, so a loop started by mistake would end too.
        ZBSkin::LockGuard locked(skin);
        EXPECT_EQ(runModal(*dialog), wxID_CANCEL);
    }
    guard.Stop();
}

TEST_F(DialogHostTest, AScriptedModalDialogIsRecordedActedOnAndAnswersTheScriptsCode)
{
    ZBDialogAnswerProvider answers;
    setDialogHandler(&answers);
    auto dialog = makeDialog("Rename shader", "shaders");
    // The dialog owns its child controls and deletes them, so plain `new` is right here.
    auto* field = new wxTextCtrl(dialog.get(), 10194, "old");
    new wxButton(dialog.get(), 10195, "Apply");
    std::string applied;
    installed.push_back({Kind::Button, 10195});
    CCatchEventsDialog::addRow(Kind::Button, 10195, [&](CCatchEventsDialog& host, wxCommandEvent&) {
        applied = static_cast<wxTextCtrl*>(host.FindWindow(10194))->GetValue().utf8_str().data();
        // Sets the return code that the script reads back with GetReturnCode and hands on as its
        // answer.
        host.endDialog(wxID_OK);
        return false;
    });

    ZBDialogAnswer answer;
    answer.script = [](wxDialog& shown) {
        static_cast<wxTextCtrl*>(shown.FindWindow(10194))->SetValue("Tunnel");
        wxCommandEvent click(wxEVT_BUTTON, 10195);
        click.SetEventObject(shown.FindWindow(10195));
        shown.ProcessWindowEvent(click);
        return shown.GetReturnCode();
    };
    answers.queueAnswer(answer);
    EXPECT_EQ(runModal(*dialog), wxID_OK);
    EXPECT_EQ(applied, "Tunnel");
    EXPECT_EQ(field->GetValue(), "Tunnel");
    // Without a script the answer's flag decides; with no answer left the dialog is cancelled.
    answers.queueAnswer({true, -1, ""});
    EXPECT_EQ(runModal(*dialog), wxID_OK);
    EXPECT_EQ(runModal(*dialog), wxID_CANCEL);

    // Asked inside a control callback, the dialog is refused; posted, it opens after the event.
    {
        ZBNodeCallbackScope callback;
        EXPECT_EQ(runModal(*dialog), wxID_CANCEL);
        runAfterEvent([&dialog] { runModal(*dialog); });
    }
    // Three so far: the scripted, the flagged and the unanswered call. The refused one isn't
    // recorded, and the posted one becomes the fourth once runPending has run it.
    EXPECT_EQ(answers.questions().size(), 3u);
    EXPECT_EQ(answers.runPending(), 1);

    const std::vector<ZBDialogQuestion> asked = answers.questions();
    ASSERT_EQ(asked.size(), 4u);
    for (const ZBDialogQuestion& question : asked) {
        EXPECT_EQ(question.kind, ZBDialogQuestion::Modal);
        EXPECT_EQ(question.caption, "Rename shader");
        EXPECT_EQ(question.windowName, "shaders");
    }
}

TEST_F(DialogHostTest, TheAddDialogsButtonsRunTheirActionAndEndTheDialog)
{
    ZBDialogAnswerProvider answers;
    setDialogHandler(&answers);
    std::vector<int> ran;
    const int ids[] = {CEventsAddDialog::kAddFilesId, CEventsAddDialog::kAddFolderId,
                       CEventsAddDialog::kImportITunesId, CEventsAddDialog::kImportListId};
    for (const int id : ids)
        CEventsAddDialog::setAction(id, [&ran, id] { ran.push_back(id); });
    for (const int id : ids) {
        SCOPED_TRACE(id);
        CEventsAddDialog dialog(nullptr, wxID_ANY, "Add", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
                                "-");
        new wxButton(&dialog, id, "x");
        ZBDialogAnswer answer;
        answer.script = [id](wxDialog& shown) {
            wxCommandEvent click(wxEVT_BUTTON, id);
            shown.ProcessWindowEvent(click);
            return shown.GetReturnCode();
        };
        answers.queueAnswer(answer);
        ran.clear();
        // The dialog's code is the id of the button pressed, so the caller can tell which action
        // ran.
        EXPECT_EQ(runModal(dialog), id);
        // Exactly one entry: the button's own action ran once and no other did.
        EXPECT_EQ(ran, std::vector<int>{id});
    }
    // The actions are kept outside the dialogs and refer to the local `ran`, so they are removed
    // before it goes.
    for (const int id : ids)
        CEventsAddDialog::setAction(id, nullptr);
}

} // namespace
