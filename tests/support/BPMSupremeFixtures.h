#pragma once

// Answers of the record pool's API and a client configuration against a loopback server, for the
// client's tests, the program test and the benchmark.

#include <memory>
#include <string>

#include "integrations/runtime/ZBServiceClock.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "tests/support/ServiceTestServer.h"

namespace bpmfixture {

// The client's configuration against server, its rate-limit wait shortened to waitMs.
inline ZBServiceConfig configFor(const ServiceTestServer& server, int waitMs = 10,
                                 std::shared_ptr<ZBServiceClock> clock = getSystemServiceClock())
{
    ZBServiceConfig config;
    config.clientName = "BPMSupreme";
    config.settings["ServiceBPMSupremeApiBase"] = server.baseUrl();
    config.settings["ServiceBPMSupremeWebSite"] = "https://pool.example.invalid/";
    config.caFile = server.caFile();
    config.stallSeconds = 10;
    config.rateLimitWaitMs = waitMs;
    config.clock = std::move(clock);
    return config;
}

// One song of a list with versions versions, media ids firstMedia, firstMedia + 1, ... Its cover
// lies below imageBase (a loopback server's address where a program might fetch it).
inline std::string song(int songId, int firstMedia, int versions, int bpm = 128,
                        const std::string& contentType = "audio", const std::string& artist = "Kite Harbour",
                        const std::string& imageBase = "https://img.example.invalid")
{
    std::string text = "{\"id\":" + std::to_string(songId) + ",\"artist\":\"" + artist +
                       "\",\"title\":\"Salt Lines\",\"content_type\":\"" + contentType +
                       "\",\"bpm_count\":" + std::to_string(bpm) +
                       ",\"key\":\"8A\",\"genre\":{\"name\":\"House\"},\"album_image_url\":\"" + imageBase + "/" +
                       std::to_string(songId) + ".jpg\",\"tracks\":[";
    for (int v = 0; v < versions; ++v) {
        if (v)
            text += ",";
        text += "{\"id\":" + std::to_string(firstMedia + v) + ",\"position\":" + std::to_string(v + 1) +
                ",\"tag_name\":\"Version " + std::to_string(v + 1) + "\",\"track_name_full\":\"Salt Lines (Version " +
                std::to_string(v + 1) + ")\"}";
    }
    return text + "]}";
}

// A page of songs songs, each with versions versions, song ids from firstSong on.
inline std::string chartPage(int firstSong, int songs, int versions)
{
    std::string text = "{\"data\":[";
    for (int s = 0; s < songs; ++s) {
        if (s)
            text += ",";
        const int songId = firstSong + s;
        text += song(songId, songId * 10, versions);
    }
    return text + "]}";
}

// The answer of a sign-in: a session token and the user.
inline std::string signInAnswer(const std::string& token, bool hqAllowed = false)
{
    return "{\"data\":{\"session_token\":\"" + token + "\",\"user_id\":77,\"valid\":true,\"user\":{\"id\":77," +
           "\"email\":\"dj@example.com\",\"first_name\":\"Ada\",\"last_name\":\"Lind\",\"full_name\":\"Ada Lind\"," +
           "\"customer_id\":\"c-77\",\"is_admin\":false,\"hq_allowed\":" + (hqAllowed ? "true" : "false") + "}}}";
}

}  // namespace bpmfixture
