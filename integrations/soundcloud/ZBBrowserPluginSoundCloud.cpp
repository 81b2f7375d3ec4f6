/*
 * Shows a SoundCloud account in the browser tree: the connection on the root row, a folder with a
 * row for each playlist, and a list that searches fill. init adds the fixed rows and makes the
 * client, whose answers come back later on the callback queue. A changed connection drives the
 * rest: onServiceNotification renames the root and calls refreshLists, which empties the folder
 * and requests the playlists again. There is no client before init or after deinit, so the methods
 * that use it test service first.
 */
#include "integrations/soundcloud/ZBBrowserPluginSoundCloud.h"

#include <utility>

#include "common/ZBSystemUtils.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "integrations/runtime/ZBServiceMessages.h"

namespace {

// Values are matched by position, so they must keep the order of Identity's fields; swapping the
// two flags would still compile.
const ZBServiceBrowserPlugin::Identity kSoundCloud{
    "SoundCloud plugin", ZBBrowserPlugin::kTypeSoundCloud, ZBSoundCloud::kTrackPrefix, true, false, "SoundCloud",
    "soundcloud-logo-w.png"};

constexpr int32_t kSearchIcon = 5;
constexpr int32_t kPlaylistIcon = 6;

// The secret arrives before the id, but ZBSoundCloud takes the id first. Both are ZBString, so the
// compiler would not notice a mix-up; init passes them in this function's order.
std::shared_ptr<ZBSoundCloud> makeRealClient(ZBString folder, ZBString redirectUri, ZBString secret, ZBString id,
                                             ZBSoundCloud::NotifyCallback notify, ZBDispatchQueueBase* queue)
{
    return std::make_shared<ZBSoundCloud>(std::move(folder), std::move(redirectUri), std::move(id), std::move(secret),
                                          std::move(notify), queue);
}

}  // namespace

// An empty makeService selects makeRealClient; a caller can pass its own maker to supply a
// different client.
ZBBrowserPluginSoundCloud::ZBBrowserPluginSoundCloud(ZBBrowserHost* browser, ServiceMaker makeService)
    : ZBServiceBrowserPlugin(browser, kSoundCloud),
      makeService(makeService ? std::move(makeService) : ServiceMaker(makeRealClient))
{
    // The commands can be registered before init has made a client: loginOrLogout and refreshLists
    // return at once without one.
    addMenuCommand(kMenuLoginOrLogout, [this] { loginOrLogout(); });
    addMenuCommand(kMenuForceSync, [this] { enterBrowser([this] { refreshLists(); }); });
}

ZBBrowserPluginSoundCloud::~ZBBrowserPluginSoundCloud()
{
    // The login window was given the client as its owner, so it goes before the plugin lets the
    // client go.
    destroyLoginWindow();
    service.reset();
}

// --- Rows ---------------------------------------------------------------------------------------

void ZBBrowserPluginSoundCloud::createRootNode(int32_t parentNodeId)
{
    // The row starts as disconnected whatever the account's state; onServiceNotification corrects
    // it once the client reports a connection.
    addRootRow(parentNodeId, text("txt_soundcloud_name_disconnected"));
}

void ZBBrowserPluginSoundCloud::init(int32_t)
{
    // The user may edit the search results, so the list stays unlocked.
    searchNodeId = addFixedList(text("txt_pl_search"), kSearchIcon, ZBBrowserHost::kListKindPluginSearch, false,
                                &searchListSlot);
    playlistsNodeId = addFixedFolder(text("txt_pl_playlists"), kPlaylistIcon, true);
    // The rows are added on every call, the client only when there is none, so a repeated init
    // keeps the existing client and its state.
    if (service)
        return;
    const ZBServiceConfig config = getServiceConfig("SoundCloud");
    clientId = ZBString(config.get("ClientId"));
    clientSecret = ZBString(config.get("ClientSecret"));
    auto notify = guarded<ZBSoundCloud::NotificationType, ZBString>(
        [this](ZBSoundCloud::NotificationType type, ZBString message) { onServiceNotification(type, message); });
    service = makeService(makeServiceFolder(), ZBString(kRedirectUri), clientSecret, clientId, notify,
                          getCallbackQueue());
}

void ZBBrowserPluginSoundCloud::deinit()
{
    // Pending results go first, because their handlers write to rows and lists. Resetting service
    // afterwards is what lets a later init read the settings again and make a new client.
    dropPendingResults();
    destroyLoginWindow();
    service.reset();
}

// Nothing is prepared ahead of use here, so both arguments are ignored and the answer is true at
// once.
bool ZBBrowserPluginSoundCloud::prepareTracks(const std::list<ZBString>&, bool)
{
    return true;
}

// --- State --------------------------------------------------------------------------------------

bool ZBBrowserPluginSoundCloud::onServiceNotification(ZBSoundCloud::NotificationType type, ZBString message)
{
    // Guards the getState call below against a notification handled when there is no client.
    if (!service)
        return false;
    if (type != ZBSoundCloud::kConnectionChanged) {
        // Messages too are only logged: the client says everything the user must know in the
        // login window.
        ZBPLUGINLOG("unknown soundcloud callbackNotification message='%s'", message.toStdString().c_str());
        return false;
    }
    // The state is asked of the client, not read from the message, so a notification handled late
    // shows the present state. 1 is connected and 0 disconnected; another value leaves the rows
    // untouched.
    const int32_t state = service->getState();
    if (state != 0 && state != 1) {
        ZBPLUGINLOG("unknown soundcloud connection type");
        return false;
    }
    rename(rootNodeId, text(state == 1 ? "txt_soundcloud_name_connected" : "txt_soundcloud_name_disconnected"));
    // Needed in both states: after a sign-out it removes the account's playlists, after a sign-in
    // it loads them.
    refreshLists();
    return false;
}

void ZBBrowserPluginSoundCloud::refreshLists()
{
    if (!service)
        return;
    beginRefresh();
    // The old rows go before the request is made, so a failed load leaves an empty folder with the
    // error title, not outdated playlists.
    removeRows(playlistsNodeId);
    treeChanged();
    const int32_t state = service->getState();
    // Signed out: the plain name replaces an "updating", count or error title left from before.
    if (state == 0) {
        rename(playlistsNodeId, text("txt_pl_playlists"));
        treeChanged();
        return;
    }
    // Any other state requests nothing; the folder stays empty under its present name.
    if (state != 1)
        return;
    rename(playlistsNodeId, text("txt_pl_playlists_updating"));
    treeChanged();
    using Playlists = std::shared_ptr<std::list<ZBSoundCloud::Playlist>>;
    // The answer comes after this method has returned. Until then the folder keeps its "updating"
    // title, which onUserPlaylistsLoaded replaces with the count or the error.
    service->getUserPlaylists(guardedRefresh<bool, ZBString, Playlists>([this](bool ok, ZBString error,
                                                                               Playlists result) {
                                  onUserPlaylistsLoaded(ok, error, result);
                              }),
                              getCallbackQueue());
}

// --- Results ------------------------------------------------------------------------------------

void ZBBrowserPluginSoundCloud::addPlaylistList(const ZBSoundCloud::Playlist& playlist)
{
    // A row of no plugin: the browser shows its list like any other and calls no plugin for it.
    ZBBrowserItem row;
    row.name = playlist.title;
    row.type = -1;
    row.childrenLoaded = 1;
    row.icon = kPlaylistIcon;
    row.expandedIcon = -1;
    int32_t nodeId = -1;
    const int32_t slot = browser->addList(playlist.title, false, playlistsNodeId, &row, true, &nodeId, -1, -1,
                                          ZBBrowserHost::kListKindPlugin, nullptr);
    // A playlist whose list cannot be found by its slot is logged and passed over; the ones after
    // it are still added.
    if (ZBList* list = browser->getListBySlot(slot))
        appendEntries(list, &playlist.tracks, false);
    else
        ZBPLUGINLOG("error creating list listNo_tmp=%d", slot);
}

void ZBBrowserPluginSoundCloud::onUserPlaylistsLoaded(bool ok, ZBString error,
                                                      std::shared_ptr<std::list<ZBSoundCloud::Playlist>> result)
{
    // Success without a result counts as a failure too, which is why the log line prints a fixed 0
    // instead of ok.
    if (!ok || !result) {
        ZBPLUGINLOG("getUserPlaylists success=%d ('%s')", 0, error.toStdString().c_str());
        rename(playlistsNodeId, text("txt_pl_playlists_error"));
        treeChanged();
        return;
    }
    // An empty result is a success: no rows are added and the title counts 0.
    for (const ZBSoundCloud::Playlist& playlist : *result)
        addPlaylistList(playlist);
    // The count text says it all ("3 playlists"): the folder's own name is not repeated.
    rename(playlistsNodeId, countText("txt_pl_playlists_total", result->size()));
}

void ZBBrowserPluginSoundCloud::onSearchResults(bool ok, ZBString, std::shared_ptr<ZBSoundCloud::Playlist> result)
{
    // A failed search leaves the list as it is and shows no message. A negative slot means there
    // is no search list to fill.
    if (!ok || !result || searchListSlot < 0)
        return;
    if (ZBList* list = browser->getListBySlot(searchListSlot))
        appendEntries(list, &result->tracks, true);
}

void ZBBrowserPluginSoundCloud::search(ZBString searchText)
{
    if (!service)
        return;
    using Playlist = std::shared_ptr<ZBSoundCloud::Playlist>;
    // The list is not touched until the answer arrives, so earlier entries stay visible meanwhile.
    // The connection state is not tested here, unlike in refreshLists.
    service->getSearchResults(searchText, guarded<bool, ZBString, Playlist>([this](bool ok, ZBString error,
                                                                                    Playlist result) {
                                  onSearchResults(ok, error, result);
                              }),
                              getCallbackQueue());
}

// --- Commands -----------------------------------------------------------------------------------

bool ZBBrowserPluginSoundCloud::checkConfigured()
{
    // Both values are needed; one missing is enough to stop. They are read in init when the client
    // is made, so a changed setting counts only after deinit and a new init.
    if (!clientId.isEmpty() && !clientSecret.isEmpty())
        return true;
    ZBPLUGINLOG("soundcloud: no client id or secret configured: no sign-in");
    showMessageBox(serviceNotConfiguredText("SoundCloud", "the SoundCloud client id and secret"), ZBString());
    return false;
}

void ZBBrowserPluginSoundCloud::createLoginDialog()
{
    // A window that already exists is kept, so callers may call this before each use without
    // checking.
    if (!service || getLoginWindow())
        return;
    ZBLoginWindowSpec spec;
    spec.owner = service;
    spec.scheme = "znd-sc";
    spec.redirectUri = kRedirectUri;
    // A setting that yields no host is left out, so the list holds no empty entry.
    for (const char* site : {"WebSite", "CheckoutBase"})
        if (const std::string host = pageHost(service->getConfig().get(site)); !host.empty())
            spec.allowedPageHosts.push_back(host);
    spec.title = ZBString("Connect to SoundCloud");
    spec.serviceName = "SoundCloud";
    spec.callbackQueue = getCallbackQueue();
    makeLoginWindow(spec);
}

void ZBBrowserPluginSoundCloud::login()
{
    if (!service || !checkConfigured())
        return;
    // With a window already there this does nothing, and the same window is sent to the connect
    // address again. The lambda below borrows address by reference, so it must run before login
    // returns.
    createLoginDialog();
    const ZBString address = service->getConnectURL();
    showLoginWindow([&](ZBServiceLoginWindow& window) { window.changeURL(address); });
}

void ZBBrowserPluginSoundCloud::openConnectPage()
{
    login();
}

void ZBBrowserPluginSoundCloud::loginOrLogout()
{
    if (!service)
        return;
    // The first callback prepares a sign-in and returns false to stop it when the id or secret is
    // missing; the second signs out. Unlike login, this method loads no address itself.
    signInOrOut(
        service->getState(), "soundcloud",
        [this] {
            if (!checkConfigured())
                return false;
            createLoginDialog();
            return true;
        },
        [this] { service->logout(true, nullptr, nullptr); });
}

void ZBBrowserPluginSoundCloud::openHelpPage()
{
    if (!service)
        return;
    // The window is made without checkConfigured, so the help page does not depend on a client id
    // or secret.
    showHelpPage(kHelpPath, "soundcloud", [this] { createLoginDialog(); });
}
