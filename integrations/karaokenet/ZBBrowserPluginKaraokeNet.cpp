/*
 * Shows a song shop in the library browser as a root row with three lists, and takes songs from
 * the catalogue through the cart to an order. Start-up is a chain: init makes the client and the
 * lists and starts the catalogue update, its answer starts the stored login, and that answer sets
 * initDone. The update, the login and the order answer later through guarded callbacks on the
 * callback queue, by which time the client may be gone. A song's place is held twice, as a row in
 * the cart list and as its ostatus in the database, so a tap has to change both.
 */
#include "integrations/karaokenet/ZBBrowserPluginKaraokeNet.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "codecs/TagField.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBServiceMessages.h"

namespace {

const ZBServiceBrowserPlugin::Identity kKaraokeNet{
    "Party Tyme karaoke song store plugin", ZBBrowserPlugin::kTypeKaraokeNet, "karnet://track/", false, true,
    "KaraokeNet", "karaokenetlogo.png"};

// Has the parameters of ServiceMaker, so the constructor can use it as the default maker; the
// client's fifth argument, its configuration, keeps its default.
std::unique_ptr<ZBKaraokeNet> makeRealClient(ZBString folder, ZBString merchant,
                                             ZBKaraokeNet::NotificationCallback notify, ZBDispatchQueueBase* queue)
{
    return std::make_unique<ZBKaraokeNet>(std::move(folder), std::move(merchant), std::move(notify), queue);
}

// The values go through C varargs: pass only plain types that match the format, never a
// std::string. Text beyond 255 characters is cut.
std::string printed(const char* format, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

}  // namespace

// In the initializer makeService names the parameter, not the member, so an empty one is replaced
// and the member can be called from then on. No client exists until init runs.
ZBBrowserPluginKaraokeNet::ZBBrowserPluginKaraokeNet(ZBBrowserHost* browser, ServiceMaker makeService)
    : ZBKaraokeBrowserPlugin(browser, kKaraokeNet, "karnet"),
      makeService(makeService ? std::move(makeService) : ServiceMaker(makeRealClient))
{
    addMenuCommand(kMenuLoginOrLogout, [this] { internal_showLoginWindow(); });
    addMenuCommand(kMenuOrderTracks, [this] { orderShoppingCart(); });
}

ZBBrowserPluginKaraokeNet::~ZBBrowserPluginKaraokeNet()
{
    // The lists may outlive the plugin in the browser's slots: their taps no longer reach it.
    if (browser)
        for (int32_t slot : {catalogListSlot, cartListSlot})
            if (ZBList* list = browser->getListBySlot(slot))
                list->setCallback(nullptr);
    // Ends the client while the plugin's other members are still whole. After deinit it is already
    // null and this does nothing.
    service.reset();
    clearCardForm();
}

// --- Rows and life cycle ------------------------------------------------------------------------

void ZBBrowserPluginKaraokeNet::createRootNode(int32_t parentNodeId)
{
    addRootRow(parentNodeId, text("txt_karnet_name_disconnected"));
}

void ZBBrowserPluginKaraokeNet::init(int32_t)
{
    // A second call keeps the client it finds; after deinit a new one is made.
    if (!service) {
        auto notify = guarded<ZBKaraokeNet::NotificationType, ZBString>(
            [this](ZBKaraokeNet::NotificationType type, ZBString message) { onServiceNotification(type, message); });
        service = makeService(makeServiceFolder(), ZBString("100"), notify, getCallbackQueue());
    }
    // Slot numbers are kept instead of list pointers, so later code looks each list up again and
    // can find that it is gone.
    catalogListSlot = addServiceList(text("txt_karnet_catalog"), &catalogNodeId);
    cartListSlot = addServiceList(ZBString("Shopping Cart"), &cartNodeId);
    purchasedListSlot = addServiceList(ZBString("Purchased"), &purchasedNodeId);

    // One tap handler serves both lists: a song moves between them either way.
    for (int32_t slot : {catalogListSlot, cartListSlot})
        if (ZBList* list = browser->getListBySlot(slot))
            list->setCallback([this](int row, float x, float y, float width, float height, int pointer, void* node,
                                     ZBList* tapped) {
                return onListRowClicked(row, x, y, width, height, pointer, node, tapped);
            });
    if (ZBList* purchased = browser->getListBySlot(purchasedListSlot); purchased && service)
        purchased->addFolder(service->getPurchasedFolder(), true);

    // The maker may return null. No answer would then ever arrive to set initDone, so it is set
    // here.
    if (!service) {
        initDone.store(true);
        return;
    }
    service->updateCatalog(browser->getListBySlot(catalogListSlot),
                           guarded<int, double, bool, ZBString>(
                               [this](int, double, bool ok, ZBString message) { onCatalogUpdated(ok, message); }),
                           getCallbackQueue());
}

void ZBBrowserPluginKaraokeNet::deinit()
{
    dropPendingResults();
    service.reset();
    clearCardForm();
    // Set last, so that whoever polls isDeinitDone and sees true finds the client ended and the
    // card form cleared.
    deinitDone.store(true);
}

void ZBBrowserPluginKaraokeNet::onCatalogUpdated(bool, ZBString)
{
    if (!service)
        return;
    // Whatever the catalogue did, the stored login is tried next; init is done once it answered.
    service->login(true, ZBString(), ZBString(),
                   guarded<int, double, bool, ZBString>(
                       [this](int, double, bool ok, ZBString message) { onAutoLoginResult(ok, message); }),
                   getCallbackQueue());
}

void ZBBrowserPluginKaraokeNet::onAutoLoginResult(bool ok, ZBString message)
{
    logResult("auto-login", ok, message);
    // Without a stored login there was nothing to sign in with; a stored one that failed is the
    // user's to know.
    if (!ok && !message.isEmpty() && message != ZBString(ZBKaraokeNet::kNoLoginData))
        tellUser(serviceFailureText(kShopName, message));
    initDone.store(true);
}

// --- State --------------------------------------------------------------------------------------

bool ZBBrowserPluginKaraokeNet::onServiceNotification(ZBKaraokeNet::NotificationType type, ZBString message)
{
    // The caption follows the client's state at this moment, not the one at posting time. The
    // client stores a new state before it posts the notification, so the value read is never older
    // than the message.
    if (service)
        showNotification(type, message, service->getState());
    return false;
}

bool ZBBrowserPluginKaraokeNet::stateCaption(int32_t state, ZBString* caption) const
{
    if (state == ZBKaraokeNet::kDisconnected)
        *caption = text("txt_karnet_name_disconnected");
    else if (state == ZBKaraokeNet::kLoggedIn)
        *caption = text("txt_karnet_name_connected");
    else
        return false;
    return true;
}

// --- The Shopping Cart --------------------------------------------------------------------------

bool ZBBrowserPluginKaraokeNet::onListRowClicked(int32_t row, float x, float, float rowWidth, float, int32_t, void*,
                                                 ZBList* list)
{
    if (!list)
        return false;
    ZBListItem item;
    TZBDatabaseTrack track;
    // In a row 200 wide the tap must lie beyond x = 190: 195 counts, 100 does not. Rows that yield
    // no track are refused as well.
    if (!list->getTrackAt(row, &item, &track) || !(x > rowWidth * kTapEdge))
        return false;
    ZBList* cart = browser ? browser->getListBySlot(cartListSlot) : nullptr;
    if (!cart)
        return false;
    const ZBString& link = track.tag(TAG_FILENAME);
    if (track.ostatus == kInCatalogue) {
        // A song already in the cart gets no second row, but its status is still written, which
        // brings the two records back into step.
        if (!cart->containsTrack(item.id, true))
            cart->insertItem(item, -1, true, true);
        ZBDatabase::getInstance()->setOStatus(link, kInCart, true);
        return true;
    }
    // The song's status decides, not the list that was tapped: tapping the catalogue row of a song
    // in the cart takes it out again. The branch above has returned, so one tap makes one move.
    if (track.ostatus == kInCart) {
        cart->removeTrack(item.id);
        ZBDatabase::getInstance()->setOStatus(link, kInCatalogue, true);
        return true;
    }
    return false;
}

ZBBrowserPluginKaraokeNet::CartContents ZBBrowserPluginKaraokeNet::readCart(ZBList* cart)
{
    CartContents contents;
    ZBListItem item;
    TZBDatabaseTrack track;
    cart->beginIteration(false);
    while (cart->nextTrack(&item, &track)) {
        // The id sent to the shop is the album tag, not item.id, which the list calls use. Every
        // song is ordered, but only a price above zero adds to the total: three songs at 1.99 add
        // 199 each, giving 597 cents, shown as $5.97.
        contents.songIds.push_back(track.tag(TAG_ALBUM).toStdString());
        // Whole cents, so that many prices add up to exactly what the shop charges.
        if (track.shopPrice > 0)
            contents.totalCents += std::llround(double(track.shopPrice) * 100.0);
    }
    cart->endIteration();
    return contents;
}

void ZBBrowserPluginKaraokeNet::orderShoppingCart()
{
    if (!service)
        return;
    if (service->getState() == ZBKaraokeNet::kDisconnected) {
        showMessageBox(ZBString(std::string("You are not connected to ") + kShopName +
                                ", please login or create an account."),
                       ZBString());
        return;
    }
    ZBList* cart = browser->getListBySlot(cartListSlot);
    ZBList* purchased = browser->getListBySlot(purchasedListSlot);
    if (!cart || !purchased)
        return;
    if (cart->getCount() == 0) {
        showMessageBox(ZBString("Shopping Cart is empty. Please add/select some tracks from the Catalog."), ZBString());
        return;
    }
    // Read once, before the windows open: the ids sent later are the ones whose total the user
    // confirmed, even if the cart changes meanwhile.
    CartContents contents = readCart(cart);
    const double total = double(contents.totalCents) / 100.0;
    const int count = int(contents.songIds.size());
    if (!showMessageDialog(ZBString(printed("Are you sure you want to order %d track%s for $%.2f ?", count,
                                            count == 1 ? "" : "s", total)),
                           ZBString("Confirm Purchase")))
        return;
    if (!internal_showCreditCardWindow(nullptr, ZBString(printed("Credit card details (total: $%.2f)", total))))
        return;
    // The window may have run the main queue: the client can be gone by now.
    if (service) {
        // The answer may come long after this call, so it carries a reference to look the cart up
        // with, not the list pointer.
        const ZBBrowserListRef cartRef = refOf(cartListSlot);
        service->purchaseTracks(std::move(contents.songIds), creditCard, purchased,
                                guarded<int, double, bool, ZBString>(
                                    [this, cartRef](int, double, bool ok, ZBString message) {
                                        onOrderResult(ok, message, cartRef);
                                    }),
                                getCallbackQueue());
    }
    // The order has its own copy: the number and code are not kept for the next one.
    wipeCardSecrets(cardFields());
}

void ZBBrowserPluginKaraokeNet::onOrderResult(bool ok, ZBString message, ZBBrowserListRef cartRef)
{
    // The cart is emptied only on success; after a refusal its songs stay for another try.
    if (ok) {
        if (ZBList* cart = listOf(cartRef))
            cart->clear();
        message = ZBString("Order successful, we are downloading the tracks to the Purchased list/folder. Please "
                           "note that this might take a while.");
    } else {
        message = serviceFailureText(kShopName, message);
    }
    // The lambda holds a copy of the text and nothing of the plugin, so it does not depend on the
    // plugin when it runs.
    afterRelease([message] { showMessageBox(message, ZBString()); });
}


// --- Track links --------------------------------------------------------------------------------

void ZBBrowserPluginKaraokeNet::keepTrack(const std::string& number)
{
    // Uses the client unchecked, as dropTrack does: call it only while hasService is true.
    service->getTrack(ZBString(number), -1, nullptr, nullptr, nullptr);
}

void ZBBrowserPluginKaraokeNet::dropTrack(const std::string& number)
{
    service->deletePurchasedTrack(ZBString(number));
}
