/*
 * Runs the service's life inside the library browser. init makes the client, adds the catalogue
 * list and starts the catalogue update and the stored login. Answers and notifications come back
 * through guarded callbacks and end in the log, the root row's caption or a text to the user.
 * deinit drops the answers still under way before it lets the client go. The client pointer is
 * null before init and after deinit, so code that may run then has to test it.
 */
#include "integrations/kcp/ZBBrowserPluginKCP.h"

#include <utility>

#include "database/ZBList.h"
#include "integrations/runtime/ZBServiceMessages.h"

namespace {

const ZBServiceBrowserPlugin::Identity kKCP{"Karaoke Cloud Pro (KCP) plugin", ZBBrowserPlugin::kTypeKCP,
                                            "kcp://track/", false, true, "KaraokeCloudPro", "kcp-logo.png"};

std::unique_ptr<ZBKaraokeCloudPro> makeRealClient(ZBString folder, ZBKaraokeCloudPro::NotificationCallback notify,
                                                  ZBDispatchQueueBase* queue)
{
    return std::make_unique<ZBKaraokeCloudPro>(std::move(folder), std::move(notify), queue);
}

// The root caption's postfix of each connection state, 0 to 4.
constexpr const char* kStatePostfixes[] = {"txt_postfix_rclick_to_connect", "txt_postfix_connected_offline_expired",
                                           "txt_postfix_connected_offline", "txt_postfix_connected_expired",
                                           "txt_postfix_connected"};

}  // namespace

// In the initialiser, makeService inside the brackets is the parameter, which hides the member of
// that name. An empty one is replaced here, so init can call the member without a test.
ZBBrowserPluginKCP::ZBBrowserPluginKCP(ZBBrowserHost* browser, ServiceMaker makeService)
    : ZBKaraokeBrowserPlugin(browser, kKCP, "kcp"),
      makeService(makeService ? std::move(makeService) : ServiceMaker(makeRealClient))
{
    addMenuCommand(kMenuLoginOrLogout, [this] { internal_showLoginWindow(); });
    addMenuCommand(kMenuAccountDetails, [this] { showAccountDetails(); });
}

// The client goes first, while the members its callbacks use still exist. After a deinit both
// steps find nothing left to do.
ZBBrowserPluginKCP::~ZBBrowserPluginKCP()
{
    service.reset();
    wipeCardForm();
}

void ZBBrowserPluginKCP::createRootNode(int32_t parentNodeId)
{
    ZBString name;
    stateCaption(ZBKaraokeCloudPro::kDisconnected, &name);
    addRootRow(parentNodeId, name);
}

void ZBBrowserPluginKCP::init(int32_t)
{
    // A second init without a deinit keeps the client it has.
    if (!service) {
        auto notify = guarded<ZBKaraokeCloudPro::NotificationType, ZBString>(
            [this](ZBKaraokeCloudPro::NotificationType type, ZBString message) { onServiceNotification(type, message); });
        service = makeService(makeServiceFolder(), notify, getCallbackQueue());
    }
    // The list must exist before updateCatalog, which is handed the list of this slot. It is added
    // even when no client could be made.
    catalogListSlot = addServiceList(text("txt_muvika_catalog"), &catalogNodeId);
    if (!service)
        return;
    // The client runs both on its queue in this order: the catalogue first, then the login.
    service->updateCatalog(browser->getListBySlot(catalogListSlot),
                           guarded<int, double, bool, ZBString>(
                               [this](int, double, bool ok, ZBString message) { onStartSessionResult(ok, message); }),
                           getCallbackQueue());
    service->login(true, ZBString(), ZBString(),
                   guarded<int, double, bool, ZBString>(
                       [this](int, double, bool ok, ZBString message) { onAutoLoginResult(ok, message); }),
                   getCallbackQueue());
}

void ZBBrowserPluginKCP::deinit()
{
    dropPendingResults();
    service.reset();
    wipeCardForm();
}

void ZBBrowserPluginKCP::onStartSessionResult(bool ok, ZBString message)
{
    logResult("kcp: start session", ok, message);
}

void ZBBrowserPluginKCP::onAutoLoginResult(bool ok, ZBString message)
{
    logResult("kcp: auto-login", ok, message);
    // Without a stored login there was nothing to sign in with; a stored one that failed is the
    // user's to know.
    if (!ok && message != ZBString(ZBKaraokeCloudPro::kNoLoginData))
        tellUser(serviceFailureText(kServiceName, message));
}

bool ZBBrowserPluginKCP::onServiceNotification(ZBKaraokeCloudPro::NotificationType type, ZBString message)
{
    // While makeService still runs the pointer is null, so a notification sent from there is
    // dropped.
    if (!service)
        return false;
    const int32_t state = service->getState();
    showNotification(type, message, state);
    if (type == ZBKaraokeCloudPro::connectionState)
        tellWhyOffline(state);
    return false;
}

// Looks for the cause in the order in which the client meets it: no home page address, then no
// server address, else the service is out of reach. With both addresses empty the user reads about
// the home page only.
void ZBBrowserPluginKCP::tellWhyOffline(int32_t state)
{
    const bool offline = state == ZBKaraokeCloudPro::kConnectedOffline;
    if (!offline) {
        tellWhenOffline(false, ZBString());
        return;
    }
    const ZBServiceConfig& config = service->getConfig();
    // The client looks for the service at its home page before it signs in at its server.
    const char* missing = config.get("HomePage").empty() ? "the address of its home page"
                          : config.get("ApiBase").empty() ? "the address of its server"
                                                          : nullptr;
    tellWhenOffline(true,
                    missing ? serviceNotConfiguredText(kServiceName, missing) : serviceUnreachableText(kServiceName));
}

bool ZBBrowserPluginKCP::stateCaption(int32_t state, ZBString* caption) const
{
    // States run from 0 to 4: 4 gives the plain connected postfix, while 5 or -1 returns false and
    // leaves the caption untouched.
    if (state < 0 || state >= int32_t(std::size(kStatePostfixes)))
        return false;
    *caption = ZBServiceBrowserPlugin::caption(text("txt_kcp_name"), kStatePostfixes[state]);
    return true;
}

void ZBBrowserPluginKCP::keepTrack(const std::string& number)
{
    // Not for a deck: the song is downloaded for later.
    service->loadTrack(ZBString(number), false, nullptr, nullptr, nullptr);
}

void ZBBrowserPluginKCP::dropTrack(const std::string& number)
{
    service->deleteDownloadedTrack(ZBString(number));
}

// Country is wiped too, which is why clearCardForm saves it beforehand. A new text field of the
// card must join this list or it outlives the form.
void ZBBrowserPluginKCP::wipeCardForm()
{
    for (ZBString* field : {&creditCard.NameOnCard, &creditCard.CardNumber, &creditCard.ExpirationMonth,
                            &creditCard.ExpirationYear, &creditCard.CVV2, &creditCard.Address1, &creditCard.Address2,
                            &creditCard.City, &creditCard.State, &creditCard.Country, &creditCard.Zip})
        wipe(*field);
    creditCard.CardType = -1;
}
