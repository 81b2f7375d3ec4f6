#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "common/ZBString.h"
#include "integrations/ZBBPMSupreme.h"
#include "integrations/ZBServiceBrowserPlugin.h"

// One category list of the BPM Supreme branch: the address its tracks are fetched from the first
// time its row is selected.
class ZBBrowserListData_BPMSupreme : public ZBServiceListData {
public:
    ZBString apiUrl;
};

// The BPM Supreme branch of the library browser: the account's crate, a search list and the
// folders Top Downloads, Radio Charts and New Releases with a list per category. Its lists are
// never locked: the user may edit them.
class ZBBrowserPluginBPMSupreme : public ZBServiceBrowserPlugin {
public:
    // Makes the client (folder, program title, program version, notification, queue).
    using ServiceMaker = std::function<std::unique_ptr<ZBBPMSupreme>(ZBString, ZBString, ZBString,
                                                                     ZBBPMSupreme::NotifyCallback, ZBDispatchQueueBase*)>;

    // makeService: empty makes the real client.
    explicit ZBBrowserPluginBPMSupreme(ZBBrowserHost* browser, ServiceMaker makeService = {});
    ~ZBBrowserPluginBPMSupreme() override;

    void search(ZBString text) override;
    void createRootNode(int32_t parentNodeId) override;
    void init(int32_t browserRootId) override;
    void deinit() override;
    // Nothing to prepare: tracks are fetched when a deck loads them.
    bool prepareTracks(const std::list<ZBString>&, bool) override { return true; }

    bool onServiceNotification(ZBBPMSupreme::NotificationType type, ZBString text);
    void refreshLists();
    void onAutoLoginResult(bool ok, ZBString message);
    void onCrateLoaded(bool ok, ZBString error, std::shared_ptr<ZBBPMSupreme::Playlist> result);
    void onTopDownloadsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBBPMSupreme::Playlist>> result);
    void onRadioChartsLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBBPMSupreme::Playlist>> result);
    void onNewReleasesLoaded(bool ok, ZBString error, std::shared_ptr<std::list<ZBBPMSupreme::Playlist>> result);
    void onPlaylistFromURLLoaded(bool ok, ZBString error, std::shared_ptr<ZBBPMSupreme::Playlist> result,
                                 std::shared_ptr<ZBBrowserListData_BPMSupreme> data, ZBBrowserListRef list);
    void onSearchResults(bool ok, ZBString error, std::shared_ptr<ZBBPMSupreme::Playlist> result);

    // Tests read the rows and the client.
    int32_t getCrateNodeId() const { return crateNodeId; }
    int32_t getSearchNodeId() const { return searchNodeId; }
    int32_t getTopDownloadsNodeId() const { return topDownloadsNodeId; }
    int32_t getRadioChartsNodeId() const { return radioChartsNodeId; }
    int32_t getNewReleasesNodeId() const { return newReleasesNodeId; }
    int32_t getCrateListSlot() const { return crateListSlot; }
    int32_t getSearchListSlot() const { return searchListSlot; }
    ZBBPMSupreme* getService() const { return service.get(); }

protected:
    bool hasService() const override { return service != nullptr; }
    // Only category lists have an address to fetch from.
    bool isOwnListData(const ZBServiceListData& data) const override;
    void loadListContents(const std::shared_ptr<ZBServiceListData>& data, ZBBrowserListRef list) override;
    void loadCategory(const std::shared_ptr<ZBServiceListData>&, int32_t) override {}

private:
    // One folder of category lists and the request that fills it.
    struct Category {
        int32_t ZBBrowserPluginBPMSupreme::*nodeId;
        const char* text;
        const char* failureLog;
        void (ZBBPMSupreme::*request)(ZBBPMSupreme::PlaylistsCallback, ZBDispatchQueueBase*);
    };
    static const Category kCategories[3];
    void addCategoryLists(const Category& category, bool ok, const ZBString& error,
                          const std::shared_ptr<std::list<ZBBPMSupreme::Playlist>>& result);

    int32_t searchNodeId = -1;
    int32_t crateNodeId = -1;
    int32_t newReleasesNodeId = -1;
    int32_t radioChartsNodeId = -1;
    int32_t topDownloadsNodeId = -1;
    std::unique_ptr<ZBBPMSupreme> service;
    int32_t searchListSlot = -1;
    int32_t crateListSlot = -1;
    ServiceMaker makeService;
};
