#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/karaokenet/ZBKaraokeNet.h"
#include "tests/common/TempFolder.h"
#include "tests/support/KaraokeNetProbe.h"
#include "tests/support/ServiceOperationRunner.h"
#include "tests/support/ServiceTestServer.h"

// The song shop client against a loopback HTTPS shop: a fresh service folder, the caller's queue
// and the client's notifications. The shop answers every account call with a login by default.
constexpr const char* kAccountPath = "/songshop/cat/api_account_setup.php";
constexpr const char* kSession = "sess-9c1e77";

class KaraokeNetFixture : public ::testing::Test {
protected:
    using Net = ZBKaraokeNet;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        std::filesystem::create_directory(folder());
        routeLogin(R"({"session_id":")" + std::string(kSession) + R"("})");
    }
    void TearDown() override
    {
        client.reset();
        server.stop();
        ZBGlobalTaskDispatch::renewIfStopped();
    }

    ZBServiceConfig configFor(const std::string& base)
    {
        ZBServiceConfig config = getServiceConfig("KaraokeNet");
        config.settings["ServiceKaraokeNetShopBase"] = base;
        config.caFile = server.caFile();
        // A stalled transfer ends within seconds, yet a busy machine's slow answer (no byte in a
        // whole second) is not taken for one.
        config.stallSeconds = 5;
        return config;
    }
    void makeClient(const std::string& base)
    {
        client = std::make_unique<KaraokeNetProbe>(
            ZBString(folder()), ZBString("100"),
            [this](Net::NotificationType type, ZBString text) {
                notifications.push_back(std::to_string(int(type)) + " " + text.toStdString());
                return true;
            },
            runner.callerQueue(), configFor(base));
    }
    void makeClient() { makeClient(server.baseUrl()); }

    // Every account endpoint shares one path; the tests script the one they exercise.
    void routeLogin(const std::string& body) { server.route("GET", kAccountPath, ServiceAnswer::json(200, body)); }

    std::string folder() const { return temp / "KaraokeNet"; }
    std::string autoloadPath() const { return folder() + "/autoload.xml"; }

    OperationResult login(bool autoLogin, const std::string& user, const std::string& password)
    {
        return runner.run([&](Net::ResultCallback done, ZBDispatchQueueBase* queue) {
            client->login(autoLogin, ZBString(user), ZBString(password), done, queue);
        });
    }
    OperationResult logout(bool forget)
    {
        return runner.run([&](Net::ResultCallback done, ZBDispatchQueueBase* queue) {
            client->logout(forget, done, queue);
        });
    }
    OperationResult step(std::function<bool(std::string*)> work)
    {
        return runner.run([&](Net::ResultCallback done, ZBDispatchQueueBase* queue) {
            client->runStep(work, done, queue);
        });
    }
    std::string session()
    {
        std::string kept;
        step([&](std::string*) {
            kept = client->getSession();
            return true;
        });
        return kept;
    }

    TempFolder temp;
    ServiceTestServer server{true};
    ServiceOperationRunner runner;
    std::vector<std::string> notifications;
    std::unique_ptr<KaraokeNetProbe> client;
};
