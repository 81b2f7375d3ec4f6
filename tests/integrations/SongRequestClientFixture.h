#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/songrequest/ZBKaraokeRequestBase.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "net/ZBUrlParts.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/SongRequestStore.h"

struct SongRequestNotification {
    int type = -1;
    std::string text;
    int value = 0;
    float amount = 0.0f;
};

// A song-request client against a loopback HTTPS stand-in of its service, with a data folder of
// its own and its notifications recorded on a queue the test drains. Service gives the client's
// probe class (Probe), its folder's name (kFolder) and its configuration for a server
// (configFor).
template <class Service>
class SongRequestClientFixture : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    // https false: a plain HTTP stand-in, for the web engine, which trusts no test CA.
    explicit SongRequestClientFixture(bool https = true) : server(https) {}

    void SetUp() override
    {
        ZBGlobalTaskDispatch::renewIfStopped();
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            oldDataHome = old;
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        std::filesystem::create_directories(getAppDataFolder().toStdString());
        folder = getAppDataFolder().toStdString() + Service::kFolder;
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
    }
    void TearDown() override
    {
        client.reset();
        server.stop();
        if (oldDataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
    }

    // Tokens as a previous run left them.
    void storeTokens(const std::string& access, const std::string& refresh)
    {
        auto store = song_request_store::openStore(folder);
        ASSERT_NE(store, nullptr);
        store->setValue("atk", access, true);
        store->setValue("rtk", refresh, true);
    }

    // A new client in place of the last, whose late notifications (its closing "disconnected")
    // are dropped first.
    void makeClient(ZBServiceConfig config, bool withCallback = true)
    {
        client.reset();
        queue.runPending();
        notifications.clear();
        ZBKaraokeRequestBase::NotificationCallback callback;
        if (withCallback)
            callback = [this](ZBKaraokeRequestBase::NotificationType type, ZBString text, int value, float amount) {
                notifications.push_back({int(type), text.toStdString(), value, amount});
                return true;
            };
        client = std::make_unique<typename Service::Probe>(callback, &queue, std::move(config));
    }
    void makeClient() { makeClient(Service::configFor(server)); }

    // Runs the notifications while it waits.
    bool drainUntil(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return awaitCondition([&] {
            queue.runPending();
            return ready();
        }, limit);
    }

    // Waits for the next connection notification and answers its text.
    std::string nextConnectionNotice()
    {
        const size_t seen = notifications.size();
        if (!drainUntil([&] { return notifications.size() > seen; }))
            return "(none)";
        return notifications.back().text;
    }

    std::vector<RecordedRequest> requestsTo(const std::string& path) const
    {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }

    // The state of a fresh authorize page.
    std::string authorizeState()
    {
        ZBUrlParts parts;
        EXPECT_TRUE(parseUrl(client->getAuthorizeURL(ZBString("*")).toStdString(), &parts, false));
        return parts.params["state"];
    }

    // Runs start with a result callback and waits for the answer (ok, message).
    std::pair<bool, std::string> awaitResult(const std::function<void(ZBOAuth2::ResultCallback)>& start)
    {
        bool answered = false;
        std::pair<bool, std::string> result;
        start([&](int, double, bool ok, ZBString message) {
            result = {ok, message.toStdString()};
            answered = true;
            return true;
        });
        EXPECT_TRUE(drainUntil([&] { return answered; }));
        return result;
    }
    // Runs the redemption of a caught redirect and waits for its answer.
    std::pair<bool, std::string> redeem(const std::string& redirect)
    {
        return awaitResult(
            [&](ZBOAuth2::ResultCallback done) { client->redeemAuthCode(ZBString(redirect), done, &queue); });
    }
    std::pair<bool, std::string> logout(bool forget)
    {
        return awaitResult([&](ZBOAuth2::ResultCallback done) { client->logout(forget, done, &queue); });
    }

    TempFolder temp;
    std::string folder;
    ServiceTestServer server;
    ZBDispatchQueueSimple queue{"song-request-test", false};
    std::vector<SongRequestNotification> notifications;
    std::unique_ptr<typename Service::Probe> client;

private:
    std::string oldDataHome;
};
