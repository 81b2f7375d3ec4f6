/*
 * Builds the client configuration and the JSON answers with which a ServiceTestServer plays the
 * service. configFor() points the client at the server's base URL, while api() and tokenPath()
 * give the matching paths for routes, both from the same path constants, so a request meets its
 * route. The answer and page builders join strings without escaping, so text passed in must
 * already be valid inside a JSON string.
 */
#pragma once

// A loopback stand-in for the TIDAL service, shared by the client's tests, the program test and
// the benchmark: the client's configuration pointed at a ServiceTestServer, the answers of the
// sign-in, session and subscription, and catalogue answers made in code.

#include <cjson/cJSON.h>

#include <cstdlib>
#include <string>

#include "integrations/runtime/ZBServiceConfig.h"
#include "net/textCoders.h"
#include "tests/support/ServiceTestServer.h"

namespace tidal_service {

constexpr const char* kAuthPath = "/auth/v1";
constexpr const char* kApiPath = "/v1";
// The .test domain is reserved for testing, so these two hosts do not exist on the public network.
constexpr const char* kImageBase = "https://images.tidal-stand-in.test";
constexpr const char* kAccountSite = "https://account.tidal-stand-in.test/upgrade";
// The session answer hands this id to the client and routeSession() puts it into the subscription
// path; the two must agree.
constexpr int kUserId = 7;

inline ZBServiceConfig configFor(const ServiceTestServer& server)
{
    ZBServiceConfig config;
    config.clientName = "Tidal";
    const std::string base = server.baseUrl();
    config.settings["ServiceTidalLoginBase"] = base + "/login";
    config.settings["ServiceTidalAuthBase"] = base + kAuthPath;
    config.settings["ServiceTidalApiBase"] = base + kApiPath;
    config.settings["ServiceTidalImageBase"] = kImageBase;
    config.settings["ServiceTidalAccountSite"] = kAccountSite;
    config.settings["ServiceTidalRedirectUri"] = "znd://sc-oauth2-redirect";
    config.settings["ServiceTidalClientId"] = "Gh4Jk7Lm2Np9Qr5S";
    config.caFile = server.caFile();
    config.stallSeconds = 30;
    config.clock = getSystemServiceClock();
    return config;
}

// A path without the host, as routes take it: api("/sessions") is "/v1/sessions".
inline std::string api(const std::string& path)
{
    return std::string(kApiPath) + path;
}

inline std::string tokenPath()
{
    return std::string(kAuthPath) + "/oauth2/token";
}

// An empty refresh leaves the refresh_token member out altogether instead of sending an empty
// string.
inline ServiceAnswer tokenAnswer(const std::string& access, const std::string& refresh, int expiresIn = 3600)
{
    std::string body = "{\"access_token\":\"" + access + "\",\"scope\":\"r_usr\",\"expires_in\":" +
                       std::to_string(expiresIn);
    if (!refresh.empty())
        body += ",\"refresh_token\":\"" + refresh + "\"";
    return ServiceAnswer::json(200, body + "}");
}

inline ServiceAnswer sessionAnswer()
{
    return ServiceAnswer::json(200, "{\"sessionId\":\"S-1\",\"countryCode\":\"NO\",\"userId\":" +
                                        std::to_string(kUserId) + ",\"channelId\":3,\"partnerId\":1}");
}

// premium changes premiumAccess alone; the status stays ACTIVE and the type HIFI even when it is
// false.
inline ServiceAnswer subscriptionAnswer(bool premium)
{
    return ServiceAnswer::json(200, std::string("{\"premiumAccess\":") + (premium ? "true" : "false") +
                                        ",\"validUntil\":\"2030-01-01\",\"status\":\"ACTIVE\","
                                        "\"highestSoundQuality\":\"LOSSLESS\",\"paymentType\":\"CARD\","
                                        "\"subscription\":{\"type\":\"HIFI\",\"offlineGracePeriod\":30}}");
}

// The status is given twice, as the HTTP status and in the body.
inline ServiceAnswer unauthorized()
{
    return ServiceAnswer::json(401, "{\"status\":401,\"subStatus\":11002,\"userMessage\":\"expired\"}");
}

// Routes the session and subscription of a signed-in user.
inline void routeSession(ServiceTestServer& server, bool premium = true)
{
    server.route("GET", api("/sessions"), sessionAnswer());
    // With user id 7 the path is "/v1/users/7/subscription".
    server.route("GET", api("/users/" + std::to_string(kUserId) + "/subscription"), subscriptionAnswer(premium));
}

// One playable track element as the service lists it.
inline std::string trackJson(int id, const std::string& title = "Song", const std::string& extra = "")
{
    // extra goes in just before the closing brace, so it must be empty or start with a comma, e.g.
    // ",\"explicit\":true". A key given there does not replace one listed above.
    return "{\"id\":" + std::to_string(id) + ",\"title\":\"" + title +
           "\",\"allowStreaming\":true,\"streamReady\":true,\"duration\":185,\"trackNumber\":3,"
           "\"artist\":{\"name\":\"Fjord Echo\"},\"album\":{\"title\":\"Harbour\",\"releaseDate\":\"2019-05-10\","
           "\"cover\":\"ab12-cd34-ef56\"}" +
           extra + "}";
}

// A page of count playlist items, ids from firstId on, each wrapped as {"item":...,"type":"track"}.
inline std::string itemsPage(int firstId, int count)
{
    // itemsPage(5, 2) holds ids 5 and 6, titled "Song 5" and "Song 6"; a count of 0 gives an empty
    // items array.
    std::string body = "{\"items\":[";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ",";
        body += "{\"type\":\"track\",\"item\":" + trackJson(firstId + i, "Song " + std::to_string(firstId + i)) + "}";
    }
    return body + "]}";
}

// A page of count playlists, uuids from first on.
inline std::string playlistsPage(int first, int count)
{
    std::string body = "{\"items\":[";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ",";
        // The ids run on from first, so playlistsPage(50, 2) lists pl-50 and pl-51 and successive
        // pages need not overlap.
        body += "{\"playlist\":{\"uuid\":\"pl-" + std::to_string(first + i) + "\",\"title\":\"List " +
                std::to_string(first + i) + "\",\"numberOfTracks\":4,\"numberOfVideos\":1,\"duration\":900}}";
    }
    return body + "]}";
}

// A playback-information answer whose BTS manifest names streamUrl.
inline ServiceAnswer playbackAnswer(const std::string& streamUrl, const std::string& type = "application/vnd.tidal.bts")
{
    // The manifest is JSON of its own; as base64 it fits into the outer JSON string without
    // escaping its quotes.
    const std::string manifest = "{\"mimeType\":\"audio/wav\",\"urls\":[\"" + streamUrl + "\"]}";
    // The encoder's buffer is the caller's to free; a null result turns into an empty manifest.
    char* encoded = base64EncodeStandard(manifest.data(), manifest.size(), nullptr);
    const std::string text = encoded ? encoded : "";
    std::free(encoded);
    // type changes the label alone: the manifest inside keeps its form whatever type says.
    return ServiceAnswer::json(200, "{\"trackId\":1,\"manifestMimeType\":\"" + type + "\",\"manifest\":\"" + text + "\"}");
}

}  // namespace tidal_service
