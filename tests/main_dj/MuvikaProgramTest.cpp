#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "tests/main_dj/ServiceProgramTest.h"
#include "tests/support/MuvikaKaraokeProbe.h"
#include "tests/support/MuvikaTestService.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ServiceTestServer.h"

namespace {

constexpr int kTrackSeconds = 31;
constexpr int kStoredSeconds = 5;  // the stored track, shorter so the deck tells the two apart

// The program beside a Party Tyme Karaoke client logged in to the loopback service: the login
// fills the catalogue list, and its tracks load on deck A through the service's links.
class MuvikaProgramTest : public ServiceProgramTest {
protected:
    ServiceTestServer server{true};
    MuvikaTestService service;
    ZBDispatchQueueSimple clientQueue{"muvika-program-test", false};  // the client answers here
    std::unique_ptr<MuvikaKaraokeProbe> client;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.routeResponder("GET", ZBMuvikaKaraoke::kEndpointPath,
                              [this](const RecordedRequest& request) { return service.serve(request); });
        const std::string catalog =
            R"({"fields":["track_id","title","artist","length","crc"],"items":[["42","Northern Tide","Aurora","00:31","7"],)"
            R"(["43","Harbour Lights","Aurora","00:31","8"]]})";
        server.route("GET", "/catalog/1.json", ServiceAnswer::text(200, catalog, "application/json"));
        server.route("GET", "/media/song.mp4", ServiceAnswer::text(200, makeToneWav(kTrackSeconds), "video/mp4"));
        service.replies["account_login"] =
            R"({"account":{"email":"host@venue.test","account_id":1,"subscription":{}},"time_info":{"time_diff":0}})";
        service.replies["catalog_url_get"] = R"({"size":)" + std::to_string(catalog.size()) +
                                             R"(,"timestamp":"e1","url":")" + server.baseUrl() + "/catalog/1.json\"}";
        service.replies["download_url_get"] =
            R"({"size":)" + std::to_string(makeToneWav(kTrackSeconds).size()) + R"(,"url":")" + server.baseUrl() +
            "/media/song.mp4\"}";
        service.replies["track_log_set"] = "{}";

        ASSERT_NO_FATAL_FAILURE(startProgram());
        ZBServiceConfig config = muvikaTestConfig(service, server.baseUrl(), server.caFile());
        config.playReportIntervalMs = 10;
        std::filesystem::create_directory(temp / "Muvika");  // the browser plugin makes it
        client = std::make_unique<MuvikaKaraokeProbe>(ZBString(temp / "Muvika"), ZBString("NorvikDecks"),
                                                      ZBString(service.clientVersion), ZBString("booth"),
                                                      ZBString("device-1"), nullptr, nullptr, config);
        ASSERT_NO_FATAL_FAILURE(showResultsList("muvika catalogue"));
    }
    void TearDown() override
    {
        stopServiceProgram();
        client.reset();
        clientQueue.runPending();
        server.stop();
    }

    bool until(const std::function<bool()>& done) { return framesDraining(clientQueue, done); }
    size_t served(const std::string& method)
    {
        size_t count = 0;
        for (const auto& request : service.served())
            count += request.method == method ? 1 : 0;
        return count;
    }
    // Puts the cursor on the row of the catalogue list and presses deck A's load button.
    bool loadRowOnDeckA(int row)
    {
        playlist->setCursor(row, false);
        return invoker().callSlot("deck_load", 0, ZBSlot::Release, 0);
    }
    size_t mediaRequests()
    {
        size_t count = 0;
        for (const RecordedRequest& request : server.requests())
            count += request.path == "/media/song.mp4" ? 1 : 0;
        return count;
    }
};

TEST_F(MuvikaProgramTest, StoredAndDownloadedTracksPlayOnDeckAAndThirtySecondsBookOneReport)
{
    // Track 43's current file is stored already.
    client->withStore([](ZBMuvikaKaraokeStore* store) { store->replaceStoredTrack(43, "43.mp4", 8); });
    std::ofstream(temp / "Muvika/43.mp4", std::ios::binary) << makeToneWav(kStoredSeconds);
    bool loggedIn = false;
    client->login(false, ZBString("host@venue.test"), ZBString("pw"), playlist, [&](bool ok, ZBString) {
        loggedIn = ok;
        return true;
    }, &clientQueue);
    ASSERT_TRUE(until([&] { return loggedIn; }));
    ASSERT_EQ(playlist->getCount(), 2);

    // The stored track loads without a download.
    ASSERT_TRUE(loadRowOnDeckA(1));
    ASSERT_TRUE(deckALoaded("muvika://track/43", &clientQueue));
    EXPECT_EQ(mediaRequests(), 0u);

    // The other one is downloaded, then played for thirty seconds and a little more.
    CSoundSource* deck = deckPlayers[0];
    ASSERT_TRUE(loadRowOnDeckA(0));
    ASSERT_TRUE(until([&] {
        return deck->getLoadedPath().toStdString() == "muvika://track/42" &&
               deck->getLengthSamples() > 44100 * kStoredSeconds && deck->getDecodedFrames() == deck->getLengthSamples();
    })) << "the downloaded track, not the stored one still on the deck";
    EXPECT_EQ(mediaRequests(), 1u);
    EXPECT_GT(playDeckA(44100 * kTrackSeconds), 0.05f);
    ASSERT_TRUE(until([&] { return served("track_log_set") == 1; })) << "30 s of play are reported";
    for (int frame = 0; frame < 30; ++frame)
        window->advanceFrames(1, 1.0f / 30);
    EXPECT_EQ(served("track_log_set"), 1u) << "once per load";

    // Unloaded, the same link loads again at once: from the stored file now, and as a new load
    // that books a report of its own.
    deck->playPause(0);
    ASSERT_TRUE(invoker().callSlot("deck_unload", 0, ZBSlot::Release, -1));
    ASSERT_TRUE(loadRowOnDeckA(0));
    ASSERT_TRUE(until([&] {
        return deck->getLoadedPath().toStdString() == "muvika://track/42" && deck->getPosition() == 0.0 &&
               deck->getDecodedFrames() == deck->getLengthSamples() && deck->getLengthSamples() > 0;
    })) << "the link loads again after the unload";
    EXPECT_EQ(mediaRequests(), 1u) << "served from the stored file";
    EXPECT_GT(playDeckA(44100 * kTrackSeconds), 0.05f);
    ASSERT_TRUE(until([&] { return served("track_log_set") == 2; })) << "the second load's play is reported";
}

}  // namespace
