#pragma once

#include <memory>

#include "database/ZBBrowserPlugin.h"

// The user's iTunes playlists in the library browser: an "iTunes" row with one row per kept
// playlist below it, whose list is filled from the iTunes library at its first activation. The
// library file is read in the background; the branch appears in its place when it is read.
class ZBBrowserPluginiTunes : public ZBBrowserPlugin {
public:
    explicit ZBBrowserPluginiTunes(ZBBrowserHost* browser);

    ZBString getDescription() override;
    int32_t getTypeId() override;
    bool supportsSearch() override;
    void search(ZBString text) override;
    void createRootNode(int32_t parentNodeId) override;
    void onNodeActivated(int32_t row, bool rightClick, float x, float y) override;
    const char* getLogoFileName() override;
    bool ownsTrackUrl(const ZBString& url) override;
    bool resolvesTrackUrls() override;
    bool prepareTracks(const std::list<ZBString>& urls, bool keep) override;

private:
    // The branch, at that position below the parent (as the tree counts positions), when the
    // library holds playlists.
    void addRows(int32_t parentNodeId, int32_t position);
    // The position just after the sibling: first when there is none (-1), last when it is gone.
    int32_t positionAfter(int32_t parentNodeId, int32_t siblingId);

    // Dropped with the plugin: a read that ends later finds it expired.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// Start-up, before the skin loads: the browser makes this plugin in its iTunes position.
void registerITunesBrowserPlugin();
