#pragma once

#include <string>

#include "integrations/runtime/ZBServiceConfig.h"

// The fixed values of the BMQ service, the paths appended to its address and its client
// identity from the ServiceBMQ* settings.
namespace bmq {

inline constexpr const char* kAuthorizePath = "oauth/authorize";
inline constexpr const char* kTokenPath = "oauth/token";
inline constexpr const char* kUserPath = "api/v1/user";
inline constexpr const char* kHeartbeatPath = "api/v1/heartbeat";
inline constexpr const char* kSongbooksPath = "api/v1/songbooks";

inline std::string clientId(const ZBServiceConfig& config)
{
    const std::string id = config.get("ClientId");
    return id.empty() ? "3" : id;
}

inline std::string redirectUri(const ZBServiceConfig& config)
{
    const std::string uri = config.get("RedirectUri");
    return uri.empty() ? "znd-bmq://oauth2-redirect" : uri;
}

}  // namespace bmq
