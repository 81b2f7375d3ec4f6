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
#include "gui_nodes/ZBNodePlaylist.h"
#include "integrations/ZBBeatLink.h"
#include "main_dj/ControlInvoker.h"
#include "main_dj/EngineGlobals.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/FakeBeatportKit.h"
#include "tests/support/ServiceBodies.h"

namespace {

constexpr int64_t kLockerTrack = 4100000077LL;  // above 2^31: ids are 64-bit

// The program beside a signed-in Beatport client over the scripted kit: a track of the Offline
// Locker goes through the track list onto deck A, plays, and the deck's play position reaches
// the kit.
class BeatLinkProgramTest : public HeadlessProgramTest {
protected:
    FakeBeatportKit kit;
    TempFolder serviceFolder;
    ZBDispatchQueueSimple results{"beatlink-program-test", false};
    std::unique_ptr<ZBBeatLink> client;
    ZBList* playlist = nullptr;

    void SetUp() override
    {
        kit.storedSession = beatport::Online;
        kit.pages["locker"] = {0, "",
                               "[{\"track\":{\"id\":" + std::to_string(kLockerTrack) +
                                   ",\"name\":\"Harbour Tone\",\"artists\":[{\"name\":\"Kite\"}]}}]",
                               "", 1, 1, 1, 1};
        kit.tracks[kLockerTrack].bytes = makeToneWav(2);
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ZBServiceConfig config{"Beatport"};
        client = std::make_unique<ZBBeatLink>(nullptr, true, ZBString(serviceFolder.path()), nullptr, nullptr, config);
        playlist = ZBList::create(ZBString("locker"), false, 0, 0);
        showList(playlist);
    }
    void TearDown() override
    {
        if (window)
            showList(nullptr);
        if (playlist) {
            ZBList::unregister(playlist);
            delete playlist;
        }
        stopProgram();
        client.reset();
        EXPECT_EQ(kit.misuses(), std::vector<std::string>{});
    }

    void showList(ZBList* list)
    {
        auto* node = dynamic_cast<ZBNodePlaylist*>(invoker().node("playlist", -1));
        ASSERT_NE(node, nullptr);
        ZBSkin::LockGuard guard(*window->getSkin());
        node->setList(list);
        node->applyPendingList();
    }

    template <class Ready>
    bool answered(Ready ready)
    {
        return framesUntil([&] {
            results.runPending();
            return ready();
        });
    }
};

TEST_F(BeatLinkProgramTest, ALockerTrackLoadsOnDeckAPlaysAndReportsItsPosition)
{
    ASSERT_TRUE(answered([&] { return client->getState() == 3; }));
    std::shared_ptr<ZBBeatLink::Playlist> locker;
    client->getPlaylistTracks(-1, ZBString(), [&](bool, ZBString, auto list) { return bool(locker = list); },
                              &results);
    ASSERT_TRUE(answered([&] { return locker != nullptr; }));
    ASSERT_EQ(locker->tracks.size(), 1u);

    playlist->insertItem(locker->tracks.front(), -1, true, true);
    playlist->setCursor(0, false);
    ZBListItem item;
    TZBDatabaseTrack record;
    ASSERT_TRUE(playlist->getTrackAt(0, &item, &record));
    const std::string link = "beatport://track/" + std::to_string(kLockerTrack);
    ASSERT_EQ(record.tags[TAG_FILENAME].toStdString(), link);
    ASSERT_TRUE(invoker().callSlot("deck_load", 0, ZBSlot::Release, 0));

    CSoundSource* deck = deckPlayers[0];
    ASSERT_TRUE(framesUntil([&] {
        return deck->getLoadedPath().toStdString() == link && deck->getLengthSamples() > 0 &&
               deck->getDecodedFrames() == deck->getLengthSamples();
    }));
    EXPECT_NEAR(deck->getLengthSamples(), 2 * 44100, 100);
    EXPECT_TRUE(kit.called("fullTrack:" + std::to_string(kLockerTrack)));

    deck->playPause(1);
    std::vector<float> block(2 * 512);
    float loudest = 0;
    for (int rendered = 0; rendered < 44100 / 2; rendered += 512) {
        deck->render(block.data(), 512);
        for (float sample : block)
            loudest = std::max(loudest, std::fabs(sample));
    }
    EXPECT_GT(loudest, 0.05f) << "the locker track plays";
    ASSERT_TRUE(framesUntil([&] {
        const std::vector<int64_t> positions = kit.positions();
        return std::any_of(positions.begin(), positions.end(), [](int64_t ms) { return ms > 0; });
    })) << "the deck reports its play position to the kit";
}

}  // namespace
