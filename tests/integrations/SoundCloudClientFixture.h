/*
 * Gives the SoundCloud tests a client, a server and the means to wait for both. A test sets its
 * routes, calls start or startConnected, and then drains the queue, since the client's callbacks
 * run only when the test does so. Stored settings may be prepared or read through a Store while no
 * client is open on the folder, and onClient reaches methods that belong on the client's thread.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/soundcloud/ZBSoundCloud.h"
#include "net/ZBUrlParts.h"
#include "tests/common/TempFolder.h"
#include "tests/support/RecordedRequests.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/SoundCloudFixtures.h"

// The SoundCloud client on a loopback HTTPS server; the test drains the client's answers from
// its own queue.
namespace soundcloudtest {

using namespace soundcloudfixture;
using Clock = std::chrono::steady_clock;

// A form body "a=1&b=2&" as its decoded pairs.
inline std::map<std::string, std::string> formPairs(const std::string& body)
{
    // Puts the body behind a made-up address so that the URL parser does the splitting and
    // decoding. A body that does not parse gives an empty map.
    ZBUrlParts parts;
    std::map<std::string, std::string> pairs;
    if (parseUrl("http://form.invalid/?" + body, &parts, false))
        pairs = parts.params;
    return pairs;
}

struct Notification {
    int type;
    std::string text;
};

class SoundCloudClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        folder = temp / "soundcloud";
    }
    void TearDown() override
    {
        // The client goes first, while the server still listens. Callbacks it left in the queue
        // then run while the notifications they write to still exist.
        client.reset();
        queue.runPending();
        server.stop();
    }

    std::unique_ptr<ZBSoundCloud> makeClient(ZBServiceConfig config)
    {
        // The callback holds a pointer to the list, so a second client made by the same test
        // reports into the same list.
        auto* seen = &notifications;
        return std::make_unique<ZBSoundCloud>(
            ZBString(folder), ZBString(), ZBString(), ZBString(),
            [seen](ZBServiceClientFrame::NotificationType type, ZBString text) {
                seen->push_back({int(type), text.toStdString()});
                return true;
            },
            &queue, std::move(config));
    }
    void start() { client = makeClient(configFor(server.baseUrl(), server.caFile())); }

    // Drains the test's queue until ready() or 20 s passed.
    template <class Ready>
    bool drainUntil(Ready ready)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (true) {
            // Drains before it tests the condition, and tests the condition before the deadline,
            // so an answer that arrives in the last round still counts.
            queue.runPending();
            if (ready())
                return true;
            if (Clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }
    bool notifiedLast(const std::string& text)
    {
        // Waits only until the list is not empty and then judges its last entry. A test that
        // starts another client must clear the list first, or an old entry is taken for the new
        // one.
        return drainUntil([&] { return !notifications.empty(); }) && notifications.back().type == 0 &&
               notifications.back().text == text;
    }
    // Starts the client with stored tokens and a high-tier account: it ends connected.
    void startConnected()
    {
        {
            // The inner block closes the store before the client opens the same database.
            Store store(folder);
            store.put("atk", "AT0");
            store.put("rtk", "RT0");
        }
        server.route("GET", kFeaturesPath, ServiceAnswer::json(200, featuresBody(true)));
        start();
        ASSERT_TRUE(notifiedLast("connected"));
        ASSERT_TRUE(client->isConnected());
        // Removes the start-up requests, so tests count only what they cause themselves.
        server.clearRequests();
    }
    // Runs work on the client's thread and waits for it.
    void onClient(std::function<void()> work)
    {
        ZBGlobalTaskDispatch::getInstance()->sync([&work] {
            work();
            return false;
        }, &client->getMainQueue());
    }

    std::string userIdOnClient()
    {
        std::string id;
        onClient([&] { id = client->getUserId().toStdString(); });
        return id;
    }

    std::vector<RecordedRequest> requestsTo(const std::string& path) { return recordedRequestsTo(server, path); }

    ServiceTestServer server{true};
    TempFolder temp;
    std::string folder;
    ZBDispatchQueueSimple queue{"soundcloud-test", false};
    std::vector<Notification> notifications;
    // Declared last and so destroyed first, because the client uses the queue and the
    // notifications above.
    std::unique_ptr<ZBSoundCloud> client;
};

}  // namespace soundcloudtest
