/*
 * Ties one ZBBeatLink client to a branch of the browser tree. init makes the client, the fixed
 * rows and the login window; connection notifications then run refreshLists, which empties the
 * three folders and requests what fits the client's state. Answers arrive through the callback
 * queue in the on...Loaded methods, which fill lists or add rows, while genre and curated rows
 * only carry a path that loadListContents or loadCategory fetches later. stopPlayback and
 * refreshOfflineLocker may run on another thread, so they take a share of the client under
 * serviceLock and post a task instead of touching rows.
 */
#include "integrations/beatlink/ZBBrowserPluginBeatLink.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBDispatchQueueBase.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBServiceConfig.h"

namespace {

// The track prefix is what prepareTracks matches links against, so it decides which links belong
// to this service and which to its sister.
const ZBServiceBrowserPlugin::Identity kBeatport{"Beatport/Beatsource Link plugin", ZBBrowserPlugin::kTypeBeatport,
                                                 "beatport://track/", true, true, "Beatport",
                                                 "logo-beatport-128.png"};
const ZBServiceBrowserPlugin::Identity kBeatsource{"Beatport/Beatsource Link plugin",
                                                   ZBBrowserPlugin::kTypeBeatsource, "beatsource://track/", true, true,
                                                   "Beatsource", "logo-beatsource-128.png"};

constexpr int32_t kSearchIcon = 5;
constexpr int32_t kLockerIcon = 6;
constexpr int32_t kMyPlaylistsIcon = 6;
constexpr int32_t kTopTracksIcon = 2;
constexpr int32_t kGenrePlaylistsIcon = 3;
constexpr int32_t kGenreFolderIcon = 11;
constexpr int32_t kGenreFolderExpandedIcon = 10;
// Track ids are positive 64-bit numbers; 18 digits always fit.
constexpr size_t kMaxTrackIdDigits = 18;

// Guards the function held by deckStopper(): setDeckStopper may replace it while a task posted by
// stopPlayback is copying it.
std::mutex stopperLock;
// The static is built on the first call, so installing a stopper does not depend on the order in
// which globals are initialised. Hold stopperLock for as long as the returned reference is used.
ZBBrowserPluginBeatLink::DeckStopper& deckStopper()
{
    static ZBBrowserPluginBeatLink::DeckStopper stopper;
    return stopper;
}

// Fallback for an empty ServiceMaker; its parameters must keep matching that type, because the
// constructor wraps this function in one.
std::shared_ptr<ZBBeatLink> makeRealClient(ZBBeatLinkOwner* owner, bool isBeatport, ZBString folder,
                                           ZBBeatLink::NotificationCallback notify, ZBDispatchQueueBase* queue)
{
    return std::make_shared<ZBBeatLink>(owner, isBeatport, std::move(folder), std::move(notify), queue);
}

// The format must contain exactly one %lli conversion, since the value is passed as long long. The
// result is cut at 95 characters, so a longer path would lose its end.
std::string formatted(const char* format, int64_t value)
{
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<long long>(value));
    return text;
}

// A row is described either by a playlist id with an empty path (a user playlist) or by -1 with a
// catalogue path (genres and curated playlists).
std::shared_ptr<ZBBrowserListData_BeatLink> listData(const ZBString& name, int64_t playlistId, const std::string& path,
                                                     int32_t curated, bool loaded)
{
    auto data = std::make_shared<ZBBrowserListData_BeatLink>();
    data->name = name;
    data->playlistId = playlistId;
    data->path = ZBString(path);
    data->curated = curated;
    data->loaded = loaded;
    return data;
}

// The track id right after the first prefix in link: 1 to 18 digits, else -1.
int64_t trackIdAfter(const std::string& link, const std::string& prefix)
{
    const size_t at = link.find(prefix);
    if (at == std::string::npos)
        return -1;
    const size_t start = at + prefix.size();
    size_t end = start;
    while (end < link.size() && link[end] >= '0' && link[end] <= '9')
        ++end;
    // Checking the length before std::stoll keeps it from throwing: 18 digits reach at most
    // 999999999999999999, which is below the int64_t limit. After the prefix, "123?x" stops at the
    // question mark and gives 123, while "abc" leaves end equal to start and gives -1.
    if (end == start || end - start > kMaxTrackIdDigits)
        return -1;
    return std::stoll(link.substr(start, end - start));
}

}  // namespace

// No client is made yet; that waits for init. In the initialiser, makeService inside the
// parentheses is the parameter, not the member.
ZBBrowserPluginBeatLink::ZBBrowserPluginBeatLink(ZBBrowserHost* browser, bool isBeatport, ServiceMaker makeService)
    : ZBServiceBrowserPlugin(browser, isBeatport ? kBeatport : kBeatsource),
      beatport(isBeatport),
      self(std::make_shared<std::atomic<ZBBrowserPluginBeatLink*>>(this)),
      makeService(makeService ? std::move(makeService) : ServiceMaker(makeRealClient))
{
    // Three consecutive command ids are used from here: 552 to 554 for Beatport, 562 to 564 for
    // Beatsource. The ranges must not overlap, as both branches can exist side by side.
    const int32_t first = isBeatport ? kBeatportMenuFirst : kBeatsourceMenuFirst;
    addMenuCommand(first, [this] { loginOrLogout(); });
    addMenuCommand(first + 1, [this] { enterBrowser([this] { refreshLists(); }); });
    addMenuCommand(first + 2, [this] { toggleOnlineOfflineMode(); });
}

ZBBrowserPluginBeatLink::~ZBBrowserPluginBeatLink()
{
    // Cleared before anything is torn down, so a refreshOfflineLocker task that runs later loads
    // null and leaves the plugin alone.
    self->store(nullptr);
    destroyLoginWindow();
    std::lock_guard guard(serviceLock);
    service.reset();
}

void ZBBrowserPluginBeatLink::setDeckStopper(DeckStopper stopper)
{
    std::lock_guard guard(stopperLock);
    deckStopper() = std::move(stopper);
}

ZBString ZBBrowserPluginBeatLink::serviceName() const
{
    return text(beatport ? "txt_beatport_name" : "txt_beatsource_name");
}

bool ZBBrowserPluginBeatLink::isOwnListData(const ZBServiceListData& data) const
{
    return dynamic_cast<const ZBBrowserListData_BeatLink*>(&data) != nullptr;
}

// --- Rows ---------------------------------------------------------------------------------------

void ZBBrowserPluginBeatLink::createRootNode(int32_t parentNodeId)
{
    addRootRow(parentNodeId, caption(serviceName(), "txt_postfix_rclick_to_connect"));
}

// Can run again after deinit: the client and the login window are each made only when there is
// none, while the fixed rows are added on every call.
void ZBBrowserPluginBeatLink::init(int32_t)
{
    if (!service) {
        auto notify = guarded<ZBBeatLink::NotificationType, ZBString, bool>(
            [this](ZBBeatLink::NotificationType type, ZBString message, bool logout) {
                onServiceNotification(type, message, logout);
            });
        // The client is made before serviceLock is taken. A maker that called stopPlayback or
        // refreshOfflineLocker would otherwise lock the same mutex twice; as it is, such an early
        // call finds no client and returns.
        std::shared_ptr<ZBBeatLink> made = makeService(this, beatport, makeServiceFolder(), notify, getCallbackQueue());
        std::lock_guard guard(serviceLock);
        service = std::move(made);
    }
    // Both fixed lists are locked, also when one of them lands in slot 0.
    searchNodeId = addFixedList(text("txt_pl_search"), kSearchIcon, ZBBrowserHost::kListKindPluginSearch, true,
                                &searchListSlot);
    lockerNodeId = addFixedList(text("txt_offline_locker"), kLockerIcon, ZBBrowserHost::kListKindPlugin, true,
                                &lockerListSlot);
    myPlaylistsNodeId = addFixedFolder(text("txt_my_playlists"), kMyPlaylistsIcon);
    topTracksNodeId = addFixedFolder(text("txt_top_tracks"), kTopTracksIcon);
    // Kept as a member because resetLists has to restore exactly this combined text after other
    // captions have replaced it.
    genrePlaylistsCaption = serviceName() + ZBString(" ") + text("txt_pl_playlists");
    genrePlaylistsNodeId = addFixedFolder(genrePlaylistsCaption, kGenrePlaylistsIcon);
    // The login window needs the client as its owner, so without a client none is made.
    if (!service || getLoginWindow())
        return;
    ZBLoginWindowSpec spec;
    spec.owner = service;
    spec.scheme = beatport ? "znd-bp" : "znd-bs";
    // The page hosts come from the configuration, and a missing entry adds nothing to the list.
    // LogoutHost is listed because logoutPage builds its address on that host.
    const ZBServiceConfig config = getServiceConfig(beatport ? "Beatport" : "Beatsource");
    spec.redirectUri = config.get("RedirectUri");
    if (const std::string host = pageHost(config.get("HomeSite")); !host.empty())
        spec.allowedPageHosts.push_back(host);
    if (const std::string host = config.get("LogoutHost"); !host.empty())
        spec.allowedPageHosts.push_back(host);
    spec.title = ZBString(beatport ? "Connect to Beatport" : "Connect to Beatsource");
    spec.serviceName = beatport ? "Beatport" : "Beatsource";
    spec.callbackQueue = getCallbackQueue();
    makeLoginWindow(spec);
}

// self keeps pointing at this plugin, so a later init can start again. A refreshOfflineLocker task
// still queued from before is recognised by its old client pointer.
void ZBBrowserPluginBeatLink::deinit()
{
    dropPendingResults();
    destroyLoginWindow();
    std::lock_guard guard(serviceLock);
    service.reset();
}

std::shared_ptr<ZBBeatLink> ZBBrowserPluginBeatLink::sharedService()
{
    // The copy is taken under the lock, so the caller's share keeps the client alive even when
    // deinit resets the member right afterwards.
    std::lock_guard guard(serviceLock);
    return service;
}

// --- State --------------------------------------------------------------------------------------

bool ZBBrowserPluginBeatLink::onServiceNotification(ZBBeatLink::NotificationType type, ZBString message, bool logout)
{
    if (!service)
        return false;
    if (type == ZBBeatLink::ConnectionState) {
        // The state is read from the client now rather than carried by the notification, so a late
        // notification shows the current state. By their captions, 0 is signed out, 1 guest, 2
        // connected offline and 3 connected online.
        switch (service->getState()) {
        case 0:
            rename(rootNodeId, caption(serviceName(), "txt_postfix_rclick_to_connect"));
            refreshLists();
            break;
        case 1:
            rename(rootNodeId, caption(serviceName(), "txt_postfix_rclick_to_connect") + ZBString(" Preview/Guest"));
            refreshLists();
            break;
        case 2:
            rename(rootNodeId, caption(serviceName(), "txt_postfix_connected_offline"));
            refreshLists();
            break;
        case 3:
            rename(rootNodeId, caption(serviceName(), "txt_postfix_connected"));
            refreshLists();
            break;
        default:
            ZBPLUGINLOG("unknown beatlink connection type");
            break;
        }
    } else if (type == ZBBeatLink::Message) {
        afterRelease([message] { showMessageBox(message, ZBString()); });
    } else {
        ZBPLUGINLOG("unknown beatlink callbackNotification message='%s'", message.toStdString().c_str());
    }
    // Checked apart from the type: a ConnectionState notification can first rename the root and
    // reload the lists, then also send the login window to the logout page.
    if (logout) {
        ZBPLUGINLOG("beatlink: * * * doLogoutBrowser * * *");
        const ZBString page = logoutPage();
        if (getLoginWindow() && !page.isEmpty())
            afterRelease([this, page] {
                // Looked up again because the window seen above may have been destroyed before
                // this deferred step runs.
                if (ZBServiceLoginWindow* window = getLoginWindow())
                    window->changeURL(page);
            });
    }
    return false;
}

ZBString ZBBrowserPluginBeatLink::logoutPage() const
{
    const std::string host = getServiceConfig(beatport ? "Beatport" : "Beatsource").get("LogoutHost");
    if (host.empty()) {
        ZBPLUGINLOG("beatlink: no logout host configured: the login window keeps its session");
        return ZBString();
    }
    // kLogoutPath starts with a slash, so the configured host must be given without a trailing
    // one.
    return ZBString("https://" + host + kLogoutPath);
}

// Takes back captions that still carry a count, an updating note or a failure from an earlier
// sign-in. The search list is left as it is.
void ZBBrowserPluginBeatLink::resetLists()
{
    fillFixedList(lockerListSlot, {});
    rename(lockerNodeId, text("txt_offline_locker"));
    rename(myPlaylistsNodeId, text("txt_my_playlists"));
    rename(topTracksNodeId, text("txt_top_tracks"));
    rename(genrePlaylistsNodeId, genrePlaylistsCaption);
    treeChanged();
}

// The client's state decides what is requested: nothing for 0, genres for 1, the locker and the
// user's playlists for 2, and all of these for 3. Any other state ends with the folders emptied.
void ZBBrowserPluginBeatLink::refreshLists()
{
    if (!service)
        return;
    beginRefresh();
    // The answers append their rows, so the old ones must go first; otherwise each refresh would
    // add every genre and playlist a second time.
    for (int32_t folder : {myPlaylistsNodeId, topTracksNodeId, genrePlaylistsNodeId})
        removeRows(folder);
    treeChanged();
    using Genres = std::shared_ptr<std::list<ZBBeatLink::Genre>>;
    using Playlists = std::shared_ptr<std::list<ZBBeatLink::Playlist>>;
    ZBDispatchQueueBase* queue = getCallbackQueue();
    const int32_t state = service->getState();
    if (state == 0 || state == 1) {
        resetLists();
        if (state == 1)
            service->getGenres(guardedRefresh<bool, ZBString, Genres>([this](bool ok, ZBString error, Genres result) {
                                   onGuestGenresLoaded(ok, error, result);
                               }),
                               queue);
        return;
    }
    if (state != 2 && state != 3)
        return;
    requestLocker(service);
    // This caption stays until onMyPlaylistsLoaded replaces it with a counted or a failed one.
    rename(myPlaylistsNodeId, caption(text("txt_my_playlists"), "txt_postfix_playlists_updating"));
    treeChanged();
    service->getPlaylists(ZBString(), guardedRefresh<bool, ZBString, Playlists>([this](bool ok, ZBString error,
                                                                                       Playlists result) {
                              onMyPlaylistsLoaded(ok, error, result);
                          }),
                          queue);
    // Genres are requested only online. In state 2 the Top Tracks and genre folders therefore stay
    // empty after the clearing above.
    if (state == 3)
        service->getGenres(guardedRefresh<bool, ZBString, Genres>([this](bool ok, ZBString error, Genres result) {
                               onGenresLoaded(ok, error, result);
                           }),
                           queue);
}

void ZBBrowserPluginBeatLink::requestLocker(const std::shared_ptr<ZBBeatLink>& client)
{
    using Playlist = std::shared_ptr<ZBBeatLink::Playlist>;
    // An id of -1 together with an empty path asks for the Offline Locker. Genre lists also pass
    // -1, but with a path, so the path must stay empty here.
    client->getPlaylistTracks(-1, ZBString(), guarded<bool, ZBString, Playlist>([this](bool ok, ZBString error,
                                                                                      Playlist result) {
                                  onOfflineLockerLoaded(ok, error, result);
                              }),
                              getCallbackQueue());
}

// --- Results ------------------------------------------------------------------------------------

void ZBBrowserPluginBeatLink::addGenres(const std::list<ZBBeatLink::Genre>& genres)
{
    // Each genre gives two rows, a top-40 list and a folder of curated playlists. Both start as
    // not loaded and hold only a path: genre 7 gets "/catalog/genres/7/top/40/?per_page=40" and
    // "/curation/playlists/?genre_id=7".
    for (const ZBBeatLink::Genre& genre : genres) {
        const ZBString name(genre.name);
        const int32_t slot = addContentList(
            topTracksNodeId, listData(name, -1, formatted("/catalog/genres/%lli/top/40/?per_page=40", genre.id), 0, false));
        // A slot without a list is only logged; the genre still gets its curated folder below.
        if (ZBList* list = browser->getListBySlot(slot))
            list->setLocked(true);
        else
            ZBPLUGINLOG("beatlink: error creating list listNo_tmp=%d", slot);
        addCategoryRow(genrePlaylistsNodeId,
                       listData(name, -1, formatted("/curation/playlists/?genre_id=%lli", genre.id), 1, false),
                       kGenreFolderIcon, kGenreFolderExpandedIcon);
    }
}

// A failure is only logged. refreshLists has already emptied the folders and restored their plain
// captions, so the guest branch simply stays without genres.
void ZBBrowserPluginBeatLink::onGuestGenresLoaded(bool ok, ZBString error,
                                                  std::shared_ptr<std::list<ZBBeatLink::Genre>> result)
{
    if (!ok || !result) {
        ZBPLUGINLOG("beatlink: getGenres (guest) success=%d ('%s')", 0, error.toStdString().c_str());
        return;
    }
    addGenres(*result);
}

// The signed-in counterpart of the guest handler: it adds the same rows, and on failure it too
// leaves both genre folders empty.
void ZBBrowserPluginBeatLink::onGenresLoaded(bool ok, ZBString error,
                                             std::shared_ptr<std::list<ZBBeatLink::Genre>> result)
{
    if (!ok || !result) {
        ZBPLUGINLOG("beatlink: getGenres success=%d ('%s')", 0, error.toStdString().c_str());
        return;
    }
    addGenres(*result);
}

void ZBBrowserPluginBeatLink::onOfflineLockerLoaded(bool ok, ZBString, std::shared_ptr<ZBBeatLink::Playlist> result)
{
    // The slot is -1 until init has made the list. A failed answer changes nothing, so the tracks
    // and the count from the last good answer stay visible.
    if (!ok || !result || lockerListSlot < 0 || !service)
        return;
    ZBList* list = browser->getListBySlot(lockerListSlot);
    if (!list)
        return;
    replaceEntries(list, &result->tracks, true);
    char counts[64];
    // Shows used against allowed places: 12 tracks with a limit of 100 give " (12/100)" after the
    // locker's name.
    std::snprintf(counts, sizeof counts, " (%d/%d)", int(result->tracks.size()), int(service->getOfflineLockerLimit()));
    rename(lockerNodeId, text("txt_offline_locker") + ZBString(counts));
}

void ZBBrowserPluginBeatLink::onMyPlaylistsLoaded(bool ok, ZBString error,
                                                  std::shared_ptr<std::list<ZBBeatLink::Playlist>> result)
{
    if (!ok || !result) {
        ZBPLUGINLOG("getMyPlaylists success=%d ('%s')", 0, error.toStdString().c_str());
        // Replaces the updating caption set by refreshLists, which would otherwise stay on the
        // folder.
        failedCaption(myPlaylistsNodeId, text("txt_my_playlists"));
        return;
    }
    std::vector<NewList> lists;
    // Each entry points at the track list inside *result. The loop variable must therefore stay a
    // reference, and result must live until addCountedLists returns.
    lists.reserve(result->size());
    for (const ZBBeatLink::Playlist& playlist : *result)
        lists.push_back({listData(playlist.name, playlist.id, "", 0, playlist.unused), &playlist.tracks});
    addCountedLists(myPlaylistsNodeId, text("txt_my_playlists"), lists, "error creating list listNo_tmp=%d");
}

void ZBBrowserPluginBeatLink::onGenrePlaylistsLoaded(bool ok, ZBString error,
                                                     std::shared_ptr<std::list<ZBBeatLink::Playlist>> result,
                                                     ZBString title, int32_t nodeId)
{
    // A genre folder refreshed away meanwhile: its lists would have no row to hang from.
    if (!browser->getTree().findNode(nodeId))
        return;
    if (!ok || !result) {
        ZBPLUGINLOG("getGenrePlaylists success=%d ('%s')", 0, error.toStdString().c_str());
        failedCaption(nodeId, title);
        return;
    }
    // The curated lists stay empty until they are selected.
    std::vector<NewList> lists;
    // No tracks are attached here. Each playlist carries the path of its own tracks instead, so id
    // 42 gives "/curation/playlists/42/tracks/", which loadListContents requests later.
    lists.reserve(result->size());
    for (const ZBBeatLink::Playlist& playlist : *result)
        lists.push_back({listData(playlist.name, -1, formatted("/curation/playlists/%lli/tracks/", playlist.id), 1,
                                  playlist.unused)});
    addCountedLists(nodeId, title, lists, "beatlink: error creating list listNo_tmp=%d");
}

void ZBBrowserPluginBeatLink::onSearchResults(bool ok, ZBString, std::shared_ptr<ZBBeatLink::Playlist> result)
{
    // A failed search leaves the earlier results in the list.
    if (ok && result && searchListSlot >= 0)
        fillFixedList(searchListSlot, result->tracks);
}

void ZBBrowserPluginBeatLink::onPlaylistTracksLoaded(bool ok, ZBString error, std::shared_ptr<ZBBeatLink::Playlist> result,
                                                     std::shared_ptr<ZBBrowserListData_BeatLink> data,
                                                     ZBBrowserListRef list)
{
    // The list was freed with its row by a refresh: the result has nowhere to go.
    if (!listOf(list))
        return;
    // An answer that succeeded but has no playlist passes a null track list on. If the list is not
    // filled for that or another reason, the row gets the failed caption, so the log line can also
    // show success=1.
    if (ok && fillLazyList(*data, list, result ? &result->tracks : nullptr))
        return;
    ZBPLUGINLOG("getPlaylistTracks success=%d ('%s')", int(ok), error.toStdString().c_str());
    failedCaption(data->nodeId, data->name);
}

void ZBBrowserPluginBeatLink::onLogoutResult(bool ok, ZBString address)
{
    if (!ok || !getLoginWindow())
        return;
    // The kit's answer is only loaded when it is the https logout page of the configured host:
    // the login window must not be sent anywhere else.
    const std::string host = getServiceConfig(beatport ? "Beatport" : "Beatsource").get("LogoutHost");
    const std::string text = address.toStdString();
    const std::string origin = "https://" + host;
    // The character after the origin must end the host name, because a matching prefix alone would
    // also fit longer names. With a host of "abc", the continuations "abc/x" and "abc?x" pass,
    // while "abc.x" and "abc:1" are refused. An empty host is refused first, since the origin
    // would then be the bare scheme.
    const bool onHost = !host.empty() && text.compare(0, origin.size(), origin) == 0 &&
                        (text.size() == origin.size() || text[origin.size()] == '/' || text[origin.size()] == '?');
    if (!onHost) {
        ZBPLUGINLOG("beatlink: logout page '%s' is not on the logout host: not loaded", text.c_str());
        return;
    }
    afterRelease([this, address] {
        if (ZBServiceLoginWindow* window = getLoginWindow())
            window->changeURL(address);
    });
}

// --- Requests -----------------------------------------------------------------------------------

void ZBBrowserPluginBeatLink::loadListContents(const std::shared_ptr<ZBServiceListData>& data, ZBBrowserListRef list)
{
    // The cast is unchecked: data must be of the type isOwnListData tests for, and service must be
    // set. The callback shares ownership of the row data, so it outlives a removed row, while the
    // list is checked again when the answer arrives.
    auto beatData = std::static_pointer_cast<ZBBrowserListData_BeatLink>(data);
    using Playlist = std::shared_ptr<ZBBeatLink::Playlist>;
    service->getPlaylistTracks(beatData->playlistId, beatData->path,
                               guarded<bool, ZBString, Playlist>([this, beatData, list](bool ok, ZBString error,
                                                                                        Playlist result) {
                                   onPlaylistTracksLoaded(ok, error, result, beatData, list);
                               }),
                               getCallbackQueue());
}

void ZBBrowserPluginBeatLink::loadCategory(const std::shared_ptr<ZBServiceListData>& data, int32_t nodeId)
{
    auto beatData = std::static_pointer_cast<ZBBrowserListData_BeatLink>(data);
    using Playlists = std::shared_ptr<std::list<ZBBeatLink::Playlist>>;
    // The title and node id travel with the request, since several genre folders can be loading at
    // once. onGenrePlaylistsLoaded checks that the node still exists.
    service->getPlaylists(beatData->path,
                          guarded<bool, ZBString, Playlists>([this, title = data->name, nodeId](
                                                                 bool ok, ZBString error, Playlists result) {
                              onGenrePlaylistsLoaded(ok, error, result, title, nodeId);
                          }),
                          getCallbackQueue());
}

void ZBBrowserPluginBeatLink::loadPlaylists(ZBString path, ZBString title, int32_t nodeId)
{
    if (!browser || !service)
        return;
    rename(nodeId, caption(title, "txt_postfix_playlists_updating"));
    treeChanged();
    // The data object exists only for this request, letting it take the same path as a selected
    // genre folder.
    loadCategory(listData(title, -1, path.toStdString(), 1, true), nodeId);
}

void ZBBrowserPluginBeatLink::search(ZBString searchText)
{
    if (!service)
        return;
    using Playlist = std::shared_ptr<ZBBeatLink::Playlist>;
    // The list is not cleared while the search runs, so the old results stay until onSearchResults
    // replaces them.
    service->getSearchResults(searchText, guarded<bool, ZBString, Playlist>([this](bool ok, ZBString error,
                                                                                    Playlist result) {
                                  onSearchResults(ok, error, result);
                              }),
                              getCallbackQueue());
}

bool ZBBrowserPluginBeatLink::prepareTracks(const std::list<ZBString>& urls, bool keep)
{
    if (!service)
        return false;
    for (const ZBString& url : urls) {
        // Links of the sister service and links without a usable id are passed over.
        const int64_t id = trackIdAfter(url.toStdString(), identity.trackPrefix);
        if (id >= 0)
            service->setTrackInOfflineLocker(id, keep);
    }
    // True means the links were gone through, not that any track was changed: an empty list, or
    // one with only foreign links, also gives true.
    return true;
}

// --- Calls from the client ------------------------------------------------------------------------

void ZBBrowserPluginBeatLink::stopPlayback()
{
    // The client may be calling from its own thread while deinit lets go of it: the task keeps
    // its own share, and reaches the plugin only while it exists.
    std::shared_ptr<ZBBeatLink> client = sharedService();
    if (!client)
        return;
    getCallbackQueue()->push(
        [client] {
            DeckStopper stopper;
            {
                std::lock_guard guard(stopperLock);
                // Copied under the lock and called after its release, so a slow stopper does not
                // block setDeckStopper and may even call it.
                stopper = deckStopper();
            }
            if (stopper)
                stopper(client->getTrackURLPrefix());
            return false;
        },
        0, 0, false, false, nullptr);
}

void ZBBrowserPluginBeatLink::refreshOfflineLocker()
{
    std::shared_ptr<ZBBeatLink> client = sharedService();
    if (!client)
        return;
    // The task owns a share of the atomic pointer itself, so it can still read it after the plugin
    // has been destroyed.
    auto target = self;
    getCallbackQueue()->push(
        [target, client] {
            // service is read below without serviceLock, which is allowed only on the GUI thread,
            // so this task must stay on that thread's queue. Comparing pointers also rejects a
            // client replaced by a deinit and a new init.
            ZBBrowserPluginBeatLink* plugin = target->load();
            // A client that deinit let go of meanwhile asks for nothing more.
            if (plugin && plugin->service == client)
                plugin->requestLocker(client);
            return false;
        },
        0, 0, false, false, nullptr);
}

// --- Commands -----------------------------------------------------------------------------------

void ZBBrowserPluginBeatLink::loginOrLogout()
{
    if (!service)
        return;
    // A guest (1) counts as not signed in and is offered the login page like state 0. States 2 and
    // 3 both lead to signing out.
    switch (service->getState()) {
    case 0:
    case 1:
        // Checked before login(), so that no sign-in is started without a window to show its page.
        if (!getLoginWindow())
            return;
        service->login();
        showLoginWindow([](ZBServiceLoginWindow& window) { window.openAuthorizeURL(ZBString("*")); });
        return;
    case 2:
    case 3:
        // Nothing happens unless the user confirms. The address in the answer goes to
        // onLogoutResult, which decides whether the window loads it.
        if (showMessageDialog(text("txt_pl_confirm_logout"), ZBString()))
            service->logout(guarded<bool, ZBString>([this](bool ok, ZBString address) { onLogoutResult(ok, address); }),
                            getCallbackQueue());
        return;
    default:
        ZBPLUGINLOG("beatlink: error: unknown status");
        return;
    }
}

void ZBBrowserPluginBeatLink::toggleOnlineOfflineMode()
{
    // The rows are not touched here; they follow when onServiceNotification sees the client's new
    // state.
    if (service)
        service->toggleOnlineOfflineMode();
}
