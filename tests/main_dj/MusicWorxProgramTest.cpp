/*
 * Plays one companion-library song through the whole program and checks that the play is booked
 * exactly once. SetUp writes the song and its tone file into the library before the client opens
 * it, then starts the program, creates the client and shows a results list. The test waits for the
 * connection, fetches the track list, loads its one track on deck A and plays past thirty seconds.
 * The outcome is read from two places: the song's play counter in the database and the text file
 * of offline plays.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dsp/engine/CSoundSource.h"
#include "integrations/musicworx/ZBMusicWorx.h"
#include "tests/common/TempFolder.h"
#include "tests/main_dj/ServiceProgramTest.h"
#include "tests/support/MusicWorxFixtures.h"
#include "tests/support/ServiceBodies.h"

namespace {

using namespace musicworxfixture;

constexpr const char* kServerId = "7300001";
constexpr int kTrackSeconds = 32;

// The program with a MusicWorx client beside it over a companion library of one offline song.
class MusicWorxProgramTest : public ServiceProgramTest {
protected:
    ZBDispatchQueueSimple answers{"musicworx-program-test", false};
    std::unique_ptr<Library> library;
    std::unique_ptr<ZBMusicWorx> client;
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
                // Another status text sets the flag back to false, so it follows the latest
                // report.
                connected = text.toStdString() == "connected";
                return true;
            },
            &answers, configFor(root, "", ""));
        ASSERT_NO_FATAL_FAILURE(showResultsList("musicworx tracks"));
    }
    void TearDown() override
    {
        // The program stops while the client still exists; callbacks left in the queue run last,
        // while the fixture members they may use are alive.
        stopServiceProgram();
        client.reset();
        answers.runPending();
    }

    bool until(const std::function<bool()>& done) { return framesDraining(answers, done); }
    int timesPlayed() { return library->count("SELECT timesplayed FROM songs WHERE id=1"); }
};

TEST_F(MusicWorxProgramTest, ALibrarySongLoadsOnDeckAPlaysAndCountsOnceAfterThirtySeconds)
{
    ASSERT_TRUE(until([&] { return connected; }));
    std::shared_ptr<ZBMusicWorx::Playlist> tracks;
    client->getAllTracks([&](bool ok, ZBString, std::shared_ptr<ZBMusicWorx::Playlist> list) {
        // A failed request leaves the list null, so the wait below fails instead of a null list
        // being read.
        if (ok)
            tracks = std::move(list);
        return true;
    }, &answers);
    ASSERT_TRUE(until([&] { return tracks != nullptr; }));
    // front() on an empty vector is undefined, so the size check has to stop the test here.
    ASSERT_EQ(tracks->tracks.size(), 1u);

    ASSERT_TRUE(loadOnDeckA(tracks->tracks.front()));
    CSoundSource* deck = deckPlayers[0];
    ASSERT_TRUE(deckALoaded(std::string(ZBMusicWorx::kTrackPrefix) + kServerId, &answers))
        << "loaded '" << deck->getLoadedPath().toStdString() << "', " << deck->getDecodedFrames() << " of "
        << deck->getLengthSamples() << " frames decoded";
    EXPECT_NEAR(deck->getLengthSamples(), 44100 * kTrackSeconds, 100);
    // 31 s is 1,367,100 frames: past the thirty-second mark, yet inside the 32 s file of
    // 1,411,200.
    EXPECT_GT(playDeckA(44100 * 31), 0.05f) << "the stored file plays";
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
