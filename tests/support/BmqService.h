/*
 * Builds the two sides of a conversation with the service: configFor() directs the client at the
 * loopback server, and the answer functions make the JSON replies a test queues or returns for the
 * paths named here. The constants are shared, so the venue and songbook a test expects are those
 * the user answer reports.
 */
#pragma once

// A loopback stand-in for the BMQ song-request service, shared by the client's tests, the
// program test and the benchmark: the client's configuration pointed at a ServiceTestServer,
// the answers of its token and user endpoints, and the client's store as a previous run left it.

#include <filesystem>
#include <memory>
#include <string>

#include "integrations/runtime/ZBServiceConfig.h"
#include "tests/support/RecordedForm.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/SongRequestStore.h"

namespace bmq_service {

constexpr const char* kTokenPath = "/oauth/token";
constexpr const char* kUserPath = "/api/v1/user";
constexpr const char* kAuthorizePath = "/oauth/authorize";
constexpr const char* kHeartbeatPath = "/api/v1/heartbeat";
constexpr const char* kSongbooksPath = "/api/v1/songbooks";
constexpr const char* kRedirect = "znd-bmq://oauth2-redirect";
constexpr const char* kSecret = "Q7qN5pG9iJ4vD8lU6aQ6yB2pZ6cF1bL1fZ2eM5gQ";
constexpr int kVenueId = 812;
constexpr int kSongbookId = 44;

// Setting names are "Service", the client name and the item, so they must change together with
// clientName. The clock is the system's; a test that needs another replaces it in the returned
// copy.
inline ZBServiceConfig configFor(const ServiceTestServer& server, int rateLimitWaitMs = 10)
{
    ZBServiceConfig config;
    config.clientName = "BMQ";
    config.settings["ServiceBMQApiBase"] = server.baseUrl() + "/";
    config.settings["ServiceBMQRedirectUri"] = kRedirect;
    config.settings["ServiceBMQClientId"] = "3";
    config.settings["ServiceBMQClientSecret"] = kSecret;
    config.caFile = server.caFile();
    config.rateLimitWaitMs = rateLimitWaitMs;
    config.clock = getSystemServiceClock();
    return config;
}

// An empty refresh leaves the refresh_token field out instead of sending an empty string. Both
// tokens go into the JSON unescaped, so they must hold no quotes or backslashes.
inline ServiceAnswer tokenAnswer(const std::string& access, const std::string& refresh, int expiresIn = 3600)
{
    std::string body = "{\"token_type\":\"Bearer\",\"scope\":\"*\",\"expires_in\":" + std::to_string(expiresIn) +
                       ",\"access_token\":\"" + access + "\"";
    if (!refresh.empty())
        body += ",\"refresh_token\":\"" + refresh + "\"";
    return ServiceAnswer::json(200, body + "}");
}

// The email is inserted unescaped too. Only it and the venue vary; the songbook is always
// kSongbookId.
inline ServiceAnswer userAnswer(const std::string& email = "host@venue.test", int venueId = kVenueId)
{
    return ServiceAnswer::json(200, "{\"id\":9,\"name\":\"Harbour Host\",\"nickname\":\"hh\",\"email\":\"" + email +
                                        "\",\"venue_id\":" + std::to_string(venueId) +
                                        ",\"songbook_id\":" + std::to_string(kSongbookId) + "}");
}

inline ServiceAnswer unauthorized()
{
    return ServiceAnswer::json(401, "{\"message\":\"Unauthenticated.\"}");
}

using song_request_store::openStore;
using song_request_store::storedValue;

}  // namespace bmq_service
