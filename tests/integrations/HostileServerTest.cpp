#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/integrations/HostileServerClients.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ServiceTestServer.h"

// Every service client against the same misbehaving servers: whatever the server does, the
// request answers the host with a failure it can show, destroying the client does not wait for
// the server, and no reply is held whole past the cap of an API reply.

namespace {

enum class Service { Tidal, SoundCloud, BPMSupreme, BeatLink, MusicWorx, KaraokeCloudPro, Muvika, KaraokeNet, Bmq, KaraoQ };

enum class Behaviour {
    Silent,               // accepts the request and sends nothing, for minutes
    Dripping,             // a byte every 400 ms, beating a one-byte-a-second stall limit
    HugeReply,            // 50 MB
    MalformedJson,
    WrongTypes,           // valid JSON, texts where numbers belong, arrays where objects belong
    UnauthorizedForever,  // 401 however often a token is refreshed
    RateLimited,          // 429 with Retry-After, for ever
    ResetMidBody,         // the connection closes after part of the announced body
    RedirectToHttp,       // to a plain-http server elsewhere
    RedirectToFile,
};

const char* serviceName(Service service)
{
    switch (service) {
    case Service::Tidal: return "Tidal";
    case Service::SoundCloud: return "SoundCloud";
    case Service::BPMSupreme: return "BPMSupreme";
    case Service::BeatLink: return "BeatLink";
    case Service::MusicWorx: return "MusicWorx";
    case Service::KaraokeCloudPro: return "KaraokeCloudPro";
    case Service::Muvika: return "Muvika";
    case Service::KaraokeNet: return "KaraokeNet";
    case Service::Bmq: return "Bmq";
    case Service::KaraoQ: return "KaraoQ";
    }
    return "?";
}

const char* behaviourName(Behaviour behaviour)
{
    switch (behaviour) {
    case Behaviour::Silent: return "Silent";
    case Behaviour::Dripping: return "Dripping";
    case Behaviour::HugeReply: return "HugeReply";
    case Behaviour::MalformedJson: return "MalformedJson";
    case Behaviour::WrongTypes: return "WrongTypes";
    case Behaviour::UnauthorizedForever: return "UnauthorizedForever";
    case Behaviour::RateLimited: return "RateLimited";
    case Behaviour::ResetMidBody: return "ResetMidBody";
    case Behaviour::RedirectToHttp: return "RedirectToHttp";
    case Behaviour::RedirectToFile: return "RedirectToFile";
    }
    return "?";
}

// Names in the parameters' printout instead of their bytes.
void PrintTo(Service service, std::ostream* out) { *out << serviceName(service); }
void PrintTo(Behaviour behaviour, std::ostream* out) { *out << behaviourName(behaviour); }

std::unique_ptr<HostileClient> makeHostileClient(Service service)
{
    switch (service) {
    case Service::Tidal: return std::make_unique<HostileTidal>();
    case Service::SoundCloud: return std::make_unique<HostileSoundCloud>();
    case Service::BPMSupreme: return std::make_unique<HostileBPMSupreme>();
    case Service::BeatLink: return std::make_unique<HostileBeatLink>();
    case Service::MusicWorx: return std::make_unique<HostileMusicWorx>();
    case Service::KaraokeCloudPro: return std::make_unique<HostileKaraokeCloudPro>();
    case Service::Muvika: return std::make_unique<HostileMuvika>();
    case Service::KaraokeNet: return std::make_unique<HostileKaraokeNet>();
    case Service::Bmq: return std::make_unique<HostileBmq>();
    case Service::KaraoQ: return std::make_unique<HostileKaraoQ>();
    }
    return nullptr;
}

// Longer than any row: only an abort ends a held request.
constexpr int64_t kHoldMs = 10 * 60 * 1000;
constexpr uint64_t kHugeReplyBytes = 50'000'000;
// The cap of an API reply is 16 MiB; what a transfer needs besides stays well below the rest.
constexpr double kPeakGrowthLimitMb = 64.0;
constexpr auto kAnswerDeadline = std::chrono::seconds(30);
// A destruction that has not returned by then waits for the server.
constexpr auto kDestructionDeadline = std::chrono::seconds(20);

bool holdsTheRequest(Behaviour behaviour)
{
    return behaviour == Behaviour::Silent || behaviour == Behaviour::Dripping;
}

class HostileServer : public ::testing::TestWithParam<std::tuple<Service, Behaviour>> {
protected:
    void SetUp() override
    {
        client = makeHostileClient(std::get<0>(GetParam()));
        std::filesystem::create_directories(getAppDataFolder().toStdString());
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        ASSERT_TRUE(elsewhere.start(&why)) << why;
    }
    void TearDown() override
    {
        client->destroy();
        server.stop();
        elsewhere.stop();
    }

    ServiceAnswer hostileAnswer(Behaviour behaviour) const
    {
        switch (behaviour) {
        case Behaviour::Silent:
            return ServiceAnswer::json(200, "{}").withDelay(kHoldMs);
        case Behaviour::Dripping:
            return ServiceAnswer::json(200, std::string(16 * 1024, ' ') + "{}").withDrip(1, 400);
        case Behaviour::HugeReply:
            return ServiceAnswer::seededBody(185, kHugeReplyBytes, "application/json");
        case Behaviour::MalformedJson:
            return ServiceAnswer::json(200, R"({"data":{"items":[1,2,)");
        case Behaviour::WrongTypes:
            return client->wrongTypes();
        case Behaviour::UnauthorizedForever:
            return ServiceAnswer::json(401, R"({"error":"unauthorized","message":"token revoked"})");
        case Behaviour::RateLimited:
            return ServiceAnswer::json(429, R"({"error":"slow down"})").withHeader("Retry-After", "1");
        case Behaviour::ResetMidBody:
            return ServiceAnswer::json(200, R"({"pad":")" + std::string(4000, 'p') + "\"}")
                .withFault(ServiceFault::CloseMidBody, 1000);
        case Behaviour::RedirectToHttp:
            return ServiceAnswer::redirect(elsewhere.baseUrl() + client->route().path);
        case Behaviour::RedirectToFile:
            return ServiceAnswer::redirect("file:///etc/passwd");
        }
        return ServiceAnswer::empty(500);
    }

    // The client's configuration with limits of minutes: silence and drips end only by an abort.
    ZBServiceConfig hostileConfig()
    {
        ZBServiceConfig config = client->configFor(server);
        config.stallSeconds = int32_t(kHoldMs / 1000);
        config.rateLimitWaitMs = 1000;
        return config;
    }

    bool requestArrived() const
    {
        for (const RecordedRequest& request : server.requests())
            if (request.path == client->route().path)
                return true;
        return false;
    }

    // Destroys the client on this thread while a watchdog waits for it. Past the deadline the
    // watchdog stops the server, which releases whatever it holds: a destruction that needed that
    // waited for the server. False then.
    bool destroyWithoutWaitingForServer()
    {
        std::mutex lock;
        std::condition_variable changed;
        bool destroyed = false;
        bool released = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> guard(lock);
            if (changed.wait_for(guard, kDestructionDeadline * kSanitizerSlowdown, [&] { return destroyed; }))
                return;
            released = true;
            guard.unlock();
            server.stop();
        });
        client->destroy();
        {
            std::lock_guard<std::mutex> guard(lock);
            destroyed = true;
        }
        changed.notify_all();
        watchdog.join();
        return !released;
    }

    TempFolder temp;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", temp / "data"};
    ServiceTestServer server{true};
    ServiceTestServer elsewhere{false};
    std::unique_ptr<HostileClient> client;
};

TEST_P(HostileServer, TheHostHearsAFailureDestructionDoesNotWaitAndNoReplyIsHeldWhole)
{
    const Behaviour behaviour = std::get<1>(GetParam());
    const std::string skipReason = client->notApplicable();
    if (!skipReason.empty())
        GTEST_SKIP() << skipReason;

    const std::filesystem::path folder = client->folderIn(temp.path());
    client->prepare(server, folder);
    server.route(client->route().method, client->route().path, hostileAnswer(behaviour));

    process_usage::resetPeakResident();
    const double residentBefore = process_usage::residentMb();
    client->start(hostileConfig(), folder);

    if (holdsTheRequest(behaviour)) {
        ASSERT_TRUE(awaitCondition([&] {
            client->drain();
            return requestArrived();
        }, kAnswerDeadline)) << "the request never reached the server";
        EXPECT_TRUE(destroyWithoutWaitingForServer()) << "destruction waited for the server's held answer";
        client->drain();
        EXPECT_FALSE(client->answer.hasArrived() && client->answer.ok()) << "a held request answered success";
    } else {
        const bool answered = awaitCondition([&] {
            client->drain();
            return client->answer.hasArrived();
        }, kAnswerDeadline);
        EXPECT_TRUE(answered) << "the host heard nothing";
        if (answered) {
            EXPECT_FALSE(client->answer.ok()) << "answered success: " << client->answer.text();
            EXPECT_NE(client->answer.text(), "") << "a failure without a text to show";
        }
        EXPECT_TRUE(destroyWithoutWaitingForServer()) << "destruction waited for the server";
    }

    const double growthMb = process_usage::peakResidentMb() - residentBefore;
    EXPECT_LT(growthMb, kPeakGrowthLimitMb) << "peak resident memory grew by " << growthMb << " MB";
    if (behaviour == Behaviour::RedirectToHttp) {
        EXPECT_TRUE(elsewhere.requests().empty()) << "followed a redirect from https to plain http";
    }
}

// The Beatport/Beatsource and MusicWorx rows are skipped, each naming why: neither client makes
// a request of its own whose answer the host shows (see their adapters).
INSTANTIATE_TEST_SUITE_P(
    EveryClient, HostileServer,
    ::testing::Combine(::testing::Values(Service::Tidal, Service::SoundCloud, Service::BPMSupreme, Service::BeatLink,
                                         Service::MusicWorx, Service::KaraokeCloudPro, Service::Muvika,
                                         Service::KaraokeNet, Service::Bmq, Service::KaraoQ),
                       ::testing::Values(Behaviour::Silent, Behaviour::Dripping, Behaviour::HugeReply,
                                         Behaviour::MalformedJson, Behaviour::WrongTypes,
                                         Behaviour::UnauthorizedForever, Behaviour::RateLimited,
                                         Behaviour::ResetMidBody, Behaviour::RedirectToHttp,
                                         Behaviour::RedirectToFile)),
    [](const ::testing::TestParamInfo<HostileServer::ParamType>& info) {
        return std::string(serviceName(std::get<0>(info.param))) + "_" + behaviourName(std::get<1>(info.param));
    });

}  // namespace
