/*
 * Gives each test a running local server, a fresh folder and the means to build a client and wait
 * for its results. SetUp starts the server but creates no client: a test calls makeClient first,
 * with a changed configuration if it needs one, and then login, logout or run. Client, operations
 * and test share the runner's caller queue.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"
#include "tests/common/TempFolder.h"
#include "tests/support/KaraokeCloudProProbe.h"
#include "tests/support/KaraokeCloudProService.h"
#include "tests/support/ServiceOperationRunner.h"
#include "tests/support/ServiceTestServer.h"

// A Karaoke Cloud Pro client in a folder of its own beside a loopback HTTPS server that answers
// its probe and its login; answers come back on the test's queue, which the test drains.
class KaraokeCloudProFixture : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;
    using KCP = ZBKaraokeCloudPro;
    using Result = OperationResult;

    void SetUp() override
    {
        std::string why;
        // A failed start leaves SetUp here and the test body is skipped, but TearDown still runs,
        // with client still null.
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("GET", "/", ServiceAnswer::text(200, "home"));
        server.route("POST", kcpfixture::kLoginPath, ServiceAnswer::json(200, kcpfixture::loginReply()));
    }
    void TearDown() override
    {
        // The client goes first, while the server and the queue it was given still exist.
        client.reset();
        server.stop();
        ZBGlobalTaskDispatch::renewIfStopped();
    }

    ZBServiceConfig configFor(const std::string& base, const std::string& caFile)
    {
        return kcpfixture::configFor(base, caFile);
    }

    void makeClient(ZBServiceConfig config)
    {
        // The new client is built before the assignment destroys an old one, so on a second call
        // both exist for a moment over the same folder. A test that reopens the folder should
        // reset client first.
        client = std::make_unique<KaraokeCloudProProbe>(
            ZBString(folder()), [this](KCP::NotificationType type, ZBString text) {
                // Each notification is kept as its type number, a space and the text, so a test
                // can compare plain strings in order of arrival.
                notifications.push_back(std::to_string(int(type)) + " " + text.toStdString());
                return true;
            }, queue, std::move(config));
    }
    void makeClient() { makeClient(configFor(server.baseUrl(), server.caFile())); }

    std::string folder() const { return temp / "KaraokeCloudPro"; }
    std::string dataPath() const { return folder() + "/data.db"; }

    template <class Ready>
    bool drainUntil(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return runner.drainUntil(ready, limit);
    }
    Result run(const ServiceOperationRunner::Operation& operation) { return runner.run(operation); }
    Result login(bool autoLogin, const std::string& user, const std::string& password)
    {
        return run([&](KCP::ResultCallback done, ZBDispatchQueueBase* q) {
            client->login(autoLogin, ZBString(user), ZBString(password), done, q);
        });
    }
    Result logout(bool forget)
    {
        return run([&](KCP::ResultCallback done, ZBDispatchQueueBase* q) { client->logout(forget, done, q); });
    }

    TempFolder temp;
    ServiceTestServer server{true};
    ServiceOperationRunner runner;
    // Members are initialised in order of declaration, so runner must stay above queue. client
    // stays last so that it is destroyed before the notifications its callback writes to.
    ZBDispatchQueueBase* const queue = runner.callerQueue();
    std::vector<std::string> notifications;
    std::unique_ptr<KaraokeCloudProProbe> client;
};
