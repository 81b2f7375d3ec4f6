#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "common/ZBString.h"
#include "integrations/beatlink/ZBBeatLink.h"
#include "integrations/beatlink/ZBBeatLinkOwner.h"
#include "integrations/runtime/ZBServiceBrowserPlugin.h"

// A genre's top-40 list, a genre's folder of curated playlists, a curated playlist or one of the
// user's playlists: what to fetch the first time its row is selected.
class ZBBrowserListData_BeatLink : public ZBServiceListData {
public:
    int64_t playlistId = -1;  // a user playlist's id; -1 otherwise
    ZBString path;            // the catalogue page to fetch; empty for a user playlist
    int32_t curated = 0;      // 1 for curated playlists and their genre folders
};

// The Beatport or the Beatsource branch of the library browser (one class, chosen by the
// Beatport flag): a search list, the Offline Locker, My Playlists, a Top Tracks folder with a
// top-40 list per genre and a folder of curated playlists per genre.
class ZBBrowserPluginBeatLink : public ZBServiceBrowserPlugin, public ZBBeatLinkOwner {
public:
    // Makes the client (owner, Beatport flag, folder, notification, queue).
    using ServiceMaker = std::function<std::shared_ptr<ZBBeatLink>(
        ZBBeatLinkOwner*, bool, ZBString, ZBBeatLink::NotificationCallback, ZBDispatchQueueBase*)>;
    // Stops every deck playing a track whose location contains the text. Start-up installs the
    // decks' own; without one nothing is stopped.
    using DeckStopper = std::function<void(const ZBString&)>;

    static constexpr int32_t kBeatportMenuFirst = 552;    // sign in/out, sync, online/offline
    static constexpr int32_t kBeatsourceMenuFirst = 562;
    static constexpr const char* kLogoutPath = "/v4/auth/logout/";

    // makeService: empty makes the real client.
    ZBBrowserPluginBeatLink(ZBBrowserHost* browser, bool isBeatport, ServiceMaker makeService = {});
    ~ZBBrowserPluginBeatLink() override;

    // Process-wide, start-up (GUI thread).
    static void setDeckStopper(DeckStopper stopper);

    void search(ZBString text) override;
    void createRootNode(int32_t parentNodeId) override;
    void init(int32_t browserRootId) override;
    void deinit() override;
    // Puts each of this service's tracks into the Offline Locker (keep) or takes it out.
    bool prepareTracks(const std::list<ZBString>& urls, bool keep) override;

    // Any thread: the client calls these from its own event handling. Both only post their work
    // to the "main" queue, holding the client meanwhile.
    void stopPlayback() override;
    void refreshOfflineLocker() override;

    bool onServiceNotification(ZBBeatLink::NotificationType type, ZBString text, bool logout);
    void refreshLists();
    void onGuestGenresLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBBeatLink::Genre>> result);
    void onGenresLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBBeatLink::Genre>> result);
    void onOfflineLockerLoaded(bool ok, ZBString error, std::shared_ptr<ZBBeatLink::Playlist> result);
    void onMyPlaylistsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBBeatLink::Playlist>> result);
    void onGenrePlaylistsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBBeatLink::Playlist>> result,
                                ZBString title, int32_t nodeId);
    void onSearchResults(bool ok, ZBString error, std::shared_ptr<ZBBeatLink::Playlist> result);
    void onPlaylistTracksLoaded(bool ok, ZBString error, std::shared_ptr<ZBBeatLink::Playlist> result,
                                std::shared_ptr<ZBBrowserListData_BeatLink> data, ZBBrowserListRef list);
    void onLogoutResult(bool ok, ZBString text);

    // Commands of the context menu.
    void loginOrLogout();
    void toggleOnlineOfflineMode();
    void loadPlaylists(ZBString path, ZBString title, int32_t nodeId);

    // Tests read the rows and the client.
    bool isBeatport() const { return beatport; }
    int32_t getSearchNodeId() const { return searchNodeId; }
    int32_t getLockerNodeId() const { return lockerNodeId; }
    int32_t getMyPlaylistsNodeId() const { return myPlaylistsNodeId; }
    int32_t getTopTracksNodeId() const { return topTracksNodeId; }
    int32_t getGenrePlaylistsNodeId() const { return genrePlaylistsNodeId; }
    int32_t getSearchListSlot() const { return searchListSlot; }
    int32_t getLockerListSlot() const { return lockerListSlot; }
    ZBBeatLink* getService() const { return service.get(); }

protected:
    bool hasService() const override { return service != nullptr; }
    bool isOwnListData(const ZBServiceListData& data) const override;
    void loadListContents(const std::shared_ptr<ZBServiceListData>& data, ZBBrowserListRef list) override;
    void loadCategory(const std::shared_ptr<ZBServiceListData>& data, int32_t nodeId) override;

private:
    ZBString serviceName() const;
    // The page that signs the login window out; empty when no logout host is configured.
    ZBString logoutPage() const;
    // The client for a call from another thread (null once deinit dropped it).
    std::shared_ptr<ZBBeatLink> sharedService();
    void addGenres(const std::list<ZBBeatLink::Genre>& genres);
    void resetLists();
    void requestLocker(const std::shared_ptr<ZBBeatLink>& client);

    const bool beatport;
    // Who a task posted from another thread reaches: this plugin until it goes.
    const std::shared_ptr<std::atomic<ZBBrowserPluginBeatLink*>> self;
    int32_t searchNodeId = -1;
    int32_t lockerNodeId = -1;
    int32_t myPlaylistsNodeId = -1;
    int32_t topTracksNodeId = -1;
    int32_t genrePlaylistsNodeId = -1;
    // Written on the GUI thread under serviceLock; read there freely and elsewhere under the lock.
    std::shared_ptr<ZBBeatLink> service;
    std::mutex serviceLock;
    ZBString genrePlaylistsCaption;
    int32_t searchListSlot = -1;
    int32_t lockerListSlot = -1;
    ServiceMaker makeService;
};
