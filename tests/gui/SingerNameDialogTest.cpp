/*
 * Drives the singer name dialog and the questions built on it against a live GTK display, using a
 * singers list kept in a temporary folder. The fixture routes message boxes and text questions to
 * scripted answers and empties the list around each test. Modal runs work by queueing the user's
 * part before the dialog opens, so it executes inside the dialog's own event loop. Names accepted
 * in the dialog or by a scripted answer end up in the one process-wide list, which the tests then
 * read back.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBSystemUtils.h"
#include "gui/ZBSingerNameDialog.h"
#include "gui/ZBSingersList.h"
#include "gui/ZBWxDialogHandler.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

// The process-wide list, made in a data folder of this test program's own (its path is fixed
// on first use), so no test reads or writes the data folder of the user who runs it.
ZBSingersList& processSingersList()
{
    static TempFolder data;   // made before the list, so it goes after the list at exit
    static ZBSingersList& list = []() -> ZBSingersList& {
        const char* old = std::getenv("XDG_DATA_HOME");
        // Copied at once, because the pointer from getenv may stop being valid when setenv changes
        // the variable. An unset variable and an empty one both end up unset again below.
        const std::string saved = old ? old : "";
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        // The folder has to exist, and the variable has to point to it, before the list is first
        // asked for.
        std::filesystem::create_directories(getDatabaseFolder().toStdString());
        ZBSingersList& made = ZBSingerNameDialog::getSingersList();
        // The redirection lasts only while the list is made; other code in the process sees the
        // user's value again.
        saved.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", saved.c_str(), 1);
        return made;
    }();
    // rfind from position 0 that returns 0 means "starts with". It runs on each call and fails if
    // something made the list earlier, with another data folder.
    EXPECT_EQ(list.getPath().toStdString().rfind(data.path(), 0), 0u) << list.getPath().toStdString();
    return list;
}

std::vector<std::string> namesOf(const ZBSingersList& list)
{
    std::vector<std::string> names;
    for (const ZBSingerEntry& entry : list.getEntries())
        names.push_back(entry.name.toStdString());
    return names;
}

// The choices the name field offers while the user types, as the toolkit holds them.
std::vector<std::string> completionsOf(wxTextCtrl* field)
{
    std::vector<std::string> choices;
    // Both the completion and its model are borrowed from the entry, so neither is released here.
    // A field without a completion gives an empty result.
    GtkEntryCompletion* completion = gtk_entry_get_completion(GTK_ENTRY(field->GetHandle()));
    GtkTreeModel* model = completion ? gtk_entry_completion_get_model(completion) : nullptr;
    GtkTreeIter row;
    for (bool more = model && gtk_tree_model_get_iter_first(model, &row); more;
         more = gtk_tree_model_iter_next(model, &row)) {
        gchar* text = nullptr;
        // Column 0 holds the text, and -1 ends the argument list. GTK returns a copy of the
        // string, which is why it is freed after use.
        gtk_tree_model_get(model, &row, 0, &text, -1);
        choices.push_back(text ? text : "");
        g_free(text);
    }
    return choices;
}

// Handles the click synchronously, with no mouse or event loop involved. A button event travels up
// from the button to its dialog, so the dialog's own handlers run before this returns. The ASSERT
// leaves only this helper, not the test that called it.
void click(wxDialog& dialog, int id)
{
    wxWindow* button = dialog.FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

// Null when the dialog has no child with this id or the child is of another class.
wxTextCtrl* nameField(wxDialog& dialog)
{
    return dynamic_cast<wxTextCtrl*>(dialog.FindWindow(ZBSingerNameDialog::kNameFieldId));
}

wxSpinCtrlDouble* keyField(wxDialog& dialog)
{
    return dynamic_cast<wxSpinCtrlDouble*>(dialog.FindWindow(ZBSingerNameDialog::kKeyFieldId));
}

// The singer name dialog in its modal loop, if one is open.
ZBSingerNameDialog* openSingerDialog()
{
    // The list holds all top-level windows of the process; IsModal skips a dialog that has been
    // built but is not running its loop.
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<ZBSingerNameDialog*>(window); dialog && dialog->IsModal())
            return dialog;
    return nullptr;
}

// Holds the scripted answers and leaves the singers list empty for the next test.
class SingerNameDialogTest : public XvfbToolkitTest {
protected:
    void SetUp() override
    {
        XvfbToolkitTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // looked for here before the toolkit is used.
        if (HasFatalFailure())
            return;
        // Set before the list is touched, so a question asked by a dialog is recorded here instead
        // of opening a window nobody would close.
        setDialogHandler(&answers);
        processSingersList().clear();
    }
    void TearDown() override
    {
        // Detached first, because answers is destroyed together with the fixture.
        setDialogHandler(nullptr);
        processSingersList().clear();
        // Written now, so that nothing is left for the end of the process.
        EXPECT_TRUE(saveSingersListIfChanged());
    }

    // Runs the dialog modally; the user's part runs from inside its event loop.
    int showWith(ZBSingerNameDialog& dialog, std::function<void(ZBSingerNameDialog&)> user)
    {
        // Queued before ShowModal, which blocks until the dialog ends. Capturing the dialog by
        // reference is fine for that reason, while user is copied into the queued call.
        wxTheApp->CallAfter([&dialog, user] {
            if (dialog.IsModal()) {
                user(dialog);
                // If the user's part left the dialog open, it is ended here; otherwise ShowModal
                // would not return and the test would hang.
                if (dialog.IsModal())
                    dialog.EndModal(wxID_CANCEL);
            }
        });
        return dialog.ShowModal();
    }

    ZBDialogAnswerProvider answers;
};

TEST_F(SingerNameDialogTest, TheDialogIsBuiltAsATextEntryWithAKeyFieldAndAClearButton)
{
    struct Case {
        const char* what;
        int style;
        bool multiLine;
    };
    // The style serves two readers: the dialog takes its buttons from it, while the multi-line
    // flag goes to the name field and lets it grow with the window.
    const Case cases[] = {{"single line", wxOK | wxCANCEL | wxCENTRE, false},
                          {"multi-line", wxOK | wxCANCEL | wxTE_MULTILINE, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two keys differ on purpose. The field starts with the second, 3, and not with the 2
        // before it.
        ZBSingerNameDialog dialog(nullptr, "Ann", 2.0f, 3.0f, "Please enter the singer's name", "Singer's name",
                                  c.style, wxDefaultPosition);
        EXPECT_STREQ(dialog.GetClassInfo()->GetClassName(), L"ZBSingerNameDialog");
        EXPECT_EQ(dialog.GetClassInfo()->GetBaseClass1(), wxCLASSINFO(wxDialog));
        EXPECT_FALSE(dialog.GetClassInfo()->IsDynamic()) << "made only with its arguments";
        EXPECT_EQ(dialog.GetName(), "dialog");
        EXPECT_EQ(dialog.GetTitle(), "Singer's name");
        EXPECT_TRUE(dialog.HasFlag(wxRESIZE_BORDER));

        wxTextCtrl* name = nameField(dialog);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->GetName(), "text");
        EXPECT_EQ(name->GetValue(), "Ann");
        EXPECT_GE(name->GetSize().GetWidth(), 300);
        EXPECT_EQ(name->IsMultiLine(), c.multiLine);
        // The dialog's flags must be masked out before the style reaches the text control, which
        // would read the same bits as styles of its own.
        EXPECT_EQ(name->GetWindowStyleFlag() & (wxOK | wxCANCEL | wxCENTRE), 0);
        wxSizerItem* nameItem = dialog.GetSizer()->GetItem(name);
        ASSERT_NE(nameItem, nullptr);
        // Proportion 1 lets a multi-line field take the spare height; a single line keeps its own.
        EXPECT_EQ(nameItem->GetProportion(), c.multiLine ? 1 : 0);

        wxSpinCtrlDouble* key = keyField(dialog);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->GetName(), "wxSpinCtrlDouble");
        EXPECT_EQ(key->GetMin(), -12.0);
        EXPECT_EQ(key->GetMax(), 12.0);
        EXPECT_EQ(key->GetIncrement(), 1.0);
        EXPECT_EQ(key->GetDigits(), 2u);
        EXPECT_EQ(key->GetValue(), 3.0) << "the shown key until the dialog is shown";

        EXPECT_NE(dialog.FindWindow(wxID_OK), nullptr);
        EXPECT_NE(dialog.FindWindow(wxID_CANCEL), nullptr);
        ASSERT_NE(dialog.FindWindow(wxID_APPLY), nullptr);
        EXPECT_EQ(dialog.FindWindow(wxID_APPLY)->GetLabel(), "Clear Singers");
    }
}

TEST_F(SingerNameDialogTest, TheKeyFieldShowsTwoDecimalsAndWrapsPastTwelve)
{
    ZBSingerNameDialog dialog(nullptr, "", 12.0f, 12.0f, "m", "c", wxOK | wxCANCEL | wxCENTRE, wxDefaultPosition);
    wxSpinCtrlDouble* key = keyField(dialog);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetTextValue(), "12.00");
    // Steps the native GTK control, the way its arrows do, because wrapping belongs to stepping
    // and not to setting a value. -12 and 12 are separate stops: 12 goes to -12, then -11, and two
    // steps back pass -12 and reach 12.
    gtk_spin_button_spin(GTK_SPIN_BUTTON(key->GetHandle()), GTK_SPIN_STEP_FORWARD, 1.0);
    EXPECT_EQ(key->GetValue(), -12.0);
    EXPECT_EQ(key->GetTextValue(), "-12.00");
    gtk_spin_button_spin(GTK_SPIN_BUTTON(key->GetHandle()), GTK_SPIN_STEP_FORWARD, 1.0);
    EXPECT_EQ(key->GetValue(), -11.0);
    gtk_spin_button_spin(GTK_SPIN_BUTTON(key->GetHandle()), GTK_SPIN_STEP_BACKWARD, 1.0);
    gtk_spin_button_spin(GTK_SPIN_BUTTON(key->GetHandle()), GTK_SPIN_STEP_BACKWARD, 1.0);
    EXPECT_EQ(key->GetValue(), 12.0) << "and below -12 back to 12";
}

TEST_F(SingerNameDialogTest, OkKeepsOnlyNewNamesAndEndsWithTheNameAndKey)
{
    ZBSingersList& list = processSingersList();
    list.addSinger(ZBString("Anna"));
    // Read after Anna was added, so this is the id the next new name will get.
    const int32_t nextId = list.getNextId();

    struct Case {
        const char* what;
        const char* typed;
        double key;
        std::vector<std::string> listAfter;
    };
    // The cases share one list and run in order, so each listAfter includes what the earlier cases
    // left.
    const Case cases[] = {
        {"an empty name", "", 0.0, {"Anna"}},
        {"a listed name in other letter case", "anna", -2.0, {"Anna"}},
        {"a new name", "Bob", 3.0, {"Anna", "Bob"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZBSingerNameDialog dialog(nullptr, "", 0.0f, 0.0f, "Please enter the singer's name", "Singer's name",
                                  wxOK | wxCANCEL | wxCENTRE, wxDefaultPosition);
        const int code = showWith(dialog, [&c](ZBSingerNameDialog& shown) {
            // ChangeValue sets the text without sending a text event, so only the click on OK sets
            // anything off.
            nameField(shown)->ChangeValue(wxString::FromUTF8(c.typed));
            keyField(shown)->SetValue(c.key);
            click(shown, wxID_OK);
        });
        EXPECT_EQ(code, 5100);
        // The dialog returns the name as typed, even when the list already holds it in other
        // letter case.
        EXPECT_EQ(dialog.GetValue(), wxString::FromUTF8(c.typed));
        EXPECT_EQ(dialog.getKeyAdjust(), c.key);
        EXPECT_EQ(namesOf(list), c.listAfter);
    }
    // Three OKs used a single id: an empty or already listed name takes none.
    EXPECT_EQ(list.getNameForId(nextId).toStdString(), "Bob");
    EXPECT_EQ(list.getNextId(), nextId + 1);
}

TEST_F(SingerNameDialogTest, ShowingOffersTheSortedNamesAndClearingEmptiesThemWithTheDialogStillOpen)
{
    ZBSingersList& list = processSingersList();
    // Added out of order and in mixed case. The expected order ignores case; a plain byte order
    // would put bob after Carl.
    for (const char* name : {"Carl", "bob", "Anna"})
        list.addSinger(ZBString(name));
    ZBSingerNameDialog dialog(nullptr, "", 0.0f, 0.0f, "m", "Singer's name", wxOK | wxCANCEL | wxCENTRE,
                              wxDefaultPosition);
    std::vector<std::string> offered, afterClear;
    bool stillOpen = false;
    // The completions and the open state are read from inside the loop, since stillOpen could not
    // be observed once ShowModal has returned.
    const int code = showWith(dialog, [&](ZBSingerNameDialog& shown) {
        offered = completionsOf(nameField(shown));
        click(shown, wxID_APPLY);
        afterClear = completionsOf(nameField(shown));
        stillOpen = shown.IsShown() && shown.IsModal();
    });
    // Clearing does not end the dialog, so this code comes from showWith closing it afterwards.
    EXPECT_EQ(code, wxID_CANCEL);
    EXPECT_EQ(offered, (std::vector<std::string>{"Anna", "bob", "Carl"}));
    EXPECT_TRUE(afterClear.empty());
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(list.getEntries().empty());
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].kind, ZBDialogQuestion::Box);
    EXPECT_EQ(answers.questions()[0].message, "All singers have been cleared from autocomplete");
    EXPECT_EQ(answers.questions()[0].caption, "Message");

    // Shown again, the dialog offers nothing until new names come.
    list.addSinger(ZBString("Dora"));
    // Called directly, which refills the completions without a second modal run.
    dialog.refreshAutoComplete();
    EXPECT_EQ(completionsOf(nameField(dialog)), (std::vector<std::string>{"Dora"}));
}

TEST_F(SingerNameDialogTest, OnScreenTheQuestionRunsTheDialogWithTheDefaultNameAndKey)
{
    // Replaces the scripted answers with the handler that opens real windows, so askSingerName
    // below blocks until the queued call ends the dialog.
    ZBWxDialogHandler screen;
    setDialogHandler(&screen);
    struct Case {
        const char* what;
        int endWith;   // wxID_OK clicks OK, else the dialog is ended so
        std::string expectedName;
        float expectedKey;
    };
    // Both runs type Anna and 5 into the dialog. Cancel must throw both away: the answer is empty
    // and the key stays at the 2 passed in.
    const Case cases[] = {{"OK", wxID_OK, "Anna", 5.0f}, {"Cancel", wxID_CANCEL, "", 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string shownName, shownTitle;
        double shownKey = 0;
        wxTheApp->CallAfter([&] {
            ZBSingerNameDialog* dialog = openSingerDialog();
            // With no dialog open there is nothing to read, and the shown values stay empty, which
            // fails the checks below.
            if (!dialog)
                return;
            shownName = nameField(*dialog)->GetValue().utf8_str().data();
            shownKey = keyField(*dialog)->GetValue();
            shownTitle = dialog->GetTitle().utf8_str().data();
            nameField(*dialog)->ChangeValue("Anna");
            keyField(*dialog)->SetValue(5.0);
            if (c.endWith == wxID_OK)
                click(*dialog, wxID_OK);
            else
                dialog->EndModal(c.endWith);
        });
        float key = 2.0f;
        const ZBString answer =
            askSingerName(ZBString("Please enter the singer's name"), ZBString("Singer's name"), ZBString("Ann"), &key);
        EXPECT_EQ(shownName, "Ann");
        EXPECT_EQ(shownKey, 2.0);
        EXPECT_EQ(shownTitle, "Singer's name");
        EXPECT_EQ(answer.toStdString(), c.expectedName);
        EXPECT_EQ(key, c.expectedKey);
    }
    // The name came in through the OK run; the cancelled run added no second entry.
    EXPECT_EQ(namesOf(processSingersList()), (std::vector<std::string>{"Anna"}));
}

TEST_F(SingerNameDialogTest, AScriptedAnswerIsATextQuestionAndIsRememberedLikeTheDialogsOk)
{
    ZBSingersList& list = processSingersList();
    list.addSinger(ZBString("Anna"));
    // Answers are used up in the order they are queued. The first repeats a listed name in
    // capitals, so it is returned as ANNA while the list keeps Anna. The last is a refusal, so its
    // text Carl must be neither returned nor remembered.
    answers.queueAnswer({true, -1, "ANNA"});
    answers.queueAnswer({true, -1, "Bob"});
    answers.queueAnswer({false, -1, "Carl"});
    float key = 1.5f;
    EXPECT_EQ(askAndRememberSingerName(ZBString("Singer's name"), ZBString("Please enter"), ZBString("An"), &key)
                  .toStdString(),
              "ANNA");
    EXPECT_EQ(askAndRememberSingerName(ZBString("Singer's name"), ZBString("Please enter"), ZBString(), &key)
                  .toStdString(),
              "Bob");
    EXPECT_TRUE(askAndRememberSingerName(ZBString("Singer's name"), ZBString("Please enter"), ZBString()).isEmpty());
    EXPECT_EQ(key, 1.5f) << "a text answer leaves the key as it was";
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"Anna", "Bob"}));

    const std::vector<ZBDialogQuestion> asked = answers.questions();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, ZBDialogQuestion::Text);
    EXPECT_EQ(asked[0].message, "Singer's name");
    EXPECT_EQ(asked[0].caption, "Please enter");
    // The default name travels to the handler as the only choice of a text question.
    EXPECT_EQ(asked[0].choices, (std::vector<std::string>{"An"}));

    // Inside a control callback the question is refused, as every modal question is.
    {
        // Marks a control callback as running until the closing brace.
        ZBNodeCallbackScope callback;
        // An accepted answer is waiting, so the empty result shows a refusal and not a lack of
        // answers.
        answers.queueAnswer({true, -1, "Dora"});
        EXPECT_TRUE(askSingerName(ZBString("Singer's name"), ZBString("Please enter"), ZBString()).isEmpty());
    }
    // Still three: the refused question never reached the handler.
    EXPECT_EQ(answers.questions().size(), 3u);
}

}  // namespace
