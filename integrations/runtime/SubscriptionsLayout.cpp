/*
 * Stacks two blocks in one vertical sizer, each a caption, a list and a row of buttons, without
 * the two-column grid of the other account forms. KCPSubscriptionsLayout forwards to the same
 * function, so both windows change together.
 */
#include "integrations/runtime/SubscriptionsLayout.h"

#include <wx/listbox.h>
#include <wx/sizer.h>

#include "gui/LayoutEnding.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLayoutParts.h"

using namespace accountlayout;

namespace {

void addList(wxSizer* top, wxWindow* parent, int id)
{
    // With its side borders of 10 the list takes 650 across, which sets the width of the layout
    // unless another item is wider.
    auto* list = new wxListBox(parent, id, wxDefaultPosition, wxSize(630, 90), 0, nullptr, wxLB_SINGLE);
    top->Add(list, 0, kListRow.flags, kListRow.border);
}

} // namespace

wxSizer* SubscriptionsLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    using namespace accountids;
    wxBoxSizer* top = makeTopSizer();
    addLabel(top, parent, kLabel, "Available subscriptions:", -1, false, kListRow);
    addList(top, parent, kAvailableSubscriptions);
    auto* activateRow = new wxBoxSizer(wxHORIZONTAL);
    addButton(activateRow, parent, kActivateSubscription, "Activate New Subscription", kCentred);
    // The row's border of 5 and the button's own 5 put the button 10 from the right edge, level
    // with the list above.
    top->Add(activateRow, 0, kRightMiddleBelow.flags, kRightMiddleBelow.border);

    addLabel(top, parent, kLabel, "You are subscribed to:", -1, false, kListRow);
    addList(top, parent, kCurrentSubscriptions);
    auto* currentRow = new wxBoxSizer(wxHORIZONTAL);
    addButton(currentRow, parent, kRenewSubscription, "Renew Subscription", kCentred);
    addButton(currentRow, parent, kCancelSubscription, "Cancel Subscription", kCentred);
    top->Add(currentRow, 0, kRightMiddleBelow.flags, kRightMiddleBelow.border);
    return finishLayout(parent, top, callFit, setSizer);
}

wxSizer* KCPSubscriptionsLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    return SubscriptionsLayout(parent, callFit, setSizer);
}
