#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "common/ZBAppFolders.h"
#include "common/ZBDispatchQueueSimple.h"
#include "integrations/bpmsupreme/ZBBPMSupreme.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "integrations/soundcloud/ZBSoundCloud.h"
#include "integrations/tidal/ZBTidal.h"
#include "tests/support/BPMSupremeFixtures.h"
#include "tests/support/BmqProbe.h"
#include "tests/support/BmqService.h"
#include "tests/support/KaraoQProbe.h"
#include "tests/support/KaraoQService.h"
#include "tests/support/KaraokeCloudProProbe.h"
#include "tests/support/KaraokeCloudProService.h"
#include "tests/support/KaraokeNetProbe.h"
#include "tests/support/MuvikaKaraokeProbe.h"
#include "tests/support/MuvikaTestService.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/SongRequestStore.h"
#include "tests/support/SoundCloudFixtures.h"
#include "tests/support/TidalService.h"

// Every service client seen the same way by the hostile-server test: one request of its own
// that reaches the server (a sign-in, mostly), and what that request answered the host.

// The first answer of the request: its result callback, or the connection notification for a
// client whose request runs at start-up. Some clients answer on their own thread.
class HostileAnswer {
public:
    void record(bool ok, const std::string& text)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (arrived)
            return;
        arrived = true;
        succeeded = ok;
        message = text;
    }
    bool hasArrived() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return arrived;
    }
    bool ok() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return succeeded;
    }
    std::string text() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return message;
    }

private:
    mutable std::mutex lock;
    bool arrived = false;
    bool succeeded = false;
    std::string message;
};

// One client under test. The test routes the hostile answer on route(), calls prepare, then
// start with the client's configuration (made by configFor, with the test's timings), drains
// until the answer arrived or the server holds the request, and destroys the client.
class HostileClient {
public:
    struct Route {
        std::string method;
        std::string path;
    };

    virtual ~HostileClient() = default;

    // Why the server's behaviours cannot reach this client; empty when they can.
    virtual std::string notApplicable() const { return ""; }
    virtual Route route() const { return {}; }
    // The client's healthy reply with texts where numbers belong and arrays where objects belong.
    virtual ServiceAnswer wrongTypes() const { return ServiceAnswer::json(200, "[]"); }
    virtual ZBServiceConfig configFor(const ServiceTestServer&) { return {}; }
    // Where the client keeps its store, below the test's own folder.
    virtual std::filesystem::path folderIn(const std::filesystem::path& temp) const { return temp / "service"; }
    // Routes what the request needs besides its own path and stores what an earlier run left.
    virtual void prepare(ServiceTestServer&, const std::filesystem::path& /*folder*/) {}
    // Makes the client and starts its request.
    virtual void start(ZBServiceConfig, const std::filesystem::path& /*folder*/) {}
    // Runs what was posted for the test.
    void drain() { queue.runPending(); }
    virtual void destroy() {}

    HostileAnswer answer;

protected:
    // The result callback of a client's request (progress, share, success, error text).
    auto resultRecorder()
    {
        return [this](int, double, bool ok, ZBString error) {
            answer.record(ok, error.toStdString());
            return true;
        };
    }
    // A connection notification answers a request made at start-up.
    bool noteConnection(const std::string& text)
    {
        answer.record(text == "connected", text);
        return true;
    }
    static void storeTokens(const std::filesystem::path& folder)
    {
        auto store = song_request_store::openStore(folder);
        store->setValue("atk", "atk-stored-1111", true);
        store->setValue("rtk", "rtk-stored-2222", true);
    }

    ZBDispatchQueueSimple queue{"hostile-test", false};
};

// Signs in at start-up from stored tokens: the session request.
class HostileTidal : public HostileClient {
public:
    Route route() const override { return {"GET", tidal_service::api("/sessions")}; }
    ServiceAnswer wrongTypes() const override
    {
        return ServiceAnswer::json(200, R"({"sessionId":[],"countryCode":7,"userId":"seven","channelId":{}})");
    }
    ZBServiceConfig configFor(const ServiceTestServer& server) override { return tidal_service::configFor(server); }
    void prepare(ServiceTestServer& server, const std::filesystem::path& folder) override
    {
        storeTokens(folder);
        server.route("POST", tidal_service::tokenPath(), tidal_service::tokenAnswer("atk-new", "rtk-new"));
        server.route("GET", tidal_service::api("/users/7/subscription"), tidal_service::subscriptionAnswer(true));
    }
    void start(ZBServiceConfig config, const std::filesystem::path& folder) override
    {
        client = std::make_unique<ZBTidal>(ZBString(folder.string()), ZBString(), ZBString(), ZBString("="),
                                           [this](ZBServiceClientFrame::NotificationType, ZBString text) {
                                               return noteConnection(text.toStdString());
                                           },
                                           &queue, std::move(config));
    }
    void destroy() override { client.reset(); }

private:
    std::unique_ptr<ZBTidal> client;
};

// Signs in at start-up from stored tokens: the account's features.
class HostileSoundCloud : public HostileClient {
public:
    Route route() const override { return {"GET", soundcloudfixture::kFeaturesPath}; }
    ServiceAnswer wrongTypes() const override
    {
        return ServiceAnswer::json(200, R"({"urn":42,"features":[{"content_high_tier":"yes"}]})");
    }
    ZBServiceConfig configFor(const ServiceTestServer& server) override
    {
        return soundcloudfixture::configFor(server.baseUrl(), server.caFile());
    }
    void prepare(ServiceTestServer& server, const std::filesystem::path& folder) override
    {
        storeTokens(folder);
        server.route("POST", soundcloudfixture::kTokenPath,
                     ServiceAnswer::json(200, soundcloudfixture::tokenBody("atk-new", "rtk-new")));
    }
    void start(ZBServiceConfig config, const std::filesystem::path& folder) override
    {
        client = std::make_unique<ZBSoundCloud>(ZBString(folder.string()), ZBString(), ZBString(), ZBString(),
                                                [this](ZBServiceClientFrame::NotificationType, ZBString text) {
                                                    return noteConnection(text.toStdString());
                                                },
                                                &queue, std::move(config));
    }
    void destroy() override { client.reset(); }

private:
    std::unique_ptr<ZBSoundCloud> client;
};

// A typed sign-in.
class HostileBPMSupreme : public HostileClient {
public:
    Route route() const override { return {"POST", "/v1/login"}; }
    ServiceAnswer wrongTypes() const override
    {
        return ServiceAnswer::json(200, R"({"data":{"session_token":[],"user_id":"seventy","valid":"yes","user":[]}})");
    }
    ZBServiceConfig configFor(const ServiceTestServer& server) override { return bpmfixture::configFor(server); }
    void start(ZBServiceConfig config, const std::filesystem::path& folder) override
    {
        client = std::make_unique<ZBBPMSupreme>(ZBString(folder.string()), ZBString("Norvik Decks x64"),
                                                ZBString("3.20.7.0"), nullptr, &queue, std::move(config));
        client->login(false, ZBString("dj@example.com"), ZBString("pass-word"), nullptr, resultRecorder(), &queue);
    }
    void destroy() override { client.reset(); }

private:
    std::unique_ptr<ZBBPMSupreme> client;
};

// A typed sign-in after the home page was found.
class HostileKaraokeCloudPro : public HostileClient {
public:
    Route route() const override { return {"POST", kcpfixture::kLoginPath}; }
    ServiceAnswer wrongTypes() const override
    {
        return ServiceAnswer::json(200, R"({"Success":"true","UserSession":7,"Subscription":[],"UserAccount":"host"})");
    }
    ZBServiceConfig configFor(const ServiceTestServer& server) override
    {
        return kcpfixture::configFor(server.baseUrl(), server.caFile());
    }
    void prepare(ServiceTestServer& server, const std::filesystem::path&) override
    {
        server.route("GET", "/", ServiceAnswer::text(200, "home"));
    }
    void start(ZBServiceConfig config, const std::filesystem::path& folder) override
    {
        client = std::make_unique<KaraokeCloudProProbe>(ZBString(folder.string()), nullptr, &queue, std::move(config));
        client->login(false, ZBString("host@venue.test"), ZBString("pass-word"), resultRecorder(), &queue);
    }
    void destroy() override { client.reset(); }

private:
    std::unique_ptr<KaraokeCloudProProbe> client;
};

// A typed sign-in through the one endpoint, whose session opens first.
class HostileMuvika : public HostileClient {
public:
    Route route() const override { return {"GET", ZBMuvikaKaraoke::kEndpointPath}; }
    ServiceAnswer wrongTypes() const override
    {
        return ServiceAnswer::json(200, R"({"method":[],"number":"one","token":{},"data":7,"signature":[]})");
    }
    ZBServiceConfig configFor(const ServiceTestServer& server) override
    {
        return muvikaTestConfig(service, server.baseUrl(), server.caFile());
    }
    void start(ZBServiceConfig config, const std::filesystem::path& folder) override
    {
        std::filesystem::create_directories(folder);
        // No queue: the answer comes on the client's thread.
        client = std::make_unique<MuvikaKaraokeProbe>(
            ZBString(folder.string()), ZBString("NorvikDecks x64"), ZBString(service.clientVersion), ZBString("booth-2"),
            ZBString("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"), nullptr, nullptr,
            std::move(config));
        client->login(false, ZBString("host@venue.test"), ZBString("pass-word"), nullptr,
                      [this](bool ok, ZBString error) {
                          answer.record(ok, error.toStdString());
                          return true;
                      },
                      nullptr);
    }
    void destroy() override { client.reset(); }

private:
    MuvikaTestService service;
    std::unique_ptr<MuvikaKaraokeProbe> client;
};

// A typed sign-in at the song shop's account address.
class HostileKaraokeNet : public HostileClient {
public:
    Route route() const override { return {"GET", "/songshop/cat/api_account_setup.php"}; }
    ServiceAnswer wrongTypes() const override
    {
        return ServiceAnswer::json(200, R"({"session_id":["sess-9c1e77"],"error":{}})");
    }
    ZBServiceConfig configFor(const ServiceTestServer& server) override
    {
        ZBServiceConfig config = getServiceConfig("KaraokeNet");
        config.settings["ServiceKaraokeNetShopBase"] = server.baseUrl();
        config.caFile = server.caFile();
        return config;
    }
    void start(ZBServiceConfig config, const std::filesystem::path& folder) override
    {
        std::filesystem::create_directories(folder);
        client = std::make_unique<KaraokeNetProbe>(ZBString(folder.string()), ZBString("100"), nullptr, &queue,
                                                   std::move(config));
        client->login(false, ZBString("host@venue.test"), ZBString("pass-word"), resultRecorder(), &queue);
    }
    void destroy() override { client.reset(); }

private:
    std::unique_ptr<KaraokeNetProbe> client;
};

// Signs in at start-up from stored tokens: the user request. Its folder lies below the
// program's data folder, which the test points at its own.
class HostileBmq : public HostileClient {
public:
    Route route() const override { return {"GET", bmq_service::kUserPath}; }
    ServiceAnswer wrongTypes() const override
    {
        return ServiceAnswer::json(200, R"({"id":"nine","name":[],"email":{},"venue_id":"eight-twelve","songbook_id":[44]})");
    }
    ZBServiceConfig configFor(const ServiceTestServer& server) override { return bmq_service::configFor(server); }
    std::filesystem::path folderIn(const std::filesystem::path&) const override
    {
        return getAppDataFolder().toStdString() + "BMQ";
    }
    void prepare(ServiceTestServer& server, const std::filesystem::path& folder) override
    {
        storeTokens(folder);
        server.route("POST", bmq_service::kTokenPath, bmq_service::tokenAnswer("atk-new", "rtk-new"));
    }
    void start(ZBServiceConfig config, const std::filesystem::path&) override
    {
        client = std::make_unique<BmqProbe>(
            [this](ZBKaraokeRequestBase::NotificationType, ZBString text, int, float) {
                return noteConnection(text.toStdString());
            },
            &queue, std::move(config));
    }
    void destroy() override { client.reset(); }

private:
    std::unique_ptr<BmqProbe> client;
};

// A typed sign-in through the SOAP web service.
class HostileKaraoQ : public HostileClient {
public:
    Route route() const override { return {"POST", karaoq_service::kSoapPath}; }
    ServiceAnswer wrongTypes() const override
    {
        return karaoq_service::soapAnswer(karaoq_service::soapReply(
            "<GetDJIDByEmailResponse xmlns=\"" + std::string(karaoq_service::kNamespace) +
            "\"><GetDJIDByEmailResult>forty-one</GetDJIDByEmailResult></GetDJIDByEmailResponse>"));
    }
    ZBServiceConfig configFor(const ServiceTestServer& server) override { return karaoq_service::configFor(server); }
    std::filesystem::path folderIn(const std::filesystem::path&) const override
    {
        return getAppDataFolder().toStdString() + "KaraoQ";
    }
    void start(ZBServiceConfig config, const std::filesystem::path&) override
    {
        client = std::make_unique<KaraoQProbe>(nullptr, &queue, std::move(config));
        client->login(ZBString("host@venue.test"), ZBString("pass-word"), resultRecorder(), &queue);
    }
    void destroy() override { client.reset(); }

private:
    std::unique_ptr<KaraoQProbe> client;
};

// The Beatport and Beatsource client leaves every exchange with the service to the vendor's kit.
class HostileBeatLink : public HostileClient {
public:
    std::string notApplicable() const override
    {
        return "the Beatport/Beatsource client sends no HTTP request of its own: the vendor's kit talks to the "
               "service";
    }
};

// The MusicWorx library is a local database; its one request, the play statistics, is sent and
// forgotten on the idle pool and has no answer for the host.
class HostileMusicWorx : public HostileClient {
public:
    std::string notApplicable() const override
    {
        return "MusicWorx reads a local database; its only request, the play statistics, has no answer the host "
               "shows";
    }
};
