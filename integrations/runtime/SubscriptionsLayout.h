#pragma once

class wxSizer;
class wxWindow;

// The subscriptions window: "Available subscriptions:" over a list (accountids::kAvailableSubscriptions)
// with "Activate New Subscription", and "You are subscribed to:" over a list
// (kCurrentSubscriptions) with "Renew Subscription" and "Cancel Subscription". No closing buttons
// and no default button: the close box ends it. With setSizer the parent takes the sizer and,
// with callFit too, its size from it; the top sizer is returned either way. GUI thread.
wxSizer* SubscriptionsLayout(wxWindow* parent, bool callFit, bool setSizer);
// The Karaoke Cloud Pro name of the same layout.
wxSizer* KCPSubscriptionsLayout(wxWindow* parent, bool callFit, bool setSizer);
