/*
 * Registers one maker function per streaming or shop service, so that the browser can build that
 * service's plugin when it needs it. A static table ties each plugin type to its two preferences
 * and a construction function. registerServiceBrowserPlugins walks the table, turns each type id
 * into a browser position and stores a closure there. No plugin is built during registration; the
 * preferences are read when a closure runs.
 */
#include "integrations/ZBServiceBrowserPlugins.h"

#include <memory>

#include "database/ZBBrowserPlugin.h"
#include "database/ZBBrowserPluginMakers.h"
#include "integrations/bpmsupreme/ZBBrowserPluginBPMSupreme.h"
#include "integrations/beatlink/ZBBrowserPluginBeatLink.h"
#include "integrations/kcp/ZBBrowserPluginKCP.h"
#include "integrations/karaokenet/ZBBrowserPluginKaraokeNet.h"
#include "integrations/musicworx/ZBBrowserPluginMusicWorx.h"
#include "integrations/muvika/ZBBrowserPluginMuvikaKaraoke.h"
#include "integrations/soundcloud/ZBBrowserPluginSoundCloud.h"
#include "integrations/tidal/ZBBrowserPluginTidal.h"

namespace {

// One service plugin: the preference naming its base address, its switch, and how it is made.
struct ServicePluginEntry {
    int32_t typeId;
    const char* addressPreference;
    const char* disablePreference;
    // A plain function pointer, so table entries may use a template instance or a lambda, but only
    // a lambda that captures nothing.
    std::unique_ptr<ZBBrowserPlugin> (*make)(ZBBrowserHost& host);
};

template <class Plugin>
std::unique_ptr<ZBBrowserPlugin> makePlugin(ZBBrowserHost& host)
{
    return std::make_unique<Plugin>(&host);
}

const ServicePluginEntry kServicePlugins[] = {
    {ZBBrowserPlugin::kTypeMuvika, "ServiceMuvikaApiBase", "DisablePartyTyme",
     makePlugin<ZBBrowserPluginMuvikaKaraoke>},
    {ZBBrowserPlugin::kTypeKaraokeNet, "ServiceKaraokeNetShopBase", "DisableKaraokeNet",
     makePlugin<ZBBrowserPluginKaraokeNet>},
    {ZBBrowserPlugin::kTypeKCP, "ServiceKCPApiBase", "DisableKCP", makePlugin<ZBBrowserPluginKCP>},
    {ZBBrowserPlugin::kTypeTidal, "ServiceTidalApiBase", "DisableTidal", makePlugin<ZBBrowserPluginTidal>},
    {ZBBrowserPlugin::kTypeSoundCloud, "ServiceSoundCloudApiBase", "DisableSoundCloud",
     makePlugin<ZBBrowserPluginSoundCloud>},
    {ZBBrowserPlugin::kTypeBPMSupreme, "ServiceBPMSupremeApiBase", "DisableBPMSupreme",
     makePlugin<ZBBrowserPluginBPMSupreme>},
    {ZBBrowserPlugin::kTypeBeatport, "ServiceBeatportApiBase", "DisableBeatport",
     [](ZBBrowserHost& host) -> std::unique_ptr<ZBBrowserPlugin> {
         // Beatport and Beatsource share one plugin class, and the second constructor argument
         // tells them apart. makePlugin passes only the host, hence the lambdas in these two
         // entries.
         return std::make_unique<ZBBrowserPluginBeatLink>(&host, true);
     }},
    {ZBBrowserPlugin::kTypeBeatsource, "ServiceBeatsourceApiBase", "DisableBeatsource",
     [](ZBBrowserHost& host) -> std::unique_ptr<ZBBrowserPlugin> {
         return std::make_unique<ZBBrowserPluginBeatLink>(&host, false);
     }},
    // The companion library needs no address; its statistics address stands for "in use here".
    {ZBBrowserPlugin::kTypeMusicWorx, "ServiceMusicWorxApiBase", "DisableMusicWorx",
     makePlugin<ZBBrowserPluginMusicWorx>},
};

}  // namespace

int32_t serviceBrowserPluginPosition(int32_t typeId)
{
    // The subtraction below relies on the type ids being consecutive from kTypeMuvika to
    // kTypeMusicWorx. With 4 as the first id and 12 as the last, 7 gives position 3, while 3 and
    // 13 give -1. A new type beyond either end needs this range widened as well as a table entry.
    if (typeId < ZBBrowserPlugin::kTypeMuvika || typeId > ZBBrowserPlugin::kTypeMusicWorx)
        return -1;
    return typeId - ZBBrowserPlugin::kTypeMuvika;
}

void registerServiceBrowserPlugins()
{
    for (const ServicePluginEntry& entry : kServicePlugins)
        setBrowserPluginMaker(serviceBrowserPluginPosition(entry.typeId),
                              [entry](ZBBrowserHost& host) -> std::unique_ptr<ZBBrowserPlugin> {
                                  // Evaluated on each call of the maker, not at registration, so a
                                  // changed preference counts the next time the browser asks for
                                  // the plugin. The closure holds its own copy of the entry.
                                  if (!isBrowserServiceEnabled(entry.addressPreference, entry.disablePreference))
                                      return nullptr;
                                  return entry.make(host);
                              });
}
