/*
 * Shows the companion library in the browser as one track list and two folders, and keeps their
 * rows in step with the client's connection. init adds the rows and then makes the client, whose
 * connection notification leads to refreshLists. That empties the three places and, when
 * connected, sends three independent requests, each answered through its own callback. Every
 * callback renames its row to a total or a failure and puts the received tracks in place. Node ids
 * and the list slot from init are shared by all these steps, so the rows must exist before a
 * refresh runs.
 */
#include "integrations/musicworx/ZBBrowserPluginMusicWorx.h"

#include <utility>
#include <vector>

#include "common/ZBSystemUtils.h"
#include "database/ZBList.h"

namespace {

const ZBServiceBrowserPlugin::Identity kMusicWorx{"MusicWorx plugin", ZBBrowserPlugin::kTypeMusicWorx,
                                                  ZBMusicWorx::kTrackPrefix, false, false, "MusicWorx",
                                                  "musicworx-logo.png"};

constexpr int32_t kAllTracksIcon = 1;
constexpr int32_t kPlaylistsIcon = 6;
constexpr int32_t kChartsIcon = 2;

// The maker used when the constructor gets none; a caller can pass its own to put another client
// behind the same rows.
std::shared_ptr<ZBMusicWorx> makeRealClient(ZBString folder, ZBMusicWorx::NotifyCallback notify,
                                            ZBDispatchQueueBase* queue)
{
    return std::make_shared<ZBMusicWorx>(std::move(folder), std::move(notify), queue);
}

}  // namespace

// The parameter hides the member of the same name, so both the test and the move in the
// initializer refer to the argument.
ZBBrowserPluginMusicWorx::ZBBrowserPluginMusicWorx(ZBBrowserHost* browser, ServiceMaker makeService)
    : ZBServiceBrowserPlugin(browser, kMusicWorx),
      makeService(makeService ? std::move(makeService) : ServiceMaker(makeRealClient))
{
    addMenuCommand(kMenuForceSync, [this] { enterBrowser([this] { refreshLists(); }); });
}

// The client is released in the body, while the other members and the base class still exist.
ZBBrowserPluginMusicWorx::~ZBBrowserPluginMusicWorx()
{
    service.reset();
}

// The row starts as not available because no client exists yet; the first connection notification
// corrects the caption.
void ZBBrowserPluginMusicWorx::createRootNode(int32_t parentNodeId)
{
    addRootRow(parentNodeId, caption(text("txt_musicworx_name"), "txt_postfix_not_available"));
}

// The rows are added before the client is made, because the client connects as soon as it is
// constructed and its notification renames and fills them. A client left from an earlier init is
// kept.
void ZBBrowserPluginMusicWorx::init(int32_t)
{
    allTracksNodeId = addFixedList(text("txt_all_tracks"), kAllTracksIcon, ZBBrowserHost::kListKindPlugin, true,
                                   &allTracksListSlot);
    playlistsNodeId = addFixedFolder(text("txt_pl_playlists"), kPlaylistsIcon);
    chartsNodeId = addFixedFolder(text("txt_charts"), kChartsIcon);
    if (service)
        return;
    auto notify = guarded<ZBMusicWorx::NotificationType, ZBString>(
        [this](ZBMusicWorx::NotificationType type, ZBString message) { onServiceNotification(type, message); });
    service = makeService(makeServiceFolder(), notify, getCallbackQueue());
}

// Pending results are dropped before the client goes, so that late answers do not work on rows
// that are being given up. A following init makes a new client.
void ZBBrowserPluginMusicWorx::deinit()
{
    dropPendingResults();
    service.reset();
}

// Takes the connection from the client's state, not from the message text. Without a client there
// is no state to ask, so the notification is ignored.
bool ZBBrowserPluginMusicWorx::onServiceNotification(ZBMusicWorx::NotificationType type, ZBString message)
{
    if (!service)
        return false;
    if (type == ZBMusicWorx::kConnectionChanged) {
        const int32_t state = service->getState();
        if (state != 0 && state != 1) {
            ZBPLUGINLOG("unknown musicworx connection type");
            return false;
        }
        rename(rootNodeId,
               caption(text("txt_musicworx_name"), state == 1 ? "txt_postfix_connected" : "txt_postfix_not_available"));
        refreshLists();
    } else if (type == ZBMusicWorx::kUserMessage) {
        afterRelease([message] { showMessageBox(message, ZBString()); });
    } else {
        ZBPLUGINLOG("unknown musicworx callbackNotification message='%s'", message.toStdString().c_str());
    }
    return false;
}

// Runs after a connection change and on the menu command. All three places are emptied first, so a
// lost connection leaves no old entries and a repeated refresh no duplicate rows.
void ZBBrowserPluginMusicWorx::refreshLists()
{
    if (!service)
        return;
    beginRefresh();
    removeRows(playlistsNodeId);
    removeRows(chartsNodeId);
    // Entries reach All Tracks only through its callback, which appends: empty it every time.
    fillFixedList(allTracksListSlot, {});
    treeChanged();
    const int32_t state = service->getState();
    if (state == 0) {
        // Earlier captions may still carry a total or the updating postfix; the plain names
        // replace them.
        rename(allTracksNodeId, text("txt_all_tracks"));
        rename(playlistsNodeId, text("txt_pl_playlists"));
        rename(chartsNodeId, text("txt_charts"));
        treeChanged();
        return;
    }
    if (state != 1)
        return;
    ZBDispatchQueueBase* queue = getCallbackQueue();
    using Tracks = std::shared_ptr<ZBMusicWorx::Playlist>;
    using Lists = std::shared_ptr<std::list<ZBMusicWorx::Playlist>>;
    // The updating postfix stands until the matching callback renames the row. The requests do not
    // wait for each other, so one can fail while the other two fill their rows.
    rename(allTracksNodeId, caption(text("txt_all_tracks"), "txt_postfix_playlists_updating"));
    treeChanged();
    service->getAllTracks(guardedRefresh<bool, ZBString, Tracks>([this](bool ok, ZBString error, Tracks result) {
                              onAllTracksLoaded(ok, error, result);
                          }),
                          queue);
    rename(playlistsNodeId, caption(text("txt_pl_playlists"), "txt_postfix_playlists_updating"));
    treeChanged();
    service->getPlaylists(guardedRefresh<bool, ZBString, Lists>([this](bool ok, ZBString error, Lists result) {
                              onPlaylistsLoaded(ok, error, result);
                          }),
                          queue);
    rename(chartsNodeId, caption(text("txt_charts"), "txt_postfix_playlists_updating"));
    treeChanged();
    service->getCharts(guardedRefresh<bool, ZBString, Lists>([this](bool ok, ZBString error, Lists result) {
                           onChartsLoaded(ok, error, result);
                       }),
                       queue);
}

void ZBBrowserPluginMusicWorx::onAllTracksLoaded(bool ok, ZBString error, std::shared_ptr<ZBMusicWorx::Playlist> result)
{
    if (!ok || !result) {
        ZBPLUGINLOG("musicworx: getAllTracks success=%d ('%s')", 0, error.toStdString().c_str());
        failedCaption(allTracksNodeId, text("txt_all_tracks"));
        return;
    }
    // The list is looked up when the answer arrives, since the slot may no longer hold one by
    // then.
    ZBList* list = browser->getListBySlot(allTracksListSlot);
    if (!list)
        return;
    replaceEntries(list, &result->tracks, false);
    rename(allTracksNodeId, totalCaption(text("txt_all_tracks"), result->tracks.size()));
}

// Common end of the playlist and chart requests. failureLog is used as a format string, so it must
// contain %d and %s in that order.
void ZBBrowserPluginMusicWorx::addLists(int32_t folderId, const char* folderText, const char* failureLog, bool ok,
                                        const ZBString& error,
                                        const std::shared_ptr<std::list<ZBMusicWorx::Playlist>>& result)
{
    if (!ok || !result) {
        ZBPLUGINLOG(failureLog, 0, error.toStdString().c_str());
        failedCaption(folderId, text(folderText));
        return;
    }
    std::vector<NewList> lists;
    lists.reserve(result->size());
    // The loop variable has to stay a reference: each NewList keeps a pointer to the record's
    // tracks, and a copy would be gone after its round. The records themselves live in result,
    // which the caller holds throughout this call.
    for (const ZBMusicWorx::Playlist& record : *result) {
        auto data = std::make_shared<ZBBrowserListData_MusicWorx>();
        data->name = ZBString(record.name);
        data->picture = ZBString(record.image);
        data->loaded = record.loaded;
        lists.push_back({data, &record.tracks});
    }
    addCountedLists(folderId, text(folderText), lists, "error creating list listNo_tmp=%d");
}

void ZBBrowserPluginMusicWorx::onPlaylistsLoaded(bool ok, ZBString error,
                                                 std::shared_ptr<std::list<ZBMusicWorx::Playlist>> result)
{
    addLists(playlistsNodeId, "txt_pl_playlists", "musicworx: getPlaylists success=%d ('%s')", ok, error, result);
}

void ZBBrowserPluginMusicWorx::onChartsLoaded(bool ok, ZBString error,
                                              std::shared_ptr<std::list<ZBMusicWorx::Playlist>> result)
{
    addLists(chartsNodeId, "txt_charts", "musicworx: getCharts success=%d ('%s')", ok, error, result);
}

void ZBBrowserPluginMusicWorx::loginOrLogout()
{
    if (!service)
        return;
    switch (service->getState()) {
    case 0:
        return;
    case 1:
        // There is no account to leave: the question is asked and its answer changes nothing.
        showMessageDialog(text("txt_pl_confirm_logout"), ZBString());
        return;
    default:
        ZBPLUGINLOG("musicworx: error: unknown status");
        return;
    }
}
