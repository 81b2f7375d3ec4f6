/*
 * Runs the record-pool client and the DJ program together against a test HTTP server with canned
 * answers. SetUp starts the server, then the program, then the client. The test signs in, asks for
 * the charts, opens the first one and loads its single track on deck A, which gets the audio
 * through the track's link. The client calls are all given the queue `results`, so each step waits
 * in answered() before the next one uses its outcome.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codecs/TagField.h"
#include "database/TZBDatabaseTrack.h"
#include "integrations/bpmsupreme/ZBBPMSupreme.h"
#include "tests/main_dj/ServiceProgramTest.h"
#include "tests/support/BPMSupremeFixtures.h"
#include "tests/support/ServiceTestServer.h"

namespace {

// The program beside a signed-in record-pool client: a chart's track goes through the track list
// onto deck A, which fetches it from the pool and plays it.
class BPMSupremeProgramTest : public ServiceProgramTest {
protected:
    ServiceTestServer server{true};
    TempFolder serviceFolder;
    ZBDispatchQueueSimple results{"bpm-program-test", false};
    std::unique_ptr<ZBBPMSupreme> client;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        // Cover and file links in the answers are built from this address, so it is read once the
        // server has started.
        const std::string base = server.baseUrl();
        server.route("POST", "/v1/login", ServiceAnswer::json(200, bpmfixture::signInAnswer("tok-program")));
        server.route("GET", "/v1/categories/video", ServiceAnswer::json(200, "{\"data\":[]}"));
        server.route("GET", "/v1/categories/audio",
                     ServiceAnswer::json(200, "{\"data\":[{\"id\":1,\"name\":\"Club\",\"type\":\"audio\",\"slug\":\"club\"}]}"));
        // The path repeats the slug `club` from the category answer above, and the ids 94001 and
        // 9400 come back later in the deck's link.
        server.route("GET", "/v1/categories/club/topdownloads/audio",
                     ServiceAnswer::json(200, "{\"data\":[" + bpmfixture::song(94001, 9400, 1, 128, "audio", "Kite Harbour", base + "/covers") + "]}"));
        server.route("GET", "/v1/media/9400/play",
                     ServiceAnswer::json(200, "{\"data\":{\"url\":\"" + base + "/files/tone.wav\"}}"));
        server.route("GET", "/files/tone.wav", ServiceAnswer::wav());
        ASSERT_NO_FATAL_FAILURE(startProgram());
        client = std::make_unique<ZBBPMSupreme>(ZBString(serviceFolder.path()), ZBString("Norvik Decks x64"),
                                                ZBString("3.20.7.0"), nullptr, nullptr, bpmfixture::configFor(server));
        ASSERT_NO_FATAL_FAILURE(showResultsList("pool chart"));
    }
    void TearDown() override
    {
        // The client was configured from the server, so the server stops last, after the client is
        // gone.
        stopServiceProgram();
        client.reset();
        server.stop();
    }

    bool answered(const std::function<bool()>& ready) { return framesDraining(results, ready); }
};

TEST_F(BPMSupremeProgramTest, AChartTrackLoadsOnDeckAAndPlays)
{
    bool signedIn = false;
    // The assignment is also the callback's return value; a refused sign-in leaves signedIn false
    // and the wait below fails.
    client->login(false, ZBString("dj@example.com"), ZBString("secret"), nullptr,
                  [&](int, double, bool ok, ZBString) { return signedIn = ok; }, &results);
    ASSERT_TRUE(answered([&] { return signedIn; }));

    std::shared_ptr<std::list<ZBBPMSupreme::Playlist>> charts;
    client->getTopDownloads([&](bool, ZBString, auto lists) { return bool(charts = lists); }, &results);
    ASSERT_TRUE(answered([&] { return charts != nullptr; }));
    ASSERT_EQ(charts->size(), 1u);

    std::shared_ptr<ZBBPMSupreme::Playlist> chart;
    client->getPlaylistFromURL(charts->front().url.toStdString(),
                               [&](bool, ZBString, auto list) { return bool(chart = list); }, &results);
    ASSERT_TRUE(answered([&] { return chart != nullptr; }));
    ASSERT_EQ(chart->tracks.size(), 1u);

    // Track id, underscore, media id: 94001 and 9400 as given to song() in SetUp. The second also
    // appears in the route /v1/media/9400/play.
    const std::string link = "bpmsupreme://track/94001_9400";
    ASSERT_TRUE(loadOnDeckA(chart->tracks.front()));
    ZBListItem item;
    TZBDatabaseTrack record;
    ASSERT_TRUE(playlist->getTrackAt(0, &item, &record));
    ASSERT_EQ(record.tags[TAG_FILENAME].toStdString(), link);
    ASSERT_TRUE(deckALoaded(link));
    EXPECT_NEAR(deckPlayers[0]->getLengthSamples(), 44100, 100);
    EXPECT_GT(playDeckA(44100 / 2), 0.05f) << "the pool's track plays";
}

}  // namespace
