#pragma once

#include <cstdint>
#include <functional>
#include <span>

class ZBBrowserClock;
class ZBBrowserPlugin;

// How the browser's shutdown waits on its plugins. A plugin that works in the background
// answers isInitDone / isDeinitDone false while it is busy; the wait polls it every 5 ms and
// lets the toolkit handle its pending events between two polls (service results arrive as
// events), but gives up on a plugin after limitMs, logging "plugin '<description>' did not
// finish", and goes on with the next: one stalled service cannot hang the exit.
struct ZBBrowserPluginWait {
    std::function<void()> yieldToToolkit;   // between two polls; may be empty
    ZBBrowserClock* clock = nullptr;        // null: the real clock
    int64_t limitMs = 10000;                // per plugin and per wait
    int32_t pollMs = 5;
};

// GUI thread. The plugin list may hold nulls (empty positions), which are passed over.
//
// Logs "waiting for plugins to finish init", waits for isInitDone of each plugin in list order,
// logs "finished waiting" and calls deinit on each.
void finishBrowserPluginsInit(std::span<ZBBrowserPlugin* const> plugins, const ZBBrowserPluginWait& wait = {});
// Calls stop on each plugin, logs "waiting for plugins to finish deinit", waits for
// isDeinitDone of each and logs "finished waiting".
void finishBrowserPluginsDeinit(std::span<ZBBrowserPlugin* const> plugins, const ZBBrowserPluginWait& wait = {});
// Both, in that order: the browser's part of application shutdown.
void shutdownBrowserPlugins(std::span<ZBBrowserPlugin* const> plugins, const ZBBrowserPluginWait& wait = {});
