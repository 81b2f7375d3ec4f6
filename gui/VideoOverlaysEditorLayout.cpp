/*
 * Builds the overlay editor's controls from the top down: the check list, its row of buttons, then
 * the details box with one horizontal sizer per row. Small local helpers fix the widths and styles
 * that repeat, and shared ones from the preferences layouts make labels, texts, sliders and the
 * group box. The order of creation matters for the radio buttons, because wxWidgets forms their
 * groups from it. Initial selections are set here, and finishLayout runs once the tree is
 * complete.
 */
#include "gui/VideoOverlaysEditorLayout.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/clrpicker.h>
#include <wx/fontpicker.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/LayoutEnding.h"
#include "gui/PreferencesLayoutParts.h"

using namespace prefslayout;
using namespace overlayeditor;

namespace {

// Seven buttons of 65 with 5 on both sides take 525 and the spacer 30, in all 555, which matches
// the 556 of the list above them.
constexpr int kListButtonWidth = 65;
// Shared by the row captions and the slider captions, so that whatever follows them starts in one
// column.
constexpr int kLabelWidth = 80;
const int kAround = wxALL | wxALIGN_CENTER;

wxButton* listButton(wxWindow* parent, int id, const wxString& text)
{
    return new wxButton(parent, id, text, wxDefaultPosition, wxSize(kListButtonWidth, -1), 0, wxDefaultValidator,
                        wxButtonNameStr);
}

// A button with wxRB_GROUP opens a new group, and those created after it without the flag join
// that group. Calls must therefore come in group order.
wxRadioButton* radio(wxWindow* parent, int id, const wxString& text, long style = 0)
{
    return new wxRadioButton(parent, id, text, wxDefaultPosition, wxDefaultSize, style, wxDefaultValidator,
                             wxRadioButtonNameStr);
}

// One row of the slider column: its right-aligned caption and the slider.
wxSizer* sliderRow(wxWindow* parent, int labelId, const wxString& caption, int sliderId, int value, int minimum,
                   int maximum)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(makeLabel(parent, labelId, caption, kLabelWidth, wxALIGN_RIGHT | wxST_NO_AUTORESIZE), 0, kAround, 5);
    row->Add(makeSlider(parent, sliderId, value, minimum, maximum, 100), 0, wxALIGN_CENTER, 5);
    return row;
}

} // namespace

wxSizer* VideoOverlaysEditorLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    // Comes before the first Add: the rows below mix wxEXPAND with alignment flags and give
    // vertical alignment inside vertical sizers, which wxSizer's consistency checks would report.
    allowIgnoredSizerFlags();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(makeLabel(parent, kCaption, _("Activate video overlays")), 0,
             wxLEFT | wxRIGHT | wxTOP | wxALIGN_CENTER_VERTICAL, 10);
    top->Add(new wxCheckListBox(parent, kEntryList, wxDefaultPosition, wxSize(556, 120), 0, nullptr, 0,
                                wxDefaultValidator, wxListBoxNameStr),
             0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    buttons->Add(listButton(parent, kAdd, _("+")), 0, kAround, 5);
    buttons->Add(listButton(parent, kRemove, _("-")), 0, kAround, 5);
    buttons->Add(listButton(parent, kUp, _("Up")), 0, kAround, 5);
    buttons->Add(listButton(parent, kDown, _("Down")), 0, kAround, 5);
    // An empty 20 x 20 item that sets the list-wide buttons apart from those before it.
    buttons->Add(20, 20, 0, kAround, 5);
    buttons->Add(listButton(parent, kClear, _("Clear")), 0, kAround, 5);
    buttons->Add(listButton(parent, kLoad, _("Load")), 0, kAround, 5);
    buttons->Add(listButton(parent, kSave, _("Save")), 0, kAround, 5);

    wxStaticBoxSizer* details = makeGroupBox(parent, _("Details"));
    top->Add(details, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    auto* typeRow = new wxBoxSizer(wxHORIZONTAL);
    details->Add(typeRow, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 5);
    typeRow->Add(makeLabel(parent, kTypeLabel, _("Overlay type"), kLabelWidth, wxST_NO_AUTORESIZE), 0, kAround, 5);
    // Opens the group of the two types. The next radio button made must be the other type, or it
    // would fall into the wrong group.
    wxRadioButton* text = radio(parent, kTypeText, _("Text"), wxRB_GROUP);
    text->SetValue(true);
    typeRow->Add(text, 0, kAround, 5);
    typeRow->Add(radio(parent, kTypeImageOrVideo, _("Image or Video")), 0, kAround, 5);

    auto* textRow = new wxBoxSizer(wxHORIZONTAL);
    details->Add(textRow, 0, wxEXPAND | wxTOP | wxALIGN_CENTER_VERTICAL, 5);
    textRow->Add(makeLabel(parent, kTextLabel, _("Text (name)"), kLabelWidth, wxST_NO_AUTORESIZE), 0, kAround, 5);
    textRow->Add(makeText(parent, kText, wxString(), 176), 0, kAround, 5);
    textRow->Add(makeButton(parent, kSetText, _("Set text")), 0, kAround, 5);
    textRow->Add(new wxFontPickerCtrl(parent, kFont, wxNullFont, wxDefaultPosition, wxDefaultSize,
                                      wxFNTP_FONTDESC_AS_LABEL, wxDefaultValidator, wxFontPickerCtrlNameStr),
                 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    textRow->Add(new wxColourPickerCtrl(parent, kColour, *wxBLACK, wxDefaultPosition, wxDefaultSize,
                                        wxCLRP_DEFAULT_STYLE, wxDefaultValidator, wxColourPickerCtrlNameStr),
                 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    details->Add(fileRow, 0, wxALIGN_CENTER_VERTICAL, 5);
    fileRow->Add(makeLabel(parent, kFileLabel, _("Image or video"), kLabelWidth, wxST_NO_AUTORESIZE), 0, kAround,
                 5);
    // Read-only for the user; code can still set the text.
    fileRow->Add(makeText(parent, kFile, wxString(), 350, wxTE_READONLY), 0, kAround, 5);
    fileRow->Add(makeButton(parent, kChooseFile, _("Choose file")), 0, kAround, 5);

    auto* placeRow = new wxBoxSizer(wxHORIZONTAL);
    details->Add(placeRow, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 5);
    placeRow->Add(makeLabel(parent, kPositionLabel, _("Position"), kLabelWidth, wxST_NO_AUTORESIZE), 0, kAround, 5);
    auto* grid = new wxBoxSizer(wxVERTICAL);
    placeRow->Add(grid, 0, kAround, 5);
    for (int gridRow = 0; gridRow < 3; ++gridRow) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        grid->Add(line, 0, wxALIGN_CENTER, 5);
        for (int column = 0; column < 3; ++column) {
            // Ids run in reading order from the top left, so row 1, column 2 gets 10202 + 1 * 3 +
            // 2 = 10207. Going back, id minus kFirstPosition gives row * 3 + column.
            const int id = kFirstPosition + gridRow * 3 + column;
            // Only the first cell opens a group. Without the flag there, the nine buttons would
            // join the type pair above, and picking an anchor would clear the type.
            line->Add(radio(parent, id, wxString(), id == kFirstPosition ? wxRB_GROUP : 0), 0, kAround, 5);
        }
    }
    // Looked up by id because the loop keeps no pointers, so this has to follow the loop. The
    // centre is row 1, column 1: 10202 + 3 + 1 = 10206. The result is used without a null check,
    // so the constant must stay within the nine ids.
    static_cast<wxRadioButton*>(parent->FindWindow(kCentrePosition))->SetValue(true);
    auto* sliders = new wxBoxSizer(wxVERTICAL);
    placeRow->Add(sliders, 0, kAround, 5);
    // The three numbers are start value, minimum and maximum. Opacity thus starts at its maximum
    // and rotation in the middle of its range.
    sliders->Add(sliderRow(parent, kSizeLabel, _("Size"), kSize, 4, 1, 80), 0, wxALIGN_CENTER, 5);
    sliders->Add(sliderRow(parent, kRotationLabel, _("Rotation"), kRotation, 0, -12, 12), 0, wxALIGN_CENTER, 5);
    sliders->Add(sliderRow(parent, kOpacityLabel, _("Opacity"), kOpacity, 10, 1, 10), 0, wxALIGN_CENTER, 5);

    return finishLayout(parent, top, callFit, setSizer);
}
