/*
 * Builds real wxWidgets dialogs and checks the rows dialogLayoutRows makes of them, once against a
 * whole table and once row by row. Each test brings up the shared toolkit first, because no window
 * can be created without it.
 */
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/slider.h>

#include <string>
#include <vector>

#include "gui/ChoiceDialogLayout.h"
#include "tests/gui/DialogLayoutRows.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

using dialogrows::joined;

TEST(DialogLayoutRows, TheChoiceDialogReadsAsItsTable)
{
    const std::string& error = sharedXvfbToolkit();
    ASSERT_TRUE(error.empty()) << error;
    wxDialog dialog(nullptr, 5000, "SOLVO 3 RE x64", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
                    "dialog");
    ChoiceDialogLayout(&dialog, true, true);
    const std::string centred = dialogrows::hex(wxALL | wxALIGN_CENTER);
    // The dialog's own row has no minw, and its style gains wxTAB_TRAVERSAL over the one passed
    // in. Items of the top sizer are walked at depth 2, hence four spaces, and those one sizer
    // further in get six. A choice with nothing in it has selection -1.
    const std::vector<std::string> expected = {
        "wxDialog id=5000 name=dialog label=SOLVO 3 RE x64 style=" +
            dialogrows::hex(wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL),
        "  wxBoxSizer vertical",
        "    wxBoxSizer horizontal | flags=" + centred + " border=15 prop=0",
        "      wxChoice id=10111 name=choice label= style=0x0 minw=200 items=0 value=-1 | flags=" + centred +
            " border=5 prop=0",
        "      wxButton id=5100 name=button label=OK style=0x0 minw=-1 | flags=" + centred + " border=5 prop=0",
    };
    EXPECT_EQ(joined(dialogLayoutRows(&dialog)), joined(expected));
}

TEST(DialogLayoutRows, SpacersRangesAndUnsizedWindowsHaveTheirRows)
{
    const std::string& error = sharedXvfbToolkit();
    ASSERT_TRUE(error.empty()) << error;
    wxDialog dialog(nullptr, wxID_ANY, "t", wxDefaultPosition, wxDefaultSize, wxCAPTION, "d");
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddSpacer(12);
    column->Add(new wxSlider(&dialog, 10212, 25, 0, 100, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL,
                             wxDefaultValidator, "slider"),
                1, wxEXPAND);
    dialog.SetSizer(column);
    // Its parent is the dialog but no sizer holds it, so it is listed last as unsized. The dialog
    // deletes it with its other children.
    new wxSlider(&dialog, 10214, -3, -10, 10, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL,
                 wxDefaultValidator, "loose");
    const std::vector<std::string> rows = dialogLayoutRows(&dialog);
    ASSERT_EQ(rows.size(), 5u) << joined(rows);
    // A vertical sizer turns AddSpacer(12) into a spacer of width 0 and height 12.
    EXPECT_EQ(rows[2], "    spacer 0x12 | flags=0x0 border=0 prop=0");
    EXPECT_NE(rows[3].find("wxSlider id=10212 name=slider"), std::string::npos) << rows[3];
    EXPECT_NE(rows[3].find("range=0..100 value=25 | flags=" + dialogrows::hex(wxEXPAND) + " border=0 prop=1"),
              std::string::npos)
        << rows[3];
    EXPECT_NE(rows[4].find("unsized: wxSlider id=10214 name=loose"), std::string::npos) << rows[4];
    EXPECT_NE(rows[4].find("range=-10..10 value=-3"), std::string::npos) << rows[4];
}

} // namespace
