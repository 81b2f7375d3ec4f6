/*
 * Checks two dialog layouts against a written-out description of their control trees. A test
 * builds a dialog, lets the layout function fill it, turns the result into text rows with
 * dialogLayoutRows, and compares them with rows put together by the small helpers here. Order and
 * indentation count, with two spaces for each level of nesting, so a moved control shows up as
 * well as a changed one. What the rows do not carry, such as a minimum height, is checked on the
 * control itself, found by its id. A further test covers layouts whose sizer stays with the
 * caller.
 */
#include <gtest/gtest.h>

#include <wx/clrpicker.h>
#include <wx/dialog.h>
#include <wx/fontpicker.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "gui/ShaderRenameLayout.h"
#include "gui/VideoOverlaysEditorLayout.h"
#include "tests/gui/DialogLayoutRows.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

using dialogrows::hex;
using dialogrows::joined;
using dialogrows::place;

const int kAround = wxALL | wxALIGN_CENTER;

// The id 5000 and the name "-" are fixed in the text, so a dialog compared with this row has to be
// created with both. The tests pass only wxDEFAULT_DIALOG_STYLE; the row expects wxTAB_TRAVERSAL
// on top of it.
std::string dialogRow(const char* title)
{
    return std::string("wxDialog id=5000 name=- label=") + title +
           " style=" + hex(wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
}

// The defaults fit the captions inside the details box, which are 80 wide and do not resize with
// their text. A width of -1 means that no minimum width is set.
std::string label(int id, const char* text, long style = wxST_NO_AUTORESIZE, int width = 80)
{
    return "wxStaticText id=" + std::to_string(id) + " name=staticText label=" + text + " style=" + hex(style) +
           " minw=" + std::to_string(width);
}

std::string button(int id, const char* text, int width = -1)
{
    return "wxButton id=" + std::to_string(id) + " name=button label=" + text + " style=0x0 minw=" +
           std::to_string(width);
}

// Pass wxRB_GROUP for the first button of a group and leave the style at 0 for those after it,
// which wxWidgets then counts to the same group.
std::string radio(int id, const char* text, bool checked, long style = 0)
{
    return "wxRadioButton id=" + std::to_string(id) + " name=radioButton label=" + text + " style=" + hex(style) +
           " minw=-1 value=" + (checked ? "1" : "0");
}

// The sliders here differ only in id, range and start value: slider(10214, -12, 12, 0) ends in
// "range=-12..12 value=0".
std::string slider(int id, int minimum, int maximum, int value)
{
    return "wxSlider id=" + std::to_string(id) + " name=slider label= style=" + hex(wxSL_HORIZONTAL) +
           " minw=100 range=" + std::to_string(minimum) + ".." + std::to_string(maximum) +
           " value=" + std::to_string(value);
}

using VideoDialogLayoutsTest = XvfbToolkitTest;

TEST_F(VideoDialogLayoutsTest, TheOverlaysEditorIsTheEntryListAboveTheDetailsBox)
{
    wxDialog dialog(nullptr, 5000, "Edit Video Overlays", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
                    "-");
    // With the last argument true the layout installs its sizer in the dialog, which then owns it,
    // so nothing is deleted here. The returned pointer is still needed to reach the static box and
    // the minimum size.
    wxSizer* top = VideoOverlaysEditorLayout(&dialog, true, true);
    EXPECT_EQ(dialog.GetSizer(), top);
    // Here wxALIGN_RIGHT is a window style of the static text, not a sizer flag, so it belongs in
    // the label's style and not in its place().
    const long right = long(wxALIGN_RIGHT) | wxST_NO_AUTORESIZE;
    const std::string sliderRowPlace = place(wxALIGN_CENTER, 5);
    // What every picker adds to its own style.
    const long picker = wxTAB_TRAVERSAL | wxBORDER_NONE;
    // The fixed ids run without a gap from 10181 to 10216 in row order. Each of the two radio
    // groups has one checked button: 10191 for the type and 10206, the middle of the three by
    // three grid. The static box comes last as "unsized" because its sizer holds it as a frame and
    // not as an item. Its id is read from the live tree, where index 3 counts from 0: caption,
    // list, button row, box.
    const std::vector<std::string> expected = {
        dialogRow("Edit Video Overlays"),
        "  wxBoxSizer vertical",
        "    " + label(10181, "Activate video overlays", 0, -1) +
            place(wxLEFT | wxRIGHT | wxTOP | wxALIGN_CENTER_VERTICAL, 10),
        // Style 0 is single selection, which the toolkit records as such.
        "    wxCheckListBox id=10182 name=listBox label= style=" + hex(wxLB_SINGLE) + " minw=556 items=0 value=-1" +
            place(wxALL | wxALIGN_CENTER_VERTICAL, 5),
        "    wxBoxSizer horizontal" + place(wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5),
        "      " + button(10183, "+", 65) + place(kAround, 5),
        "      " + button(10184, "-", 65) + place(kAround, 5),
        "      " + button(10185, "Up", 65) + place(kAround, 5),
        "      " + button(10186, "Down", 65) + place(kAround, 5),
        "      spacer 20x20" + place(kAround, 5),
        "      " + button(10187, "Clear", 65) + place(kAround, 5),
        "      " + button(10188, "Load", 65) + place(kAround, 5),
        "      " + button(10189, "Save", 65) + place(kAround, 5),
        "    wxStaticBoxSizer vertical" + place(wxALL | wxALIGN_CENTER_VERTICAL, 5),
        "      wxBoxSizer horizontal" + place(wxEXPAND | wxALIGN_CENTER_VERTICAL, 5),
        "        " + label(10190, "Overlay type") + place(kAround, 5),
        "        " + radio(10191, "Text", true, wxRB_GROUP) + place(kAround, 5),
        "        " + radio(10192, "Image or Video", false) + place(kAround, 5),
        "      wxBoxSizer horizontal" + place(wxEXPAND | wxTOP | wxALIGN_CENTER_VERTICAL, 5),
        "        " + label(10193, "Text (name)") + place(kAround, 5),
        "        wxTextCtrl id=10194 name=text label= style=0x0 minw=176 value=" + place(kAround, 5),
        "        " + button(10195, "Set text") + place(kAround, 5),
        "        wxFontPickerCtrl id=10196 name=fontpicker label= style=" + hex(wxFNTP_FONTDESC_AS_LABEL | picker) +
            " minw=-1" + place(wxALL | wxALIGN_CENTER_VERTICAL, 5),
        "        wxColourPickerCtrl id=10197 name=colourpicker label= style=" + hex(wxCLRP_DEFAULT_STYLE | picker) +
            " minw=-1" + place(wxALL | wxALIGN_CENTER_VERTICAL, 5),
        "      wxBoxSizer horizontal" + place(wxALIGN_CENTER_VERTICAL, 5),
        "        " + label(10198, "Image or video") + place(kAround, 5),
        "        wxTextCtrl id=10199 name=text label= style=" + hex(wxTE_READONLY) + " minw=350 value=" +
            place(kAround, 5),
        "        " + button(10200, "Choose file") + place(kAround, 5),
        "      wxBoxSizer horizontal" + place(wxEXPAND | wxALIGN_CENTER_VERTICAL, 5),
        "        " + label(10201, "Position") + place(kAround, 5),
        // The anchor grid in reading order: each button sits where its overlay is anchored.
        "        wxBoxSizer vertical" + place(kAround, 5),
        "          wxBoxSizer horizontal" + place(wxALIGN_CENTER, 5),
        "            " + radio(10202, "", false, wxRB_GROUP) + place(kAround, 5),
        "            " + radio(10203, "", false) + place(kAround, 5),
        "            " + radio(10204, "", false) + place(kAround, 5),
        "          wxBoxSizer horizontal" + place(wxALIGN_CENTER, 5),
        "            " + radio(10205, "", false) + place(kAround, 5),
        "            " + radio(10206, "", true) + place(kAround, 5),
        "            " + radio(10207, "", false) + place(kAround, 5),
        "          wxBoxSizer horizontal" + place(wxALIGN_CENTER, 5),
        "            " + radio(10208, "", false) + place(kAround, 5),
        "            " + radio(10209, "", false) + place(kAround, 5),
        "            " + radio(10210, "", false) + place(kAround, 5),
        "        wxBoxSizer vertical" + place(kAround, 5),
        "          wxBoxSizer horizontal" + sliderRowPlace,
        "            " + label(10211, "Size", right) + place(kAround, 5),
        "            " + slider(10212, 1, 80, 4) + place(wxALIGN_CENTER, 5),
        "          wxBoxSizer horizontal" + sliderRowPlace,
        "            " + label(10213, "Rotation", right) + place(kAround, 5),
        "            " + slider(10214, -12, 12, 0) + place(wxALIGN_CENTER, 5),
        "          wxBoxSizer horizontal" + sliderRowPlace,
        "            " + label(10215, "Opacity", right) + place(kAround, 5),
        "            " + slider(10216, 1, 10, 10) + place(wxALIGN_CENTER, 5),
        "unsized: wxStaticBox id=" + std::to_string(static_cast<wxStaticBoxSizer*>(top->GetItem(3)->GetSizer())
                                                        ->GetStaticBox()
                                                        ->GetId()) +
            " name=groupBox label=Details style=0x0 minw=-1",
    };
    EXPECT_EQ(joined(dialogLayoutRows(&dialog)), joined(expected));
    // The rows give only a minimum width, so the height of 120 is checked here, and likewise the
    // picker's starting colour below.
    EXPECT_EQ(dialog.FindWindow(10182)->GetMinSize(), wxSize(556, 120));
    EXPECT_EQ(static_cast<wxColourPickerCtrl*>(dialog.FindWindow(10197))->GetColour(), *wxBLACK);
    // Fitted: the dialog is at least as large as what its sizer needs.
    EXPECT_GE(dialog.GetClientSize().GetWidth(), top->GetMinSize().GetWidth());
}

TEST_F(VideoDialogLayoutsTest, WithoutSetSizerTheCallerOwnsTheSizerAndTheWindowKeepsItsSize)
{
    using Layout = wxSizer* (*)(wxWindow*, bool, bool);
    for (Layout layout : {Layout(VideoOverlaysEditorLayout), Layout(ShaderRenameLayout)}) {
        wxDialog dialog(nullptr, wxID_ANY, "-", wxDefaultPosition, wxSize(50, 40));
        // Read back instead of being taken as 50 by 40, because the toolkit may settle on another
        // size.
        const wxSize before = dialog.GetSize();
        wxSizer* top = layout(&dialog, true, false);
        EXPECT_EQ(dialog.GetSizer(), nullptr);
        EXPECT_EQ(dialog.GetSize(), before);
        // Every control but the static box hangs in the returned tree.
        size_t inTree = 0;
        // The true sends the search down through nested sizers; without it only the direct items
        // of top would be found.
        for (wxWindow* child : dialog.GetChildren())
            inTree += top->GetItem(child, true) != nullptr ? 1 : 0;
        // The extra 1 is the editor's static box, which its sizer holds outside the item list.
        // Going by the rows of the editor test, that makes 36 placed controls and 37 children. The
        // shader list has no box, so its 6 controls match directly.
        EXPECT_EQ(inTree + (layout == Layout(VideoOverlaysEditorLayout) ? 1 : 0), dialog.GetChildren().size());
        // The dialog never received the sizer, so it has to be freed here, nested sizers included.
        // The controls placed in it remain children of the dialog, which destroys them.
        delete top;
    }
}

TEST_F(VideoDialogLayoutsTest, TheShaderListIsAListBesideItsButtons)
{
    wxDialog dialog(nullptr, 5000, "Edit shaders", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
    // The returned sizer can be dropped because the dialog owns it.
    ShaderRenameLayout(&dialog, true, true);
    const std::vector<std::string> expected = {
        dialogRow("Edit shaders"),
        "  wxBoxSizer vertical",
        "    wxStaticText id=10234 name=staticText label=Select shader to rename or remove style=0x0 minw=-1" +
            place(wxLEFT | wxRIGHT | wxTOP | wxALIGN_CENTER_VERTICAL, 10),
        "    wxBoxSizer horizontal" + place(kAround, 5),
        "      wxListBox id=10235 name=listBox label= style=" + hex(wxLB_SINGLE) + " minw=220 items=14 value=-1" +
            place(kAround, 5),
        "      wxBoxSizer vertical" + place(kAround, 5),
        "        " + button(10236, "Add ...") + place(kAround, 5),
        "        " + button(10237, "Rename") + place(kAround, 5),
        "        " + button(10238, "Remove") + place(kAround, 5),
        "        spacer 20x20" + place(kAround, 5),
        "        " + button(10239, "Close") + place(kAround, 5),
    };
    EXPECT_EQ(joined(dialogLayoutRows(&dialog)), joined(expected));
    auto* list = static_cast<wxListBox*>(dialog.FindWindow(10235));
    EXPECT_EQ(list->GetMinSize(), wxSize(220, 220));
    // The rows show the number of entries, 14, but not their texts, so each text is compared here.
    for (unsigned n = 0; n < list->GetCount(); ++n)
        EXPECT_EQ(list->GetString(n), "Item");
}

} // namespace
