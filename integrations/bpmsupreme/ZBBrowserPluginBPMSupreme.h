#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "common/ZBString.h"
#include "integrations/runtime/ZBAccountForms.h"
#include "integrations/runtime/ZBAccountWindowOwner.h"
#include "integrations/bpmsupreme/ZBBPMSupreme.h"
#include "integrations/runtime/ZBServiceBrowserPlugin.h"

class wxWindow;

// One category list of the BPM Supreme branch: the address its tracks are fetched from the first
// time its row is selected.
class ZBBrowserListData_BPMSupreme : public ZBServiceListData {
public:
    ZBString apiUrl;
};

// The BPM Supreme branch of the library browser: the account's crate, a search list and the
// folders Top Downloads, Radio Charts and New Releases with a list per category. Its lists are
// never locked: the user may edit them.
//
// Its menu signs in or out (542) and opens the account window (543), from which the
// subscriptions and card windows open. The pool takes no account, subscription or card changes
// from this program: those windows check what the user entered, keep it for the next opening and
// say that the action is not available here; nothing is sent.
class ZBBrowserPluginBPMSupreme : public ZBServiceBrowserPlugin, public ZBAccountWindowOwner {
public:
    static constexpr int32_t kMenuLoginOrLogout = 542;
    static constexpr int32_t kMenuAccountDetails = 543;
    // The service as the user knows it, in the texts the user is shown.
    static constexpr const char* kServiceName = "BPM Supreme";
    static constexpr const char* kNotAvailableMessage =
        "This is not available here: please use the BPM Supreme web site.";

    // The card form kept between openings of the card window.
    struct CardForm {
        ZBString name;
        ZBString number;
        ZBString expiryMonth;
        ZBString expiryYear;
        ZBString code;
    };

    // Makes the client (folder, program title, program version, notification, queue).
    using ServiceMaker = std::function<std::unique_ptr<ZBBPMSupreme>(ZBString, ZBString, ZBString,
                                                                     ZBBPMSupreme::NotifyCallback, ZBDispatchQueueBase*)>;

    // makeService: empty makes the real client.
    explicit ZBBrowserPluginBPMSupreme(ZBBrowserHost* browser, ServiceMaker makeService = {});
    ~ZBBrowserPluginBPMSupreme() override;

    void search(ZBString text) override;
    void createRootNode(int32_t parentNodeId) override;
    void init(int32_t browserRootId) override;
    void deinit() override;
    // Nothing to prepare: tracks are fetched when a deck loads them.
    bool prepareTracks(const std::list<ZBString>&, bool) override { return true; }

    bool onServiceNotification(ZBBPMSupreme::NotificationType type, ZBString text);
    void refreshLists();
    void onAutoLoginResult(bool ok, ZBString message);
    void onCrateLoaded(bool ok, ZBString error, std::shared_ptr<ZBBPMSupreme::Playlist> result);
    void onTopDownloadsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBBPMSupreme::Playlist>> result);
    void onRadioChartsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBBPMSupreme::Playlist>> result);
    void onNewReleasesLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBBPMSupreme::Playlist>> result);
    void onPlaylistFromURLLoaded(bool ok, ZBString error, std::shared_ptr<ZBBPMSupreme::Playlist> result,
                                 std::shared_ptr<ZBBrowserListData_BPMSupreme> data, ZBBrowserListRef list);
    void onSearchResults(bool ok, ZBString error, std::shared_ptr<ZBBPMSupreme::Playlist> result);

    // --- Account windows (GUI thread, never under the skin lock; nothing without a client) ----
    // Signed in: asks to sign out. Else the sign-in window; an empty field reopens it silently.
    void internal_showLoginWindow();
    void onLoginResult(bool ok, ZBString message);
    void onLogoutResult(bool ok, ZBString message);
    // The account window, editing the signed-in account (edit) or creating one.
    void internal_showAccountDetailsWindow(bool edit);
    // The pool's offers; their buttons open the card window or answer about the subscription.
    void internal_showSubscriptionsWindow();
    // The card window over a subscriptions window, once one of its offers is selected.
    void internal_showCreditCardWindow(wxWindow* parent);
    // What the subscriptions window's "Cancel Subscription" and "Renew Subscription" do in dialog.
    void confirmCancelSubscription(wxWindow* dialog);
    void confirmRenewSubscription(wxWindow* dialog);
    void openRegisterPage();
    void openResetPasswordPage();
    void clearCardForm();
    void clearAccountForm();

    // What the account dialogs ask of the plugin.
    bool hasAccountService() const override { return service != nullptr; }
    ZBString getChangePasswordURL() const override;
    void openCardWindow(wxWindow* parent) override { internal_showCreditCardWindow(parent); }
    // Renewing and cancelling are the pool web site's: the user is told so.
    void activateSubscription(int) override;
    void cancelSubscription(int, bool) override;

    // The forms the windows keep between openings.
    ZBBPMSupreme::Account accountForm;
    CardForm cardForm;

    // Tests read the rows and the client.
    int32_t getCrateNodeId() const { return crateNodeId; }
    int32_t getSearchNodeId() const { return searchNodeId; }
    int32_t getTopDownloadsNodeId() const { return topDownloadsNodeId; }
    int32_t getRadioChartsNodeId() const { return radioChartsNodeId; }
    int32_t getNewReleasesNodeId() const { return newReleasesNodeId; }
    int32_t getCrateListSlot() const { return crateListSlot; }
    int32_t getSearchListSlot() const { return searchListSlot; }
    ZBBPMSupreme* getService() const { return service.get(); }

protected:
    bool hasService() const override { return service != nullptr; }
    // Only category lists have an address to fetch from.
    bool isOwnListData(const ZBServiceListData& data) const override;
    void loadListContents(const std::shared_ptr<ZBServiceListData>& data, ZBBrowserListRef list) override;
    void loadCategory(const std::shared_ptr<ZBServiceListData>&, int32_t) override {}

private:
    // One folder of category lists and the request that fills it.
    struct Category {
        int32_t ZBBrowserPluginBPMSupreme::*nodeId;
        const char* text;
        const char* failureLog;
        void (ZBBPMSupreme::*request)(ZBBPMSupreme::PlaylistsCallback, ZBDispatchQueueBase*);
    };
    static const Category kCategories[3];
    void addCategoryLists(const Category& category, bool ok, const ZBString& error,
                          const std::shared_ptr<std::list<ZBBPMSupreme::Playlist>>& result);
    ZBCardFormFields cardFields();
    ZBString signInEmail;   // the e-mail last typed in the sign-in window, offered again there

    int32_t searchNodeId = -1;
    int32_t crateNodeId = -1;
    int32_t newReleasesNodeId = -1;
    int32_t radioChartsNodeId = -1;
    int32_t topDownloadsNodeId = -1;
    std::unique_ptr<ZBBPMSupreme> service;
    int32_t searchListSlot = -1;
    int32_t crateListSlot = -1;
    ServiceMaker makeService;
};
