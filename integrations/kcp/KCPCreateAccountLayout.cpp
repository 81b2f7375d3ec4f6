/*
 * Builds the subscribe form's controls into one grid, group after group, then puts the grid into
 * the top sizer and lets finishLayout end it as callFit and setSizer ask. The grid fills its cells
 * in the order of the calls, so moving a call moves its rows on the window.
 */
#include "integrations/kcp/KCPCreateAccountLayout.h"

#include <wx/sizer.h>

#include "gui/LayoutEnding.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLayoutParts.h"

using namespace accountlayout;

wxSizer* KCPCreateAccountLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    using namespace accountids;
    wxBoxSizer* top = makeTopSizer();
    wxFlexGridSizer* grid = makeFormGrid();
    addSignInRows(grid, parent);
    // Each label here has its own id because the plugin's window hides both rows by id, label and
    // field alike.
    addFormRows(grid, parent, 160,
                {{kCompanyNameLabel, "Company name", kCompanyName, false},
                 {kCompanyIdLabel, "Company business ID", kCompanyId, false}});
    addSpacerRow(grid, 20, 4);
    addFormRows(grid, parent, 160,
                {{kFirstNameLabel, "First name", kFirstName, false},
                 {kLastNameLabel, "Last name", kLastName, false},
                 {kAddressLabel, "Address", kAddress, false},
                 {kAddressLabel, "Address 2", kAddress2, false},
                 {kCityLabel, "City", kCity, false},
                 {kZipLabel, "ZIP", kZip, false}});
    addCountryStatePhoneRows(grid, parent);
    addSpacerRow(grid, 4, 20);
    // An empty cell first, so the price label lands one cell further on.
    grid->Add(4, 20, 0, kCentred.flags, kCentred.border);
    // A placeholder: the window shows the current price here.
    addLabel(grid, parent, kPriceLine, "You will be charged $99", -1, false, kCentred);
    addCardRows(grid, parent,
                {160, 70, kCardTypeLabel, "Credit Card", kCardNameLabel, "Name on card", kCardNumberLabel,
                 kCardMonthLabel, kCardYearLabel, kCardCodeLabel});
    addAccountButtonRow(grid, parent);
    top->Add(grid, 0, kCentred.flags, kCentred.border);
    return finishLayout(parent, top, callFit, setSizer);
}
