#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "common/ZBString.h"
#include "integrations/musicworx/ZBMusicWorx.h"
#include "integrations/runtime/ZBServiceBrowserPlugin.h"

// One playlist or chart list of the MusicWorx branch, held by its list slot. Its contents come
// with it, so it is never fetched on selection.
class ZBBrowserListData_MusicWorx : public ZBServiceListData {
public:
    ZBString picture;  // the cover or chart image as the companion database names it
    ZBString path;     // always empty
};

// The MusicWorx branch of the library browser: the companion application's library on this
// computer as an All Tracks list and the folders Playlists and Charts. Everything arrives filled;
// there is no sign-in, no search and no login window.
class ZBBrowserPluginMusicWorx : public ZBServiceBrowserPlugin {
public:
    // Makes the client (folder, notification, queue).
    using ServiceMaker = std::function<std::shared_ptr<ZBMusicWorx>(ZBString, ZBMusicWorx::NotifyCallback,
                                                                    ZBDispatchQueueBase*)>;

    static constexpr int32_t kMenuForceSync = 591;

    // makeService: empty makes the real client.
    explicit ZBBrowserPluginMusicWorx(ZBBrowserHost* browser, ServiceMaker makeService = {});
    ~ZBBrowserPluginMusicWorx() override;

    void search(ZBString) override {}
    void createRootNode(int32_t parentNodeId) override;
    void init(int32_t browserRootId) override;
    void deinit() override;
    bool prepareTracks(const std::list<ZBString>&, bool) override { return false; }

    bool onServiceNotification(ZBMusicWorx::NotificationType type, ZBString text);
    void refreshLists();
    void onAllTracksLoaded(bool ok, ZBString error, std::shared_ptr<ZBMusicWorx::Playlist> result);
    void onPlaylistsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBMusicWorx::Playlist>> result);
    void onChartsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBMusicWorx::Playlist>> result);

    // Commands. There is nothing to sign in to: loginOrLogout only asks, openHelpPage does nothing.
    void loginOrLogout();
    void openHelpPage() {}

    // Tests read the rows and the client.
    int32_t getAllTracksNodeId() const { return allTracksNodeId; }
    int32_t getPlaylistsNodeId() const { return playlistsNodeId; }
    int32_t getChartsNodeId() const { return chartsNodeId; }
    int32_t getAllTracksListSlot() const { return allTracksListSlot; }
    ZBMusicWorx* getService() const { return service.get(); }

protected:
    bool hasService() const override { return service != nullptr; }
    // Selecting a row fetches nothing: every list arrived filled.
    bool isOwnListData(const ZBServiceListData&) const override { return false; }
    void loadListContents(const std::shared_ptr<ZBServiceListData>&, ZBBrowserListRef) override {}
    void loadCategory(const std::shared_ptr<ZBServiceListData>&, int32_t) override {}

private:
    void addLists(int32_t folderId, const char* folderText, const char* failureLog, bool ok, const ZBString& error,
                  const std::shared_ptr<std::list<ZBMusicWorx::Playlist>>& result);

    int32_t allTracksNodeId = -1;
    int32_t playlistsNodeId = -1;
    int32_t chartsNodeId = -1;
    int32_t allTracksListSlot = -1;
    std::shared_ptr<ZBMusicWorx> service;
    ServiceMaker makeService;
};
