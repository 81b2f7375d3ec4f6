/*
 * Builds the sign-in controls as children of the given parent and arranges them in one vertical
 * sizer: the input grid, the link, the account button and the closing row. No events are bound
 * here; the owner reaches the controls through their ids. Unless setSizer is true the parent is
 * not given the sizer, which the caller must then install or delete, and callFit has no effect.
 */
#include "gui/AccountLoginLayout.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxSizer* AccountLoginLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* grid = new wxFlexGridSizer(2, 5, 5);
    // Only the column of the text fields takes extra width; the captions keep theirs.
    grid->AddGrowableCol(1);
    // The grid fills row by row, so these two spacers make up its first row.
    grid->Add(20, 4);
    grid->Add(20, 4);
    grid->Add(new wxStaticText(parent, wxID_ANY, _("E-mail")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(new wxTextCtrl(parent, kAccountEmailId, wxEmptyString, wxDefaultPosition, wxSize(240, -1)), 1,
              wxALL | wxEXPAND, 5);
    grid->Add(new wxStaticText(parent, wxID_ANY, _("Password")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(new wxTextCtrl(parent, kAccountPasswordId, wxEmptyString, wxDefaultPosition, wxSize(240, -1),
                             wxTE_PASSWORD),
              1, wxALL | wxEXPAND, 5);
    top->Add(grid, 0, wxALL | wxEXPAND, 5);

    // The owner points the link at the service's own page.
    top->Add(new wxHyperlinkCtrl(parent, kAccountForgotPasswordId, _("Forgot your password?"), wxEmptyString), 0,
             wxALL | wxALIGN_CENTER, 5);
    top->Add(new wxButton(parent, kAccountCreateId, _("Create Account")), 0, wxALL | wxALIGN_CENTER, 5);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    buttonRow->Add(new wxButton(parent, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
    auto* login = new wxButton(parent, wxID_OK, _("Login"));
    login->SetDefault();
    buttonRow->Add(login, 0, wxALL, 5);
    top->Add(buttonRow, 0, wxALL | wxALIGN_CENTER, 5);

    if (setSizer) {
        // Passing true deletes a sizer the parent already had.
        parent->SetSizer(top, true);
        if (callFit)
            top->SetSizeHints(parent);
    }
    return top;
}
