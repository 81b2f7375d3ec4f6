/*
 * Builds the account form as one grid inside a top sizer and remembers that sizer, so that the
 * dialog can be fitted again later. The remembered pointer is shared by the whole program and
 * belongs to the layout built last. A destroy handler on the parent clears it, which lets the
 * refit become a no-op once the dialog is gone.
 */
#include "integrations/CreateAccountLayout.h"

#include <wx/sizer.h>
#include <wx/window.h>

#include "integrations/AccountLayoutIds.h"
#include "integrations/AccountLayoutParts.h"

using namespace accountlayout;

wxSizer* createAccountTopSizer = nullptr;

namespace {

// The pointer is reset when the dialog that holds its sizer goes, not when another dialog goes.
void forgetTopSizerWith(wxWindow* parent, wxSizer* top)
{
    parent->Bind(wxEVT_DESTROY, [parent, top](wxWindowDestroyEvent& event) {
        // Destroy events of child windows also travel up to the parent, hence the check of the
        // event's object. The second check keeps the pointer when a newer layout has replaced it.
        if (event.GetEventObject() == parent && createAccountTopSizer == top)
            createAccountTopSizer = nullptr;
        // Lets other destroy handlers run as well.
        event.Skip();
    });
}

} // namespace

wxSizer* CreateAccountLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    using namespace accountids;
    wxBoxSizer* top = makeTopSizer();
    // Replaces the pointer of any earlier layout, whose own destroy handler then leaves it alone.
    createAccountTopSizer = top;
    forgetTopSizerWith(parent, top);

    wxFlexGridSizer* grid = makeFormGrid();
    addSpacerRow(grid, 20, 4);
    addFormRows(grid, parent, 160,
            {{kEmailLabel, "Email", kEmail, false},
             {kPasswordLabel, "Password", kPassword, true},
             {kRetypePasswordLabel, "Re-type password", kRetypePassword, true}});
    addLabel(grid, parent, kChangePasswordLabel, "Password", 160, true, kCentred);
    addButton(grid, parent, kChangePassword, "Change password", kMiddle);
    addSpacerRow(grid, 20, 4);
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
    addLabel(grid, parent, kCountryLabel, "Country", 160, true, kCentred);
    addChoice(grid, parent, kCountry, 200, kCentred);
    addLabel(grid, parent, kStateLabel, "State", 160, true, kCentred);
    addChoice(grid, parent, kState, 200, kCentred);
    addFormRows(grid, parent, 160, {{kPhoneLabel, "Phone", kPhone, false}});

    // The button sits in a row sizer of its own, which fills a single grid cell.
    auto* subscriptionsRow = new wxBoxSizer(wxHORIZONTAL);
    addButton(subscriptionsRow, parent, kSubscriptions, "Subscriptions", kCentred);
    grid->Add(subscriptionsRow, 0, kMiddle.flags, kMiddle.border);
    addClosingButtons(grid, parent, "Create", kButtonCell);
    top->Add(grid, 0, kCentred.flags, kCentred.border);
    return handOver(parent, top, callFit, setSizer);
}

void refitCreateAccountDialog(wxWindow* dialog)
{
    // Sets the window's size and minimum size from the sizer, so dialog must be the window whose
    // layout was built last.
    if (createAccountTopSizer)
        createAccountTopSizer->SetSizeHints(dialog);
}
