#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "codecs/TagField.h"
#include "common/ZBDispatchQueueSimple.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "integrations/ZBBPMSupreme.h"
#include "main_dj/ControlInvoker.h"
#include "main_dj/EngineGlobals.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/BPMSupremeFixtures.h"
#include "tests/support/ServiceTestServer.h"

namespace {

// The program beside a signed-in record-pool client: a chart's track goes through the track list
// onto deck A, which fetches it from the pool and plays it.
class BPMSupremeProgramTest : public HeadlessProgramTest {
protected:
    ServiceTestServer server{true};
    TempFolder serviceFolder;
    ZBDispatchQueueSimple results{"bpm-program-test", false};
    std::unique_ptr<ZBBPMSupreme> client;
    ZBList* playlist = nullptr;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        const std::string base = server.baseUrl();
        server.route("POST", "/v1/login", ServiceAnswer::json(200, bpmfixture::signInAnswer("tok-program")));
        server.route("GET", "/v1/categories/video", ServiceAnswer::json(200, "{\"data\":[]}"));
        server.route("GET", "/v1/categories/audio",
                     ServiceAnswer::json(200, "{\"data\":[{\"id\":1,\"name\":\"Club\",\"type\":\"audio\",\"slug\":\"club\"}]}"));
        server.route("GET", "/v1/categories/club/topdownloads/audio",
                     ServiceAnswer::json(200, "{\"data\":[" + bpmfixture::song(94001, 9400, 1, 128, "audio", "Kite Harbour", base + "/covers") + "]}"));
        server.route("GET", "/v1/media/9400/play",
                     ServiceAnswer::json(200, "{\"data\":{\"url\":\"" + base + "/files/tone.wav\"}}"));
        server.route("GET", "/files/tone.wav", ServiceAnswer::wav());
        ASSERT_NO_FATAL_FAILURE(startProgram());
        client = std::make_unique<ZBBPMSupreme>(ZBString(serviceFolder.path()), ZBString("Norvik Decks x64"),
                                                ZBString("3.20.7.0"), nullptr, nullptr, bpmfixture::configFor(server));
        if (auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1))) {
            ZBSkin::LockGuard guard(*window->getSkin());
            browser->update();
        }
        playlist = ZBList::create(ZBString("pool chart"), false, 0, 0);
        showList(playlist);
        activeListNode = invoker().node("playlist", -1);
    }
    void TearDown() override
    {
        activeListNode = nullptr;
        if (window)
            showList(nullptr);
        if (playlist) {
            ZBList::unregister(playlist);
            delete playlist;
        }
        stopProgram();
        client.reset();
        server.stop();
    }

    void showList(ZBList* list)
    {
        auto* node = dynamic_cast<ZBNodePlaylist*>(invoker().node("playlist", -1));
        ASSERT_NE(node, nullptr);
        ZBSkin::LockGuard guard(*window->getSkin());
        node->setList(list);
        node->applyPendingList();
    }

    // Runs frames, draining the client's answers, until ready.
    template <class Ready>
    bool answered(Ready ready)
    {
        return framesUntil([&] {
            results.runPending();
            return ready();
        });
    }
};

TEST_F(BPMSupremeProgramTest, AChartTrackLoadsOnDeckAAndPlays)
{
    bool signedIn = false;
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

    playlist->insertItem(chart->tracks.front(), -1, true, true);
    playlist->setCursor(0, false);
    ZBListItem item;
    TZBDatabaseTrack record;
    ASSERT_TRUE(playlist->getTrackAt(0, &item, &record));
    ASSERT_EQ(record.tags[TAG_FILENAME].toStdString(), "bpmsupreme://track/94001_9400");
    ASSERT_TRUE(invoker().callSlot("deck_load", 0, ZBSlot::Release, 0));

    CSoundSource* deck = deckPlayers[0];
    const std::string link = "bpmsupreme://track/94001_9400";
    ASSERT_TRUE(framesUntil([&] {
        return deck->getLoadedPath().toStdString() == link && deck->getLengthSamples() > 0 &&
               deck->getDecodedFrames() == deck->getLengthSamples();
    }));
    EXPECT_NEAR(deck->getLengthSamples(), 44100, 100);

    deck->playPause(1);
    std::vector<float> block(2 * 512);
    float loudest = 0;
    for (int rendered = 0; rendered < 44100 / 2; rendered += 512) {
        deck->render(block.data(), 512);
        for (float sample : block)
            loudest = std::max(loudest, std::fabs(sample));
    }
    EXPECT_GT(loudest, 0.05f) << "the pool's track plays";
}

}  // namespace
