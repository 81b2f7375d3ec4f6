#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "integrations/runtime/ZBAccountForms.h"
#include "integrations/runtime/ZBAccountWindowOwner.h"
#include "integrations/runtime/ZBKaraokeBrowserPlugin.h"
#include "integrations/karaokenet/ZBKaraokeNet.h"

class wxWindow;

// The karaoke song shop in the library browser: its catalogue, the Shopping Cart and the songs
// Purchased. A tap near the right edge of a catalogue or cart row moves the song between the
// two; ordering buys everything in the cart with a credit card, after which the shop's client
// downloads the songs into the Purchased folder.
//
// Its menu signs in or out (528), from where a new shop account is made, and orders the cart
// (529) through the card window.
class ZBBrowserPluginKaraokeNet : public ZBKaraokeBrowserPlugin, public ZBAccountWindowOwner {
public:
    // Makes the client (folder, merchant text, notification, queue).
    using ServiceMaker = std::function<std::unique_ptr<ZBKaraokeNet>(
        ZBString, ZBString, ZBKaraokeNet::NotificationCallback, ZBDispatchQueueBase*)>;

    static constexpr int32_t kMenuLoginOrLogout = 528;
    static constexpr int32_t kMenuOrderTracks = 529;
    static constexpr const char* kShopName = "Party Tyme karaoke song store";
    // Song states in the library: in the catalogue, in the Shopping Cart.
    static constexpr int32_t kInCatalogue = 5;
    static constexpr int32_t kInCart = 6;
    // A tap counts only in the right-most 5 % of a row.
    static constexpr float kTapEdge = 0.95f;

    // makeService: empty makes the real client.
    explicit ZBBrowserPluginKaraokeNet(ZBBrowserHost* browser, ServiceMaker makeService = {});
    ~ZBBrowserPluginKaraokeNet() override;

    void createRootNode(int32_t parentNodeId) override;
    void init(int32_t browserRootId) override;
    void deinit() override;
    bool isInitDone() override { return initDone.load(); }
    bool isDeinitDone() override { return deinitDone.load(); }

    // The owner callback of the catalogue and cart lists (the playlist node asks it first):
    // true when the tap moved the song into or out of the cart.
    bool onListRowClicked(int32_t row, float x, float y, float rowWidth, float rowHeight, int32_t pointer,
                          void* node, ZBList* list);
    // Buys the Shopping Cart after the user confirmed the total and gave a card.
    void orderShoppingCart();

    bool onServiceNotification(ZBKaraokeNet::NotificationType type, ZBString message);
    void onCatalogUpdated(bool ok, ZBString message);
    void onAutoLoginResult(bool ok, ZBString message);
    void onOrderResult(bool ok, ZBString message, ZBBrowserListRef cart);

    // --- Account windows (GUI thread, never under the skin lock) -------------------------------
    // Signed in: asks to sign out. Else the sign-in window; an empty field reopens it silently.
    void internal_showLoginWindow();
    // Signed out: a new account's window, empty; signed in: says so.
    void showAccountDetails();
    // The account window; editing is refused by the shop, so edit only ever tells the user so.
    void internal_showAccountDetailsWindow(bool edit);
    // The card window: the user fills creditCard; true once a complete card was confirmed (also
    // after a reopening), false when cancelled.
    virtual bool internal_showCreditCardWindow(wxWindow* parent, const ZBString& title);
    // Sets the account window's State choice for a country entry: the kept state where the
    // country is "United States" and the state is one of its entries, else the first entry.
    void onCountryChanged(wxWindow* window, int countryEntry, const char* stateName);
    void openResetPasswordPage();
    void resetAccountForm();
    void clearCardForm();

    void onLoginResult(bool ok, ZBString message);
    void onLogoutResult(bool ok, ZBString message);
    void onCreateAccountResult(bool edit, bool ok, ZBString message);
    void onAccountCreated(bool ok, ZBString message);

    // What the account dialogs ask of the plugin.
    bool hasAccountService() const override { return service != nullptr; }
    ZBString getChangePasswordURL() const override;
    void openCardWindow(wxWindow*) override {}
    void onCountryChanged(wxWindow* dialog, int selection) override { onCountryChanged(dialog, selection, nullptr); }

    // Tests read the rows, lists and client.
    int32_t getCatalogNodeId() const { return catalogNodeId; }
    int32_t getCartNodeId() const { return cartNodeId; }
    int32_t getPurchasedNodeId() const { return purchasedNodeId; }
    int32_t getCatalogListSlot() const { return catalogListSlot; }
    int32_t getCartListSlot() const { return cartListSlot; }
    int32_t getPurchasedListSlot() const { return purchasedListSlot; }
    ZBKaraokeNet* getService() const { return service.get(); }

    // The kept forms of the account and card windows.
    ZBKaraokeNet::NewAccount newAccount;
    ZBKaraokeNet::CreditCard creditCard;

protected:
    bool hasService() const override { return service != nullptr; }
    bool stateCaption(int32_t state, ZBString* caption) const override;
    void keepTrack(const std::string& number) override;
    void dropTrack(const std::string& number) override;

private:
    // The cart's song ids and its total in cents.
    struct CartContents {
        std::vector<std::string> songIds;
        int64_t totalCents = 0;
    };
    static CartContents readCart(ZBList* cart);
    ZBCardFormFields cardFields();

    int32_t catalogNodeId = -1;
    ZBString signInEmail;   // the e-mail last typed in the sign-in window, offered again there
    int32_t cartNodeId = -1;
    int32_t purchasedNodeId = -1;
    int32_t catalogListSlot = -1;
    int32_t cartListSlot = -1;
    int32_t purchasedListSlot = -1;
    std::atomic<bool> initDone{false};
    std::atomic<bool> deinitDone{false};
    std::unique_ptr<ZBKaraokeNet> service;
    ServiceMaker makeService;
};
