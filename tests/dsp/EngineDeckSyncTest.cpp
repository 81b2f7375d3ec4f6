/*
 * Checks how decks with a known beat grid match tempo, align beats, skip, edit the grid and report
 * their key. The grid comes from a library record, so the expected frame counts are exact: at 120
 * bpm a beat is 60 / 120 x 44100 = 22050 frames. Seeks and skips are followed by a short render
 * before the position is read, as the tests rely on the render to carry them out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/dsp/EngineDeckFixtures.h"

using namespace deckfixtures;

namespace {

// A deck of clicks whose library record gives a grid at bpm from frame 0 (and a key).
std::unique_ptr<DeckUnderTest> deckAt(double bpm, int key = 0, double seconds = 12.0)
{
    auto t = std::make_unique<DeckUnderTest>(clicks(bpm, seconds));
    TZBDatabaseTrack record;
    record.tag(TAG_FILENAME) = ZBString("synced.wav");
    record.bgs = {TZBGridSection{bpm, 0.0}};
    record.pitch_key = key;
    // EXPECT rather than ASSERT: gtest's fatal checks return without a value, which a function
    // returning a deck cannot do.
    EXPECT_EQ(t->deck->loadTrack(requestFor("synced.wav"), &record), 1);
    EXPECT_TRUE(waitUntil([&] { return t->deck->getLoadEvent() == CSoundSource::kLoadComplete; }));
    return t;
}

double beatPhaseOf(CSoundSource& deck)
{
    int section, bar, beat;
    // The phase starts at -1, outside its range of 0 to 1, in case the call leaves it unwritten.
    double barPhase, beatPhase = -1, bpm, barLength, beatLength;
    deck.getBeatInfo(-1, section, bar, beat, barPhase, beatPhase, bpm, barLength, beatLength);
    return beatPhase;
}

// One block as the mixer prepares and renders it.
void mixerBlock(std::initializer_list<CSoundSource*> decks, int frames = 512)
{
    // Each pass covers all the decks before the next begins, so no deck enters a later pass while
    // another still has the earlier one to do.
    for (int pass = 0; pass < 3; ++pass)
        for (CSoundSource* deck : decks)
            deck->syncPhase(pass);
    std::vector<float> out(size_t(frames) * 2);
    for (CSoundSource* deck : decks)
        deck->render(out.data(), frames);
}

}  // namespace

TEST(EngineDeckSync, SyncMatchesTheTempoWithinHalfTheSpeed)
{
    auto slow = deckAt(100.0);
    auto fast = deckAt(150.0);
    auto faster = deckAt(150.1);
    // 150.1 / 100 needs +50.1 %, just past the limit: the sync is refused and the pitch stays.
    EXPECT_EQ(slow->deck->syncTo(faster->deck.get()), 0);
    EXPECT_EQ(slow->deck->getPitch(), 0);
    EXPECT_EQ(slow->deck->matchBpm(fast->deck.get()), 1);
    EXPECT_EQ(slow->deck->getPitch(), 5000);
    EXPECT_FALSE(fast->deck->isPlaying());
    slow->deck->setPitch(0);
    EXPECT_EQ(slow->deck->syncTo(fast->deck.get()), 1);
    EXPECT_EQ(slow->deck->getPitch(), 5000);
    EXPECT_TRUE(slow->deck->isPlaying());
    // The other deck's pitch counts: 150 bpm at -10 % is 135 bpm.
    fast->deck->setPitch(-1000);
    // The ratio starts from this deck's own 100 bpm, not the 150 it now runs at: 135 / 100 gives
    // 3500.
    EXPECT_EQ(slow->deck->matchBpm(fast->deck.get()), 1);
    EXPECT_EQ(slow->deck->getPitch(), 3500);
}

TEST(EngineDeckSync, PhaseAlignsInOneBlock)
{
    auto master = deckAt(120.0);
    auto follower = deckAt(120.0);
    const double beat = 22050.0;
    master->deck->seek(4 * beat + 1000);
    follower->deck->seek(4 * beat + 1000 + beat / 4);
    master->deck->playPause(1);
    follower->deck->playPause(1);
    mixerBlock({master->deck.get(), follower->deck.get()});
    ASSERT_NEAR(beatPhaseOf(*follower->deck) - beatPhaseOf(*master->deck), 0.25, 1e-3);
    ASSERT_EQ(follower->deck->syncTo(master->deck.get()), 1);
    // The block before moved both decks equally, so the gap stayed; this one must close it.
    mixerBlock({master->deck.get(), follower->deck.get()});
    EXPECT_NEAR(beatPhaseOf(*follower->deck), beatPhaseOf(*master->deck), 1e-3);
}

TEST(EngineDeckSync, SkipsMoveByBeatsAndBarsInThePlayDirection)
{
    auto t = deckAt(120.0);
    const double beat = 22050.0;
    t->deck->seek(8 * beat);
    t->renderFrames(1);   // stopped: the position stays
    t->deck->skipBeatForward();
    t->renderFrames(1);
    EXPECT_DOUBLE_EQ(t->deck->getPosition(), 9 * beat);
    t->deck->skipBarBackward();
    t->renderFrames(1);
    EXPECT_DOUBLE_EQ(t->deck->getPosition(), 5 * beat);
    t->deck->setDirection(-1);
    t->deck->skipBeatForward();   // reverse play: forward is towards the start
    t->renderFrames(1);
    EXPECT_DOUBLE_EQ(t->deck->getPosition(), 4 * beat);
    t->deck->setDirection(1);
    // Inside a loop the skip wraps around it.
    t->deck->setSavedLoop(0, int(4 * beat), int(6 * beat));
    t->deck->recallSavedLoop(0);
    t->deck->playPause(0);
    t->renderFrames(1);
    t->deck->seek(5 * beat + 100);
    t->renderFrames(1);
    t->deck->skipBeatForward();
    t->renderFrames(1);
    // 6 beats + 100 lies past the loop end at 6, so the loop's 2 beats come off.
    EXPECT_DOUBLE_EQ(t->deck->getPosition(), 4 * beat + 100);
}

TEST(EngineDeckSync, GridEditsAndSectionJumps)
{
    auto t = deckAt(120.0);
    EXPECT_EQ(t->deck->getGridSectionCount(), 1);
    t->deck->seek(8 * 22050.0);
    t->renderFrames(1);
    EXPECT_TRUE(t->deck->addGridSection());
    EXPECT_EQ(t->deck->getGridSectionCount(), 2);
    t->deck->setGridBpm(100.0, -1);
    EXPECT_NEAR(t->deck->getBeatLengthAt(9 * 22050.0), 26460.0, 1e-6);
    EXPECT_NEAR(t->deck->getBeatLengthAt(100.0), 22050.0, 1e-6);
    const double start = t->deck->jumpToGridSection(1);
    ASSERT_GE(start, 0.0);
    t->renderFrames(1);
    // The jump lands 0.65 of a beat past the section's start, in that section's 100 bpm beats:
    // 17199 frames.
    EXPECT_NEAR(t->deck->getPosition(), start + 0.65 * 26460.0, 1e-6);
    EXPECT_LT(t->deck->jumpToGridSection(7), 0.0);
    t->deck->removeGridSection();
    EXPECT_EQ(t->deck->getGridSectionCount(), 1);
}

TEST(EngineDeckSync, CurrentKeyFollowsTheKeyShiftWithinItsGroup)
{
    for (int key = 1; key <= 24; ++key) {
        auto t = deckAt(120.0, key, 1.0);
        EXPECT_EQ(t->deck->getOriginalKey(), key);
        for (int semitones = -13; semitones <= 13; ++semitones) {
            t->deck->setKeyShift(semitones * 100);
            const int group = (key - 1) / 12;
            // Keys 1-12 and 13-24 wrap separately: key 12 up a semitone gives 1, key 13 down one
            // gives 24. The + 24 keeps the left side of % from going negative at -13, where C++
            // would give a negative remainder.
            const int expected = group * 12 + ((key - 1) % 12 + semitones + 24) % 12 + 1;
            EXPECT_EQ(t->deck->getCurrentKey(), expected) << key << " " << semitones;
        }
    }
    auto none = deckAt(120.0, 0, 1.0);
    EXPECT_EQ(none->deck->getCurrentKey(), 0);
}
