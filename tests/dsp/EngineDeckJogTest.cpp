/*
 * Checks how jog wheel, pointer scratch and search wheel input move a deck, hold it, or bend its
 * pitch. The tests stand in for the real threads: updateScratch plays one tick of the scratch
 * thread, updatePitchBend one step of the bend, and renderFrames the audio callback. Wheel input
 * alone sets a goal, so position checks alternate ticks and rendering until the deck arrives.
 * Loops that wait for arrival are bounded, so a deck that never gets there fails the check instead
 * of hanging.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/dsp/EngineDeckFixtures.h"

using namespace deckfixtures;

namespace {

constexpr int kScratchLimit = 7;   // what the "scratch" thread passes every 25 ms

}  // namespace

TEST(EngineDeckJog, AMidiMoveOnAStoppedDeckHoldsItFiveTicks)
{
    DeckUnderTest t(tone(440.0, 4.0));
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->moveJogWheel(65, 0, 2, false, 0);
    EXPECT_TRUE(t.deck->isHandControlled());
    EXPECT_TRUE(t.deck->isPlaying());   // held by hand, following the wheel
    EXPECT_TRUE(t.deck->isCueLedOn());
    // The move sets a hold that the ticks count down: ticks 1 to 4 still find the hand on the
    // deck, and the fifth lets go and stops it again.
    for (int tick = 1; tick <= 4; ++tick) {
        t.deck->updateScratch(kScratchLimit);
        EXPECT_TRUE(t.deck->isHandControlled()) << tick;
    }
    t.deck->updateScratch(kScratchLimit);
    EXPECT_FALSE(t.deck->isHandControlled());
    EXPECT_FALSE(t.deck->isPlaying());
}

TEST(EngineDeckJog, TouchedWheelMovesThePositionWithIt)
{
    DeckUnderTest t(tone(440.0, 4.0));
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->seek(44100);
    // A seek is taken over by the render, so one frame is rendered to put the deck at 44100 before
    // the wheel counts from there.
    t.renderFrames(1);
    t.deck->setJogTouched(true);
    // Ten forward steps of 6 units each: the wheel stands 60 × 41 frames further on.
    for (int i = 0; i < 10; ++i)
        t.deck->moveJogWheel(65, 0, 0x10000, false, 0);
    // 60 units of 41 frames are 2460 frames, so the goal is frame 46560.
    const double goal = 44100 + 60 * 41;
    for (int block = 0; block < 200 && std::fabs(t.deck->getPosition() - goal) > 2.0; ++block) {
        t.deck->updateScratch(kScratchLimit);
        t.renderFrames(441, 441);
    }
    EXPECT_NEAR(t.deck->getPosition(), goal, 2.0);
    // A held sensor keeps the hand on the deck however long the wheel rests.
    for (int tick = 0; tick < 20; ++tick)
        t.deck->updateScratch(kScratchLimit);
    EXPECT_TRUE(t.deck->isHandControlled());
    t.deck->setJogTouched(false);
    EXPECT_FALSE(t.deck->isHandControlled());
    EXPECT_FALSE(t.deck->isPlaying());
}

TEST(EngineDeckJog, AnUntouchedWheelOfAPlayingDeckNudges)
{
    DeckUnderTest t(tone(440.0, 4.0));
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->playPause(1);
    t.deck->moveJogWheel(66, 0, 2, false, 0);
    EXPECT_FALSE(t.deck->isHandControlled());
    t.deck->updatePitchBend();
    EXPECT_EQ(t.deck->getPitch(), 200);
    // Starts at 1 for the step already seen at 200 above. Of the six further steps, two or three
    // may still be bent before the pitch falls back to 0.
    int bentFrames = 1;
    for (int frame = 0; frame < 6; ++frame) {
        t.deck->updatePitchBend();
        bentFrames += t.deck->getPitch() == 200;
    }
    EXPECT_EQ(t.deck->getPitch(), 0);
    EXPECT_GE(bentFrames, 3);
    EXPECT_LE(bentFrames, 4);
    t.deck->moveJogWheel(60, 0, 2, false, 0);
    t.deck->updatePitchBend();
    EXPECT_EQ(t.deck->getPitch(), -200);
}

TEST(EngineDeckJog, PointerScratchFlingsAndFollows)
{
    struct Case {
        bool keyLock;
        bool expectEasing;
    };
    // Key lock decides how the fling runs out: without it the deck eases, with it the deck plays
    // on without easing.
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        DeckUnderTest t(tone(440.0, 4.0));
        ASSERT_TRUE(t.loadAndDecode());
        t.deck->setKeyLock(c.keyLock);
        t.deck->startScratch(100, false);
        EXPECT_TRUE(t.deck->isHandControlled());
        t.deck->scratchMove(70);   // 30 units: 930 frames ahead, a fast last move
        t.deck->stopScratch();
        EXPECT_FALSE(t.deck->isHandControlled());
        EXPECT_TRUE(t.deck->isPlaying()) << "a fling starts a stopped deck";
        EXPECT_EQ(t.deck->isEasing(), c.expectEasing);
    }

    // A slow relative move does not start the deck.
    DeckUnderTest slow(tone(440.0, 4.0));
    ASSERT_TRUE(slow.loadAndDecode());
    slow.deck->startScratch(100, false);
    // One unit of movement against the 30 above, too slow to count as a fling.
    slow.deck->scratchMove(99);
    slow.deck->stopScratch();
    EXPECT_FALSE(slow.deck->isPlaying());

    // Absolute: the position follows the pointer's total movement.
    DeckUnderTest t(tone(440.0, 4.0));
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->startScratch(0, true);
    t.deck->scratchMove(3000);
    for (int block = 0; block < 300 && std::fabs(t.deck->getPosition() - 3000.0) > 2.0; ++block) {
        t.deck->updateScratch(kScratchLimit);
        t.renderFrames(441, 441);
    }
    EXPECT_NEAR(t.deck->getPosition(), 3000.0, 2.0);
}

TEST(EngineDeckJog, SearchWheelSkipsBars)
{
    DeckUnderTest t(clicks(120.0, 12.0));
    TZBDatabaseTrack record;
    record.tag(TAG_FILENAME) = ZBString("search.wav");
    record.bgs = {TZBGridSection{120.0, 0.0}};
    // The stored grid gives the search its bar length.
    ASSERT_EQ(t.deck->loadTrack(requestFor("search.wav"), &record), 1);
    ASSERT_TRUE(waitUntil([&] { return t.deck->getLoadEvent() == CSoundSource::kLoadComplete; }));
    EXPECT_EQ(t.deck->searchJogWheel(3, 100), 3);
    EXPECT_EQ(t.deck->searchJogWheel(-2, 100), -2);   // a change of sign starts again
    EXPECT_EQ(t.deck->searchJogWheel(8, 100), 22050);  // past 4 %: one bar on
    // The call returned one beat, 22050 frames, but the jump is a bar of four beats, to frame
    // 88200. The rendered frame makes the stopped deck take it over.
    t.renderFrames(1);
    EXPECT_DOUBLE_EQ(t.deck->getPosition(), 4 * 22050.0);
}
