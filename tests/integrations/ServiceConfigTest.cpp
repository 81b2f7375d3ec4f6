/*
 * Checks the configuration that service clients are given: catalogue rows for the setting names
 * used in the sources, defaults, masking of secrets, and the refusal to send without a base
 * address. Each test that needs a configuration gets it from getServiceConfig by client name and
 * may change it through the settings map, whose keys are full names such as ServiceKCPApiBase,
 * while get() and address() take only the part after the client's name. The last test swaps the
 * clock in the configuration, so that long waits cost no real time.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "common/ZBPreferenceCatalogue.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "net/ZBCurlGlobal.h"
#include "tests/support/ManualServiceClock.h"
#include "tests/support/ServiceTestServer.h"

namespace {

const char* const kClients[] = {"Tidal", "SoundCloud", "Beatport", "Beatsource", "BPMSupreme", "MusicWorx",
                                "KCP",   "KaraokeNet", "KaraoQ",   "BMQ",        "Muvika"};

TEST(ServiceSettings, EveryServiceNameInIntegrationsHasACatalogueRow)
{
    // The quotes belong to the match, so only a whole string literal counts, and group 1 gives the
    // name without them.
    const std::regex name("\"(Service[A-Z][A-Za-z0-9]*)\"");
    std::set<std::string> used;
    // Directories come up as entries too; they yield no text and so add no names.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(NORVIK_SOURCE_DIR "/integrations")) {
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        // Kept in a named string because sregex_iterator holds iterators into it; a temporary from
        // text.str() would leave them dangling.
        const std::string source = text.str();
        for (auto it = std::sregex_iterator(source.begin(), source.end(), name); it != std::sregex_iterator(); ++it)
            used.insert((*it)[1].str());
    }
    // Keeps the test from passing on nothing: if the pattern stopped matching, the loop below
    // would have no rows to check.
    EXPECT_GT(used.size(), 50u);
    for (const std::string& setting : used) {
        const ZBPreferenceCatalogueEntry* row = findPreferenceCatalogueEntry(setting.c_str());
        ASSERT_NE(row, nullptr) << setting << " has no catalogue row";
        // A number names its unit at the end; everything else is text.
        const auto endsWith = [&](const std::string& unit) {
            // The size test comes first so that the subtraction cannot wrap below zero. For a name
            // of 20 letters and the 7 of "Seconds", the comparison starts at position 13.
            return setting.size() > unit.size() && setting.compare(setting.size() - unit.size(), unit.size(), unit) == 0;
        };
        const bool number = endsWith("Seconds") || endsWith("MiB");
        EXPECT_EQ(row->type, number ? ZBPreferenceType::Int : ZBPreferenceType::String) << setting;
        // Not written at start-up: a built-in key never lands in the file unasked.
        EXPECT_EQ(row->kind, ZBPreferenceDefaultKind::None) << setting;
    }
    for (const char* client : kClients) {
        size_t count = 0;
        getServiceSettingNames(client, &count);
        EXPECT_GT(count, 0u) << client;
    }
}

TEST(ServiceSettings, DefaultsAreThePrintedValuesOrEmpty)
{
    // A precondition for the values below: with a preference store in place, stored values could
    // take the place of defaults.
    ASSERT_EQ(getPreferences(), nullptr);
    const ZBServiceConfig tidal = getServiceConfig("Tidal");
    EXPECT_EQ(tidal.get("ClientId"), "Gh4Jk7Lm2Np9Qr5S");
    EXPECT_EQ(tidal.get("RedirectUri"), "znd://sc-oauth2-redirect");
    EXPECT_EQ(tidal.get("ApiBase"), "");
    EXPECT_EQ(tidal.caFile, "");
    EXPECT_EQ(tidal.stallSeconds, 30);
    EXPECT_EQ(tidal.connectTimeoutSeconds, 3);
    // Units differ by field: the waits are in milliseconds, so this is 10.25 seconds, while the
    // freshness of 86400 seconds is a full day.
    EXPECT_EQ(tidal.rateLimitWaitMs, 10250);
    EXPECT_EQ(tidal.heartbeatMs, 6000);
    EXPECT_EQ(tidal.catalogFreshnessSeconds, 86400);
    EXPECT_NE(tidal.clock, nullptr);
    EXPECT_EQ(getServiceConfig("KCP").get("DeveloperKey"), "9d41c3a7-2e6c-4f18-a5d0-7c93e1b8f264");
    EXPECT_EQ(getServiceConfig("BMQ").get("ClientId"), "3");
    EXPECT_EQ(getServiceConfig("Beatsource").get("RedirectUri"), "znd-bs://oauth");
    EXPECT_EQ(getServiceConfig("SoundCloud").get("RedirectUri"), "znd-sc://sc-oauth2-redirect");
    EXPECT_EQ(getServiceConfig("MusicWorx").get("RootFolder"), "musicworx");
    EXPECT_TRUE(getServiceConfig("Nobody").settings.empty());

    // Key material the program never shipped is no default: it is read from a file a row names.
    EXPECT_EQ(getServiceConfig("Beatport").get("PrivateKeyFile"), "");
    size_t count = 0;
    const ZBPreferenceCatalogueEntry* rows = getPreferenceCatalogue(&count);
    for (size_t i = 0; i < count; ++i) {
        // Rows may have a null text, which strstr must not be given.
        if (rows[i].text) {
            EXPECT_EQ(std::strstr(rows[i].text, "PRIVATE KEY"), nullptr) << rows[i].name;
        }
    }
}

TEST(ServiceSettings, SecretsNeverReachADescription)
{
    for (const char* secret : {"ServiceSoundCloudClientSecret", "ServiceKCPDeveloperKey", "ServiceBMQClientSecret",
                               "ServiceKaraoQClientSecret", "ServiceMuvikaInitialSharedKey",
                               "ServiceMuvikaLoginPassPhrase", "ServiceMuvikaLoginNonceText",
                               "ServiceBeatportGuestCredential", "BroadcastPass", "SettingsStorePassPhrase"})
        EXPECT_TRUE(isSecretPreference(secret)) << secret;
    EXPECT_FALSE(isSecretPreference("ServiceTidalApiBase"));

    ZBServiceConfig kcp = getServiceConfig("KCP");
    // Gives describe() one plain value to show in full beside the key it has to mask.
    kcp.settings["ServiceKCPApiBase"] = "https://127.0.0.1:9";
    const std::string line = kcp.describe();
    // Searches for the start of the key only, so a description that shortened the key instead of
    // masking it would fail too.
    EXPECT_EQ(line.find("9d41c3a7"), std::string::npos) << line;
    EXPECT_NE(line.find("ServiceKCPDeveloperKey='***'"), std::string::npos) << line;
    EXPECT_NE(line.find("ServiceKCPApiBase='https://127.0.0.1:9'"), std::string::npos) << line;
    EXPECT_EQ(getServiceConfig("Beatport").describe().find("Tq4Wm9"), std::string::npos);
}

TEST(ServiceSettings, AnEmptyBaseSendsNothing)
{
    curlGlobalAcquire();
    ServiceTestServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    server.route("GET", "/v1/sessions", ServiceAnswer::json(200, "{}"));  // HEAD takes it too

    // Stands in for a client's request. The address is put together first, and a failure there
    // returns before curl is touched.
    const auto signIn = [](const ZBServiceConfig& config, std::string* error) {
        std::string url;
        if (!config.address("ApiBase", "/v1/sessions", &url, error))
            return false;
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        // curl reads this option as a long from a variadic call, where nothing converts the
        // argument, hence the cast.
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(config.connectTimeoutSeconds));
        // CURLE_OK means that the transfer completed, whatever the HTTP status, since
        // CURLOPT_FAILONERROR is not set.
        const bool sent = curl_easy_perform(handle) == CURLE_OK;
        curl_easy_cleanup(handle);
        return sent;
    };
    ZBServiceConfig config = getServiceConfig("Tidal");
    std::string error;
    EXPECT_FALSE(signIn(config, &error));
    EXPECT_EQ(error, "service not configured");
    EXPECT_TRUE(server.requests().empty());

    // Only this setting changes between the two calls, so the refusal above can be put down to the
    // empty base.
    config.settings["ServiceTidalApiBase"] = server.baseUrl();
    EXPECT_TRUE(signIn(config, &error));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/v1/sessions");
    server.stop();
    curlGlobalRelease();
}

TEST(ServiceClock, TestsDriveTheWaits)
{
    ZBServiceConfig config = getServiceConfig("BMQ");
    auto clock = std::make_shared<ManualServiceClock>();
    config.clock = clock;
    std::atomic<bool> stop{false};
    // waitMs answers true for a wait that ran its full length and false for one that was stopped.
    // The manual clock moves on by the wait itself, from 0 to 10250.
    EXPECT_TRUE(config.clock->waitMs(config.rateLimitWaitMs, &stop));
    EXPECT_EQ(config.clock->nowMs(), 10250);
    stop = true;
    EXPECT_FALSE(config.clock->waitMs(config.rateLimitWaitMs, &stop));
    // A wait that was stopped is recorded as well, which is why the length appears twice.
    EXPECT_EQ(clock->recordedWaits(), (std::vector<int64_t>{10250, 10250}));

    // The real clock's long wait ends as soon as the client stops.
    const auto system = getSystemServiceClock();
    const int64_t start = system->nowMs();
    EXPECT_FALSE(system->waitMs(10250, &stop));
    // The stop flag is still set from above; 100 ms leaves room for a slow machine yet is far
    // below the 10250 asked for.
    EXPECT_LT(system->nowMs() - start, 100);
    EXPECT_TRUE(system->waitMs(5, nullptr));
    // Holds only if wallSeconds counts from the Unix epoch; a count from system start would be far
    // smaller.
    EXPECT_GT(system->wallSeconds(), 1600000000);
}

}  // namespace
