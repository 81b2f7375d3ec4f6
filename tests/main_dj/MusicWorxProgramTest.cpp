#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "integrations/ZBMusicWorx.h"
#include "main_dj/ControlInvoker.h"
#include "main_dj/EngineGlobals.h"
#include "tests/common/TempFolder.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/MusicWorxFixtures.h"
#include "tests/support/ServiceBodies.h"

namespace {

using namespace musicworxfixture;

constexpr const char* kServerId = "7300001";
constexpr int kTrackSeconds = 32;

// The program with a MusicWorx client beside it over a companion library of one offline song.
class MusicWorxProgramTest : public HeadlessProgramTest {
protected:
    ZBDispatchQueueSimple answers{"musicworx-program-test", false};
    std::unique_ptr<Library> library;
    std::unique_ptr<ZBMusicWorx> client;
    ZBList* playlist = nullptr;
    std::string root;
    bool connected = false;

    void SetUp() override
    {
        root = temp / "companion";
        library = std::make_unique<Library>(root);
        library->run("INSERT INTO user VALUES (5, 0)");
        Song song;
        song.id = 1;
        song.serverId = kServerId;
        song.title = "Northern Tide";
        song.mp3File = "tide.wav";
        song.releaseId = "R-73";
        song.duration = "00:32:00";
        library->add(song);
        library->store(song.mp3File, makeToneWav(kTrackSeconds));

        ASSERT_NO_FATAL_FAILURE(startProgram());
        client = std::make_unique<ZBMusicWorx>(
            ZBString(temp / "data/MusicWorx"),
            [this](ZBServiceClientFrame::NotificationType, ZBString text) {
                connected = text.toStdString() == "connected";
                return true;
            },
            &answers, configFor(root, "", ""));
        if (auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1))) {
            ZBSkin::LockGuard guard(*window->getSkin());
            browser->update();
        }
        playlist = ZBList::create(ZBString("musicworx tracks"), false, 0, 0);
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
    }

    void showList(ZBList* list)
    {
        auto* node = dynamic_cast<ZBNodePlaylist*>(invoker().node("playlist", -1));
        ASSERT_NE(node, nullptr);
        ZBSkin::LockGuard guard(*window->getSkin());
        node->setList(list);
        node->applyPendingList();
    }
    bool until(const std::function<bool()>& done)
    {
        return framesUntil([&] {
            answers.runPending();
            return done();
        });
    }
    int timesPlayed() { return library->count("SELECT timesplayed FROM songs WHERE id=1"); }
};

TEST_F(MusicWorxProgramTest, ALibrarySongLoadsOnDeckAPlaysAndCountsOnceAfterThirtySeconds)
{
    ASSERT_TRUE(until([&] { return connected; }));
    std::shared_ptr<ZBMusicWorx::Playlist> tracks;
    client->getAllTracks([&](bool ok, ZBString, std::shared_ptr<ZBMusicWorx::Playlist> list) {
        if (ok)
            tracks = std::move(list);
        return true;
    }, &answers);
    ASSERT_TRUE(until([&] { return tracks != nullptr; }));
    ASSERT_EQ(tracks->tracks.size(), 1u);

    playlist->insertItem(tracks->tracks.front(), -1, true, true);
    playlist->setCursor(0, false);
    ASSERT_TRUE(invoker().callSlot("deck_load", 0, ZBSlot::Release, 0));
    CSoundSource* deck = deckPlayers[0];
    const std::string link = std::string(ZBMusicWorx::kTrackPrefix) + kServerId;
    ASSERT_TRUE(until([&] {
        return deck->getLoadedPath().toStdString() == link && deck->getLengthSamples() > 0 &&
               deck->getDecodedFrames() == deck->getLengthSamples();
    })) << "loaded '" << deck->getLoadedPath().toStdString() << "', " << deck->getDecodedFrames() << " of "
        << deck->getLengthSamples() << " frames decoded";
    EXPECT_NEAR(deck->getLengthSamples(), 44100 * kTrackSeconds, 100);

    deck->playPause(1);
    std::vector<float> block(2 * 512);
    float loudest = 0;
    for (int rendered = 0; rendered < 44100 * 31; rendered += 512) {
        deck->render(block.data(), 512);
        for (float sample : block)
            loudest = std::max(loudest, std::fabs(sample));
    }
    EXPECT_GT(loudest, 0.05f) << "the stored file plays";
    ASSERT_TRUE(until([&] { return timesPlayed() == 1; })) << "30 s of play are booked";
    const std::string record = std::string(kServerId) + ",R-73;";
    ASSERT_TRUE(until([&] { return TempFolder::read(root + "/offlinePlayedSong.txt") == record; }));
    // Later frames and events book nothing more.
    for (int frame = 0; frame < 60; ++frame)
        window->advanceFrames(1, 1.0f / 30);
    client->onPlaybackEvent({4, 0, 0}, nullptr);
    EXPECT_EQ(timesPlayed(), 1);
    EXPECT_EQ(TempFolder::read(root + "/offlinePlayedSong.txt"), record);
}

}  // namespace
