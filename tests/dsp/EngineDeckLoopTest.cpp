/*
 * Checks loops and cue points on a deck with a known grid, where one beat is 22050 frames and loop
 * sizes count 64 to the beat. Commands from the test thread often only leave a request that the
 * render carries out, so many tests render between a command and its check. Loop ends are
 * inclusive: the length is end - start + 1. The last two tests cover commands racing a live audio
 * thread and a track that has no grid at all.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "tests/dsp/EngineDeckFixtures.h"

using namespace deckfixtures;

namespace {

constexpr int kBeat = 22050;   // one beat at 120 BPM

// A deck holding 20 s of clicks at 120 BPM with a library grid from frame 0.
struct GriddedDeck : DeckUnderTest {
    GriddedDeck() : DeckUnderTest(clicks(120.0, 20.0))
    {
        // With the grid given, beat positions are exact, so the tests can compare frames without
        // depending on tempo detection.
        TZBDatabaseTrack record;
        record.tag(TAG_FILENAME) = ZBString("gridded.wav");
        record.bgs = {TZBGridSection{120.0, 0.0}};
        loaded = deck->loadTrack(requestFor("gridded.wav"), &record) == 1
                 && waitUntil([&] { return deck->getLoadEvent() == CSoundSource::kLoadComplete; });
    }
    // Renders one frame at a time until done() holds (at most limit frames); returns the count.
    int renderUntil(const std::function<bool()>& done, int limit = 10 * kRate)
    {
        // Single frames make the count exact and let done() see each state between two frames.
        // Reaching the limit is not reported, so callers check the condition again afterwards.
        float frame[2];
        int n = 0;
        while (!done() && n < limit) {
            deck->render(frame, 1);
            ++n;
        }
        return n;
    }
    ZBString label(bool withCount)
    {
        // "-" is the fallback text passed to the deck for when there is no loop to name.
        ZBString text;
        deck->getLoopLabel(ZBString("-"), &text, withCount);
        return text;
    }
    // Fatal assertions cannot be used in a constructor, so each test has to assert this flag
    // before it touches the deck.
    bool loaded = false;
};

}  // namespace

TEST(EngineDeckLoop, AShortLoopAskedToEndWaitsForAWholeBeatOfPasses)
{
    GriddedDeck t;
    ASSERT_TRUE(t.loaded);
    t.deck->playPause(1);
    t.renderFrames(10000, 500);
    // Size 16 is a quarter beat, 5512 frames. startLoop puts the end at the current position, so
    // the loop runs from about 4488 to 10000.
    ASSERT_TRUE(t.deck->startLoop(16));
    EXPECT_EQ(t.deck->getLoopSize(), 16);
    EXPECT_EQ(t.label(false), ZBString("1/4"));
    t.renderUntil([&] { return t.deck->getPassCount() == 1; });
    t.deck->exitLoop(0);
    int lastPass = 0;
    t.renderUntil([&] {
        // The highest count is kept while the loop runs, since the count may no longer be readable
        // once it has ended.
        lastPass = std::max(lastPass, t.deck->getPassCount());
        return !t.deck->isLoopActive();
    });
    EXPECT_FALSE(t.deck->isLoopActive());
    // Exit was asked for in pass 1, but four quarter-beat passes are needed to fill a whole beat,
    // which keeps the music in time.
    EXPECT_EQ(lastPass, 4);
    // It ended where a wrap had just landed, and playback goes on past the old loop's end.
    EXPECT_NEAR(t.deck->getPosition(), 10000.0 - 5512, 1.0);
    // 8000 frames from about 4488 lead to 12488, beyond the old end; a loop still running would
    // have wrapped back.
    t.renderFrames(8000, 500);
    EXPECT_GT(t.deck->getPosition(), 10001.0);
}

TEST(EngineDeckLoop, SlipModeLandsWherePlaybackWouldHaveBeen)
{
    GriddedDeck t;
    ASSERT_TRUE(t.loaded);
    t.deck->setSlipModeForLoops(true);
    t.deck->playPause(1);
    t.renderFrames(30000, 500);
    const double before = t.deck->getPosition();
    ASSERT_TRUE(t.deck->toggleBeatLoop(64, true));   // slip mode: the loop ends here
    EXPECT_EQ(t.deck->getLoopEnd(), int(before));
    // Both counts together give the frames heard since the loop was set. Slip mode must land at
    // that distance from where it began, as if there had been no loop.
    int rendered = t.renderUntil([&] { return t.deck->getPassCount() == 3; });
    t.deck->exitLoop(0);
    rendered += t.renderUntil([&] { return !t.deck->isLoopActive(); });
    EXPECT_FALSE(t.deck->isLoopActive());
    EXPECT_NEAR(t.deck->getPosition(), before + rendered, 1.0);
}

TEST(EngineDeckLoop, LoopInPressesMakePowerOfTwoLoops)
{
    struct Case {
        int framesBetween;
        int expectedLength;
    };
    // The first press snaps to 44100, so the deck is already 100 frames past the in point. The
    // presses then lie slightly over 1, 1.5 and 0.5 beats apart, and the results are the next
    // powers of two: 2, 2 and 1 beats.
    for (const Case& c : {Case{kBeat, 2 * kBeat}, Case{kBeat * 3 / 2, 2 * kBeat}, Case{kBeat / 2, kBeat}}) {
        GriddedDeck t;
        ASSERT_TRUE(t.loaded);
        t.deck->seek(2 * kBeat);
        t.deck->playPause(1);
        t.renderFrames(100, 100);   // just past the beat: the in point snaps back onto it
        ASSERT_TRUE(t.deck->loopInOrEnd());
        t.renderFrames(c.framesBetween, 500);
        ASSERT_TRUE(t.deck->loopInOrEnd());
        EXPECT_TRUE(t.deck->isLoopActive());
        EXPECT_EQ(t.deck->getLoopStart(), 2 * kBeat) << c.framesBetween;
        EXPECT_EQ(t.deck->getActiveLoopSize(), c.expectedLength) << c.framesBetween;
    }
}

TEST(EngineDeckLoop, BeatLoopsHalveResizeShiftAndLabelTheirPasses)
{
    GriddedDeck t;
    ASSERT_TRUE(t.loaded);
    t.deck->seek(kBeat + 300);
    t.deck->playPause(1);
    t.renderFrames(10, 10);
    ASSERT_TRUE(t.deck->toggleBeatLoop(256, true));   // snapped back onto the beat
    EXPECT_EQ(t.deck->getLoopStart(), kBeat);
    // 256 is four beats, and the last frame belongs to the loop: 22050 to 110249.
    EXPECT_EQ(t.deck->getLoopEnd(), kBeat + 4 * kBeat - 1);
    t.renderUntil([&] { return t.deck->getPassCount() == 3; }, 20 * kRate);
    EXPECT_EQ(t.label(true), ZBString("4  #3"));
    // Halving waits for the render, which takes it over at the next frame inside the new loop.
    ASSERT_TRUE(t.deck->loopInOrEnd());
    t.renderUntil([&] { return t.deck->getActiveLoopSize() == 2 * kBeat; }, 5 * kRate);
    EXPECT_EQ(t.deck->getActiveLoopSize(), 2 * kBeat);
    EXPECT_EQ(t.label(false), ZBString("2"));
    // While stopped inside the loop, a move applies at once; a move past the track is refused.
    t.deck->playPause(0);
    t.renderFrames(512);
    // Puts the stopped deck inside the two-beat loop, 22050 to 66149, where changes need no render
    // to take effect.
    t.deck->seek(kBeat + 100);
    t.renderFrames(1);
    EXPECT_TRUE(t.deck->shiftLoop(50));
    EXPECT_EQ(t.deck->getLoopStart(), kBeat + 50);
    // 20 s is the whole length of the track, so the shifted loop would lie outside it. The refusal
    // leaves the loop as it was.
    EXPECT_FALSE(t.deck->shiftLoop(20 * kRate));
    // The argument is a change in length, not a new length: two beats plus one make three.
    EXPECT_TRUE(t.deck->resizeLoop(kBeat));
    EXPECT_EQ(t.deck->getActiveLoopSize(), 3 * kBeat);
    // 64 beats are 32 s, longer than the 20 s track.
    EXPECT_FALSE(t.deck->toggleBeatLoop(64 * 64, false)) << "ends beyond the track";
    // Argument 1 ends the loop at once, while 0 lets the render finish it at a fitting point.
    EXPECT_EQ(t.deck->exitLoop(1), 0);
    EXPECT_FALSE(t.deck->isLoopActive());
    EXPECT_EQ(t.deck->getLoopSize(), 0);
    ZBString text;
    EXPECT_FALSE(t.deck->getLoopLabel(ZBString("LOOP"), &text, false));
    EXPECT_EQ(text, ZBString("LOOP"));
}

TEST(EngineDeckLoop, SavedLoopsStoreRecallAndLeave)
{
    GriddedDeck t;
    ASSERT_TRUE(t.loaded);
    EXPECT_EQ(t.deck->getSavedLoopStart(0), -1);
    EXPECT_EQ(t.deck->getSavedLoopStart(8), -1);
    // The end is given inclusively, so this loop is exactly one beat long.
    t.deck->setSavedLoop(2, 4 * kBeat, 5 * kBeat - 1);
    t.deck->recallSavedLoop(2);
    // Recalling a loop also starts a stopped deck.
    EXPECT_TRUE(t.deck->isPlaying());
    EXPECT_TRUE(t.deck->isLoopActive());
    EXPECT_EQ(t.deck->getActiveLoopSize(), kBeat);
    t.deck->recallSavedLoop(2);   // the same loop again: leave it
    t.renderUntil([&] { return !t.deck->isLoopActive(); }, 5 * kRate);
    EXPECT_FALSE(t.deck->isLoopActive());
    // An empty slot takes the active loop.
    ASSERT_TRUE(t.deck->startLoop(64));
    const int start = t.deck->getLoopStart();
    t.deck->recallSavedLoop(5);
    EXPECT_EQ(t.deck->getSavedLoopStart(5), start);
    // Set to 1 so that the zeros below must have been written by getSlicerState.
    int slicer[3] = {1, 1, 1};
    t.deck->slicerCommand(512, 1, 0);
    t.deck->getSlicerState(&slicer[0], &slicer[1], &slicer[2]);
    EXPECT_EQ(slicer[0] + slicer[1] + slicer[2], 0);
}

TEST(EngineDeckLoop, ReloopBringsBackTheLastLoopOnlyOnAReadyDeck)
{
    GriddedDeck t;
    ASSERT_TRUE(t.loaded);
    EXPECT_FALSE(t.deck->reloop()) << "no loop was left yet";
    t.deck->seek(3 * kBeat + 500);
    t.deck->playPause(1);
    t.renderFrames(64, 64);
    ASSERT_TRUE(t.deck->toggleBeatLoop(128, true));
    const int start = t.deck->getLoopStart(), end = t.deck->getLoopEnd();
    t.deck->exitLoop(0);
    // Three beats are enough for a two-beat loop to come round and end.
    t.renderUntil([&] { return !t.deck->isLoopActive(); }, 3 * kBeat);
    ASSERT_FALSE(t.deck->isLoopActive());
    // Even from the loop's start, three more beats lead past its end, so the checks below can tell
    // that playback was brought back.
    t.renderFrames(3 * kBeat, 512);
    // Takes any change noted by the steps before, so that the one read below belongs to reloop.
    t.deck->takeInfoChanged();
    ASSERT_TRUE(t.deck->reloop());
    EXPECT_TRUE(t.deck->isLoopActive());
    EXPECT_EQ(t.deck->getLoopStart(), start);
    EXPECT_EQ(t.deck->getLoopEnd(), end);
    EXPECT_TRUE(t.deck->takeInfoChanged());
    // Playback past the loop comes back into it.
    t.renderFrames(512, 512);
    EXPECT_GE(t.deck->getPosition(), start);
    EXPECT_LE(t.deck->getPosition(), end);

    // While a new track loads, the deck keeps its hands off.
    t.deck->exitLoop(1);
    ASSERT_EQ(t.deck->loadTrack(requestFor("again.wav")), 1);
    // A loop has just been left and could be brought back, so the refusal comes from the load in
    // progress.
    EXPECT_FALSE(t.deck->reloop());
    EXPECT_FALSE(t.deck->isLoopActive());
}

TEST(EngineDeckLoop, ALoopSetRightAfterAJumpStartsWhereTheJumpLands)
{
    GriddedDeck t;
    ASSERT_TRUE(t.loaded);
    t.deck->seek(kBeat);
    // Rendering here uses up the first seek, which leaves the next one as the single pending
    // request.
    t.renderFrames(64, 64);
    // Not yet taken over by the render: the loop still starts at the jump's target.
    t.deck->seek(6 * kBeat + 40);
    ASSERT_TRUE(t.deck->toggleBeatLoop(64, true));
    // The pending target, 40 frames after the sixth beat, is snapped back to it. Had the current
    // position been used, the loop would start at the first beat.
    EXPECT_EQ(t.deck->getLoopStart(), 6 * kBeat);
    t.deck->exitLoop(1);
    t.deck->seek(9 * kBeat + 7);
    ASSERT_TRUE(t.deck->startLoop(64));
    // startLoop does not snap: the loop ends exactly at the pending target, seven frames past the
    // beat.
    EXPECT_EQ(t.deck->getLoopEnd(), 9 * kBeat + 7);
    t.deck->exitLoop(1);
    t.renderFrames(64, 64);
    EXPECT_EQ(t.deck->getPosition(), 9 * kBeat + 7) << "a paused deck stays where the jump led";
    // Once taken, the request is gone and the position rules again.
    ASSERT_TRUE(t.deck->toggleBeatLoop(64, false));
    EXPECT_EQ(t.deck->getLoopStart(), 9 * kBeat + 7);
}

TEST(EngineDeckCue, CueButtonStopsPreviewsAndReturns)
{
    enum Start { kPlayingAway, kStoppedAtCue };
    struct Case {
        Start start;
        bool playPressedDuringPreview;
        bool expectPlaying;
        double expectPosition;   // -1: anywhere past the cue
    };
    const int cue = 3 * kBeat;
    // Pressed while playing elsewhere, the button stops the deck and returns to the cue. Pressed
    // at the cue on a stopped deck, it previews until released, unless PLAY is pressed meanwhile,
    // which keeps the deck running.
    const Case cases[] = {
        {kPlayingAway, false, false, double(cue)},
        {kStoppedAtCue, false, false, double(cue)},
        {kStoppedAtCue, true, true, -1.0},
    };
    for (const Case& c : cases) {
        GriddedDeck t;
        ASSERT_TRUE(t.loaded);
        t.deck->setCuePosition(cue, 0);
        if (c.start == kPlayingAway) {
            t.deck->playPause(1);
            t.renderFrames(5000);
            t.deck->pressCue();
            t.renderFrames(512);
            t.deck->releaseCue();
        } else {
            t.deck->seek(cue);
            t.renderFrames(1);
            // Must match exactly, as the preview depends on the deck standing at the cue.
            ASSERT_EQ(t.deck->getPosition(), double(cue));
            t.deck->pressCue();
            EXPECT_TRUE(t.deck->isPlaying());
            t.renderFrames(2048);
            if (c.playPressedDuringPreview)
                t.deck->playPause(1);
            t.deck->releaseCue();
            // The return to the cue is carried out by the render, so the position is checked after
            // a block.
            t.renderFrames(512);
        }
        EXPECT_EQ(t.deck->isPlaying(), c.expectPlaying);
        if (c.expectPosition >= 0)
            EXPECT_EQ(t.deck->getPosition(), c.expectPosition);
        else
            EXPECT_GT(t.deck->getPosition(), double(cue));
    }
}

TEST(EngineDeckCue, CuePointsSnapColourAndShowAsMarkers)
{
    GriddedDeck t;
    ASSERT_TRUE(t.loaded);
    const int len = t.deck->getLengthSamples();
    // Without a cue out of its own, the track reports its length.
    EXPECT_EQ(t.deck->getCuePosition(CSoundSource::kCueOut), len);
    EXPECT_EQ(t.deck->getCueOutPosition(), len);
    EXPECT_EQ(t.deck->getCueColor(0), ZBString("#FF0000"));
    EXPECT_EQ(t.deck->getCueColor(11), ZBString("#3FFFFF"));
    EXPECT_EQ(t.deck->getCueColor(17), ZBString("#FFFFFF"));
    EXPECT_EQ(t.deck->getCueColor(18), ZBString("#000000"));
    EXPECT_EQ(t.deck->getCuePosition(18), 0);

    t.deck->playPause(1);
    // Frame 31050 lies 9000 frames past the first beat and 13050 before the second, so it snaps
    // back to 22050.
    t.deck->setCuePosition(kBeat + 9000, 1);   // snaps to the nearest beat while playing
    EXPECT_EQ(t.deck->getCuePosition(1), kBeat);
    t.deck->playPause(0);
    // On a stopped deck the point stays where it is put, seven frames off the beat.
    t.deck->setCuePosition(5 * kBeat + 7, 4);
    t.deck->setCuePosition(100, CSoundSource::kCueIn);
    t.deck->selectCue(4);
    t.deck->selectCue(40);   // ignored
    EXPECT_EQ(t.deck->getSelectedCue(), 4);
    EXPECT_EQ(t.deck->getCueInPosition(), 100);

    CSoundSource::TMarkerEntry* entries = nullptr;
    int count = 0;
    t.deck->updateDisplayInfo(&entries, &count);
    // Three points were set and three markers come back; the cue out resting at the track's end
    // adds none.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(entries[0].label, ZBString("In"));
    EXPECT_EQ(entries[0].kind, 1);
    // Labels count from 1 while indices count from 0, so cue 1 shows as "2" and cue 4 as "5".
    EXPECT_EQ(entries[1].label, ZBString("2"));
    EXPECT_EQ(entries[1].kind, 4);
    EXPECT_EQ(entries[2].label, ZBString("5"));
    EXPECT_EQ(entries[2].kind, 8);
    // Marker positions are fractions of the track: 110257 / 882000, about 0.125.
    EXPECT_FLOAT_EQ(entries[2].position, float(5 * kBeat + 7) / float(len));

    t.deck->deleteCurrentCue();
    // -1 asks for the selected cue, here 4, which reads 0 once deleted.
    EXPECT_EQ(t.deck->getCuePosition(-1), 0);
    t.deck->selectCue(1);
    EXPECT_EQ(t.deck->jumpToCurrentCue(), kBeat);
    t.renderFrames(1);
    EXPECT_TRUE(t.deck->isPlaying());
    // The jump also starts the deck, so the one rendered frame has moved it a frame past the cue.
    EXPECT_EQ(t.deck->getPosition(), double(kBeat + 1));
}

// Loop commands race the audio thread; the sanitizer build checks the hand-overs.
TEST(EngineDeckLoop, CommandsRaceTheRenderSafely)
{
    GriddedDeck t;
    ASSERT_TRUE(t.loaded);
    t.deck->playPause(1);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        float block[2 * 256];
        while (!stop.load())
            t.deck->render(block, 256);
    });
    for (int i = 0; i < 300; ++i) {
        // Sizes run from 4 to 128, a sixteenth of a beat to two beats. Results are not checked,
        // because whether a command is accepted depends on where the audio thread is at that
        // moment.
        const int size = 4 << (i % 6);
        t.deck->toggleBeatLoop(size, i % 2 == 0);
        t.deck->loopInOrEnd();
        t.deck->resizeLoop(i % 3 == 0 ? 500 : -500);
        t.deck->shiftLoop(i % 2 ? 300 : -300);
        t.deck->exitLoop(i % 4 == 0);
        t.deck->pressCue();
        t.deck->releaseCue();
        // The cue button may have stopped the deck; restarting it keeps the render moving through
        // loops in the next round.
        if (!t.deck->isPlaying())
            t.deck->playPause(1);
    }
    stop.store(true);
    // The audio thread must be gone before the position is read, and before t, which it uses, is
    // destroyed.
    audio.join();
    const int len = t.deck->getLengthSamples();
    EXPECT_GE(t.deck->getPosition(), 0.0);
    EXPECT_LE(t.deck->getPosition(), double(len));
}

TEST(EngineDeckLoop, WithoutAGridNoBeatLoopIsMadeAndPlaybackGoesOn)
{
    // A plain tone has no beats: a loop measured in beats has no length.
    DeckUnderTest t(tone(1000.0, 5.0));
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->playPause(1);
    t.renderFrames(4096, 512);
    // Confirms the premise: a beat length of zero or less means there is no grid here.
    ASSERT_LE(t.deck->getBeatLengthAt(-1), 0.0);
    EXPECT_FALSE(t.deck->toggleBeatLoop(64, true));
    EXPECT_FALSE(t.deck->startLoop(64));
    EXPECT_FALSE(t.deck->loopInOrEnd());
    EXPECT_FALSE(t.deck->isLoopActive());
    // The refused press must not leave an in point waiting for a second press.
    EXPECT_FALSE(t.deck->isLoopInPending());
    const double before = t.deck->getPosition();
    t.renderFrames(4096, 512);
    // 4096 frames rendered and 4096 moved: the refusals neither stopped the deck nor trapped it in
    // an empty loop.
    EXPECT_NEAR(t.deck->getPosition(), before + 4096, 1.0) << "the deck still plays on";
}
