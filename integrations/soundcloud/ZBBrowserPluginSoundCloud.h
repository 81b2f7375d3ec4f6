#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "common/ZBString.h"
#include "integrations/runtime/ZBServiceBrowserPlugin.h"
#include "integrations/soundcloud/ZBSoundCloud.h"

// The SoundCloud branch of the library browser: a search list and a Playlists folder with one
// list per playlist of the signed-in user, each arriving with its tracks. The lists are never
// locked, and the playlist rows belong to no plugin: selecting one loads nothing.
class ZBBrowserPluginSoundCloud : public ZBServiceBrowserPlugin {
public:
    // Makes the client (folder, redirect address, client secret, client id, notification, queue).
    using ServiceMaker = std::function<std::shared_ptr<ZBSoundCloud>(
        ZBString, ZBString, ZBString, ZBString, ZBSoundCloud::NotifyCallback, ZBDispatchQueueBase*)>;

    static constexpr int32_t kMenuLoginOrLogout = 535;
    static constexpr int32_t kMenuForceSync = 536;
    static constexpr const char* kRedirectUri = "znd-sc://sc-oauth2-redirect";
    static constexpr const char* kHelpPath = "/services/soundcloud/index.html";

    // makeService: empty makes the real client.
    explicit ZBBrowserPluginSoundCloud(ZBBrowserHost* browser, ServiceMaker makeService = {});
    ~ZBBrowserPluginSoundCloud() override;

    void search(ZBString text) override;
    void createRootNode(int32_t parentNodeId) override;
    void init(int32_t browserRootId) override;
    void deinit() override;
    // Nothing to prepare: SoundCloud tracks are fetched when a deck loads them.
    bool prepareTracks(const std::list<ZBString>& urls, bool keep) override;

    bool onServiceNotification(ZBSoundCloud::NotificationType type, ZBString text);
    void refreshLists();
    void onUserPlaylistsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBSoundCloud::Playlist>> result);
    void onSearchResults(bool ok, ZBString error, std::shared_ptr<ZBSoundCloud::Playlist> result);

    // Commands of the context menu.
    void createLoginDialog();
    void login();
    void openConnectPage();
    void loginOrLogout();
    void openHelpPage();

    // Tests read the rows and the client.
    int32_t getPlaylistsNodeId() const { return playlistsNodeId; }
    int32_t getSearchNodeId() const { return searchNodeId; }
    int32_t getSearchListSlot() const { return searchListSlot; }
    ZBSoundCloud* getService() const { return service.get(); }

protected:
    bool hasService() const override { return service != nullptr; }
    // No row of this plugin loads lazily.
    bool isOwnListData(const ZBServiceListData&) const override { return false; }
    void loadListContents(const std::shared_ptr<ZBServiceListData>&, ZBBrowserListRef) override {}
    void loadCategory(const std::shared_ptr<ZBServiceListData>&, int32_t) override {}

private:
    // Without the program's client id and secret the service cannot be signed in to: says so.
    bool checkConfigured();
    // One playlist's list under Playlists, filled with its tracks.
    void addPlaylistList(const ZBSoundCloud::Playlist& playlist);

    int32_t playlistsNodeId = -1;
    int32_t searchNodeId = -1;
    int32_t searchListSlot = -1;
    std::shared_ptr<ZBSoundCloud> service;
    ServiceMaker makeService;
    ZBString clientId;
    ZBString clientSecret;
};
