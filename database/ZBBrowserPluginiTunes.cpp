#include "database/ZBBrowserPluginiTunes.h"

#include <memory>

#include "database/ZBBrowserHost.h"
#include "database/ZBBrowserListData_iTunes.h"
#include "database/ZBBrowserPluginMakers.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBITunesLibrary.h"

namespace {

constexpr int32_t kITunesIcon = 7;

// A row of the plugin's branch, as the browser draws plugin rows.
ZBBrowserItem pluginRow(const ZBString& name, bool expandable, ZBBrowserPlugin* owner)
{
    ZBBrowserItem row;
    row.name = name;
    row.type = -1;
    row.childrenLoaded = 1;
    row.expandable = expandable;
    row.listSlot = -1;
    row.icon = kITunesIcon;
    row.expandedIcon = -1;
    row.owner = owner;
    return row;
}

}  // namespace

ZBBrowserPluginiTunes::ZBBrowserPluginiTunes(ZBBrowserHost* host) : ZBBrowserPlugin(host) {}

ZBString ZBBrowserPluginiTunes::getDescription()
{
    return ZBString("iTunes plugin");
}

int32_t ZBBrowserPluginiTunes::getTypeId()
{
    return kTypeITunes;
}

bool ZBBrowserPluginiTunes::supportsSearch()
{
    return false;
}

void ZBBrowserPluginiTunes::search(ZBString) {}

void ZBBrowserPluginiTunes::createRootNode(int32_t parentNodeId)
{
    if (!browser || !iTunesIsLoaded() || iTunesGetPlaylistCount() <= 0)
        return;
    rootNodeId = browser->getTree().addNode(pluginRow(ZBString("iTunes"), true, this), true, parentNodeId, -1);
    const int32_t count = iTunesGetPlaylistCount();
    for (int32_t playlist = 0; playlist < count; ++playlist) {
        ZBString name;
        iTunesGetPlaylistInfo(playlist, &name, nullptr);
        ZBBrowserItem row = pluginRow(name, false, this);
        // A browser with every list slot taken leaves this playlist without a row.
        browser->addList(name, false, rootNodeId, &row, true, nullptr, -1, -1, ZBBrowserHost::kListKindPlugin,
                         std::make_shared<ZBBrowserListData_iTunes>(playlist));
    }
}

void ZBBrowserPluginiTunes::onNodeActivated(int32_t row, bool rightClick, float, float)
{
    if (rightClick || !browser)
        return;
    ZBBrowserItem item;
    if (!browser->getVisibleRow(row, &item, nullptr) || item.listSlot < 0 ||
        item.listSlot >= ZBBrowserHost::kListSlots)
        return;
    const auto data = std::dynamic_pointer_cast<ZBBrowserListData_iTunes>(browser->getSlotCustomData(item.listSlot));
    if (!data || data->playlist < 0 || data->loaded)
        return;
    data->loaded = true;
    iTunesLoadPlaylist(data->playlist, browser->getListBySlot(item.listSlot));
}

const char* ZBBrowserPluginiTunes::getLogoFileName()
{
    return "music-logo-128.png";
}

bool ZBBrowserPluginiTunes::ownsTrackUrl(const ZBString&)
{
    return false;
}

bool ZBBrowserPluginiTunes::resolvesTrackUrls()
{
    return false;
}

bool ZBBrowserPluginiTunes::prepareTracks(const std::list<ZBString>&, bool)
{
    return true;
}

void registerITunesBrowserPlugin()
{
    setBrowserPluginMaker(kBrowserPluginPositionITunes, [](ZBBrowserHost& host) -> std::unique_ptr<ZBBrowserPlugin> {
        return std::make_unique<ZBBrowserPluginiTunes>(&host);
    });
}
