/*
 * Runs the whole program with a Beatport client built beside it, following one track from the
 * service's list to sound on deck A. SetUp scripts the kit before the program starts and makes the
 * client afterwards. The client's answers go onto a queue of the test's own, so waits that depend
 * on them run frames and drain that queue together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codecs/TagField.h"
#include "common/ZBDispatchQueueSimple.h"
#include "dsp/engine/CSoundSource.h"
#include "integrations/beatlink/ZBBeatLink.h"
#include "tests/common/TempFolder.h"
#include "tests/main_dj/ServiceProgramTest.h"
#include "tests/support/FakeBeatportKit.h"
#include "tests/support/ServiceBodies.h"

namespace {

constexpr int64_t kLockerTrack = 4100000077LL;  // above 2^31: ids are 64-bit

// The program beside a signed-in Beatport client over the scripted kit: a track of the Offline
// Locker goes through the track list onto deck A, plays, and the deck's play position reaches
// the kit.
class BeatLinkProgramTest : public ServiceProgramTest {
protected:
    FakeBeatportKit kit;
    TempFolder serviceFolder;
    ZBDispatchQueueSimple answers{"beatlink-program-test", false};
    std::unique_ptr<ZBBeatLink> client;

    void SetUp() override
    {
        kit.storedSession = beatport::Online;
        kit.pages["locker"] = {0, "",
                               "[{\"track\":{\"id\":" + std::to_string(kLockerTrack) +
                                   ",\"name\":\"Harbour Tone\",\"artists\":[{\"name\":\"Kite\"}]}}]",
                               "", 1, 1, 1, 1};
        kit.tracks[kLockerTrack].bytes = makeToneWav(2);
        ASSERT_NO_FATAL_FAILURE(startProgram());
        client = std::make_unique<ZBBeatLink>(nullptr, true, ZBString(serviceFolder.path()), nullptr, nullptr,
                                              ZBServiceConfig{"Beatport"});
        ASSERT_NO_FATAL_FAILURE(showResultsList("locker"));
    }
    void TearDown() override
    {
        stopServiceProgram();
        // The client goes once the program has stopped, and the last drain follows it, so answers
        // still queued have run before the kit's misuses are read.
        client.reset();
        answers.runPending();
        EXPECT_EQ(kit.misuses(), std::vector<std::string>{});
    }

    bool until(const std::function<bool()>& done) { return framesDraining(answers, done); }
};

TEST_F(BeatLinkProgramTest, ALockerTrackLoadsOnDeckAPlaysAndReportsItsPosition)
{
    ASSERT_TRUE(until([&] { return client->getState() == 3; }));
    std::shared_ptr<ZBBeatLink::Playlist> locker;
    // The assignment inside bool() both keeps the list and tells the caller whether one came; a
    // null list leaves the wait below unmet.
    client->getPlaylistTracks(-1, ZBString(), [&](bool, ZBString, auto list) { return bool(locker = list); },
                              &answers);
    ASSERT_TRUE(until([&] { return locker != nullptr; }));
    ASSERT_EQ(locker->tracks.size(), 1u);

    ASSERT_TRUE(loadOnDeckA(locker->tracks.front()));
    const std::string link = "beatport://track/" + std::to_string(kLockerTrack);
    ASSERT_TRUE(deckALoaded(link, &answers));
    // The kit serves makeToneWav(2), two seconds, so about 2 * 44100 = 88200 samples are due, give
    // or take 100.
    EXPECT_NEAR(deckPlayers[0]->getLengthSamples(), 2 * 44100, 100);
    EXPECT_TRUE(kit.called("fullTrack:" + std::to_string(kLockerTrack)));

    EXPECT_GT(playDeckA(44100 / 2), 0.05f) << "the locker track plays";
    // A report of 0 ms does not count, since it could come from a deck that has not moved.
    ASSERT_TRUE(until([&] {
        const std::vector<int64_t> positions = kit.positions();
        return std::any_of(positions.begin(), positions.end(), [](int64_t ms) { return ms > 0; });
    })) << "the deck reports its play position to the kit";
}

}  // namespace
