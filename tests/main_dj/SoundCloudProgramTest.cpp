#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "integrations/ZBSoundCloud.h"
#include "main_dj/ControlInvoker.h"
#include "main_dj/EngineGlobals.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/SoundCloudFixtures.h"

namespace {

using namespace soundcloudfixture;

constexpr const char* kTrackId = "6100000001";

// The program with a signed-in SoundCloud client beside it, all on one loopback HTTPS server.
class SoundCloudProgramTest : public HeadlessProgramTest {
protected:
    ServiceTestServer server{true};
    ZBDispatchQueueSimple answers{"soundcloud-program-test", false};
    std::unique_ptr<ZBSoundCloud> client;
    ZBList* playlist = nullptr;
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
        server.route("GET", std::string("/api/tracks/soundcloud:tracks:") + kTrackId + "/play",
                     ServiceAnswer::json(200, "{\"media\":{\"http\":\"" + base + "/media/track\"},\"beacons\":{"
                                              "\"play\":\"" + base + "/beacon/play\",\"pause\":\"" + base +
                                              "/beacon/pause\",\"stop\":\"" + base + "/beacon/stop\"}}"));
        server.route("GET", "/media/track", ServiceAnswer::wav());
        for (const char* beacon : {"/beacon/play", "/beacon/pause", "/beacon/stop"})
            server.route("GET", beacon, ServiceAnswer::empty(200));

        ASSERT_NO_FATAL_FAILURE(startProgram());
        {
            Store store(temp / "soundcloud");
            store.put("atk", "AT0");
            store.put("rtk", "RT0");
        }
        client = std::make_unique<ZBSoundCloud>(
            ZBString(temp / "soundcloud"), ZBString(), ZBString(), ZBString(),
            [this](ZBServiceClientFrame::NotificationType, ZBString text) {
                connected = text.toStdString() == "connected";
                return true;
            },
            &answers, configFor(base, server.caFile()));
        if (auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1))) {
            ZBSkin::LockGuard guard(*window->getSkin());
            browser->update();
        }
        playlist = ZBList::create(ZBString("soundcloud results"), false, 0, 0);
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
        answers.runPending();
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
    // Runs the program's frames and this test's answers until done holds.
    bool until(const std::function<bool()>& done)
    {
        return framesUntil([&] {
            answers.runPending();
            return done();
        });
    }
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
    client->getSearchResults(ZBString("harbour"), [&](bool ok, ZBString, std::shared_ptr<ZBSoundCloud::Playlist> list) {
        if (ok)
            results = std::move(list);
        return true;
    }, &answers);
    ASSERT_TRUE(until([&] { return results != nullptr; }));
    ASSERT_EQ(results->tracks.size(), 1u);

    playlist->insertItem(results->tracks.front(), -1, true, true);
    playlist->setCursor(0, false);
    ASSERT_TRUE(invoker().callSlot("deck_load", 0, ZBSlot::Release, 0));
    CSoundSource* deck = deckPlayers[0];
    const std::string link = std::string(ZBSoundCloud::kTrackPrefix) + kTrackId;
    ASSERT_TRUE(until([&] {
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
    EXPECT_GT(loudest, 0.05f) << "the streamed track plays";
    EXPECT_TRUE(until([&] { return heard("/beacon/play"); })) << "the service hears of the play";
}

}  // namespace
