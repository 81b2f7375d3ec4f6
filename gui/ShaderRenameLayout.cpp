/*
 * Builds a heading over a row that holds a list and, to its right, a column of buttons. The window
 * identifiers come from the shaderlist namespace, and the controls are made as children of parent;
 * no shader is listed, renamed or removed here.
 */
#include "gui/ShaderRenameLayout.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/LayoutEnding.h"
#include "gui/PreferencesLayoutParts.h"

using namespace prefslayout;
using namespace shaderlist;

wxSizer* ShaderRenameLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    allowIgnoredSizerFlags();
    const int around = wxALL | wxALIGN_CENTER;
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(makeLabel(parent, kHeading, _("Select shader to rename or remove")), 0,
             wxLEFT | wxRIGHT | wxTOP | wxALIGN_CENTER_VERTICAL, 10);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, around, 5);
    // Fourteen rows with the same text stand in for real entries. The list has a fixed size of 220
    // by 220, so their number does not affect the layout.
    wxArrayString placeholders;
    for (int n = 0; n < 14; ++n)
        placeholders.Add(_("Item"));
    row->Add(new wxListBox(parent, kList, wxDefaultPosition, wxSize(220, 220), placeholders, wxLB_SINGLE,
                           wxDefaultValidator, wxListBoxNameStr),
             0, around, 5);

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    row->Add(buttons, 0, around, 5);
    buttons->Add(makeButton(parent, kAdd, _("Add ...")), 0, around, 5);
    buttons->Add(makeButton(parent, kRename, _("Rename")), 0, around, 5);
    buttons->Add(makeButton(parent, kRemove, _("Remove")), 0, around, 5);
    // Sets Close apart: the spacer and the borders leave 5 + 30 + 5 = 40 above it, against 10
    // between the other buttons.
    buttons->Add(20, 20, 0, around, 5);
    buttons->Add(makeButton(parent, kClose, _("Close")), 0, around, 5);

    return finishLayout(parent, top, callFit, setSizer);
}
