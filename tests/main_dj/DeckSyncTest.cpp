/*
 * Checks how one deck takes tempo and key from another, using two click tracks: 120 BPM in 8A on
 * deck 0 and 125 BPM in 9A on deck 1. The tests press the program's controls through the invoker
 * and then compare the deck's state with the slider or label that shows it. Preferences are stored
 * before the press because they choose what a press does: UseSyncLock turns a sync into a lock,
 * and AutoKeySync adds the key. One test measures the tempo in the rendered output instead of
 * trusting the reported pitch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "main_dj/deck/DeckSync.h"
#include "tests/main_dj/ClickDecksTest.h"

namespace {

class DeckSyncTest : public ClickDecksTest {
protected:
    // Uses the button, and only on a stopped deck, so calling it for a playing deck changes
    // nothing.
    void play(int32_t deck)
    {
        if (!deckPlayers[deck]->isPlaying())
            invoker().press("deck_play_pause", deck);
        ASSERT_TRUE(deckPlayers[deck]->isPlaying());
    }
    // The slider counts quarter semitones: 12 is three semitones, which getKeyShift() reports as
    // 300.
    int32_t keySlider(int32_t deck) { return invoker().getValue("deck_pitch_key", deck); }
};

// Where each beat of the output starts: the first sample above the threshold after at least a
// tenth of a second of quiet, in samples.
std::vector<double> beatOnsets(const std::vector<float>& samples)
{
    constexpr float kThreshold = 0.05f;
    // 0.1 s at 44100 Hz. The wave inside a click also dips below the threshold, but for far fewer
    // samples, so one click gives one onset.
    constexpr size_t kQuiet = 4410;
    std::vector<double> onsets;
    size_t quiet = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) < kThreshold) {
            ++quiet;
            continue;
        }
        // The count starts at zero, so a click already sounding when the recording begins is not
        // taken for an onset.
        if (quiet >= kQuiet)
            onsets.push_back(double(i));
        quiet = 0;
    }
    return onsets;
}

TEST_F(DeckSyncTest, TheReferenceDeckFollowsThePlayingDecksAndTheCrossfader)
{
    // deck2 and deck3 are the expected answers for the arguments 2 and 3, which depend on what
    // plays and where the crossfader is.
    struct Case {
        int32_t crossfader;
        bool deckAPlays, deckBPlays;
        int32_t deck2, deck3;
    } cases[] = {
        {0, false, false, 1, 0},   {0, true, false, 0, 0},   {0, false, true, 1, 0},   {0, true, true, 0, 0},
        {64, false, false, 1, 0},  {64, true, false, 0, 0},  {64, false, true, 1, 1},  {64, true, true, 1, 0},
        {127, false, false, 1, 0}, {127, true, false, 1, 0}, {127, false, true, 1, 1}, {127, true, true, 1, 1},
    };
    // Argument 2 gives deck 0 only while A plays and either the crossfader is at 0, or it is at 64
    // with B stopped; otherwise deck 1. Argument 3 mirrors this for B at 127. With both playing at
    // 64 the answers therefore cross: 2 gives deck 1 and 3 gives deck 0.
    for (const Case& c : cases) {
        SCOPED_TRACE("crossfader " + std::to_string(c.crossfader) + " A " + std::to_string(c.deckAPlays) + " B " +
                     std::to_string(c.deckBPlays));
        ASSERT_TRUE(invoker().setValue("crossfader", -1, c.crossfader));
        deckPlayers[0]->playPause(c.deckAPlays ? 1 : 0);
        deckPlayers[1]->playPause(c.deckBPlays ? 1 : 0);
        // The two decks name each other in every row, whatever plays; the unknown number 7 falls
        // back to deck 0.
        EXPECT_EQ(getSyncSourceDeck(0), 1);
        EXPECT_EQ(getSyncSourceDeck(1), 0);
        EXPECT_EQ(getSyncSourceDeck(2), c.deck2);
        EXPECT_EQ(getSyncSourceDeck(3), c.deck3);
        EXPECT_EQ(getSyncSourceDeck(7), 0);
    }
}

// 125 BPM synced to 120 BPM: pitch -4 %, and the deck's own output beats at 120 BPM.
TEST_F(DeckSyncTest, SyncPlaysTheDeckAtTheReferencesTempo)
{
    // With the lock setting on, the press would only lock the deck and leave its pitch at 0.
    setPreference("UseSyncLock", 0);
    ASSERT_NEAR(deckPlayers[0]->getBpm(), 120.0, 0.01) << "the analysis read the click track's tempo";
    ASSERT_NEAR(deckPlayers[1]->getBpm(), 125.0, 0.01);
    play(0);
    play(1);
    pump(kRate / 2);

    ASSERT_TRUE(invoker().press("deck_sync", 1));
    // 120 / 125 = 0.96, which is -4 %. Pitch is held in hundredths of a percent, and the slider
    // carries the opposite sign.
    EXPECT_EQ(deckPlayers[1]->getPitch(), -400);
    EXPECT_EQ(invoker().getValue("deck_pitch", 1), 400);
    EXPECT_EQ(text("deck_pitch_tempo", 1), "-4.00%");
    EXPECT_EQ(deckPlayers[0]->getPitch(), 0) << "the reference keeps its tempo";

    // Deck 1 alone in the output.
    ASSERT_TRUE(invoker().setValue("deck_volume", 0, 0));
    // Thrown away, so that the sound from before the volume change stays out of the measurement.
    pump(kRate / 4);
    const std::vector<double> onsets = beatOnsets(pump(8 * kRate));
    ASSERT_GE(onsets.size(), 12u);
    // Averaging over all the gaps spreads the error of single onsets. A beat at 120 BPM is 22050
    // samples, and the tolerance of 0.01 BPM allows it to be off by less than two.
    const double period = (onsets.back() - onsets.front()) / double(onsets.size() - 1);
    EXPECT_NEAR(60.0 * kRate / period, 120.0, 0.01);
}

TEST_F(DeckSyncTest, SyncToAOrBAndMatchFollowTheNamedOrReferenceDeck)
{
    setPreference("UseSyncLock", 0);
    struct Case {
        const char* control;
        int32_t deck;
        int32_t pitch0, pitch1;   // afterwards
        bool starts;              // the deck plays afterwards
    } cases[] = {
        {"deck_sync_to_a", 1, 0, -400, true},
        {"deck_sync_to_b", 0, 417, 0, true},   // 120 × 1.0417 = 125.0
        {"deck_sync_to_a", 0, 0, 0, false},    // a deck does not follow itself
        {"deck_match", 1, 0, -400, false},     // match only takes the tempo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " on deck " + std::to_string(c.deck));
        // Each case starts from stopped decks at their own tempo. If deck 1 kept the -400 of the
        // first row it would run at 120 BPM, and deck 0 would have nothing to correct in the
        // second.
        for (int32_t deck = 0; deck < 2; ++deck) {
            invoker().setValue("deck_pitch", deck, 0);
            deckPlayers[deck]->playPause(0);
        }
        ASSERT_TRUE(invoker().press(c.control, c.deck));
        EXPECT_EQ(deckPlayers[0]->getPitch(), c.pitch0);
        EXPECT_EQ(deckPlayers[1]->getPitch(), c.pitch1);
        EXPECT_EQ(invoker().getValue("deck_pitch", c.deck), -deckPlayers[c.deck]->getPitch());
        EXPECT_EQ(deckPlayers[c.deck]->isPlaying(), c.starts);
    }
}

// 8A and 9A already fit: the key stays. With deck 0 moved up three semitones (5A) the synced
// deck moves by the relation's shift, and the key texts follow.
TEST_F(DeckSyncTest, AutoKeySyncMovesTheKeyByTheHarmonicRelation)
{
    setPreference("UseSyncLock", 0);
    setPreference("AutoKeySync", 1);
    setPreference("KeyStepperSemitone", 1);
    ASSERT_EQ(deckPlayers[0]->getOriginalKey(), getKeyFromText("8A"));
    ASSERT_EQ(deckPlayers[1]->getOriginalKey(), getKeyFromText("9A"));

    invoker().press("deck_sync", 1);
    EXPECT_EQ(deckPlayers[1]->getPitch(), -400);
    EXPECT_EQ(keySlider(1), 0);
    EXPECT_EQ(deckPlayers[1]->getKeyShift(), 0.0);

    ASSERT_TRUE(invoker().setValue("deck_pitch_key", 0, 12));
    ASSERT_EQ(deckPlayers[0]->getCurrentKey(), getKeyFromText("5A"));
    int shift = 0;
    // The expected shift comes from the same relation function, so this checks that the sync
    // applies it, not which keys fit. The two asserts make sure there is a match that needs a
    // move; with a shift of 0 the checks below would pass on an untouched key.
    const int target = getHarmonicRelation(getKeyFromText("5A"), getKeyFromText("9A"), &shift);
    ASSERT_GE(target, 1);
    ASSERT_NE(shift, 0);
    invoker().press("deck_sync", 1);
    EXPECT_EQ(keySlider(1), 4 * shift);
    EXPECT_EQ(deckPlayers[1]->getKeyShift(), 100.0 * shift);
    EXPECT_EQ(deckPlayers[1]->getCurrentKey(), target);
    // The label shows the signed semitones before the key; without a shift it is the key alone, as
    // after the reset below.
    EXPECT_EQ(text("deck_pitch_key_label", 1), (shift > 0 ? "+" : "-") + std::to_string(std::abs(shift)) + ", " +
                                                  getKeyText(target));

    // The key button alone does the same; reset takes the shift back.
    invoker().press("deck_synckey_reset", 1);
    EXPECT_EQ(keySlider(1), 0);
    EXPECT_EQ(deckPlayers[1]->getKeyShift(), 0.0);
    EXPECT_EQ(text("deck_pitch_key_label", 1), "9A");
    invoker().press("deck_synckey", 1);
    EXPECT_EQ(keySlider(1), 4 * shift);

    setPreference("AutoKeySync", 0);
    // The slider has to be back at 0 first. Deck 0 still plays in 5A, so a key sync would move it
    // again.
    invoker().press("deck_synckey_reset", 1);
    invoker().press("deck_sync", 1);
    EXPECT_EQ(keySlider(1), 0) << "without AutoKeySync the sync leaves the key";
}

TEST_F(DeckSyncTest, SyncLockLocksAndStartsAStoppedDeckAndTheSecondPressOnlyUnlocks)
{
    setPreference("UseSyncLock", 1);
    ASSERT_FALSE(deckPlayers[1]->isPlaying());
    invoker().press("deck_sync", 1);
    EXPECT_TRUE(deckPlayers[1]->isSyncLocked());
    EXPECT_TRUE(deckPlayers[1]->isPlaying());
    // Following deck 0 would take -400.
    EXPECT_EQ(deckPlayers[1]->getPitch(), 0) << "a lock press does not sync at once";
    invoker().press("deck_sync", 1);
    EXPECT_FALSE(deckPlayers[1]->isSyncLocked());
    EXPECT_TRUE(deckPlayers[1]->isPlaying());

    // Switching the setting off frees both decks; on leaves them.
    invoker().press("deck_sync", 0);
    invoker().press("deck_sync", 1);
    // The setting is already 1, so this stores the same value again, and the locks must survive
    // it.
    setPreference("UseSyncLock", 1);
    EXPECT_TRUE(deckPlayers[0]->isSyncLocked());
    EXPECT_TRUE(deckPlayers[1]->isSyncLocked());
    setPreference("UseSyncLock", 0);
    EXPECT_FALSE(deckPlayers[0]->isSyncLocked());
    EXPECT_FALSE(deckPlayers[1]->isSyncLocked());
}

// A deck without a track has no tempo to follow or to be followed by, and a lock does not start it.
TEST_F(DeckSyncTest, AnEmptyDeckIsNeitherFollowedNorStarted)
{
    invoker().callSlot("deck_unload", 0, ZBSlot::Release, -1);
    answers.runPending();
    // The track is gone only once the length has dropped, so frames run until then.
    ASSERT_TRUE(framesUntil([] { return deckPlayers[0]->getLengthSamples() <= 0; }));

    setPreference("UseSyncLock", 0);
    // A pitch other than 0 shows both a sync that went ahead and one that reset the deck.
    invoker().setValue("deck_pitch", 1, 120);
    for (const char* control : {"deck_sync", "deck_sync_to_a", "deck_match"}) {
        invoker().press(control, 1);
        EXPECT_EQ(deckPlayers[1]->getPitch(), -120) << control;
        EXPECT_FALSE(deckPlayers[1]->isPlaying()) << control;
    }
    invoker().press("deck_sync", 0);
    EXPECT_EQ(deckPlayers[0]->getPitch(), 0);

    setPreference("UseSyncLock", 1);
    invoker().press("deck_sync", 0);
    // The empty deck still takes the lock; only the start is left out.
    EXPECT_TRUE(deckPlayers[0]->isSyncLocked());
    EXPECT_FALSE(deckPlayers[0]->isPlaying());
}

}  // namespace
