/*
 * Takes the plugins through shutdown in two phases: wait for init to end and call deinit, then
 * call stop and wait for deinit to end. Both waits share one polling loop, which receives the
 * question to ask as a member function pointer. The phases must run in this order.
 */
#include "database/ZBBrowserPluginShutdown.h"

#include "database/ZBBrowserClock.h"
#include "database/ZBBrowserPlugin.h"
#include "database/libraryLog.h"

namespace {

// Polls done until it answers true or the limit has passed for this plugin.
void waitUntilDone(ZBBrowserPlugin& plugin, bool (ZBBrowserPlugin::*done)(), const ZBBrowserPluginWait& wait)
{
    ZBBrowserClock& clock = wait.clock ? *wait.clock : getSystemBrowserClock();
    const int64_t start = clock.nowMs();
    // The question comes first, so a plugin that is already done costs no sleep.
    while (!(plugin.*done)()) {
        // With a start at 2000 ms and a limit of 10000, the first poll at 12000 or later gives up.
        // Time spent in yieldToToolkit counts too.
        if (clock.nowMs() - start >= wait.limitMs) {
            ZBLIBLOG("plugin '%s' did not finish", plugin.getDescription().toStdString().c_str());
            return;
        }
        clock.sleepMs(wait.pollMs);
        if (wait.yieldToToolkit)
            wait.yieldToToolkit();
    }
}

void waitForAll(std::span<ZBBrowserPlugin* const> plugins, bool (ZBBrowserPlugin::*done)(),
                const ZBBrowserPluginWait& wait)
{
    // Plugins are waited for one after another, each with its own limit, so three stalled ones can
    // take about 30 seconds per wait at the default.
    for (ZBBrowserPlugin* plugin : plugins)
        if (plugin)
            waitUntilDone(*plugin, done, wait);
    ZBLIBLOG("finished waiting");
}

}  // namespace

void finishBrowserPluginsInit(std::span<ZBBrowserPlugin* const> plugins, const ZBBrowserPluginWait& wait)
{
    ZBLIBLOG("waiting for plugins to finish init");
    waitForAll(plugins, &ZBBrowserPlugin::isInitDone, wait);
    // Plugins that ran out of time get deinit as well, so deinit may meet an init still under way.
    for (ZBBrowserPlugin* plugin : plugins)
        if (plugin)
            plugin->deinit();
}

void finishBrowserPluginsDeinit(std::span<ZBBrowserPlugin* const> plugins, const ZBBrowserPluginWait& wait)
{
    // Every plugin is told to stop before the first wait begins, so they can all wind down during
    // the same wait.
    for (ZBBrowserPlugin* plugin : plugins)
        if (plugin)
            plugin->stop();
    ZBLIBLOG("waiting for plugins to finish deinit");
    waitForAll(plugins, &ZBBrowserPlugin::isDeinitDone, wait);
}

void shutdownBrowserPlugins(std::span<ZBBrowserPlugin* const> plugins, const ZBBrowserPluginWait& wait)
{
    finishBrowserPluginsInit(plugins, wait);
    finishBrowserPluginsDeinit(plugins, wait);
}
