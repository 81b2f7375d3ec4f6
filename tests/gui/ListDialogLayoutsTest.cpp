/*
 * Builds three dialog layouts on real wxDialog objects and compares the resulting tree of sizers
 * and controls with an expected list of text rows. dialogLayoutRows turns the finished dialog into
 * rows, with two more spaces of indent for each nested sizer, and place adds the sizer flags and
 * border. What the rows leave out, such as minimum heights, default buttons and list entries, is
 * checked directly afterwards. The last test covers the two box sizer pointers that
 * TagEditorLayout sets outside the dialog, and who owns the sizer when it is not attached.
 */
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "gui/AddFilesDialogLayout.h"
#include "gui/ColumnOrderLayout.h"
#include "gui/TagEditorLayout.h"
#include "tests/gui/DialogLayoutRows.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

using dialogrows::hex;
using dialogrows::joined;
using dialogrows::place;

// The first row of each expected list. Id 5000 and the name "-" must match what the tests pass to
// the wxDialog constructor. The tests pass only wxDEFAULT_DIALOG_STYLE, but the row expects
// wxTAB_TRAVERSAL as well, because wxDialog adds it.
std::string dialogRow(const char* title)
{
    return std::string("wxDialog id=5000 name=- label=") + title +
           " style=" + hex(wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
}

using ListDialogLayoutsTest = XvfbToolkitTest;

TEST_F(ListDialogLayoutsTest, TheAddDialogIsAMessageAboveFourButtons)
{
    wxDialog dialog(nullptr, 5000, "Add music", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
    // The returned sizer is the one attached to the dialog, which then owns it, so this test must
    // not delete it.
    wxSizer* top = AddFilesDialogLayout(&dialog, true, true);
    EXPECT_EQ(dialog.GetSizer(), top);
    const long centred = wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
    const std::string button = "wxButton name=button style=0x0 minw=-1";
    // The message label contains a line break, so its row covers two lines of the joined text. The
    // fourth button differs from the other three: it expands and has no vertical centring flag.
    const std::vector<std::string> expected = {
        dialogRow("Add music"),
        "  wxBoxSizer vertical",
        "    wxStaticText id=10103 name=staticText label=Add files\nThis may take some time style=0x901 minw=480" +
            place(centred, 10),
        "    wxBoxSizer horizontal" + place(centred, 5),
        "      wxButton id=10104 name=button label=Add files style=0x0 minw=-1" + place(centred, 5),
        "      wxButton id=10105 name=button label=Add folder style=0x0 minw=-1" + place(centred, 5),
        "      wxButton id=10106 name=button label=Import iTunes Library style=0x0 minw=-1" + place(centred, 5),
        "      wxButton id=10107 name=button label=Add Playlist style=0x0 minw=-1" +
            place(wxALL | wxEXPAND | wxALIGN_CENTER_HORIZONTAL, 5),
    };
    EXPECT_EQ(joined(dialogLayoutRows(&dialog)), joined(expected));
    // The default button is the second one, Add folder, not the first.
    EXPECT_EQ(dialog.GetDefaultItem(), dialog.FindWindow(10105));
}

TEST_F(ListDialogLayoutsTest, TheColumnOrderDialogIsAListWithTwoMoveButtons)
{
    wxDialog dialog(nullptr, 5000, "Reorder columns", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
    ColumnOrderLayout(&dialog, true, true);
    const long centred = wxALL | wxALIGN_CENTER;
    // The list box row expects 14 entries and no selection, shown as value=-1.
    const std::vector<std::string> expected = {
        dialogRow("Reorder columns"),
        "  wxBoxSizer vertical",
        "    wxStaticText id=10141 name=staticText label=Select column and move up or down style=0x0 minw=-1" +
            place(wxTOP | wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 10),
        "    wxBoxSizer horizontal" + place(centred, 5),
        "      wxListBox id=10142 name=listBox label= style=" + hex(wxLB_SINGLE) + " minw=140 items=14 value=-1" +
            place(centred, 5),
        "      wxBoxSizer vertical" + place(centred, 5),
        "        wxButton id=10143 name=button label=Move Up style=0x0 minw=-1" + place(centred, 5),
        "        wxButton id=10144 name=button label=Move Down style=0x0 minw=-1" + place(centred, 5),
    };
    EXPECT_EQ(joined(dialogLayoutRows(&dialog)), joined(expected));
    auto* columns = static_cast<wxListBox*>(dialog.FindWindow(kColumnOrderListId));
    // The row above shows only the minimum width of 140, so the height of 220 is checked here.
    EXPECT_EQ(columns->GetMinSize(), wxSize(140, 220));
    // The row gives the number of entries but not their text; each one is the same placeholder.
    for (unsigned n = 0; n < columns->GetCount(); ++n)
        EXPECT_EQ(columns->GetString(n), "Item");
}

TEST_F(ListDialogLayoutsTest, TheTagEditorHasAFileBoxATagBoxAndTwoButtons)
{
    wxDialog dialog(nullptr, 5000, "Track details", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
    TagEditorLayout(&dialog, true, true);
    const long centred = wxALL | wxALIGN_CENTER;
    const long row = wxEXPAND | wxALIGN_CENTER_VERTICAL;
    // Expected row of a label with a fixed width. With right set, wxALIGN_RIGHT joins
    // wxST_NO_AUTORESIZE in the style: Key is 40 wide and right aligned, Title is 60 wide and is
    // not. The flags argument is only for labels placed differently from the rest, such as
    // Comment.
    const auto label = [&](int id, const char* text, int width, bool right, long flags = wxALL | wxALIGN_CENTER) {
        return "wxStaticText id=" + std::to_string(id) + " name=staticText label=" + text +
               " style=" + hex((right ? wxALIGN_RIGHT : 0) | wxST_NO_AUTORESIZE) + " minw=" + std::to_string(width) +
               place(flags, 5);
    };
    // Expected row of a text field. The empty value means that the layout leaves the field blank;
    // style marks the read-only file name and the multi-line comment.
    const auto text = [&](int id, int width, long style = 0, long flags = wxALL | wxALIGN_CENTER) {
        return "wxTextCtrl id=" + std::to_string(id) + " name=text label= style=" + hex(style) +
               " minw=" + std::to_string(width) + " value=" + place(flags, 5);
    };
    // This list must be built after TagEditorLayout has run, because its last two rows read the
    // static box ids through the pointers that call sets. Those boxes belong to their
    // wxStaticBoxSizer and are not sizer items themselves, so they are listed at the end as
    // unsized.
    const std::vector<std::string> expected = {
        dialogRow("Track details"),
        "  wxBoxSizer vertical",
        "    wxBoxSizer vertical" + place(wxALL | wxEXPAND | wxALIGN_CENTER_VERTICAL, 5),
        "      wxStaticBoxSizer horizontal" + place(wxALL | wxEXPAND | wxALIGN_CENTER_VERTICAL, 5),
        "        " + text(10086, 410, wxTE_READONLY, wxALIGN_CENTER | wxLEFT | wxBOTTOM),
        "      wxStaticBoxSizer vertical" + place(centred, 5),
        "        wxBoxSizer horizontal" + place(row | wxTOP, 5),
        "          " + label(10087, "Title", 60, false),
        "          " + text(10088, 340, 0, wxALL | wxALIGN_CENTER_HORIZONTAL),
        "        wxBoxSizer horizontal" + place(row, 5),
        "          " + label(10089, "Artist", 60, false),
        "          " + text(10090, 340),
        "        wxBoxSizer horizontal" + place(row, 5),
        "          " + label(10091, "Album", 60, false),
        "          " + text(10092, 230),
        "          " + label(10093, "Key", 40, true),
        "          wxChoice id=10094 name=choice label= style=0x0 minw=50 items=25 value=-1" + place(centred, 5),
        "        wxBoxSizer horizontal" + place(row, 5),
        "          " + label(10095, "Track", 60, false),
        "          " + text(10096, 50),
        "          " + label(10097, "Year", 40, true),
        "          " + text(10098, 50),
        "          " + label(10099, "Genre", 40, true),
        "          " + text(10100, 120),
        "        wxBoxSizer horizontal" + place(row, 5),
        "          " + label(10101, "Comment", 60, false, wxALL | wxALIGN_CENTER_HORIZONTAL),
        "          " + text(10102, 340, wxTE_MULTILINE),
        "    wxBoxSizer horizontal" + place(wxALIGN_CENTER | wxLEFT | wxRIGHT | wxBOTTOM, 5),
        "      wxButton id=5100 name=button label=Update style=0x0 minw=-1" + place(centred, 5),
        "      wxButton id=5101 name=button label=Cancel style=0x0 minw=-1" + place(centred, 5),
        "unsized: wxStaticBox id=" + std::to_string(tagEditorFilenameBoxSizer->GetStaticBox()->GetId()) +
            " name=groupBox label=Filename style=0x0 minw=-1",
        "unsized: wxStaticBox id=" + std::to_string(tagEditorTagInfoBoxSizer->GetStaticBox()->GetId()) +
            " name=groupBox label=Tag info style=0x0 minw=-1",
    };
    EXPECT_EQ(joined(dialogLayoutRows(&dialog)), joined(expected));
    // 10102 is the comment field; its height of 60 does not show in its row.
    EXPECT_EQ(dialog.FindWindow(10102)->GetMinSize(), wxSize(340, 60));
    // wxID_OK is 5100, the id of the Update button in the rows above.
    EXPECT_EQ(dialog.GetDefaultItem(), dialog.FindWindow(wxID_OK));

    auto* keys = static_cast<wxChoice*>(dialog.FindWindow(tageditor::kKey));
    // The count is asserted first because the lines below read entries up to index 24. Entry 0 is
    // the "--" line, then come two groups of 12, and the indexes checked are the first and last of
    // each: 1 and 12, then 13 and 24.
    ASSERT_EQ(keys->GetCount(), 25u);
    EXPECT_EQ(keys->GetString(0), "--");
    EXPECT_EQ(keys->GetString(1), "11/A");
    EXPECT_EQ(keys->GetString(12), "04/Ab");
    EXPECT_EQ(keys->GetString(13), "08m/Am");
    EXPECT_EQ(keys->GetString(24), "01m/Abm");
}

// Both dialogs stay alive until the end of the test. The first pair of sizers therefore still
// exists when the second is made, so the new pointers cannot reuse the old addresses and the
// inequality checks mean something.
TEST_F(ListDialogLayoutsTest, EveryTagEditorBuiltReplacesBothBoxPointers)
{
    wxDialog first(nullptr, wxID_ANY, "one");
    TagEditorLayout(&first, true, true);
    wxStaticBoxSizer* firstFile = tagEditorFilenameBoxSizer;
    wxStaticBoxSizer* firstTags = tagEditorTagInfoBoxSizer;
    // These must stop the test on null, since the saved pointer is dereferenced next.
    ASSERT_NE(firstFile, nullptr);
    ASSERT_NE(firstTags, nullptr);
    EXPECT_EQ(firstFile->GetStaticBox()->GetParent(), &first);
    wxDialog second(nullptr, wxID_ANY, "two");
    // The controls are still created as children of the second dialog, although the sizer is not
    // attached to it.
    wxSizer* top = TagEditorLayout(&second, false, false);
    EXPECT_NE(tagEditorFilenameBoxSizer, firstFile);
    EXPECT_NE(tagEditorTagInfoBoxSizer, firstTags);
    EXPECT_EQ(tagEditorFilenameBoxSizer->GetStaticBox()->GetParent(), &second);
    EXPECT_EQ(tagEditorTagInfoBoxSizer->GetStaticBox()->GetLabel(), "Tag info");
    // Without setSizer the caller owns the sizer.
    EXPECT_EQ(second.GetSizer(), nullptr);
    // Deleting the top sizer also deletes the sizers nested in it, including the two that the
    // pointers refer to. It must come after the checks above, and the pointers may not be used
    // again until another TagEditorLayout call sets them.
    delete top;
}

} // namespace
