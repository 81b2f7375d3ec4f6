#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/ZBString.h"
#include "integrations/runtime/ZBAccountWindowOwner.h"
#include "integrations/runtime/ZBKaraokeBrowserPlugin.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"

class wxWindow;

// Karaoke Cloud Pro in the library browser: a root row whose caption tells the connection and
// subscription state, and the catalogue list the client fills with the service's songs. Its menu
// reaches the account windows: login or logout, account details, subscribe (which also changes
// the card) and the card window.
class ZBBrowserPluginKCP : public ZBKaraokeBrowserPlugin, public ZBAccountWindowOwner {
public:
    // Makes the client (folder, notification, queue).
    using ServiceMaker = std::function<std::unique_ptr<ZBKaraokeCloudPro>(
        ZBString, ZBKaraokeCloudPro::NotificationCallback, ZBDispatchQueueBase*)>;

    // The service as the user knows it, in the texts the user is shown.
    static constexpr const char* kServiceName = "Karaoke Cloud Pro";
    static constexpr int32_t kMenuLoginOrLogout = 570;
    static constexpr int32_t kMenuAccountDetails = 571;

    // makeService: empty makes the real client.
    explicit ZBBrowserPluginKCP(ZBBrowserHost* browser, ServiceMaker makeService = {});
    ~ZBBrowserPluginKCP() override;

    void createRootNode(int32_t parentNodeId) override;
    void init(int32_t browserRootId) override;
    void deinit() override;

    bool onServiceNotification(ZBKaraokeCloudPro::NotificationType type, ZBString message);
    void onStartSessionResult(bool ok, ZBString message);
    void onAutoLoginResult(bool ok, ZBString message);

    // --- Account commands and windows (ZBBrowserPluginKCPAccount.cpp) ---------------------------
    // GUI thread, never under the browser's lock; each does nothing while the plugin holds no
    // client, except the two form resets. Connection states: 0 not connected, 1-2 connected
    // offline, 3-4 connected online.
    // Logout question in any state but 0; else the login window.
    void internal_showLoginWindow();
    // 0: the subscribe window with an empty account form; 1-2: the offline message; 3-4: the
    // card on file is requested, and its answer opens the account-details window.
    void showAccountDetails();
    // The account details of the last card request. Always false.
    bool internal_showAccountDetailsWindow(int, double, bool hasCard, ZBString message);
    // Create account and subscribe, or (cardUpdate) only set the card.
    void internal_showSubscribeWindow(bool cardUpdate);
    // The card window over parent, which must hold the available-subscriptions list.
    void internal_showCreditCardWindow(wxWindow* parent);
    void loadCreditCard();
    void openResetPasswordPage();
    void resetAccountForm();
    // Empties the card form but its country; the card type becomes -1.
    void clearCardForm();
    void confirmRenewSubscription(wxWindow* window);

    // The answers of the account operations (GUI thread, outside the browser's lock).
    void onLoginResult(bool ok, ZBString message);
    void onLogoutResult(bool ok, ZBString message);
    void onCreateAccountResult(bool cardUpdate, bool ok, ZBString message);
    void onAccountCreated(bool ok, ZBString message);
    void onCreditCardUpdated(bool ok, ZBString message);
    void onSubscribed(bool ok, ZBString message);
    void onSubscriptionCancelled(bool ok, ZBString message);
    void onCreditCardRemoved(bool ok, ZBString message);
    void onCreditCardLoaded(bool ok, ZBString message);

    // What the account dialogs ask of the plugin.
    bool hasAccountService() const override { return service != nullptr; }
    ZBString getChangePasswordURL() const override;
    void openCardWindow(wxWindow* parent) override { internal_showCreditCardWindow(parent); }

    // Tests read the row, list and client.
    int32_t getCatalogNodeId() const { return catalogNodeId; }
    int32_t getCatalogListSlot() const { return catalogListSlot; }
    ZBKaraokeCloudPro* getService() const { return service.get(); }

    // The kept forms of the account and card windows (the card type -1 until one is chosen).
    ZBKaraokeCloudPro::NewAccount newAccount;
    ZBKaraokeCloudPro::CreditCard creditCard;

protected:
    bool hasService() const override { return service != nullptr; }
    bool stateCaption(int32_t state, ZBString* caption) const override;
    void keepTrack(const std::string& number) override;
    void dropTrack(const std::string& number) override;

private:
    // A sign-in that had to go offline: the user is told why (the server is out of reach, or an
    // address is not set).
    void tellWhyOffline(int32_t state);
    void wipeCardForm();
    // The card number and code leave memory once they were handed on or the window closed.
    void wipeCardSecrets();
    // The state switch of the account command and the login window's "Create Account".
    void openAccountForState();
    // A result callback for the client: body runs on the "main" queue once the browser's lock
    // is released, and never after deinit.
    ZBKaraokeCloudPro::ResultCallback windowResult(std::function<void(bool, ZBString)> body);
    ZBKaraokeCloudPro::ResultCallback windowResult(void (ZBBrowserPluginKCP::*member)(bool, ZBString));

    int32_t catalogNodeId = -1;
    ZBString signInEmail;   // the e-mail last typed in the sign-in window, offered again there
    std::unique_ptr<ZBKaraokeCloudPro> service;
    int32_t catalogListSlot = -1;
    ServiceMaker makeService;
};
