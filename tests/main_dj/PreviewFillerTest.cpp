/*
 * Drives the preview player and the karaoke filler through the skin's button, the playlist's row
 * menu, the sliders and the frame updates. The fixture fills one list with three songs, shows it
 * in the playlist and records the filler zone's events in order. The BMQEnableFillerPlayer setting
 * decides what the button and the slider act on: the preview player when off, the filler when on.
 * Tests clear the recorded events before the step they measure, and hold the skin's lock while
 * they touch its nodes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "dsp/engine/ZBSimpleMixZone.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "tests/common/Await.h"
#include "tests/main_dj/KaraokeShowFixture.h"
#include "tests/support/RowMenuPick.h"

namespace {

// The preview player and the karaoke filler beside the lists, with the playlist showing the songs.
class PreviewFillerTest : public KaraokeShowTest {
protected:
    ZBList* collection = nullptr;
    ZBNodePlaylist* playlist = nullptr;
    std::vector<int> zoneEvents;

    // Static because the zone takes a plain function and a user pointer; the pointer is the
    // fixture's event vector.
    static void recordZoneEvent(int event, int, void* user) { static_cast<std::vector<int>*>(user)->push_back(event); }

    void SetUp() override
    {
        KaraokeShowTest::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it is checked
        // here before the program's objects are used.
        if (HasFatalFailure())
            return;
        collection = specialList(ZBNodeBrowser::Collection);
        playlist = dynamic_cast<ZBNodePlaylist*>(node("playlist"));
        ASSERT_TRUE(collection && playlist);
        // Emptied first so that row n holds songs[n], which is what the cursor checks rely on.
        collection->clear();
        for (int song = 0; song < 3; ++song)
            collection->insertItem(ZBListItem(trackOf(songs[size_t(song)])), -1, true, true);
        collection->setCursor(0, false);
        ZBSkin::LockGuard guard(skin());
        playlist->setList(collection);
        mixZone->setNotifyFunction(recordZoneEvent, &zoneEvents);
    }
    void TearDown() override
    {
        // The zone must let go of the vector before the fixture that owns it is destroyed. mixZone
        // can be null here when the set-up failed early.
        if (mixZone)
            mixZone->setNotifyFunction(nullptr, nullptr);
        fillerPlayerEnabled = false;
        KaraokeShowTest::TearDown();
    }

    void pressPreview(int32_t value = 1)
    {
        ZBSkin::LockGuard guard(skin());
        FSsPreview(value, 0, -1, node("ss_preview"));
    }
    void previewFromMenu()
    {
        ZBSkin::LockGuard guard(skin());
        ASSERT_TRUE(pickRowMenuCommand(*playlist, 100));
    }
    // An empty path stands for a closed player throughout these tests.
    std::string previewing() { return previewPlayer->getPath().toStdString(); }
    // Frames until the next phase-0 frame has run.
    void runToPhaseZero()
    {
        // The phase is read after each single frame, so at least one frame runs even if the phase
        // is already 0 on entry. The limit of ten turns a missing phase into a failure instead of
        // an endless loop.
        for (int frame = 0; frame < 10; ++frame) {
            window->advanceFrames(1, 1.0f / 30);
            if (currentFramePhase() == 0)
                return;
        }
        ADD_FAILURE() << "no phase-0 frame in ten";
    }
};

TEST_F(PreviewFillerTest, APressPreviewsTheCursorRowAndTheNextStopsIt)
{
    pressPreview();
    EXPECT_EQ(previewing(), songs[0]);
    EXPECT_TRUE(previewPlayer->isLoaded());
    pressPreview(0);
    EXPECT_EQ(previewing(), "");

    // The menu toggles its row: the open file only closes, another row's file replaces it.
    previewFromMenu();
    EXPECT_EQ(previewing(), songs[0]);
    previewFromMenu();
    EXPECT_EQ(previewing(), "");
    previewFromMenu();
    // Song 0 is open when the cursor moves, so the next pick has to replace the file and not
    // merely close it.
    collection->setCursor(1, false);
    previewFromMenu();
    EXPECT_EQ(previewing(), songs[1]);

    // No cursor row: the player closes.
    collection->setCursor(-1, false);
    pressPreview();
    EXPECT_EQ(previewing(), "");
}

TEST_F(PreviewFillerTest, InFillerModeTheButtonRunsTheFillerAndTheMenuStillPreviews)
{
    setPreference("BMQEnableFillerPlayer", 1);
    previewFromMenu();
    EXPECT_EQ(previewing(), songs[0]) << "tag 10 uses the preview player";
    EXPECT_FALSE(fillerPlayerEnabled);
    EXPECT_TRUE(zoneEvents.empty());

    pressPreview(1);
    EXPECT_TRUE(fillerPlayerEnabled);
    EXPECT_EQ(zoneEvents, std::vector<int>{1}) << "the zone starts";
    EXPECT_EQ(previewing(), songs[0]) << "the preview is left alone";
    pressPreview(0);
    EXPECT_FALSE(fillerPlayerEnabled);

    // The setting switched off stops the filler.
    pressPreview(1);
    // A long step of two seconds lifts the zone's level above zero, so that a fall can be seen
    // later.
    updateFillerPlayer(2.0f);
    ASSERT_GT(mixZone->getZoneLevel(), 0.0f);
    setPreference("BMQEnableFillerPlayer", 0);
    EXPECT_FALSE(fillerPlayerEnabled);
    // The level is read after the switch-off and compared after a short step of 0.1 s, so the
    // check needs only the start of the fade.
    const float level = mixZone->getZoneLevel();
    updateFillerPlayer(0.1f);
    EXPECT_LT(mixZone->getZoneLevel(), level) << "the zone fades out";
}

TEST_F(PreviewFillerTest, TheEndOfAFileClosesThePlayerAtTheNextMainQueuePass)
{
    pressPreview();
    ASSERT_EQ(previewing(), songs[0]);
    // The one-second song fits the player's ring whole; then it plays out at the card.
    ASSERT_TRUE(awaitCondition(
        [] { return previewPlayer->getBufferedFrames() >= previewPlayer->getLengthSamples(); }));
    // Two blocks beyond the song's length carry the player past its last sample.
    pump(previewPlayer->getLengthSamples() + 2 * kBlock);
    ASSERT_FALSE(previewPlayer->isPlaying()) << "the song did not end";
    // Each try runs the main queue itself, so a closing task that is posted a little late is still
    // picked up.
    EXPECT_TRUE(awaitCondition([] {
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
        return previewPlayer->getPath().isEmpty();
    }));
}

TEST_F(PreviewFillerTest, TheFillerStartsOnceTheDecksFallSilentForTheDelayAndStopsWhileOnePlays)
{
    setPreference("BMQEnableFillerPlayer", 1);
    // The long song keeps the deck playing through the cases, so silence comes from the pause and
    // not from the song's end.
    ASSERT_TRUE(loadDeck(0, songs[kLongSong]));
    // With steps of 0.004 s the count goes 0.004, 0.008, 0.012, so the third tick starts the zone;
    // steps of 0.005 s reach 0.01 on the second.
    struct Case {
        float dt;
        int ticksToStart;
    };
    // The timer counts from the tick of the change, that tick's interval included, up to 0.01 s.
    const Case cases[] = {{1.0f / 15, 1}, {0.01f, 1}, {0.005f, 2}, {0.004f, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        // Each case starts with the filler on and its timer reset, so time counted in the case
        // before does not shorten this one.
        fillerPlayerEnabled = true;
        resetFillerPlayerTimer();
        deckPlayers[0]->playPause(1);
        // The first update notices the playing deck; the second, two seconds long, lets the fade
        // finish.
        updateFillerPlayer(c.dt);
        updateFillerPlayer(2.0f);
        EXPECT_EQ(mixZone->getZoneLevel(), 0.0f) << "off while a deck plays";
        zoneEvents.clear();
        deckPlayers[0]->playPause(0);
        int ticks = 0;
        // The limit ends the loop if the filler never starts, and the tick count then fails the
        // check.
        while (zoneEvents.empty() && ticks < 10) {
            updateFillerPlayer(c.dt);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticksToStart);
        EXPECT_EQ(zoneEvents, std::vector<int>{1});
        updateFillerPlayer(c.dt);
        EXPECT_EQ(zoneEvents.size(), 1u) << "a change acts once";
    }

    // Through the frames: every second frame, the very one after the change at 30 frames a second.
    fillerPlayerEnabled = true;
    deckPlayers[0]->playPause(1);
    window->advanceFrames(4, 1.0f / 30);   // stopped, then faded out
    EXPECT_EQ(mixZone->getZoneLevel(), 0.0f);
    zoneEvents.clear();
    deckPlayers[0]->playPause(0);
    window->advanceFrames(2, 1.0f / 30);
    EXPECT_EQ(zoneEvents, std::vector<int>{1});

    // Switched off, nothing starts.
    fillerPlayerEnabled = false;
    // The same play and pause as before, now with the filler off, so the missing event is due to
    // the flag alone.
    deckPlayers[0]->playPause(1);
    window->advanceFrames(2, 1.0f / 30);
    zoneEvents.clear();
    deckPlayers[0]->playPause(0);
    window->advanceFrames(4, 1.0f / 30);
    EXPECT_TRUE(zoneEvents.empty());
}

TEST_F(PreviewFillerTest, TheSlidersSeekAndFollowThePlayerAndRandomIsShown)
{
    pressPreview();
    ASSERT_EQ(previewing(), songs[0]);
    {
        ZBSkin::LockGuard guard(skin());
        // The slider works in percent of the file: 50 seeks to a progress of 0.5.
        ASSERT_TRUE(invoker().setValue("preview", -1, 50));
    }
    EXPECT_DOUBLE_EQ(previewPlayer->getProgress(), 0.5);
    // The controls take over the player's state on a phase-0 frame, so the readings below wait for
    // one.
    runToPhaseZero();
    EXPECT_EQ(invoker().getValue("preview", -1), 50);
    EXPECT_TRUE(invoker().getSwitchState("ss_preview", -1));
    EXPECT_EQ(invoker().getValue("filler_player_pos", -1), 0);

    // In filler mode the slider moves the filler, not the preview.
    setPreference("BMQEnableFillerPlayer", 1);
    {
        ZBSkin::LockGuard guard(skin());
        ASSERT_TRUE(invoker().setValue("preview", -1, 20));
    }
    // Had the preview taken the move to 20, its progress would now be 0.2.
    EXPECT_DOUBLE_EQ(previewPlayer->getProgress(), 0.5);

    for (int32_t value : {1, 0}) {
        {
            ZBSkin::LockGuard guard(skin());
            ASSERT_TRUE(invoker().callSlot("random", -1, ZBSlot::Press, value));
        }
        // The default of -1 matches neither value, so a setting that was not stored fails both
        // rounds.
        EXPECT_EQ(getPreferenceInt("Random", -1), value);
        EXPECT_EQ(invoker().getSwitchState("random", -1), value != 0);
    }
}

}  // namespace
