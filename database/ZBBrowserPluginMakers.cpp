/*
 * Holds one maker function per browser position and turns the table into a set of plugins for a
 * host. Makers are stored under a lock at start-up and run later, outside it, when a browser is
 * constructed. Positions stay aligned throughout: the maker at index 10 fills plugin 10 and entry
 * 10 of the plain list.
 */
#include "database/ZBBrowserPluginMakers.h"

#include <mutex>

#include "common/ZBPreferences.h"
#include "database/libraryLog.h"

namespace {

struct MakerTable {
    std::mutex lock;
    std::array<ZBBrowserPluginMaker, kBrowserPluginPositions> makers;
};

MakerTable& makerTable()
{
    static MakerTable table;
    return table;
}

}  // namespace

void setBrowserPluginMaker(int32_t position, ZBBrowserPluginMaker maker)
{
    if (position < 0 || position >= kBrowserPluginPositions) {
        ZBLIBLOG("error: browser plugin position %d out of range", position);
        return;
    }
    MakerTable& table = makerTable();
    std::lock_guard guard(table.lock);
    // The maker is taken by value and moved in, replacing whatever the position held before.
    table.makers[size_t(position)] = std::move(maker);
}

void clearBrowserPluginMakers()
{
    MakerTable& table = makerTable();
    std::lock_guard guard(table.lock);
    for (ZBBrowserPluginMaker& maker : table.makers)
        maker = nullptr;
}

ZBBrowserPlugins makeBrowserPlugins(ZBBrowserHost& host)
{
    // The makers are copied out first: a plugin's constructor may log, read preferences or
    // even register a maker, and must not find the table locked.
    std::array<ZBBrowserPluginMaker, kBrowserPluginPositions> makers;
    {
        MakerTable& table = makerTable();
        std::lock_guard guard(table.lock);
        makers = table.makers;
    }
    // All pointers start null, so a position without a maker, or whose maker declines, simply
    // stays null.
    ZBBrowserPlugins plugins;
    for (size_t position = 0; position < makers.size(); ++position)
        if (makers[position])
            plugins[position] = makers[position](host);
    return plugins;
}

std::array<ZBBrowserPlugin*, kBrowserPluginPositions> browserPluginList(const ZBBrowserPlugins& plugins)
{
    std::array<ZBBrowserPlugin*, kBrowserPluginPositions> list{};
    // The list only borrows the plugins: its pointers are good no longer than the array that owns
    // them.
    for (size_t position = 0; position < plugins.size(); ++position)
        list[position] = plugins[position].get();
    return list;
}

bool isBrowserServiceEnabled(const char* addressPreference, const char* disablePreference)
{
    const ZBPreferences* preferences = getPreferences();
    if (!preferences)
        return false;
    ZBString address;
    // A preference that is absent and one that is present but empty both count as not configured.
    if (!preferences->getStringZB(addressPreference, &address) || address.isEmpty())
        return false;
    return getPreferenceInt(disablePreference, 0) == 0;
}
