/*
 * Builds the dialog from nested box sizers: the hint on top, and below it the list with a column
 * of two buttons at its side. A sizer is joined to its parent before it is filled, which works
 * because nothing is measured while the tree is being built.
 */
#include "gui/ColumnOrderLayout.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/LayoutEnding.h"

// The flag checks are switched off before the first Add because wxWidgets tests the flags as items
// are added. The switch is process-wide, so it also holds for sizers built later.
wxSizer* ColumnOrderLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    // The layout keeps its alignment flags as designed, though a box sizer ignores some of them.
    wxSizerFlags::DisableConsistencyChecks();
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* hint = new wxStaticText(parent, kColumnOrderHintId, _("Select column and move up or down"),
                                  wxDefaultPosition, wxDefaultSize, 0, "staticText");
    top->Add(hint, 0, wxTOP | wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxALL | wxALIGN_CENTER, 5);
    wxArrayString placeholders;
    for (int n = 0; n < 14; ++n)
        placeholders.Add(_("Item"));
    auto* columns = new wxListBox(parent, kColumnOrderListId, wxDefaultPosition, wxSize(140, 220), placeholders,
                                  wxLB_SINGLE, wxDefaultValidator, "listBox");
    row->Add(columns, 0, wxALL | wxALIGN_CENTER, 5);

    // The buttons are created after the list, so Tab goes from the list to Move Up and then to
    // Move Down.
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    row->Add(buttons, 0, wxALL | wxALIGN_CENTER, 5);
    buttons->Add(new wxButton(parent, kColumnOrderMoveUpId, _("Move Up"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALL | wxALIGN_CENTER, 5);
    buttons->Add(new wxButton(parent, kColumnOrderMoveDownId, _("Move Down"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALL | wxALIGN_CENTER, 5);

    return finishLayout(parent, top, callFit, setSizer);
}
