#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "database/ZBBrowserPlugin.h"

class ZBBrowserHost;

// The browser holds its plugins in 16 fixed positions, visited in order 0 to 15. The plugins
// live in libraries above this one (the iTunes plugin here in database/, the service plugins in
// integrations/), so each registers a maker for its position at start-up, before the skin
// loads; the browser's constructor then calls makeBrowserPlugins. Tests register recording
// makers.
constexpr int32_t kBrowserPluginPositions = 16;
constexpr int32_t kBrowserPluginPositionITunes = 10;

// Makes the plugin of one position for a host, or answers null when it declines (a service
// plugin whose service is not configured or is disabled).
using ZBBrowserPluginMaker = std::function<std::unique_ptr<ZBBrowserPlugin>(ZBBrowserHost& host)>;
using ZBBrowserPlugins = std::array<std::unique_ptr<ZBBrowserPlugin>, kBrowserPluginPositions>;

// Start-up, before any browser is made (GUI thread). An empty maker empties the position; a
// position outside 0..15 is ignored with a log line.
void setBrowserPluginMaker(int32_t position, ZBBrowserPluginMaker maker);
// Empties every position (tests, shutdown).
void clearBrowserPluginMakers();

// For the browser's constructor: one plugin for each filled position whose maker agrees, the
// other positions empty. The caller owns the plugins and calls createRootNode on each.
ZBBrowserPlugins makeBrowserPlugins(ZBBrowserHost& host);
// The plugins as a plain list (nulls for empty positions), for the shutdown wait.
std::array<ZBBrowserPlugin*, kBrowserPluginPositions> browserPluginList(const ZBBrowserPlugins& plugins);

// What a service plugin's maker asks before it makes its plugin: true only when the preference
// addressPreference (the service's address) is a non-empty text and disablePreference (the
// service's "Disable…" switch) is 0. False while there is no preference store.
bool isBrowserServiceEnabled(const char* addressPreference, const char* disablePreference);
