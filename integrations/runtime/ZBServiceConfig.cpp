/*
 * Builds a service client's configuration from the preferences and answers look-ups on it. A table
 * ties each client name to its full setting names; getServiceConfig reads those into a map, then
 * adds the transport limits, the size caps and the clock. Afterwards get rebuilds a full name from
 * the client name and a short key, and address and cipherPair go through it, so they see the
 * values as they were when the configuration was built.
 */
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

// The count travels with the pointer because the name tables have no terminating null entry.
struct ClientSettings {
    const char* client;
    const char* const* names;
    size_t count;
};

// Takes the count while table is still an array, since std::size does not accept a pointer; kTidal
// gives 7.
#define NORVIK_CLIENT(name, table) {name, table, std::size(table)}
// A client name here must match the part after "Service" in its setting names, because get joins
// the two again; with a different spelling the settings would load but never be found.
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

// The match is exact and case-sensitive, so "tidal" finds nothing. A null or unknown name gives
// null with a count of 0. count must not be null, and the returned table is static, so the caller
// does not free it.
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
    // A std::string must not be built from a null pointer, so a null name becomes an empty one.
    config.clientName = clientName ? clientName : "";
    size_t count = 0;
    const char* const* names = getServiceSettingNames(clientName, &count);
    // For an unknown client the count is 0, so the null table is not touched and the configuration
    // carries only the shared limits and the clock.
    for (size_t i = 0; i < count; ++i)
        config.settings[names[i]] = getPreferenceTextOrDefault(names[i]);
    // These fields are copied one by one here and copied back in transport(); a field added to one
    // side needs the other as well.
    const ZBTransportSettings transport = ZBTransportSettings::fromPreferences();
    config.caFile = transport.caFile;
    config.stallSeconds = transport.stallSeconds;
    config.requestTimeoutSeconds = transport.requestTimeoutSeconds;
    config.minimumBytesPerSecond = transport.minimumBytesPerSecond;
    config.rateWindowSeconds = transport.rateWindowSeconds;
    config.maxReplyBytes = transport.maxReplyBytes;
    // A stored value of zero or less keeps the default already in the field. The value is widened
    // before the shift: 4096 becomes 4294967296 bytes, which 32 bits could not hold.
    const auto megabytes = [](const char* name, int64_t* bytes) {
        const int32_t stored = getPreferenceIntOrDefault(name);
        if (stored > 0)
            *bytes = int64_t(stored) << 20;
    };
    megabytes("ServiceMaxTrackMegabytes", &config.maxTrackBytes);
    megabytes("ServiceMaxDownloadMegabytes", &config.maxDownloadBytes);
    megabytes("ServiceMaxCatalogMegabytes", &config.catalogMaxBytes);
    config.clock = getSystemServiceClock();
    return config;
}

std::string ZBServiceConfig::get(const std::string& key) const
{
    // For the client "Tidal" the key "ApiBase" looks up "ServiceTidalApiBase". An absent setting
    // and an empty one both come back as an empty string.
    const auto found = settings.find("Service" + clientName + key);
    return found == settings.end() ? std::string() : found->second;
}

// Either pointer may be null when the caller does not need that result. On failure url keeps its
// old value, and on success error does.
bool ZBServiceConfig::address(const std::string& baseKey, const std::string& path, std::string* url,
                              std::string* error) const
{
    const std::string base = get(baseKey);
    if (base.empty()) {
        if (error)
            *error = kServiceNotConfigured;
        return false;
    }
    // The two parts are joined as they stand, with no slash added or dropped, so base and path
    // must agree on who brings it.
    if (url)
        *url = base + path;
    return true;
}

bool ZBServiceConfig::cipherPair(const std::string& passPhraseKey, const std::string& nonceTextKey,
                                 std::string* passPhrase, std::string* nonce) const
{
    *passPhrase = get(passPhraseKey);
    const std::string text = get(nonceTextKey);
    // The nonce keeps a fixed length of 24 bytes: replace swaps as many zeros as it inserts, at
    // most 23, so the last byte stays zero. A text of 5 bytes leaves 19 zeros behind it; one of 30
    // is cut to its first 23.
    nonce->assign(24, '\0');
    nonce->replace(0, std::min<size_t>(text.size(), 23), text, 0, 23);
    return !passPhrase->empty();
}

std::string ZBServiceConfig::describe() const
{
    std::string line = clientName + ":";
    // A secret is masked only when it has a value, so the line still shows which secrets are not
    // set.
    for (const auto& [name, value] : settings)
        line += " " + name + "='" + (isSecretPreference(name.c_str()) && !value.empty() ? "***" : value) + "'";
    // The shifts turn bytes back into whole mebibytes and round down, so a limit of 1.5 MiB reads
    // as 1.
    line += " ServiceCaFile='" + caFile + "' ServiceStallSeconds=" + std::to_string(stallSeconds) +
            " ServiceRequestTimeoutSeconds=" + std::to_string(requestTimeoutSeconds) +
            " ServiceMinimumBytesPerSecond=" + std::to_string(minimumBytesPerSecond) +
            " ServiceRateWindowSeconds=" + std::to_string(rateWindowSeconds) +
            " ServiceMaxReplyMegabytes=" + std::to_string(maxReplyBytes >> 20) +
            " ServiceMaxTrackMegabytes=" + std::to_string(maxTrackBytes >> 20) +
            " ServiceMaxDownloadMegabytes=" + std::to_string(maxDownloadBytes >> 20);
    return line;
}

ZBTransportSettings ZBServiceConfig::transport() const
{
    ZBTransportSettings transport;
    transport.caFile = caFile;
    transport.stallSeconds = stallSeconds;
    transport.requestTimeoutSeconds = requestTimeoutSeconds;
    transport.minimumBytesPerSecond = minimumBytesPerSecond;
    transport.rateWindowSeconds = rateWindowSeconds;
    transport.maxReplyBytes = maxReplyBytes;
    // The log name comes from the client, not from the preferences, so transfers made with these
    // settings can be told apart by service.
    transport.logName = clientName;
    return transport;
}
