/*
 * Creates the message and the four buttons as children of the parent, stacks them in a vertical
 * sizer and leaves the ending to finishLayout, which gets both flags. The button ids come from
 * CEventsAddDialog, so layout and dialog must agree on them.
 */
#include "gui/AddFilesDialogLayout.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/CEventsAddDialog.h"
#include "gui/LayoutEnding.h"

wxSizer* AddFilesDialogLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    // The layout keeps its alignment flags as designed, though a box sizer ignores some of them.
    wxSizerFlags::DisableConsistencyChecks();
    auto* top = new wxBoxSizer(wxVERTICAL);
    // The label keeps its 480 pixels when its text is replaced later, because automatic resizing
    // is off.
    auto* message = new wxStaticText(parent, kAddFilesMessageId, _("Add files\nThis may take some time"),
                                     wxDefaultPosition, wxSize(480, -1), wxALIGN_CENTRE | wxST_NO_AUTORESIZE,
                                     "staticText");
    top->Add(message, 0, wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 10);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const auto button = [parent](int id, const wxString& label) {
        return new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    };
    const int centred = wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
    row->Add(button(CEventsAddDialog::kAddFilesId, _("Add files")), 0, centred, 5);
    wxButton* folder = button(CEventsAddDialog::kAddFolderId, _("Add folder"));
    // Enter presses this button while no other button has the focus.
    folder->SetDefault();
    row->Add(folder, 0, centred, 5);
    row->Add(button(CEventsAddDialog::kImportITunesId, _("Import iTunes Library")), 0, centred, 5);
    // wxEXPAND makes this button fill the row's height, unlike its centred neighbours.
    row->Add(button(CEventsAddDialog::kImportListId, _("Add Playlist")), 0,
             wxALL | wxEXPAND | wxALIGN_CENTER_HORIZONTAL, 5);
    top->Add(row, 0, wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 5);

    return finishLayout(parent, top, callFit, setSizer);
}
