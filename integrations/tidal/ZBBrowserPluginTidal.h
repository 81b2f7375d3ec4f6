#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "common/ZBString.h"
#include "integrations/runtime/ZBServiceBrowserPlugin.h"
#include "integrations/tidal/ZBTidal.h"

// A lazily loaded TIDAL row: a playlist fetched by its uuid, or a page, mix or category fetched
// by its API path (the other of the two is empty).
class ZBBrowserListData_Tidal : public ZBServiceListData {
public:
    ZBString uuid;
    ZBString path;
};

// The TIDAL branch of the library browser: a search list and the folders My Playlists,
// Featured, Genres and Moods, filled from the signed-in user's TIDAL account.
class ZBBrowserPluginTidal : public ZBServiceBrowserPlugin {
public:
    // Makes the client (folder, redirect address, client id, spare text, notification, queue).
    using ServiceMaker = std::function<std::shared_ptr<ZBTidal>(ZBString, ZBString, ZBString, ZBString,
                                                                ZBTidal::NotifyCallback, ZBDispatchQueueBase*)>;

    static constexpr int32_t kMenuLoginOrLogout = 580;
    static constexpr int32_t kMenuForceSync = 581;
    static constexpr const char* kRedirectUri = "znd://sc-oauth2-redirect";
    static constexpr const char* kHelpPath = "/services/tidal/index.html";

    // makeService: empty makes the real client.
    explicit ZBBrowserPluginTidal(ZBBrowserHost* browser, ServiceMaker makeService = {});
    ~ZBBrowserPluginTidal() override;

    void search(ZBString text) override;
    void createRootNode(int32_t parentNodeId) override;
    void init(int32_t browserRootId) override;
    void deinit() override;
    bool prepareTracks(const std::list<ZBString>& urls, bool keep) override;

    bool onServiceNotification(ZBTidal::NotificationType type, ZBString text);
    void refreshLists();
    void loadCategoryPlaylists(ZBString path, ZBString name, int32_t nodeId);

    // Results of the service's requests.
    void onUserPlaylistsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Playlist>> result);
    void onFeaturedLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Genre>> result);
    void onGenresLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Genre>> result);
    void onMoodsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Genre>> result);
    void onMyMixesLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Genre>> result);
    void onVideoMixesLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Genre>> result);
    void onPlaylistsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Playlist>> result,
                           ZBString name, int32_t nodeId);
    void onPlaylistTracksLoaded(bool ok, ZBString error, std::shared_ptr<ZBTidal::Playlist> result,
                                std::shared_ptr<ZBBrowserListData_Tidal> data, ZBBrowserListRef list);
    void onSearchResults(bool ok, ZBString error, std::shared_ptr<ZBTidal::Playlist> result);

    // Commands of the context menu.
    // False, after telling the user, when the client has no sign-in address to open (its
    // authorize address is empty).
    bool checkConfigured(const ZBString& authorizeAddress);
    void createLoginDialog();
    void login();
    void openSubscriptionPage();
    void loginOrLogout();
    void openHelpPage();

    // Tests read the rows and the client.
    int32_t getSearchNodeId() const { return searchNodeId; }
    int32_t getMyPlaylistsNodeId() const { return myPlaylistsNodeId; }
    int32_t getFeaturedNodeId() const { return featuredNodeId; }
    int32_t getGenresNodeId() const { return genresNodeId; }
    int32_t getMoodsNodeId() const { return moodsNodeId; }
    int32_t getSearchListSlot() const { return searchListSlot; }
    ZBTidal* getService() const { return service.get(); }

protected:
    bool hasService() const override { return service != nullptr; }
    bool isOwnListData(const ZBServiceListData& data) const override;
    void loadListContents(const std::shared_ptr<ZBServiceListData>& data, ZBBrowserListRef list) override;
    void loadCategory(const std::shared_ptr<ZBServiceListData>& data, int32_t nodeId) override;

private:
    // A list (or category) made from a record: fetched by uuid or by path.
    static std::shared_ptr<ZBBrowserListData_Tidal> listData(const std::string& name, const std::string& uuid,
                                                             const std::string& path, bool loaded);
    std::vector<NewList> playlistLists(const std::list<ZBTidal::Playlist>& playlists);
    void addMixes(const std::shared_ptr<std::list<ZBTidal::Genre>>& mixes);
    void addCategories(int32_t folderId, const char* prefix,
                       const std::shared_ptr<std::list<ZBTidal::Genre>>& categories);

    int32_t searchNodeId = -1;
    int32_t myPlaylistsNodeId = -1;
    int32_t featuredNodeId = -1;
    int32_t genresNodeId = -1;
    int32_t moodsNodeId = -1;
    int32_t searchListSlot = -1;
    std::shared_ptr<ZBTidal> service;
    ServiceMaker makeService;
};
