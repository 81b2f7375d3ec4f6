/*
 * Builds a single centred row inside a vertical sizer and hands the result to finishLayout.
 */
#include "gui/ChoiceDialogLayout.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "gui/LayoutEnding.h"

wxSizer* ChoiceDialogLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxALL | wxALIGN_CENTER, 15);
    // The choice starts with no entries, so the caller has to fill it; -1 leaves the height to the
    // toolkit.
    auto* choice = new wxChoice(parent, kChoiceDialogChoiceId, wxDefaultPosition, wxSize(200, -1), 0, nullptr, 0,
                                wxDefaultValidator, "choice");
    // The borders add up: 15 around the row and 5 here keep the choice 20 pixels from the edge.
    row->Add(choice, 0, wxALL | wxALIGN_CENTER, 5);
    auto* ok = new wxButton(parent, wxID_OK, _("OK"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "button");
    row->Add(ok, 0, wxALL | wxALIGN_CENTER, 5);
    return finishLayout(parent, top, callFit, setSizer);
}
