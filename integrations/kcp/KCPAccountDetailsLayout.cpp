/*
 * Builds the account window as one titled box holding a single column: the subscription, then the
 * holder and address, then the card, with spacers between the groups. Labels and buttons carry ids
 * from accountids, which is how code elsewhere can reach them.
 */
#include "integrations/kcp/KCPAccountDetailsLayout.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "gui/LayoutEnding.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLayoutParts.h"

using namespace accountlayout;

namespace {

// The buttons appear from left to right in the order of the list, and the row is added to the
// column as one item.
void addButtonRow(wxSizer* column, wxWindow* parent, std::initializer_list<std::pair<int, const char*>> buttons)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (const auto& [id, caption] : buttons)
        addButton(row, parent, id, caption, kCentred);
    column->Add(row, 0, kMiddle.flags, kMiddle.border);
}

void addLine(wxSizer* column, wxWindow* parent, int id, const char* sample)
{
    addLabel(column, parent, id, sample, -1, false, kMiddle);
}

} // namespace

wxSizer* KCPAccountDetailsLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    using namespace accountids;
    wxBoxSizer* top = makeTopSizer();
    // The static box is created before the controls it surrounds, as wxWidgets asks; they are its
    // siblings, because their parent is the window itself.
    auto* box = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, wxGetTranslation("Account details")), wxVERTICAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    addLine(column, parent, kExpiryLine, "Your subscription expires in 26 days");
    addButtonRow(column, parent, {{kSubscriptionAction, "Cancel subscription"}});
    column->Add(20, 20, 0, kCentred.flags, kCentred.border);
    addLine(column, parent, kHolderLine, "user@example.com Firstname Lastname");
    addLine(column, parent, kAddressLine1, "Address 1");
    addLine(column, parent, kAddressLine2, "Address 2");
    addButtonRow(column, parent, {{kChangePassword, "Change password"}, {kResetPassword, "Reset password"}});
    column->Add(20, 20, 0, kCentred.flags, kCentred.border);
    addLine(column, parent, kCardLine, "Credit card ending in 1234, exp 01/21");
    addButtonRow(column, parent, {{kChangeCard, "Change credit card"}, {kRemoveCard, "Remove credit card"}});
    box->Add(column, 0, wxALL, 5);
    top->Add(box, 0, wxALIGN_CENTER | wxALL, 10);
    // The nested sizers belong to top by now, so only top is handed on.
    return finishLayout(parent, top, callFit, setSizer);
}
