/*
 * Puts the TIDAL service into the browser tree as a few fixed folders and a search list, and fills
 * them from a client that lives from init to deinit. A change of the sign-in state leads to
 * refreshLists, which empties the folders and requests their contents anew. Answers come back
 * through callbacks on the plugin's queue to the handlers, which turn them into rows. Those rows
 * carry a uuid or a path, from which tracks and category playlists are requested later. Signing in
 * goes through a login window that is destroyed before the client.
 */
#include "integrations/tidal/ZBBrowserPluginTidal.h"

#include <utility>

#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "integrations/runtime/ZBServiceMessages.h"
#include "net/ZBUrlParts.h"

namespace {

const ZBServiceBrowserPlugin::Identity kTidal{"TIDAL plugin",  ZBBrowserPlugin::kTypeTidal, ZBTidal::kTrackPrefix,
                                              true,            false,                       "TIDAL",
                                              "tidal-logo-w.png"};

// The service as the user knows it, in the texts the user is shown.
constexpr const char* kServiceName = "TIDAL";

constexpr int32_t kSearchIcon = 5;
constexpr int32_t kMyPlaylistsIcon = 6;
constexpr int32_t kFeaturedIcon = 2;
constexpr int32_t kCategoryFolderIcon = 3;
constexpr int32_t kCategoryIcon = 11;
constexpr int32_t kCategoryExpandedIcon = 10;

std::string utf8(const ZBString& text)
{
    return text.toStdString();
}

// The default ServiceMaker. The constructor also accepts another maker, so the plugin can run with
// a client created elsewhere.
std::shared_ptr<ZBTidal> makeRealClient(ZBString folder, ZBString redirectUri, ZBString clientId, ZBString spare,
                                        ZBTidal::NotifyCallback notify, ZBDispatchQueueBase* queue)
{
    return std::make_shared<ZBTidal>(std::move(folder), std::move(redirectUri), std::move(clientId),
                                     std::move(spare), std::move(notify), queue);
}

}  // namespace

// An empty maker falls back to makeRealClient. Inside the initializer the name makeService means
// the parameter, which hides the member of the same name.
ZBBrowserPluginTidal::ZBBrowserPluginTidal(ZBBrowserHost* browser, ServiceMaker makeService)
    : ZBServiceBrowserPlugin(browser, kTidal),
      makeService(makeService ? std::move(makeService) : ServiceMaker(makeRealClient))
{
    addMenuCommand(kMenuLoginOrLogout, [this] { loginOrLogout(); });
    addMenuCommand(kMenuForceSync, [this] { enterBrowser([this] { refreshLists(); }); });
}

// The login window was given the service as its owner, so it has to go first; deinit keeps the
// same order.
ZBBrowserPluginTidal::~ZBBrowserPluginTidal()
{
    destroyLoginWindow();
    service.reset();
}

// loadListContents and loadCategory cast their data statically, which is valid only for data that
// passes this test.
bool ZBBrowserPluginTidal::isOwnListData(const ZBServiceListData& data) const
{
    return dynamic_cast<const ZBBrowserListData_Tidal*>(&data) != nullptr;
}

// The description kept with a row. Playlists carry a uuid and an empty path; featured pages, mixes
// and categories carry a path and an empty uuid. The loaded flag is taken from the playlist's own
// flag and is false for the others.
std::shared_ptr<ZBBrowserListData_Tidal> ZBBrowserPluginTidal::listData(const std::string& name,
                                                                       const std::string& uuid,
                                                                       const std::string& path, bool loaded)
{
    auto data = std::make_shared<ZBBrowserListData_Tidal>();
    data->name = ZBString(name);
    data->uuid = ZBString(uuid);
    data->path = ZBString(path);
    data->loaded = loaded;
    return data;
}

// --- Rows ---------------------------------------------------------------------------------------

void ZBBrowserPluginTidal::createRootNode(int32_t parentNodeId)
{
    addRootRow(parentNodeId, caption(text("txt_tidal_name"), "txt_postfix_rclick_to_connect"));
}

// The rows come before the client because its notifications can lead to refreshLists, which works
// on these node ids. If a client already exists, the rows are added anew and the client is kept.
void ZBBrowserPluginTidal::init(int32_t)
{
    searchNodeId = addFixedList(text("txt_pl_search"), kSearchIcon, ZBBrowserHost::kListKindPluginSearch, true,
                                &searchListSlot);
    myPlaylistsNodeId = addFixedFolder(text("txt_my_playlists"), kMyPlaylistsIcon);
    featuredNodeId = addFixedFolder(text("txt_featured"), kFeaturedIcon);
    genresNodeId = addFixedFolder(text("txt_pl_genres"), kCategoryFolderIcon);
    moodsNodeId = addFixedFolder(text("txt_moods"), kCategoryFolderIcon);
    if (service)
        return;
    const ZBString folder = makeServiceFolder();
    const ZBString clientId(getServiceConfig("Tidal").get("ClientId"));
    auto notify = guarded<ZBTidal::NotificationType, ZBString>(
        [this](ZBTidal::NotificationType type, ZBString message) { onServiceNotification(type, message); });
    service = makeService(folder, ZBString(kRedirectUri), clientId, ZBString("="), notify, getCallbackQueue());
}

void ZBBrowserPluginTidal::deinit()
{
    // Results still waiting are dropped before the objects they concern. Once service is null,
    // methods such as search and login return at once, until init makes a new client.
    dropPendingResults();
    destroyLoginWindow();
    service.reset();
}

// Tracks need no work ahead of time here, so any list is accepted, an empty one too.
bool ZBBrowserPluginTidal::prepareTracks(const std::list<ZBString>&, bool)
{
    return true;
}

// --- State --------------------------------------------------------------------------------------

bool ZBBrowserPluginTidal::onServiceNotification(ZBTidal::NotificationType type, ZBString message)
{
    // Without a client there is no state to show, so a notice that comes before init has stored
    // the client, or after deinit, is ignored.
    if (!service)
        return false;
    if (type == ZBTidal::kConnectionChanged) {
        // The state is asked of the client and not taken from the message, so the row shows what
        // holds now even if several changes were waiting. Here 0 means signed out and 1 signed in;
        // other values are logged and change nothing.
        const int32_t state = service->getState();
        if (state != 0 && state != 1) {
            ZBPLUGINLOG("unknown tidal connection type");
            return false;
        }
        rename(rootNodeId,
               caption(text("txt_tidal_name"), state == 1 ? "txt_postfix_connected" : "txt_postfix_rclick_to_connect"));
        refreshLists();
    } else if (type == ZBTidal::kUserMessage) {
        afterRelease([message] { showMessageBox(message, ZBString()); });
    } else {
        ZBPLUGINLOG("unknown tidal callbackNotification message='%s'", utf8(message).c_str());
    }
    // Every path returns false, and the wrapper made in init drops the value, so it says nothing
    // about success.
    return false;
}

// Empties the four folders in any state. Signed out, it then clears the search list and puts the
// plain captions back; signed in, it sends six requests whose answers may arrive in any order; in
// another state it stops after the emptying.
void ZBBrowserPluginTidal::refreshLists()
{
    if (!service)
        return;
    beginRefresh();
    for (int32_t folder : {myPlaylistsNodeId, featuredNodeId, genresNodeId, moodsNodeId})
        removeRows(folder);
    treeChanged();
    const int32_t state = service->getState();
    if (state == 0) {
        // The featured folder needs no caption put back: its rows are added through
        // addUncountedLists, which is given no caption.
        fillFixedList(searchListSlot, {});
        rename(myPlaylistsNodeId, text("txt_my_playlists"));
        rename(genresNodeId, text("txt_pl_genres"));
        rename(moodsNodeId, text("txt_moods"));
        treeChanged();
        return;
    }
    if (state != 1)
        return;
    // This caption marks the wait. onUserPlaylistsLoaded ends it by passing the plain name on,
    // either with the lists or to failedCaption.
    rename(myPlaylistsNodeId, caption(text("txt_my_playlists"), "txt_postfix_playlists_updating"));
    treeChanged();
    ZBDispatchQueueBase* queue = getCallbackQueue();
    using Playlists = std::shared_ptr<std::list<ZBTidal::Playlist>>;
    using Genres = std::shared_ptr<std::list<ZBTidal::Genre>>;
    service->getUserPlaylists(guardedRefresh<bool, ZBString, Playlists>([this](bool ok, ZBString error, Playlists result) {
                                  onUserPlaylistsLoaded(ok, error, result);
                              }),
                              queue);
    // The first request may have found the user signed out meanwhile.
    if (service->getState() != 1)
        return;
    using Request = void (ZBTidal::*)(ZBTidal::GenresCallback, ZBDispatchQueueBase*);
    using Handler = void (ZBBrowserPluginTidal::*)(bool, ZBString, Genres);
    // Each request stands beside the handler for its answer, so a new kind of list needs one more
    // line here. Featured pages, the user's mixes and the video mixes share the featured folder.
    const std::pair<Request, Handler> requests[] = {
        {&ZBTidal::getFeatured, &ZBBrowserPluginTidal::onFeaturedLoaded},
        {&ZBTidal::getGenres, &ZBBrowserPluginTidal::onGenresLoaded},
        {&ZBTidal::getMoods, &ZBBrowserPluginTidal::onMoodsLoaded},
        {&ZBTidal::getMyMixes, &ZBBrowserPluginTidal::onMyMixesLoaded},
        {&ZBTidal::getVideoMixes, &ZBBrowserPluginTidal::onVideoMixesLoaded},
    };
    // The handler is copied into the lambda because the callback outlives this loop. It is spelled
    // handler = handler since a structured binding could not be captured by its plain name before
    // C++20.
    for (const auto& [request, handler] : requests)
        ((*service).*request)(guardedRefresh<bool, ZBString, Genres>([this, handler = handler](bool ok, ZBString error, Genres result) {
                                  (this->*handler)(ok, error, result);
                              }),
                              queue);
}

// --- Results ------------------------------------------------------------------------------------

std::vector<ZBServiceBrowserPlugin::NewList> ZBBrowserPluginTidal::playlistLists(
    const std::list<ZBTidal::Playlist>& playlists)
{
    // The entries point at the track lists inside playlists and do not own them, so playlists must
    // outlive the returned vector. The callers manage this by holding the shared result until the
    // rows are added. The loop has to go by reference for the same reason: a copy's tracks would
    // be gone after each step.
    std::vector<NewList> lists;
    lists.reserve(playlists.size());
    for (const ZBTidal::Playlist& playlist : playlists)
        lists.push_back({listData(playlist.title, playlist.uuid, "", playlist.flag), &playlist.tracks});
    return lists;
}

void ZBBrowserPluginTidal::onUserPlaylistsLoaded(bool ok, ZBString error,
                                                 std::shared_ptr<std::list<ZBTidal::Playlist>> result)
{
    // A success without a result is handled like a failure, as there is nothing to read from it.
    if (!ok || !result) {
        ZBPLUGINLOG("getUserPlaylists success=%d ('%s')", int(ok), utf8(error).c_str());
        failedCaption(myPlaylistsNodeId, text("txt_my_playlists"));
        return;
    }
    addCountedLists(myPlaylistsNodeId, text("txt_my_playlists"), playlistLists(*result),
                    "error creating list listNo_tmp=%d");
}

void ZBBrowserPluginTidal::onFeaturedLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Genre>> result)
{
    // A failure is only logged and the folder keeps its caption, since the mixes go into the same
    // folder and may still fill it.
    if (!ok || !result) {
        ZBPLUGINLOG("tidal: getFeatured success=%d ('%s')", int(ok), utf8(error).c_str());
        return;
    }
    // The row's path is the request sent when its tracks are wanted: a page with the path "new"
    // gives "/featured/new/tracks".
    std::vector<NewList> lists;
    for (const ZBTidal::Genre& page : *result)
        lists.push_back({listData(page.name, "", "/featured/" + page.path + "/tracks", false)});
    // This row does not depend on the answer's entries: its path is fixed, and it appears even
    // when the answer lists no page.
    lists.push_back({listData(utf8(text("txt_tidal_rising")), "", "/rising/new/tracks", false)});
    addUncountedLists(featuredNodeId, lists, true);
}

// Shared by both kinds of mixes, whose handlers have already ruled out a null list. A mix with the
// path "abc" is stored as "/mixes/abc/items", ending in items where the featured pages end in
// tracks.
void ZBBrowserPluginTidal::addMixes(const std::shared_ptr<std::list<ZBTidal::Genre>>& mixes)
{
    std::vector<NewList> lists;
    for (const ZBTidal::Genre& mix : *mixes)
        lists.push_back({listData(mix.name, "", "/mixes/" + mix.path + "/items", false)});
    addUncountedLists(featuredNodeId, lists, true);
}

void ZBBrowserPluginTidal::onMyMixesLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Genre>> result)
{
    if (!ok || !result) {
        ZBPLUGINLOG("tidal: getMyMixes success=%d ('%s')", int(ok), utf8(error).c_str());
        return;
    }
    addMixes(result);
}

void ZBBrowserPluginTidal::onVideoMixesLoaded(bool ok, ZBString error,
                                              std::shared_ptr<std::list<ZBTidal::Genre>> result)
{
    if (!ok || !result) {
        ZBPLUGINLOG("tidal: getVideoMixes success=%d ('%s')", int(ok), utf8(error).c_str());
        return;
    }
    addMixes(result);
}

// The prefix must bring its own slashes: "/genres/" and "pop" make "/genres/pop/playlists". That
// path is what loadCategory later passes to getPlaylists.
void ZBBrowserPluginTidal::addCategories(int32_t folderId, const char* prefix,
                                         const std::shared_ptr<std::list<ZBTidal::Genre>>& categories)
{
    std::vector<std::shared_ptr<ZBServiceListData>> rows;
    for (const ZBTidal::Genre& category : *categories)
        rows.push_back(listData(category.name, "", prefix + category.path + "/playlists", false));
    addCategoryRows(folderId, rows, kCategoryIcon, kCategoryExpandedIcon);
}

void ZBBrowserPluginTidal::onGenresLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Genre>> result)
{
    if (!ok || !result) {
        ZBPLUGINLOG("tidal: getGenres success=%d ('%s')", int(ok), utf8(error).c_str());
        return;
    }
    addCategories(genresNodeId, "/genres/", result);
}

void ZBBrowserPluginTidal::onMoodsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Genre>> result)
{
    if (!ok || !result) {
        ZBPLUGINLOG("tidal: getMoods success=%d ('%s')", int(ok), utf8(error).c_str());
        return;
    }
    addCategories(moodsNodeId, "/moods/", result);
}

void ZBBrowserPluginTidal::onPlaylistsLoaded(bool ok, ZBString error,
                                             std::shared_ptr<std::list<ZBTidal::Playlist>> result, ZBString name,
                                             int32_t nodeId)
{
    // A category refreshed away meanwhile: its lists would have no row to hang from.
    if (!browser->getTree().findNode(nodeId))
        return;
    if (!ok || !result) {
        ZBPLUGINLOG("getPlaylists success=%d ('%s')", int(ok), utf8(error).c_str());
        failedCaption(nodeId, name);
        return;
    }
    // The name is the category's plain caption, without the note about updating, so the new
    // caption is built from a clean text. The result stays held by this call while its track lists
    // are read.
    addCountedLists(nodeId, name, playlistLists(*result), "tidal: error creating list listNo_tmp=%d");
}

void ZBBrowserPluginTidal::onPlaylistTracksLoaded(bool ok, ZBString error, std::shared_ptr<ZBTidal::Playlist> result,
                                                  std::shared_ptr<ZBBrowserListData_Tidal> data, ZBBrowserListRef list)
{
    // The list was freed with its row by a refresh: the result has nowhere to go.
    if (!listOf(list))
        return;
    // A missing result is passed on as null. If fillLazyList returns false, the path is the same
    // as for a failed request, so the log below can show success=1.
    if (ok && fillLazyList(*data, list, result ? &result->tracks : nullptr))
        return;
    ZBPLUGINLOG("getPlaylistTracks success=%d ('%s')", int(ok), utf8(error).c_str());
    failedCaption(data->nodeId, data->name);
}

void ZBBrowserPluginTidal::onSearchResults(bool ok, ZBString, std::shared_ptr<ZBTidal::Playlist> result)
{
    // A failed search leaves the list as it was. The slot is negative when there is no search list
    // to fill; init has it set through addFixedList.
    if (ok && result && searchListSlot >= 0)
        fillFixedList(searchListSlot, result->tracks);
}

// --- Requests -----------------------------------------------------------------------------------

void ZBBrowserPluginTidal::loadListContents(const std::shared_ptr<ZBServiceListData>& data, ZBBrowserListRef list)
{
    // A client must exist when this is called, as service is used without a test. The callback
    // shares the row's data and so keeps it alive until the answer; the list may be freed
    // meanwhile, which onPlaylistTracksLoaded checks first.
    auto tidalData = std::static_pointer_cast<ZBBrowserListData_Tidal>(data);
    using Playlist = std::shared_ptr<ZBTidal::Playlist>;
    // Uuid and path are both passed, though listData's callers fill just one: a playlist is named
    // by its uuid, a featured page or a mix by its path.
    service->getPlaylistTracks(tidalData->uuid, tidalData->path,
                               guarded<bool, ZBString, Playlist>([this, tidalData, list](bool ok, ZBString error,
                                                                                        Playlist result) {
                                   onPlaylistTracksLoaded(ok, error, result, tidalData, list);
                               }),
                               getCallbackQueue());
}

void ZBBrowserPluginTidal::loadCategory(const std::shared_ptr<ZBServiceListData>& data, int32_t nodeId)
{
    auto tidalData = std::static_pointer_cast<ZBBrowserListData_Tidal>(data);
    using Playlists = std::shared_ptr<std::list<ZBTidal::Playlist>>;
    // The name is copied into the callback, because the handler needs it for the caption on
    // success and on failure alike. The node is held by id only and looked up again when the
    // answer comes.
    service->getPlaylists(tidalData->path,
                          guarded<bool, ZBString, Playlists>([this, name = data->name, nodeId](
                                                                 bool ok, ZBString error, Playlists result) {
                              onPlaylistsLoaded(ok, error, result, name, nodeId);
                          }),
                          getCallbackQueue());
}

// Loads a category from its bare path and name, without a row's data at hand. The temporary data
// holds just these two members, the only ones that loadCategory reads.
void ZBBrowserPluginTidal::loadCategoryPlaylists(ZBString path, ZBString name, int32_t nodeId)
{
    if (!browser || !service)
        return;
    // The note about updating stays in the caption until onPlaylistsLoaded passes the plain name
    // on with the outcome.
    rename(nodeId, caption(name, "txt_postfix_playlists_updating"));
    treeChanged();
    auto data = std::make_shared<ZBBrowserListData_Tidal>();
    data->name = name;
    data->path = path;
    loadCategory(data, nodeId);
}

void ZBBrowserPluginTidal::search(ZBString searchText)
{
    if (!service)
        return;
    using Playlist = std::shared_ptr<ZBTidal::Playlist>;
    service->getSearchResults(searchText, guarded<bool, ZBString, Playlist>([this](bool ok, ZBString error,
                                                                                    Playlist result) {
                                  onSearchResults(ok, error, result);
                              }),
                              getCallbackQueue());
}

// --- Commands -----------------------------------------------------------------------------------

void ZBBrowserPluginTidal::createLoginDialog()
{
    // An existing window is kept, so login, loginOrLogout and openHelpPage can all call this
    // without first asking whether there is one.
    if (!service || getLoginWindow())
        return;
    ZBLoginWindowSpec spec;
    spec.owner = service;
    spec.scheme = "znd";
    spec.redirectUri = kRedirectUri;
    // The configured account site adds its host to the pages the window may show. If no host can
    // be read from it, nothing is added, rather than an empty entry.
    if (const std::string host = pageHost(service->getConfig().get("AccountSite")); !host.empty())
        spec.allowedPageHosts.push_back(host);
    spec.title = ZBString("Connect to TIDAL");
    spec.serviceName = kServiceName;
    spec.callbackQueue = getCallbackQueue();
    makeLoginWindow(spec);
}

// Tells the user when the address is missing and returns false. The callers ask before they create
// the login window, so in that case none is made.
bool ZBBrowserPluginTidal::checkConfigured(const ZBString& authorizeAddress)
{
    // Without its sign-in address the window would open on an empty page.
    if (!authorizeAddress.isEmpty())
        return true;
    ZBPLUGINLOG("tidal: no sign-in address configured: no sign-in");
    showMessageBox(serviceNotConfiguredText(kServiceName, "the address of its sign-in page"), ZBString());
    return false;
}

void ZBBrowserPluginTidal::login()
{
    if (!service)
        return;
    const ZBString address = service->getAuthorizeURL(ZBString("*"));
    if (!checkConfigured(address))
        return;
    createLoginDialog();
    // The lambda borrows the address by reference, so showLoginWindow has to run it before login
    // returns.
    showLoginWindow([&](ZBServiceLoginWindow& window) { window.changeURL(address); });
}

// There is no page of its own for this: the user is led to the sign-in page.
void ZBBrowserPluginTidal::openSubscriptionPage()
{
    login();
}

void ZBBrowserPluginTidal::loginOrLogout()
{
    if (!service)
        return;
    // Of the two actions, the first prepares a sign-in and the second signs out; signInOrOut is
    // given the state to choose between them. A false from the first means that there is nothing
    // to show.
    signInOrOut(
        service->getState(), "tidal",
        [this] {
            // The address is only tested here and then dropped; unlike login, this action does not
            // send the window to it.
            if (!checkConfigured(service->getAuthorizeURL(ZBString("*"))))
                return false;
            createLoginDialog();
            return true;
        },
        [this] { service->logout(true, nullptr, nullptr); });
}

void ZBBrowserPluginTidal::openHelpPage()
{
    if (!service)
        return;
    // Help is shown with the login window's means, so createLoginDialog is handed along to make
    // that window. This is why a client is needed even for help: the window takes its owner and
    // its allowed host from it.
    showHelpPage(kHelpPath, "tidal", [this] { createLoginDialog(); });
}
