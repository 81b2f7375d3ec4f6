#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "tests/common/TempFolder.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/MuvikaKaraokeProbe.h"
#include "tests/support/MuvikaTestService.h"
#include "tests/support/ServiceTestServer.h"

// A Party Tyme Karaoke client against the loopback Muvika service: the HTTPS server routes the
// endpoint to the scripted service, the client is made with settings that point at it, and its
// notifications are recorded.
class MuvikaClientFixture : public ::testing::Test {
protected:
    inline static const std::string kEndpointPath = ZBMuvikaKaraoke::kEndpointPath;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        routeService();
        std::filesystem::create_directories(folder());
    }
    void TearDown() override
    {
        client.reset();
        server.stop();
        ZBGlobalTaskDispatch::renewIfStopped();
    }

    // The endpoint answers through the scripted service (again, after a test replaced the route).
    void routeService()
    {
        server.routeResponder("GET", kEndpointPath, [this](const RecordedRequest& request) { return service.serve(request); });
    }

    ZBServiceConfig config(const std::string& base) const
    {
        return muvikaTestConfig(service, base, server.caFile());
    }

    // Makes the client and waits for its first task; the log written meanwhile.
    std::string start(ZBServiceConfig settings)
    {
        return capturedLog([&] {
            client = std::make_unique<MuvikaKaraokeProbe>(
                ZBString(folder()), ZBString("NorvikDecks x64"), ZBString(service.clientVersion), ZBString("booth-2"),
                ZBString("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"),
                [this](ZBServiceClientFrame::NotificationType type, ZBString text) {
                    std::lock_guard<std::mutex> guard(notificationsLock);
                    notifications.emplace_back(int(type), text.toStdString());
                    return true;
                },
                nullptr, std::move(settings));
            EXPECT_TRUE(client->runOnQueue([] {}));
        });
    }
    std::string start() { return start(config(server.baseUrl())); }

    // Destroys the client; the log written meanwhile.
    std::string stop()
    {
        return capturedLog([&] { client.reset(); });
    }

    std::vector<std::pair<int, std::string>> takeNotifications()
    {
        std::lock_guard<std::mutex> guard(notificationsLock);
        return std::exchange(notifications, {});
    }

    std::string folder() const { return temp / "Muvika"; }

    TempFolder temp;
    ServiceTestServer server{true};
    MuvikaTestService service;
    std::unique_ptr<MuvikaKaraokeProbe> client;
    std::mutex notificationsLock;
    std::vector<std::pair<int, std::string>> notifications;
};
