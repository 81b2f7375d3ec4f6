#pragma once

#include "database/ZBBrowserPlugin.h"

// The user's iTunes playlists in the library browser: an "iTunes" row with one row per kept
// playlist below it, whose list is filled from the iTunes library at its first activation.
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
};

// Start-up, before the skin loads: the browser makes this plugin in its iTunes position.
void registerITunesBrowserPlugin();
