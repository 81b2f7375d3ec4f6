#include "integrations/runtime/ZBServiceConfig.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/ZBPreferenceCatalogue.h"

namespace {

// Each client's settings, spelled out whole so a search for a setting name finds its readers.
const char* const kTidal[] = {"ServiceTidalLoginBase", "ServiceTidalAuthBase", "ServiceTidalApiBase",
                              "ServiceTidalImageBase", "ServiceTidalAccountSite", "ServiceTidalRedirectUri",
                              "ServiceTidalClientId"};
const char* const kSoundCloud[] = {"ServiceSoundCloudSignInBase",  "ServiceSoundCloudAuthBase",
                                   "ServiceSoundCloudApiBase",     "ServiceSoundCloudCheckoutBase",
                                   "ServiceSoundCloudWebSite",     "ServiceSoundCloudRedirectUri",
                                   "ServiceSoundCloudClientId",    "ServiceSoundCloudClientSecret"};
const char* const kBeatport[] = {"ServiceBeatportApiBase",        "ServiceBeatportHomeSite",
                                 "ServiceBeatportRedirectUri",    "ServiceBeatportClientId",
                                 "ServiceBeatportPublicKeyFile",  "ServiceBeatportPrivateKeyFile",
                                 "ServiceBeatportGuestCredential", "ServiceBeatportLogoutHost"};
const char* const kBeatsource[] = {"ServiceBeatsourceApiBase",        "ServiceBeatsourceHomeSite",
                                   "ServiceBeatsourceRedirectUri",    "ServiceBeatsourceClientId",
                                   "ServiceBeatsourcePublicKeyFile",  "ServiceBeatsourcePrivateKeyFile",
                                   "ServiceBeatsourceGuestCredential", "ServiceBeatsourceLogoutHost"};
const char* const kBPMSupreme[] = {"ServiceBPMSupremeApiBase", "ServiceBPMSupremeWebSite"};
const char* const kMusicWorx[] = {"ServiceMusicWorxApiBase", "ServiceMusicWorxRootFolder"};
const char* const kKCP[] = {"ServiceKCPApiBase", "ServiceKCPAccountSite", "ServiceKCPHomePage",
                            "ServiceKCPDeveloperKey"};
const char* const kKaraokeNet[] = {"ServiceKaraokeNetShopBase", "ServiceKaraokeNetAutoloadPassPhrase",
                                   "ServiceKaraokeNetAutoloadNonceText"};
const char* const kKaraoQ[] = {"ServiceKaraoQApiBase",     "ServiceKaraoQSoapNamespace", "ServiceKaraoQWebSite",
                               "ServiceKaraoQOAuthBase",   "ServiceKaraoQRedirectUri",   "ServiceKaraoQClientId",
                               "ServiceKaraoQClientSecret"};
const char* const kBMQ[] = {"ServiceBMQApiBase", "ServiceBMQRedirectUri", "ServiceBMQClientId",
                            "ServiceBMQClientSecret"};
const char* const kMuvika[] = {"ServiceMuvikaApiBase",         "ServiceMuvikaWebSiteBase",
                               "ServiceMuvikaInitialSharedKey", "ServiceMuvikaPeerPublicKey",
                               "ServiceMuvikaClientHash",       "ServiceMuvikaLoginPassPhrase",
                               "ServiceMuvikaLoginNonceText"};
const char* const kShaderSharing[] = {"ServiceShaderSharingApiBase", "ServiceShaderSharingKey"};

struct ClientSettings {
    const char* client;
    const char* const* names;
    size_t count;
};

#define NORVIK_CLIENT(name, table) {name, table, std::size(table)}
const ClientSettings kClients[] = {
    NORVIK_CLIENT("Tidal", kTidal),           NORVIK_CLIENT("SoundCloud", kSoundCloud),
    NORVIK_CLIENT("Beatport", kBeatport),     NORVIK_CLIENT("Beatsource", kBeatsource),
    NORVIK_CLIENT("BPMSupreme", kBPMSupreme), NORVIK_CLIENT("MusicWorx", kMusicWorx),
    NORVIK_CLIENT("KCP", kKCP),               NORVIK_CLIENT("KaraokeNet", kKaraokeNet),
    NORVIK_CLIENT("KaraoQ", kKaraoQ),         NORVIK_CLIENT("BMQ", kBMQ),
    NORVIK_CLIENT("Muvika", kMuvika),         NORVIK_CLIENT("ShaderSharing", kShaderSharing),
};
#undef NORVIK_CLIENT

}  // namespace

const char* const* getServiceSettingNames(const char* clientName, size_t* count)
{
    *count = 0;
    if (!clientName)
        return nullptr;
    for (const ClientSettings& client : kClients)
        if (std::strcmp(client.client, clientName) == 0) {
            *count = client.count;
            return client.names;
        }
    return nullptr;
}

ZBServiceConfig getServiceConfig(const char* clientName)
{
    ZBServiceConfig config;
    config.clientName = clientName ? clientName : "";
    size_t count = 0;
    const char* const* names = getServiceSettingNames(clientName, &count);
    for (size_t i = 0; i < count; ++i)
        config.settings[names[i]] = getPreferenceTextOrDefault(names[i]);
    config.caFile = getPreferenceTextOrDefault("ServiceCaFile");
    const int32_t stall = getPreferenceIntOrDefault("ServiceStallSeconds");
    if (stall > 0)
        config.stallSeconds = stall;
    const int32_t catalogMiB = getPreferenceIntOrDefault("ServiceCatalogMaxMiB");
    if (catalogMiB > 0)
        config.catalogMaxBytes = int64_t(catalogMiB) << 20;
    config.clock = getSystemServiceClock();
    return config;
}

std::string ZBServiceConfig::get(const std::string& key) const
{
    const auto found = settings.find("Service" + clientName + key);
    return found == settings.end() ? std::string() : found->second;
}

bool ZBServiceConfig::address(const std::string& baseKey, const std::string& path, std::string* url,
                              std::string* error) const
{
    const std::string base = get(baseKey);
    if (base.empty()) {
        if (error)
            *error = kServiceNotConfigured;
        return false;
    }
    if (url)
        *url = base + path;
    return true;
}

bool ZBServiceConfig::cipherPair(const std::string& passPhraseKey, const std::string& nonceTextKey,
                                 std::string* passPhrase, std::string* nonce) const
{
    *passPhrase = get(passPhraseKey);
    const std::string text = get(nonceTextKey);
    nonce->assign(24, '\0');
    nonce->replace(0, std::min<size_t>(text.size(), 23), text, 0, 23);
    return !passPhrase->empty();
}

std::string ZBServiceConfig::describe() const
{
    std::string line = clientName + ":";
    for (const auto& [name, value] : settings)
        line += " " + name + "='" + (isSecretPreference(name.c_str()) && !value.empty() ? "***" : value) + "'";
    line += " ServiceCaFile='" + caFile + "' ServiceStallSeconds=" + std::to_string(stallSeconds);
    return line;
}
