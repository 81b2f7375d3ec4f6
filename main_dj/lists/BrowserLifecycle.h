#pragma once

#include <cstdint>

class ZBNodeBrowser;
class ZBSkin;

// The browser's part of engine start-up and shutdown: its plugins, its favourites file in the
// database folder, and its folder branch when the drives change. GUI thread; none of these is
// called with the skin lock held (the shutdown waits let the toolkit handle events).

// The skin's "browser" control, or null.
ZBNodeBrowser* mainBrowser(ZBSkin* skin);
// Start-up, before the library loads: each plugin's start.
void startBrowserPlugins(ZBNodeBrowser* browser);
// Start-up, after the library loaded: the service plugins' rows, then the favourites.
void initBrowserServicesAndFavorites(ZBNodeBrowser* browser);
// Shutdown: the bounded wait for the plugins' start-up, then their deinit.
void waitBrowserPluginsInit(ZBNodeBrowser* browser);
// Shutdown: the favourites into the database folder's "favorites.xml".
void saveBrowserFavorites(ZBNodeBrowser* browser);
// Shutdown, last: each plugin's stop and the bounded wait for its end.
void deinitBrowserPlugins(ZBNodeBrowser* browser);
// A service switched off in the preferences: its branch leaves the main window's browser.
void removeBrowserServiceBranch(int32_t pluginType);
