#pragma once

#include "common/ZBString.h"

class wxWindow;

// What the account dialogs' buttons and choices ask of the browser plugin that opened them. The
// plugins of the record-pool and karaoke services implement it; a dialog holds it as its user
// data (not owned, may be null). GUI thread.
class ZBAccountWindowOwner {
public:
    virtual ~ZBAccountWindowOwner() = default;

    // True while the plugin holds its service object; without one the buttons that need the
    // service do nothing and no account window opens.
    virtual bool hasAccountService() const = 0;
    // The service page that "Change password" opens: the register page for BPM Supreme, the
    // reset-password page for the others.
    virtual ZBString getChangePasswordURL() const = 0;
    // Runs the plugin's card window modally over parent (a subscriptions window).
    virtual void openCardWindow(wxWindow* parent) = 0;
    // A new Country selection in an account window: the plugin resets or refills its State
    // choice in dialog.
    virtual void onCountryChanged(wxWindow* dialog, int selection) {}
    // Party Tyme Karaoke: the order id of the subscription the plugin keeps, and the two
    // subscription calls, which the plugin hands to its service with its result callback and the
    // dispatcher's "main" queue.
    virtual int getSubscriptionOrderId() const { return -1; }
    virtual void activateSubscription(int orderId) {}
    virtual void cancelSubscription(int orderId, bool expireNow) {}
};
