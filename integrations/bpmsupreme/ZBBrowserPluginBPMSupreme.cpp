/*
 * Fills the BPM Supreme branch of the library browser from the service client. init() makes the
 * client and the fixed rows, then tries the stored sign-in; the connection notification, not the
 * login result, leads to refreshLists(), which empties the category folders and requests the crate
 * and the categories. The answers become rows and track entries, and a category list can fetch its
 * own tracks later through loadListContents(). The client exists only between init() and deinit(),
 * and lists are looked up again by slot or reference when an answer arrives, as they may have gone
 * meanwhile.
 */
#include "integrations/bpmsupreme/ZBBrowserPluginBPMSupreme.h"

#include <cstdio>
#include <utility>

#include "common/ZBProgramVersion.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBServiceMessages.h"

namespace {

// kTrackPrefix is also what resolveTrack() puts before a track id and requestMediaURL() strips
// again, so plugin and client must go on sharing this one constant.
const ZBServiceBrowserPlugin::Identity kBPMSupreme{"BPM Supreme plugin", ZBBrowserPlugin::kTypeBPMSupreme,
                                                   ZBBPMSupreme::kTrackPrefix, true, false, "BPMSupreme",
                                                   "bpmsupreme-logo.png"};

constexpr int32_t kCrateIcon = 6;
constexpr int32_t kSearchIcon = 5;
constexpr int32_t kFolderIcon = 6;
// How the program names itself to the service.
constexpr const char* kProgramTitle = "NorvikDecks x64";

// The maker used when the constructor is given an empty one. Its parameters have to stay callable
// through ServiceMaker, which wraps it.
std::unique_ptr<ZBBPMSupreme> makeRealClient(ZBString folder, ZBString title, ZBString version,
                                             ZBBPMSupreme::NotifyCallback notify, ZBDispatchQueueBase* queue)
{
    return std::make_unique<ZBBPMSupreme>(std::move(folder), std::move(title), std::move(version), std::move(notify),
                                          queue);
}

}  // namespace

// Each entry ties a folder's id member to its caption, its failure log format and the client
// request that fills it, so that loops can treat the folders alike. The order is also the order in
// which init() adds the folders, and the handlers for single categories pick entries by index.
const ZBBrowserPluginBPMSupreme::Category ZBBrowserPluginBPMSupreme::kCategories[3] = {
    {&ZBBrowserPluginBPMSupreme::topDownloadsNodeId, "txt_top_downloads", "getTopDownloads success=%d ('%s')",
     &ZBBPMSupreme::getTopDownloads},
    {&ZBBrowserPluginBPMSupreme::radioChartsNodeId, "txt_radio_charts", "getRadioCharts success=%d ('%s')",
     &ZBBPMSupreme::getRadioCharts},
    {&ZBBrowserPluginBPMSupreme::newReleasesNodeId, "txt_new_releases", "getNewReleases success=%d ('%s')",
     &ZBBPMSupreme::getNewReleases},
};

// In the initializer, the makeService being tested and moved is the parameter, which hides the
// member of the same name. No client is made yet; that waits for init().
ZBBrowserPluginBPMSupreme::ZBBrowserPluginBPMSupreme(ZBBrowserHost* browser, ServiceMaker makeService)
    : ZBServiceBrowserPlugin(browser, kBPMSupreme),
      makeService(makeService ? std::move(makeService) : ServiceMaker(makeRealClient))
{
    // The handlers read service when the command is chosen, because it is still null at this
    // point.
    addMenuCommand(kMenuLoginOrLogout, [this] { internal_showLoginWindow(); });
    // Signed in, the window edits the account; signed out, it creates one.
    addMenuCommand(kMenuAccountDetails,
                   [this] { internal_showAccountDetailsWindow(service && service->getState() == 1); });
}

ZBBrowserPluginBPMSupreme::~ZBBrowserPluginBPMSupreme()
{
    // The client goes first, while the members its callbacks reach through this are still alive.
    service.reset();
    clearCardForm();
}

bool ZBBrowserPluginBPMSupreme::isOwnListData(const ZBServiceListData& data) const
{
    // The cast gives null for list data of another type, and a list without an address has nothing
    // to fetch. loadListContents() casts without a test and so relies on this having been true.
    auto* own = dynamic_cast<const ZBBrowserListData_BPMSupreme*>(&data);
    return own && !own->apiUrl.isEmpty();
}

// --- Rows ---------------------------------------------------------------------------------------

void ZBBrowserPluginBPMSupreme::createRootNode(int32_t parentNodeId)
{
    // The root starts with the signed-out caption; onServiceNotification() renames it when the
    // connection changes.
    addRootRow(parentNodeId, caption(text("txt_bpmsupreme_name"), "txt_postfix_rclick_to_connect"));
}

void ZBBrowserPluginBPMSupreme::init(int32_t)
{
    // An existing client is kept; after deinit() a new one is made.
    if (!service) {
        auto notify = guarded<ZBBPMSupreme::NotificationType, ZBString>(
            [this](ZBBPMSupreme::NotificationType type, ZBString message) { onServiceNotification(type, message); });
        service = makeService(makeServiceFolder(), ZBString(kProgramTitle), ZBString(kZBProgramVersion), notify,
                              getCallbackQueue());
    }
    // The rows come before the sign-in, because the notification that follows it makes
    // refreshLists() rename and fill them through these ids and slots.
    crateNodeId = addFixedList(ZBString("Crate"), kCrateIcon, ZBBrowserHost::kListKindPlugin, false, &crateListSlot);
    searchNodeId = addFixedList(text("txt_pl_search"), kSearchIcon, ZBBrowserHost::kListKindPluginSearch, false,
                                &searchListSlot);
    // The new id is written to the member the entry points at, topDownloadsNodeId for the first
    // one.
    for (const Category& category : kCategories)
        this->*category.nodeId = addFixedFolder(text(category.text), kFolderIcon);
    // True with empty credentials asks for the stored login; the sign-in window passes false with
    // typed ones. No crate list is handed over here, as refreshLists() requests the crate itself.
    if (service)
        service->login(true, ZBString(), ZBString(), nullptr,
                       guarded<int, double, bool, ZBString>(
                           [this](int, double, bool ok, ZBString message) { onAutoLoginResult(ok, message); }),
                       getCallbackQueue());
}

void ZBBrowserPluginBPMSupreme::deinit()
{
    // Results still on their way are dropped before the client that produces them is destroyed.
    dropPendingResults();
    service.reset();
}

void ZBBrowserPluginBPMSupreme::onAutoLoginResult(bool ok, ZBString message)
{
    // The outcome reaches the rows through the connection notification. Without a stored login
    // there was nothing to sign in with; any other failure is the user's to know.
    ZBPLUGINLOG("auto-login success=%d, message='%s'", int(ok), message.toStdString().c_str());
    // The missing login is recognised by its message text alone, so the client has to report it
    // with this very constant.
    if (!ok && message != ZBString(ZBBPMSupreme::kCannotAutoLogin))
        tellUser(serviceFailureText(kServiceName, message));
}

// --- State --------------------------------------------------------------------------------------

bool ZBBrowserPluginBPMSupreme::onServiceNotification(ZBBPMSupreme::NotificationType type, ZBString message)
{
    // The pointer is still null while makeService() runs inside init(), and null again after
    // deinit(); the state below is read from it.
    if (!service)
        return false;
    if (type != ZBBPMSupreme::kConnectionChanged) {
        ZBPLUGINLOG("unknown bpmsupreme callbackNotification message='%s'", message.toStdString().c_str());
        return false;
    }
    // The notification carries no state, so the current one is read here. If it has changed again
    // since the notification was sent, the rows still show what holds now.
    const int32_t state = service->getState();
    if (state != 0 && state != 1) {
        ZBPLUGINLOG("unknown bpmsupreme connection type");
        return false;
    }
    rename(rootNodeId,
           caption(text("txt_bpmsupreme_name"), state == 1 ? "txt_postfix_connected" : "txt_postfix_rclick_to_connect"));
    // Needed for both states: signing out has to empty the rows just as signing in has to fill
    // them.
    refreshLists();
    return false;
}

// Rebuilds the branch for the client's current state. At 0 the folders end up empty with plain
// captions; at 1 the crate and every category are requested anew; any other state stops once the
// old category rows are gone.
void ZBBrowserPluginBPMSupreme::refreshLists()
{
    if (!service)
        return;
    // Begun before the guardedRefresh() wrappers below are made, since they belong to this refresh
    // and not to an earlier one.
    beginRefresh();
    // addCategoryLists() only adds rows, so without this a second refresh would show each list
    // twice.
    for (const Category& category : kCategories)
        removeRows(this->*category.nodeId);
    treeChanged();
    const int32_t state = service->getState();
    // Signed out, the fixed rows stay but lose their counts and postfixes, and the account's crate
    // is emptied. The search list is not touched here.
    if (state == 0) {
        if (ZBList* crate = browser->getListBySlot(crateListSlot))
            crate->clear();
        rename(crateNodeId, ZBString("Crate"));
        for (const Category& category : kCategories)
            rename(this->*category.nodeId, text(category.text));
        treeChanged();
    }
    if (state != 1)
        return;
    ZBDispatchQueueBase* queue = getCallbackQueue();
    using Playlist = std::shared_ptr<ZBBPMSupreme::Playlist>;
    using Playlists = std::shared_ptr<std::list<ZBBPMSupreme::Playlist>>;
    service->getCrate(guardedRefresh<bool, ZBString, Playlist>([this](bool ok, ZBString error, Playlist result) {
                          onCrateLoaded(ok, error, result);
                      }),
                      queue);
    // The callback below captures category by reference. That is sound because the entries are
    // static; with a loop over copies the reference would dangle by the time the answer arrives.
    for (const Category& category : kCategories) {
        // Set before the request is made, so that the rename done by the answer comes later and is
        // not overwritten by the updating caption.
        rename(this->*category.nodeId, caption(text(category.text), "txt_postfix_playlists_updating"));
        treeChanged();
        ((*service).*category.request)(guardedRefresh<bool, ZBString, Playlists>(
                                           [this, &category](bool ok, ZBString error, Playlists result) {
                                               addCategoryLists(category, ok, error, result);
                                           }),
                                       queue);
    }
}

// --- Results ------------------------------------------------------------------------------------

void ZBBrowserPluginBPMSupreme::onCrateLoaded(bool ok, ZBString, std::shared_ptr<ZBBPMSupreme::Playlist> result)
{
    // A failed crate request changes nothing and is not reported: the row keeps its caption. A
    // negative slot means that the list has not been created.
    if (!ok || !result || crateListSlot < 0)
        return;
    ZBList* crate = browser->getListBySlot(crateListSlot);
    if (!crate)
        return;
    appendEntries(crate, &result->tracks, true);
    // Room to spare: the fixed text, an int of up to 11 characters and the terminator need 20.
    // Twelve tracks give "Crate (12)", counted from the answer and not from the list.
    char name[48];
    std::snprintf(name, sizeof name, "Crate (%d)", int(result->tracks.size()));
    rename(crateNodeId, ZBString(name));
}

void ZBBrowserPluginBPMSupreme::addCategoryLists(const Category& category, bool ok, const ZBString& error,
                                                 const std::shared_ptr<std::list<ZBBPMSupreme::Playlist>>& result)
{
    // The entry names the member that holds the id, so the same code serves every folder.
    const int32_t folderId = this->*category.nodeId;
    if (!ok || !result) {
        // failureLog is the format itself, so each entry needs one %d and then one %s. An error
        // "timeout" for the first category logs "getTopDownloads success=0 ('timeout')". An answer
        // marked ok but without a result is logged as 0 too.
        ZBPLUGINLOG(category.failureLog, 0, error.toStdString().c_str());
        failedCaption(folderId, text(category.text));
        return;
    }
    for (const ZBBPMSupreme::Playlist& playlist : *result) {
        auto data = std::make_shared<ZBBrowserListData_BPMSupreme>();
        data->name = playlist.name;
        data->apiUrl = playlist.url;
        // The flag travels with the address: it tells whether the row's tracks still have to be
        // fetched from apiUrl or came with this answer.
        data->loaded = playlist.loaded;
        const int32_t slot = addContentList(folderId, data);
        if (ZBList* list = browser->getListBySlot(slot))
            appendEntries(list, &playlist.tracks, false);
        else
            ZBPLUGINLOG("error creating list listNo_tmp=%d", slot);
    }
    // The total is the number of playlists in the answer, so it also counts one whose list could
    // not be found above.
    rename(folderId, totalCaption(text(category.text), result->size()));
}

// The index has to match the entry's place in kCategories: 0 here, 1 for the radio charts and 2
// for the new releases.
void ZBBrowserPluginBPMSupreme::onTopDownloadsLoaded(bool ok, ZBString error,
                                                     std::shared_ptr<std::list<ZBBPMSupreme::Playlist>> result)
{
    addCategoryLists(kCategories[0], ok, error, result);
}

void ZBBrowserPluginBPMSupreme::onRadioChartsLoaded(bool ok, ZBString error,
                                                    std::shared_ptr<std::list<ZBBPMSupreme::Playlist>> result)
{
    addCategoryLists(kCategories[1], ok, error, result);
}

void ZBBrowserPluginBPMSupreme::onNewReleasesLoaded(bool ok, ZBString error,
                                                    std::shared_ptr<std::list<ZBBPMSupreme::Playlist>> result)
{
    addCategoryLists(kCategories[2], ok, error, result);
}

void ZBBrowserPluginBPMSupreme::onPlaylistFromURLLoaded(bool ok, ZBString error,
                                                        std::shared_ptr<ZBBPMSupreme::Playlist> result,
                                                        std::shared_ptr<ZBBrowserListData_BPMSupreme> data,
                                                        ZBBrowserListRef ref)
{
    // The list was freed with its row by a refresh: the result has nowhere to go.
    ZBList* list = listOf(ref);
    if (!list)
        return;
    if (ok && result) {
        appendEntries(list, &result->tracks, true);
        // The caption is built from the stored name and not from the row's present text, so an
        // earlier postfix is never carried along.
        rename(data->nodeId, totalCaption(data->name, result->tracks.size()));
        treeChanged();
        return;
    }
    // The row stays marked loaded: a failed list is not fetched again by selecting it.
    ZBPLUGINLOG("getPlaylistFromURL success=%d ('%s')", int(ok), error.toStdString().c_str());
    failedCaption(data->nodeId, data->name);
}

void ZBBrowserPluginBPMSupreme::onSearchResults(bool ok, ZBString, std::shared_ptr<ZBBPMSupreme::Playlist> result)
{
    // As with the crate, a failed search leaves the list as it was and shows no message.
    if (!ok || !result || searchListSlot < 0)
        return;
    if (ZBList* list = browser->getListBySlot(searchListSlot))
        appendEntries(list, &result->tracks, true);
}

// --- Requests -----------------------------------------------------------------------------------

void ZBBrowserPluginBPMSupreme::loadListContents(const std::shared_ptr<ZBServiceListData>& data, ZBBrowserListRef list)
{
    // The request keeps the data alive through its shared pointer but holds the list only as a
    // reference, which onPlaylistFromURLLoaded() resolves afterwards. The client must exist when
    // this is called.
    auto bpmData = std::static_pointer_cast<ZBBrowserListData_BPMSupreme>(data);
    using Playlist = std::shared_ptr<ZBBPMSupreme::Playlist>;
    service->getPlaylistFromURL(bpmData->apiUrl.toStdString(),
                                guarded<bool, ZBString, Playlist>([this, bpmData, list](bool ok, ZBString error,
                                                                                       Playlist result) {
                                    onPlaylistFromURLLoaded(ok, error, result, bpmData, list);
                                }),
                                getCallbackQueue());
}

void ZBBrowserPluginBPMSupreme::search(ZBString searchText)
{
    // Without a client the search is dropped. Otherwise the list is looked up only once the
    // results are there.
    if (!service)
        return;
    using Playlist = std::shared_ptr<ZBBPMSupreme::Playlist>;
    service->getSearchResults(searchText, guarded<bool, ZBString, Playlist>([this](bool ok, ZBString error,
                                                                                    Playlist result) {
                                  onSearchResults(ok, error, result);
                              }),
                              getCallbackQueue());
}
