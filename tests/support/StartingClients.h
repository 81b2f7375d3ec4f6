#pragma once

// Service clients whose start-up task sends a request at once, each made against a loopback
// server: what the shutdown tests and the destruction benchmark hold a request of.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/ZBSQLiteSimple.h"
#include "database/ZBSettingsCipherPair.h"
#include "integrations/bpmsupreme/ZBBPMSupreme.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "integrations/soundcloud/ZBSoundCloud.h"
#include "integrations/tidal/ZBTidal.h"
#include "net/storedValueCipher.h"
#include "tests/support/BPMSupremeFixtures.h"
#include "tests/support/HeldRequests.h"
#include "tests/support/KaraokeCloudProService.h"
#include "tests/support/MuvikaTestService.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/SoundCloudFixtures.h"
#include "tests/support/TidalService.h"

namespace held_requests {

// The route the start-up request goes to and how the client is made, with the patient stall
// limit, its data in a folder of its own below folder.
struct StartingClient {
    const char* name;
    const char* method;
    std::string path;
    std::function<std::unique_ptr<ZBIntegrationPlugin>(ServiceTestServer&, const std::string& folder)> make;
};

inline const MuvikaTestService& muvikaKeys()
{
    static const MuvikaTestService service;
    return service;
}

inline std::vector<StartingClient> startingClients()
{
    using Made = std::unique_ptr<ZBIntegrationPlugin>;
    return {
        {"Tidal", "GET", tidal_service::api("/sessions"),
         [](ServiceTestServer& server, const std::string& folder) -> Made {
             return std::make_unique<ZBTidal>(ZBString(folder + "/tidal"), ZBString(), ZBString(), ZBString("="),
                                              nullptr, nullptr, patient(tidal_service::configFor(server)));
         }},
        {"SoundCloud", "GET", soundcloudfixture::kFeaturesPath,
         [](ServiceTestServer& server, const std::string& folder) -> Made {
             std::filesystem::create_directories(folder + "/soundcloud");
             return std::make_unique<ZBSoundCloud>(
                 ZBString(folder + "/soundcloud"), ZBString(), ZBString(), ZBString(), nullptr, nullptr,
                 patient(soundcloudfixture::configFor(server.baseUrl(), server.caFile())));
         }},
        {"BPM Supreme", "GET", "/v1/users/me/membership",
         [](ServiceTestServer& server, const std::string& folder) -> Made {
             // Only a stored session asks for the membership at start.
             std::filesystem::create_directories(folder + "/bpmsupreme");
             ZBSQLiteSimple store(getSettingsCipherPair(), {encryptTextValue, decryptTextValue});
             if (store.init((folder + "/bpmsupreme/data.db").c_str()))
                 store.setValue("stk", "session-token", true);
             return std::make_unique<ZBBPMSupreme>(ZBString(folder + "/bpmsupreme"), ZBString("Norvik Decks x64"),
                                                   ZBString("3.20.7.0"), nullptr, nullptr,
                                                   patient(bpmfixture::configFor(server)));
         }},
        // The probe is a HEAD request, which the GET route answers.
        {"Karaoke Cloud Pro", "GET", "/",
         [](ServiceTestServer& server, const std::string& folder) -> Made {
             return std::make_unique<ZBKaraokeCloudPro>(ZBString(folder + "/kcp"), nullptr, nullptr,
                                                        patient(kcpfixture::configFor(server.baseUrl(), server.caFile())));
         }},
        {"Party Tyme", "GET", ZBMuvikaKaraoke::kEndpointPath,
         [](ServiceTestServer& server, const std::string& folder) -> Made {
             return std::make_unique<ZBMuvikaKaraoke>(
                 ZBString(folder + "/muvika"), ZBString("NorvikDecks x64"), ZBString(muvikaKeys().clientVersion),
                 ZBString("booth-2"), ZBString("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"),
                 nullptr, nullptr, patient(muvikaTestConfig(muvikaKeys(), server.baseUrl(), server.caFile())));
         }},
    };
}

}  // namespace held_requests
