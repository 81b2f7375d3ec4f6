#pragma once

#include <string>
#include <vector>

#include "integrations/runtime/ZBAccountWindowOwner.h"

class wxWindow;

// A browser plugin as the account dialogs see it: it holds a service object or not, gives a
// page for "Change password", and records every call the dialogs make of it.
struct RecordingAccountPlugin : ZBAccountWindowOwner {
    struct CountryChange {
        wxWindow* dialog;
        int selection;
    };
    bool service = true;
    std::string passwordPage = "https://accounts.service.test/reset";
    int keptOrderId = 4711;

    std::vector<wxWindow*> cardWindowParents;
    std::vector<CountryChange> countryChanges;
    std::vector<int> activated;                            // order ids
    std::vector<std::pair<int, bool>> cancelled;           // order id, expire now

    bool hasAccountService() const override { return service; }
    ZBString getChangePasswordURL() const override { return ZBString(passwordPage); }
    void openCardWindow(wxWindow* parent) override { cardWindowParents.push_back(parent); }
    void onCountryChanged(wxWindow* dialog, int selection) override { countryChanges.push_back({dialog, selection}); }
    int getSubscriptionOrderId() const override { return keptOrderId; }
    void activateSubscription(int orderId) override { activated.push_back(orderId); }
    void cancelSubscription(int orderId, bool expireNow) override { cancelled.emplace_back(orderId, expireNow); }
};
