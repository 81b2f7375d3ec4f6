/*
 * Builds the account form from the shared row helpers and remembers its top sizer in
 * createAccountTopSizer, so that refitCreateAccountDialog can measure the rows again after some
 * were hidden. Each new layout replaces the pointer, and a destroy handler on the dialog clears it
 * again.
 */
#include "integrations/runtime/CreateAccountLayout.h"

#include <wx/sizer.h>
#include <wx/window.h>

#include "gui/LayoutEnding.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLayoutParts.h"

using namespace accountlayout;

wxSizer* createAccountTopSizer = nullptr;

namespace {

// The pointer is reset when the dialog that holds its sizer goes, not when another dialog goes.
void forgetTopSizerWith(wxWindow* parent, wxSizer* top)
{
    parent->Bind(wxEVT_DESTROY, [parent, top](wxWindowDestroyEvent& event) {
        // Destroy events of the child controls travel up to the dialog too, hence the first test;
        // the second keeps the pointer of a layout built later.
        if (event.GetEventObject() == parent && createAccountTopSizer == top)
            createAccountTopSizer = nullptr;
        event.Skip();
    });
}

} // namespace

wxSizer* CreateAccountLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    using namespace accountids;
    wxBoxSizer* top = makeTopSizer();
    createAccountTopSizer = top;
    forgetTopSizerWith(parent, top);

    wxFlexGridSizer* grid = makeFormGrid();
    addSignInRows(grid, parent);
    addFormRows(grid, parent, 160,
                {{kLabel, "Company name", kCompanyName, false},
                 {kCompanyIdLabel, "Company business ID", kCompanyId, false},
                 {kOfficeNameLabel, "Office name", kOfficeName, false}});
    addSpacerRow(grid, 20, 4);
    addFormRows(grid, parent, 160,
                {{kLabel, "First name", kFirstName, false},
                 {kLabel, "Last name", kLastName, false},
                 {kAddressLabel, "Address", kAddress, false},
                 {kCityLabel, "City", kCity, false},
                 {kZipLabel, "ZIP", kZip, false}});
    addCountryStatePhoneRows(grid, parent);
    addAccountButtonRow(grid, parent);
    top->Add(grid, 0, kCentred.flags, kCentred.border);
    return finishLayout(parent, top, callFit, setSizer);
}

void refitCreateAccountDialog(wxWindow* dialog)
{
    // The dialog passed in has to be the parent of the last layout built, since the sizer measured
    // here belongs to that one.
    if (createAccountTopSizer)
        createAccountTopSizer->SetSizeHints(dialog);
}
