/*
 * Builds the BPM tap dialog and the beat-grid editor with their layout functions and compares each
 * resulting window tree with a table of text rows. A row gives a control's class, id, name, label,
 * style, minimum width and sizer placement, and its indentation shows the nesting. What the rows
 * do not tell, such as the default button or the text of a choice entry, is checked separately.
 * The last test keeps both dialogs alive at once, since they share a control id.
 */
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <regex>
#include <string>
#include <vector>

#include "gui/BeatGridEditorLayout.h"
#include "gui/BpmTapLayout.h"
#include "tests/gui/DialogLayoutRows.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

using dialogrows::joined;
using dialogrows::place;

using BeatGridLayoutsTest = XvfbToolkitTest;

TEST_F(BeatGridLayoutsTest, TheBpmTapDialogReadsAsItsTableWithOkAsTheDefault)
{
    // The id 5000 and the name "-" given here come back in the first expected row.
    wxDialog dialog(nullptr, 5000, "BPM", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
    wxSizer* top = BpmTapLayout(&dialog, true, true);
    EXPECT_EQ(dialog.GetSizer(), top);
    const long centred = wxALL | wxALIGN_CENTER;
    // The first row expects wxTAB_TRAVERSAL although the constructor call does not pass it,
    // because wxDialog adds that style itself. The ids 5100 and 5101 are wxID_OK and wxID_CANCEL.
    const std::vector<std::string> expected = {
        "wxDialog id=5000 name=- label=BPM style=" + dialogrows::hex(wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL),
        "  wxBoxSizer vertical",
        "    wxBoxSizer horizontal" + place(wxALIGN_CENTER | wxLEFT | wxRIGHT | wxTOP, 10),
        "      wxStaticText id=10108 name=staticText label=BPM value style=" +
            dialogrows::hex(wxALIGN_RIGHT | wxST_NO_AUTORESIZE) + " minw=-1" + place(wxALIGN_CENTER_VERTICAL, 10),
        "      wxTextCtrl id=10109 name=text label= style=" + dialogrows::hex(wxTE_RIGHT) +
            " minw=-1 value=000.000" + place(wxALL | wxALIGN_CENTER_VERTICAL, 10),
        "    wxButton id=10110 name=button label=Tap Beat style=0x0 minw=-1" + place(centred, 10),
        "    wxBoxSizer horizontal" + place(centred, 5),
        "      wxButton id=5100 name=button label=OK style=0x0 minw=-1" + place(centred, 5),
        "      wxButton id=5101 name=button label=Cancel style=0x0 minw=-1" + place(centred, 5),
    };
    // Joining each list into one string lets a single comparison cover the number, order and
    // content of the rows.
    EXPECT_EQ(joined(dialogLayoutRows(&dialog)), joined(expected));
    // The tap button was the default first; OK, made after it, is the one Enter presses.
    EXPECT_EQ(dialog.GetDefaultItem(), dialog.FindWindow(wxID_OK));
}

TEST_F(BeatGridLayoutsTest, TheBeatGridEditorReadsAsItsTable)
{
    wxDialog dialog(nullptr, 5000, "Edit Beat-Grid and BPM", wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP, "-");
    wxSizer* top = BeatGridEditorLayout(&dialog, true, true);
    EXPECT_EQ(dialog.GetSizer(), top);
    // These flags together equal wxALIGN_CENTER plus wxALL, the same placement the tap dialog's
    // table uses under another name.
    const long both = wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
    // The editor's buttons differ only in id, label and minimum width; -1 means that no minimum
    // was set. The six leading spaces place a button inside one of the two group rows, so a button
    // moved to another level no longer matches.
    auto button = [&](int id, const std::string& label, int width) {
        return "      wxButton id=" + std::to_string(id) + " name=button label=" + label +
               " style=0x0 minw=" + std::to_string(width) + place(both, 5);
    };
    // For the choice, items=1 with value=-1 means one entry and no selection. Control ids run from
    // 10145 to 10157 in reading order, except for the BPM text, which has the 10109 of the tap
    // dialog.
    const std::vector<std::string> expected = {
        "wxDialog id=5000 name=- label=Edit Beat-Grid and BPM style=" +
            dialogrows::hex(wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP | wxTAB_TRAVERSAL),
        "  wxBoxSizer vertical",
        "    wxStaticBoxSizer horizontal" + place(wxALL | wxALIGN_CENTER_VERTICAL, 5),
        "      wxChoice id=10145 name=choice label= style=0x0 minw=-1 items=1 value=-1" + place(both, 5),
        button(10146, "-", 60),
        button(10147, "+", 60),
        "      spacer 20x20" + place(both, 5),
        button(10148, "Downbeat", -1),
        button(10149, "<<", -1),
        button(10150, ">>", -1),
        "    wxStaticBoxSizer horizontal" + place(wxALL | wxALIGN_CENTER_VERTICAL, 5),
        button(10151, "x2", 60),
        button(10152, "| | | | |", -1),
        button(10153, "|  |  |", -1),
        button(10154, "/2", 60),
        "      spacer 20x20" + place(both, 5),
        "      wxTextCtrl id=10109 name=text label= style=" + dialogrows::hex(wxTE_RIGHT) +
            " minw=-1 value=000.000" + place(wxALL | wxALIGN_CENTER_VERTICAL, 10),
        "      wxStaticText id=10155 name=staticText label=BPM style=0x0 minw=-1" + place(both, 5),
        button(10156, "Tap Beat", -1),
        button(10157, "Set", -1),
        // The two group boxes sit behind their rows; no sizer holds them. Their ids are the toolkit's.
        "unsized: wxStaticBox id=auto name=groupBox label=Beat-Grids (sections) and Grid Offset (move/slip) "
        "style=0x0 minw=-1",
        "unsized: wxStaticBox id=auto name=groupBox label=Beat Size / BPM adjust style=0x0 minw=-1",
    };
    std::vector<std::string> rows = dialogLayoutRows(&dialog);
    // Automatic ids are negative numbers that depend on how many windows were made before, so the
    // number is replaced: "id=-31990" becomes "id=auto". The pattern is tied to the start of an
    // unsized wxStaticBox row, so an automatic id on another control still shows up as a
    // difference.
    for (std::string& row : rows)
        row = std::regex_replace(row, std::regex("^(unsized: wxStaticBox id=)-[0-9]+"), "$1auto");
    EXPECT_EQ(joined(rows), joined(expected));
    auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(kGridSectionChoiceId));
    // The cast gives null both for a missing control and for one of another class, so this must
    // stop the test before the pointer is used.
    ASSERT_NE(choice, nullptr);
    // The row above holds only the number of entries, so the text is checked here.
    EXPECT_EQ(choice->GetString(0), "ChoiceItem");
    // Unlike the tap dialog, the editor has no button that Enter would press.
    EXPECT_EQ(dialog.GetDefaultItem(), nullptr);
}

// Both dialogs carry a BPM text 10109; each finds its own.
TEST_F(BeatGridLayoutsTest, EachDialogFindsItsOwnBpmText)
{
    wxDialog tap(nullptr, wxID_ANY, "BPM");
    wxDialog editor(nullptr, wxID_ANY, "Edit Beat-Grid and BPM");
    BpmTapLayout(&tap, true, true);
    BeatGridEditorLayout(&editor, true, true);
    // The search starts at the given dialog and covers only its own children, so the shared id is
    // not ambiguous.
    auto* tapText = dynamic_cast<wxTextCtrl*>(tap.FindWindow(kBpmTextId));
    auto* editorText = dynamic_cast<wxTextCtrl*>(editor.FindWindow(kBpmTextId));
    ASSERT_NE(tapText, nullptr);
    ASSERT_NE(editorText, nullptr);
    // ChangeValue sets the text without sending a change event. If both lookups had returned the
    // same control, the editor's text would now read 128.000 too.
    tapText->ChangeValue("128.000");
    EXPECT_EQ(editorText->GetValue(), "000.000");
}

} // namespace
