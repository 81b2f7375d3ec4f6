/*
 * Plays a SoundCloud search result on deck A of the headless program, with the service's features,
 * search, play, media and beacon addresses all answered by one loopback server. SetUp routes the
 * answers, starts the program, stores a login and only then creates the client. The client's
 * callbacks collect in the answers queue and run when the test drains it, which until() does
 * between frames. The test therefore waits with until() for each result before it uses it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integrations/soundcloud/ZBSoundCloud.h"
#include "tests/main_dj/ServiceProgramTest.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/SoundCloudFixtures.h"

namespace {

using namespace soundcloudfixture;

constexpr const char* kTrackId = "6100000001";

// The program with a signed-in SoundCloud client beside it, all on one loopback HTTPS server.
class SoundCloudProgramTest : public ServiceProgramTest {
protected:
    ServiceTestServer server{true};
    // Callbacks run where this queue is drained, on the test's own thread, so connected can be a
    // plain bool.
    ZBDispatchQueueSimple answers{"soundcloud-program-test", false};
    std::unique_ptr<ZBSoundCloud> client;
    bool connected = false;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        const std::string base = server.baseUrl();
        server.route("GET", kFeaturesPath, ServiceAnswer::json(200, featuresBody(true)));
        server.route("GET", kSearchPath,
                     ServiceAnswer::json(200, "{\"collection\":[" +
                                                  trackObject(std::stoll(kTrackId), "Harbour Lights", "Kaya", 1000) +
                                                  "]}"));
        // The play answer carries full addresses on this same server, so it can be built only once
        // the server has started and its base is known.
        server.route("GET", std::string("/api/tracks/soundcloud:tracks:") + kTrackId + "/play",
                     ServiceAnswer::json(200, "{\"media\":{\"http\":\"" + base + "/media/track\"},\"beacons\":{"
                                              "\"play\":\"" + base + "/beacon/play\",\"pause\":\"" + base +
                                              "/beacon/pause\",\"stop\":\"" + base + "/beacon/stop\"}}"));
        server.route("GET", "/media/track", ServiceAnswer::wav());
        for (const char* beacon : {"/beacon/play", "/beacon/pause", "/beacon/stop"})
            server.route("GET", beacon, ServiceAnswer::empty(200));

        ASSERT_NO_FATAL_FAILURE(startProgram());
        {
            // The inner block ends the store's life before the client is created on the same
            // folder.
            Store store(temp / "soundcloud");
            store.put("atk", "AT0");
            store.put("rtk", "RT0");
        }
        client = std::make_unique<ZBSoundCloud>(
            ZBString(temp / "soundcloud"), ZBString(), ZBString(), ZBString(),
            [this](ZBServiceClientFrame::NotificationType, ZBString text) {
                // Any other notification text sets this back to false.
                connected = text.toStdString() == "connected";
                return true;
            },
            &answers, configFor(base, server.caFile()));
        ASSERT_NO_FATAL_FAILURE(showResultsList("soundcloud results"));
    }
    // The program stops before the client goes, since a deck may still be using the client's
    // track. The queue is drained after that, while the members its callbacks refer to still
    // exist.
    void TearDown() override
    {
        stopServiceProgram();
        client.reset();
        answers.runPending();
        server.stop();
    }

    bool until(const std::function<bool()>& done) { return framesDraining(answers, done); }
    bool heard(const std::string& path)
    {
        for (const RecordedRequest& request : server.requests())
            if (request.path == path)
                return true;
        return false;
    }
};

TEST_F(SoundCloudProgramTest, ASearchResultLoadsOnDeckAPlaysAndReportsThePlay)
{
    ASSERT_TRUE(until([&] { return connected; }));
    std::shared_ptr<ZBSoundCloud::Playlist> results;
    // A failed search leaves results null, so the wait below fails instead of going on with an
    // empty pointer.
    client->getSearchResults(ZBString("harbour"), [&](bool ok, ZBString, std::shared_ptr<ZBSoundCloud::Playlist> list) {
        if (ok)
            results = std::move(list);
        return true;
    }, &answers);
    ASSERT_TRUE(until([&] { return results != nullptr; }));
    ASSERT_EQ(results->tracks.size(), 1u);

    ASSERT_TRUE(loadOnDeckA(results->tracks.front()));
    ASSERT_TRUE(deckALoaded(std::string(ZBSoundCloud::kTrackPrefix) + kTrackId, &answers));
    EXPECT_NEAR(deckPlayers[0]->getLengthSamples(), 44100, 100);
    // Half of the roughly 44100 samples, 22050, are played, so the track's end is not reached.
    EXPECT_GT(playDeckA(44100 / 2), 0.05f) << "the streamed track plays";
    // The beacon goes out on its own time after playing starts, hence the wait.
    EXPECT_TRUE(until([&] { return heard("/beacon/play"); })) << "the service hears of the play";
}

}  // namespace
