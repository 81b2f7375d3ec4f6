#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/ZBString.h"
#include "integrations/runtime/ZBAccountWindowOwner.h"
#include "integrations/runtime/ZBKaraokeBrowserPlugin.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"

class wxWindow;

// Party Tyme Karaoke (on the Muvika platform) in the library browser: a root row whose caption
// tells the connection state, and the catalogue list that the client fills at its login. Its menu
// reaches the account windows: login or logout, the account form, the subscriptions and the card.
class ZBBrowserPluginMuvikaKaraoke : public ZBKaraokeBrowserPlugin, public ZBAccountWindowOwner {
public:
    // Makes the client (folder, software name, software version, device name, device id,
    // notification, queue).
    using ServiceMaker = std::function<std::unique_ptr<ZBMuvikaKaraoke>(
        ZBString, ZBString, ZBString, ZBString, ZBString, ZBMuvikaKaraoke::NotificationCallback, ZBDispatchQueueBase*)>;

    // The service as the user knows it, in the texts the user is shown.
    static constexpr const char* kServiceName = "Party Tyme Karaoke";
    static constexpr int32_t kMenuLoginOrLogout = 520;
    static constexpr int32_t kMenuAccountDetails = 525;
    static constexpr const char* kSoftwareName = "SOLVO 3 RE x64";
    static constexpr const char* kSoftwareVersion = "3.20.7.0";
    // The key the machine's identifier is hashed under before it leaves the machine.
    static constexpr const char* kDeviceIdKey = "norvik-decks/device-id/2d6f1c845";

    // makeService: empty makes the real client.
    explicit ZBBrowserPluginMuvikaKaraoke(ZBBrowserHost* browser, ServiceMaker makeService = {});
    ~ZBBrowserPluginMuvikaKaraoke() override;

    void createRootNode(int32_t parentNodeId) override;
    void init(int32_t browserRootId) override;
    void deinit() override;

    bool onServiceNotification(ZBMuvikaKaraoke::NotificationType type, ZBString message);
    void onAutoLoginResult(bool ok, ZBString message);

    // The device id the service sees: 64 lower-case hexadecimal digits, HMAC-SHA256 under
    // kDeviceIdKey of the machine's identifier (the first line of machineIdFile, else the host
    // name). Stable for the machine, and not the identifier itself.
    static ZBString deviceId(const char* machineIdFile = "/etc/machine-id");
    static std::string hmacSha256Hex(const std::string& key, const std::string& message);

    // --- Account commands and windows (ZBBrowserPluginMuvikaKaraokeAccount.cpp) -----------------
    // GUI thread, never under the browser's lock; each does nothing while the plugin holds no
    // client, except fillStateChoice and the form resets. Connection states: 0 closed, 1 offline,
    // 2 connected without a login, 3-4 logged in.
    // Logout question unless the state is 0 or 2; else the login window.
    void internal_showLoginWindow();
    // 0-1: "not connected"; 2: a new account form; 3-4: the details are requested and open the
    // account window in edit mode.
    void showAccountDetails();
    // The account form: edit the account (editing) or create one.
    void internal_showAccountDetailsWindow(bool editing);
    void internal_showSubscriptionsWindow();
    // The card window over the subscriptions window parent, for its selected product.
    void internal_showCreditCardWindow(wxWindow* parent);
    // The State choice of dialog for the country at countryIndex (-1: none); stateCode, when
    // given, is selected.
    void fillStateChoice(wxWindow* dialog, int countryIndex, const ZBString* stateCode);
    // The details, then the subscriptions window.
    void requestAccountDetails();
    void confirmCancelSubscription(wxWindow* dialog);
    void confirmRenewSubscription(wxWindow* dialog);
    void openResetPasswordPage();
    // Empties the account form (language "english", country "US").
    void resetAccountForm();
    void clearCardForm();

    // The answers of the account operations (GUI thread, outside the browser's lock).
    void onLoginResult(bool ok, ZBString message);
    void onLogoutResult(bool ok, ZBString message);
    void onAccountDetailsLoaded(bool ok, ZBString message, ZBMuvikaKaraoke::AccountDetails details);
    void onSubscriptionDetailsLoaded(bool ok, ZBString message, ZBMuvikaKaraoke::AccountDetails details);
    void onCreateAccountResult(bool ok, ZBString message);
    void onAccountCreated(bool ok, ZBString message);
    void onAccountSaved(bool ok, ZBString message);
    void onSubscribed(bool ok, ZBString message);
    void onSubscriptionActivated(bool ok, ZBString message);
    void onSubscriptionCanceled(bool ok, ZBString message);

    // What the account dialogs ask of the plugin.
    bool hasAccountService() const override { return service != nullptr; }
    ZBString getChangePasswordURL() const override;
    void openCardWindow(wxWindow* parent) override { internal_showCreditCardWindow(parent); }
    void onCountryChanged(wxWindow* dialog, int selection) override { fillStateChoice(dialog, selection, nullptr); }
    int getSubscriptionOrderId() const override { return accountDetails.orderId; }
    void activateSubscription(int orderId) override;
    void cancelSubscription(int orderId, bool expireNow) override;

    // Tests read the row, list and client.
    int32_t getCatalogNodeId() const { return catalogNodeId; }
    int32_t getCatalogListSlot() const { return catalogListSlot; }
    ZBMuvikaKaraoke* getService() const { return service.get(); }

    // The kept forms of the account and card windows.
    ZBMuvikaKaraoke::AccountDetails accountDetails;
    ZBMuvikaKaraoke::CreditCard creditCard;

protected:
    bool hasService() const override { return service != nullptr; }
    bool stateCaption(int32_t state, ZBString* caption) const override;
    void keepTrack(const std::string& number) override;
    void dropTrack(const std::string& number) override;

private:
    // The service's track id of a link's number; false (logged) when it is out of its range.
    bool serviceTrackId(const std::string& number, int* id) const;
    void wipeCardForm();
    // The state switch of the account command and the login window's "Create Account".
    void openAccountForState();
    // The product the available list of the subscriptions window has selected (-1: none, after
    // telling the user; -2: no such list).
    int selectedProduct(wxWindow* subscriptionsWindow) const;
    // The client's list of catalogue tracks, which a login fills.
    ZBList* catalogList() const;
    // Result callbacks for the client: body runs on the "main" queue once the browser's lock is
    // released, and never after deinit.
    ZBMuvikaKaraoke::ResultCallback windowResult(void (ZBBrowserPluginMuvikaKaraoke::*member)(bool, ZBString));
    ZBMuvikaKaraoke::AccountCallback windowDetails(
        void (ZBBrowserPluginMuvikaKaraoke::*member)(bool, ZBString, ZBMuvikaKaraoke::AccountDetails));

    int32_t catalogNodeId = -1;
    std::unique_ptr<ZBMuvikaKaraoke> service;
    int32_t catalogListSlot = -1;
    ServiceMaker makeService;
    ZBString signInEmail;   // the e-mail last typed in the sign-in window, offered again there
};
