/*
 * Routes a click on a karaoke shop row from the playlist services to the browser plugin, which is
 * looked up again at each click, so no plugin pointer is kept between clicks.
 */
#include "main_dj/lists/KaraokeShopTap.h"

#include "database/ZBBrowserPlugin.h"
#include "gui_nodes/ZBPlaylistServices.h"
#include "integrations/karaokenet/ZBBrowserPluginKaraokeNet.h"

namespace {

bool shopRowClicked(int32_t row, float x, float y, float width, float height, int32_t button, ZBDrawNode* node,
                    ZBList* list)
{
    auto* shop =
        dynamic_cast<ZBBrowserPluginKaraokeNet*>(ZBBrowserPlugin::findByTypeId(ZBBrowserPlugin::kTypeKaraokeNet));
    // Without such a plugin the click is reported as not handled.
    return shop && shop->onListRowClicked(row, x, y, width, height, button, node, list);
}

}  // namespace

void installKaraokeShopTap()
{
    playlistServices().karaokeShopRowClicked = shopRowClicked;
}

void removeKaraokeShopTap()
{
    // An empty entry is the stand-in again.
    playlistServices().karaokeShopRowClicked = nullptr;
}
