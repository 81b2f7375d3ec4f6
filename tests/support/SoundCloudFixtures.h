#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "database/ZBSQLiteSimple.h"
#include "database/ZBSettingsCipherPair.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "net/storedValueCipher.h"

// The SoundCloud client's world for tests and benchmarks: every address on one loopback
// server, the service's answers made in code, and its settings store read and seeded directly.
namespace soundcloudfixture {

inline constexpr const char* kClientId = "Tc0ffee0Tc0ffee0Tc0ffee0Tc0ffee0";
inline constexpr const char* kClientSecret = "Sbadf00dSbadf00dSbadf00dSbadf00d";
inline constexpr const char* kRedirectUri = "znd-sc://sc-oauth2-redirect";
inline constexpr const char* kUserId = "4242";

// The paths the client uses below the server's base address.
inline constexpr const char* kFeaturesPath = "/api/me/features";
inline constexpr const char* kTokenPath = "/auth/oauth2/token";
inline constexpr const char* kSearchPath = "/api/search/tracks";

inline ZBServiceConfig configFor(const std::string& base, const std::string& caFile)
{
    ZBServiceConfig config;
    config.clientName = "SoundCloud";
    config.settings["ServiceSoundCloudSignInBase"] = base + "/signin";
    config.settings["ServiceSoundCloudAuthBase"] = base + "/auth";
    config.settings["ServiceSoundCloudApiBase"] = base + "/api";
    config.settings["ServiceSoundCloudCheckoutBase"] = base + "/checkout";
    config.settings["ServiceSoundCloudWebSite"] = base + "/web";
    config.settings["ServiceSoundCloudRedirectUri"] = kRedirectUri;
    config.settings["ServiceSoundCloudClientId"] = kClientId;
    config.settings["ServiceSoundCloudClientSecret"] = kClientSecret;
    config.caFile = caFile;
    config.stallSeconds = 10;
    config.clock = getSystemServiceClock();
    return config;
}

// The features answer of an account with or without the high tier.
inline std::string featuresBody(bool highTier)
{
    return std::string("{\"urn\":\"soundcloud:users:") + kUserId + "\",\"features\":{\"content_high_tier\":" +
           (highTier ? "true" : "false") + "}}";
}

inline std::string tokenBody(const std::string& access, const std::string& refresh, int expiresIn = 3600)
{
    std::string body = "{\"access_token\":\"" + access + "\",\"expires_in\":" + std::to_string(expiresIn);
    if (!refresh.empty())
        body += ",\"refresh_token\":\"" + refresh + "\"";
    return body + "}";
}

// One track object as the service lists it; ids from first on, titles "<stem> <n>".
inline std::string trackObject(int64_t id, const std::string& title, const std::string& user, int64_t durationMs)
{
    return "{\"id\":" + std::to_string(id) + ",\"title\":\"" + title + "\",\"user\":{\"username\":\"" + user +
           "\"},\"genre\":\"House\",\"bpm\":124.4,\"key_signature\":\"Am\",\"duration\":" +
           std::to_string(durationMs) + ",\"artwork_url\":\"https://images.invalid/" + std::to_string(id) +
           ".jpg\",\"label_name\":\"Harbour\",\"release_year\":2021}";
}

// count track objects with consecutive ids, as a JSON array.
inline std::string trackArray(int64_t firstId, int count, const std::string& stem = "Track")
{
    std::string body = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ",";
        body += trackObject(firstId + i, stem + " " + std::to_string(i), "Crew " + std::to_string(i % 7),
                            180000 + i * 1000);
    }
    return body + "]";
}

// A search answer of count tracks.
inline std::string searchPage(int64_t firstId, int count, const std::string& stem = "Track")
{
    return "{\"collection\":" + trackArray(firstId, count, stem) + "}";
}

// The settings store the client keeps in folder (made when missing), opened with the program's cipher pair.
class Store {
public:
    explicit Store(const std::string& folder)
        : store(getSettingsCipherPair(nullptr), ZBStoredValueCipher{encryptTextValue, decryptTextValue})
    {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        opened = store.init((folder + "/data.db").c_str());
    }
    bool isOpen() const { return opened; }
    void put(const std::string& name, const std::string& value, bool encipher = true)
    {
        store.setValue(name, value, encipher);
    }
    // The deciphered value; "" when absent or unreadable.
    std::string get(const std::string& name)
    {
        std::string value;
        return store.getValue(name, &value, "", true) ? value : std::string();
    }
    // The text as stored.
    std::string raw(const std::string& name)
    {
        std::string value;
        store.getValue(name, &value, "", false);
        return value;
    }
    bool has(const std::string& name)
    {
        std::string value;
        return store.getValue(name, &value, "", false);
    }

private:
    ZBSQLiteSimple store;
    bool opened = false;
};

}  // namespace soundcloudfixture
