#pragma once

// What the Karaoke Cloud Pro tests and benchmarks serve and configure: the login answer, the
// client's settings pointed at a loopback server.

#include <string>

#include "integrations/runtime/ZBServiceConfig.h"
#include "tests/common/Await.h"

namespace kcpfixture {

constexpr const char* kSession = "sess-7f3a";
constexpr const char* kLoginPath = "/api/Account.svc/json/LoginUser";

inline std::string loginReply()
{
    return std::string(R"({"Success":true,"UserSession":")") + kSession +
           R"(","Subscription":{"AutoRenew":true,"Length":30,"Name":"Monthly","Price":9.5,"DaysLeft":12,)"
           R"("IsCancelled":"yes","Subscribed":"2026-01-01"},)"
           R"("UserAccount":{"BundleCredits":3,"Email":"host@venue.test","ID":"not a number","Username":"host"}})";
}

// The client's settings pointed at a loopback server: the API under "/api", the home page the
// client probes at "/", the account site under "/site".
inline ZBServiceConfig configFor(const std::string& base, const std::string& caFile)
{
    ZBServiceConfig config = getServiceConfig("KCP");
    config.settings["ServiceKCPApiBase"] = base + "/api";
    config.settings["ServiceKCPHomePage"] = base + "/";
    config.settings["ServiceKCPAccountSite"] = base + "/site";
    config.caFile = caFile;
    // The connect limit takes in the TLS handshake, which a sanitizer slows on a busy machine.
    config.connectTimeoutSeconds *= kSanitizerSlowdown;
    return config;
}

}  // namespace kcpfixture
