/*
 * Checks the small choice dialog twice: first the bare layout, with its controls, borders and
 * positions, then the handler that shows it modally and returns an answer. For the second part
 * each step queues a callback before the dialog opens; the dialog's event loop runs it, and it
 * plays the user by selecting an entry and ending the dialog.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/sizer.h>

#include <vector>

#include "gui/ChoiceDialogLayout.h"
#include "gui/ZBWxDialogHandler.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

TEST(ChoiceDialogLayout, AChoiceBesideOkAndNothingElse)
{
    // No window can be created before the toolkit has started, so a start-up error must end the
    // test here.
    const std::string& error = sharedXvfbToolkit();
    ASSERT_TRUE(error.empty()) << error;
    {
        wxDialog dialog(nullptr, wxID_ANY, "SOLVO 3 RE x64");
        wxSizer* top = ChoiceDialogLayout(&dialog, true, true);
        EXPECT_EQ(dialog.GetSizer(), top);

        auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(kChoiceDialogChoiceId));
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->GetName(), "choice");
        // The layout adds no entries of its own.
        EXPECT_EQ(choice->GetCount(), 0u);
        EXPECT_EQ(choice->GetSize().GetWidth(), 200);
        auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->GetName(), "button");
        EXPECT_EQ(dialog.FindWindow(wxID_CANCEL), nullptr);
        EXPECT_EQ(dialog.GetChildren().GetCount(), 2u);

        // One row inside a border of 15, each control inside a border of 5, OK to the right.
        ASSERT_EQ(top->GetItemCount(), 1u);
        // The cast selects the overload that takes an index; a plain 0 could also mean a null
        // window or sizer pointer.
        EXPECT_EQ(top->GetItem(size_t(0))->GetBorder(), 15);
        wxSizer* row = top->GetItem(size_t(0))->GetSizer();
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->GetItemCount(), 2u);
        EXPECT_EQ(row->GetItem(size_t(0))->GetWindow(), choice);
        EXPECT_EQ(row->GetItem(size_t(1))->GetWindow(), ok);
        EXPECT_EQ(row->GetItem(size_t(0))->GetBorder(), 5);
        // Positions are valid only after the sizers have run. The choice then starts at 15 + 5 =
        // 20.
        dialog.Layout();
        EXPECT_EQ(choice->GetPosition().x, 20);
        EXPECT_GT(ok->GetPosition().x, choice->GetPosition().x + 200);
        // Fitted: the dialog is at least as large as the controls and their borders.
        EXPECT_GE(dialog.GetClientSize().GetWidth(), 15 + 5 + 200 + 5 + 5 + ok->GetSize().GetWidth() + 5 + 15);
    }

    // The on-screen choice question: the entry selected first, OK answers the selection and
    // closing answers -1. The "user" acts from the dialog's own event loop.
    ZBWxDialogHandler handler;
    const std::vector<ZBString> choices = {ZBString("English (english)"), ZBString("Deutsch (german)")};
    // Entry 1 is preselected each time. Keeping it and pressing OK gives 1, moving to entry 0
    // gives 0, and cancelling gives -1 even though entry 0 was selected.
    struct Step {
        int newSelection;   // -1 keeps the preselected entry
        int endWith;
        int expected;
    } steps[] = {{-1, wxID_OK, 1}, {0, wxID_OK, 0}, {0, wxID_CANCEL, -1}};
    for (const Step& step : steps) {
        // Neither an index nor the -1 for no selection, so a callback that did not run fails the
        // check at the end of the step.
        int preselected = -2;
        // This must be queued before showChoiceDialog, which blocks until the dialog ends. The
        // reference to preselected stays valid because the callback runs during that call.
        wxTheApp->CallAfter([&preselected, step] {
            for (wxWindow* window : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(window);
                // Other top-level windows may exist; only the dialog now running modally is the
                // one to answer.
                if (!dialog || !dialog->IsModal())
                    continue;
                auto* choice = static_cast<wxChoice*>(dialog->FindWindow(kChoiceDialogChoiceId));
                // Read before the selection is changed, to record what the handler had
                // preselected.
                preselected = choice->GetSelection();
                if (step.newSelection >= 0)
                    choice->SetSelection(step.newSelection);
                dialog->EndModal(step.endWith);
            }
        });
        EXPECT_EQ(handler.showChoiceDialog(ZBString(), ZBString("SOLVO 3 RE x64"), choices, 1, nullptr), step.expected);
        EXPECT_EQ(preselected, 1);
    }
}

} // namespace
