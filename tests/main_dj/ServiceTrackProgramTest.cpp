#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "codecs/TagField.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "tests/common/Await.h"
#include "tests/main_dj/ServiceProgramTest.h"
#include "tests/support/DummyServiceClient.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ServiceTestServer.h"

namespace {

constexpr const char* kLink = "dummy://track/1";
constexpr int kSeconds = 3;

// The program with a streaming client beside it: its track list holds a service link, which the
// deck fetches through the client like a file.
class ServiceTrackProgramTest : public ServiceProgramTest {
protected:
    ServiceTestServer server;
    std::unique_ptr<DummyServiceClient> client;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("GET", "/tracks/1", ServiceAnswer::text(200, makeToneWav(kSeconds), "audio/wav"));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        client = std::make_unique<DummyServiceClient>(DummyServiceClient::configFor(server.baseUrl()));

        ASSERT_NO_FATAL_FAILURE(showResultsList("service playlist"));
    }
    void TearDown() override
    {
        stopServiceProgram();
        client.reset();
        server.stop();
    }

    // The link's library row, as a client's track list adds it.
    static int addLinkToLibrary()
    {
        TZBDatabaseTrack record;
        record.tags[TAG_FILENAME] = ZBString(kLink);
        record.tags[TAG_TITLE] = ZBString("Streamed Tone");
        record.ostatus = 4;
        record.mediatype = 0;
        return ZBDatabase::getInstance()->addTrack(&record);
    }
    bool clientHeard(int type)
    {
        const std::vector<int> events = client->receivedEvents();
        return std::find(events.begin(), events.end(), type) != events.end();
    }
};

TEST_F(ServiceTrackProgramTest, AServiceLinkLoadsPlaysAndReportsToItsClient)
{
    const int id = addLinkToLibrary();
    ASSERT_GE(id, 0);
    ASSERT_TRUE(loadOnDeckA(ZBListItem(id)));
    ASSERT_TRUE(deckALoaded(kLink));
    EXPECT_NEAR(deckPlayers[0]->getLengthSamples(), 44100 * kSeconds, 100);
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(1)));
    EXPECT_EQ(server.requests().front().path, "/tracks/1");

    // Play a little over a second: the deck reports the second to the client.
    EXPECT_GT(playDeckA(44100 * 3 / 2), 0.05f) << "the streamed tone plays";
    ASSERT_TRUE(framesUntil([&] { return clientHeard(4); }));

    // Closing the program with the client alive closes the track, which the client hears of.
    const auto closing = std::chrono::steady_clock::now();
    stopServiceProgram();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
    EXPECT_TRUE(awaitCondition([&] { return clientHeard(3); }));
}

TEST_F(ServiceTrackProgramTest, TheSameLinkLoadsAndPlaysAgainRightAfterTheDeckIsUnloaded)
{
    const int id = addLinkToLibrary();
    ASSERT_GE(id, 0);
    ASSERT_TRUE(loadOnDeckA(ZBListItem(id)));
    ASSERT_TRUE(deckALoaded(kLink));
    ASSERT_TRUE(invoker().callSlot("deck_unload", 0, ZBSlot::Release, -1));
    // The load button right away, while the deck may still be closing the track.
    ASSERT_TRUE(invoker().callSlot("deck_load", 0, ZBSlot::Release, 0));
    ASSERT_TRUE(framesUntil([&] { return server.requests().size() == 2; })) << "the link is fetched again";
    ASSERT_TRUE(deckALoaded(kLink));
    EXPECT_GT(playDeckA(44100), 0.05f);
}

}  // namespace
