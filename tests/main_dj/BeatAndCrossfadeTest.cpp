/*
 * Checks what the per-frame update does with beats and the crossfader: phase meters, bar and beat
 * lights, the choice of the audible deck, automix fades and beat matching during them. Most tests
 * place two decks with identical click tracks at chosen positions, alternate audio and frame
 * updates through frames(), then read skin nodes, controller values or the calls recorded by the
 * fixture. The fixture replaces two services with recorders, and these capture the fixture itself,
 * so TearDown resets them before the program goes down. Fade tests that need no audio advance the
 * window directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBVocabulary.h"
#include "dsp/engine/ZBMixer.h"
#include "gui_nodes/ZBNodeBeatDiff.h"
#include "gui_nodes/ZBNodeBeatPos.h"
#include "main_dj/deck/BeatAndCrossfade.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "tests/main_dj/ClickDecksTest.h"

namespace {

TEST(BeatAndCrossfadePieces, BarIndexesCountBackFromTheFirstBar)
{
    // Positive bars give (bar - 1) mod 4, so bar 5 starts again at 0. Negative bars give the
    // non-negative remainder of the bar itself: -1 gives 3, the place just before bar 1, and -4
    // gives 0. Bar 0 shares index 3 with -1.
    const std::pair<int32_t, int32_t> cases[] = {{1, 0}, {2, 1}, {4, 3}, {5, 0}, {0, 3}, {-1, 3}, {-2, 2}, {-4, 0}, {-5, 3}};
    for (const auto& [bar, index] : cases)
        EXPECT_EQ(barIndexOf(bar), index) << "bar " << bar;
}

TEST(BeatAndCrossfadePieces, TheFadeStepFollowsTheFrameTime)
{
    // The crossfader runs from 0 to 127, so a step is 127 * dt / length: a 60 Hz frame of a
    // two-second fade moves 127 / 120, about 1.06. With dt capped at 0.1 s, a one-second stall
    // moves 6.35 instead of 63.5.
    struct Case {
        float dt, length, step;
    } cases[] = {
        {1.0f / 60, 2.0f, 127.0f / 120}, {1.0f / 30, 2.0f, 127.0f / 60},
        {0.0f, 2.0f, 127.0f / 120},     // no tick yet: taken as a 60 Hz frame
        {-1.0f, 2.0f, 127.0f / 120},    {1.0f, 2.0f, 127.0f * 0.1f / 2},   // a stall moves at most 0.1 s
        {1.0f / 60, 0.0f, 127.0f},      // no length: the whole way at once
        {1.0f / 60, -3.0f, 127.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(automixFadeStep(c.dt, c.length), c.step, 1e-4) << "dt " << c.dt << " length " << c.length;
}

// Both decks hold the 120 BPM click track (deck 1 a copy of its own), so equal positions are
// equal beat phases; a beat lasts half a second.
class BeatAndCrossfadeTest : public ClickDecksTest {
protected:
    static constexpr double kBeatSeconds = 0.5;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ClickDecksTest::SetUp());
        const std::string twin = temp / "clicks 120 twin.wav";
        std::filesystem::copy_file(clicks120, twin);
        ASSERT_TRUE(loadDeck(1, twin, "8A"));
        resetBeatAndCrossfade();
        resetBeatAndCrossfadeServices();
        // Only the request is recorded; no track is loaded, so deck contents stay as the test left
        // them.
        beatAndCrossfadeServices().loadNextAutomixTrack = [this](int32_t deck) { nextTrackDecks.push_back(deck); };
        // Recorded first, then passed on to the real syncDeckTo, so the decks do get aligned and
        // later frames see the corrected phase.
        beatAndCrossfadeServices().syncDeckTo = [this](int32_t deck, int32_t reference) {
            syncCalls.push_back({deck, reference, crossfaderAtFrameStart});
            syncDeckTo(deck, reference);
        };
        // Deck 0 goes to side 0 and deck 1 to side 1: crossfader 0 is fully deck 0, 127 fully deck
        // 1.
        mixer->setCrossfaderAssign(0, 0);
        mixer->setCrossfaderAssign(1, 1);
    }
    void TearDown() override
    {
        // The installed lambdas hold `this`, so they are dropped while the fixture is still whole.
        resetBeatAndCrossfadeServices();
        resetBeatAndCrossfade();
        ClickDecksTest::TearDown();
    }

    // Both decks paused at the places given, then started in the same block.
    void playFrom(double seconds0, double seconds1)
    {
        for (int32_t deck = 0; deck < 2; ++deck)
            deckPlayers[deck]->playPause(0);
        // Audio runs between pausing, seeking and starting, so each step has reached the players
        // before the next one is given.
        pump(kBlock);
        deckPlayers[0]->seek(seconds0 * kRate);
        deckPlayers[1]->seek(seconds1 * kRate);
        pump(kBlock);
        deckPlayers[0]->playPause(1);
        deckPlayers[1]->playPause(1);
        pump(kBlock);
    }
    // One frame: the sound card plays its share, then the frame update runs.
    void frames(int count, float dt)
    {
        for (int i = 0; i < count; ++i) {
            // At 1/30 s this is about 1470 samples, so the play positions move in step with the
            // time the frame update is told.
            pump(int(dt * kRate));
            // Taken before the update, because the update itself may move the crossfader; a sync
            // recorded during it is then judged by the value the frame began with.
            crossfaderAtFrameStart = invoker().getValue("crossfader", -1);
            window->advanceFrames(1, dt);
        }
    }
    template <typename Node>
    Node* node(const char* name, int32_t deck)
    {
        // The result is null both when the skin has no such control and when the control is of
        // another type. Deck -1 asks for a control that belongs to no deck.
        return dynamic_cast<Node*>(window->getSkin()->getControl(getActionId(name), deck));
    }
    float meter(const char* name, int32_t deck)
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        auto* beatDiff = node<ZBNodeBeatDiff>(name, deck);
        EXPECT_NE(beatDiff, nullptr) << name << " is in the default skin";
        // NAN compares false with every number, so a missing meter cannot pass a later check.
        return beatDiff ? beatDiff->getDifference() : NAN;
    }
    int32_t indicator(const char* name, int32_t deck)
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        auto* beatPos = node<ZBNodeBeatPos>(name, deck);
        EXPECT_NE(beatPos, nullptr) << name << " is in the default skin";
        // -2 keeps a missing node apart from -1, which an indicator shows when no beat is lit.
        return beatPos ? beatPos->getBeat() : -2;
    }

    // One request to align `deck` to `reference`, with the crossfader value at the start of that
    // frame.
    struct SyncCall {
        int32_t deck, reference, crossfader;
    };
    std::vector<int32_t> nextTrackDecks;
    std::vector<SyncCall> syncCalls;
    int32_t crossfaderAtFrameStart = 0;
};

TEST_F(BeatAndCrossfadeTest, DecksInPhaseShowNoDifferenceAndHalfABeatShowsAWholeOne)
{
    setPreference("UseSyncLock", 0);
    invoker().setValue("crossfader", -1, 0);
    playFrom(10.0, 10.0);
    frames(20, 1.0f / 30);
    EXPECT_NEAR(meter("deck_beatdiff", 0), 0.0f, 0.02f);
    EXPECT_NEAR(meter("deck_beatdiff", 1), 0.0f, 0.02f);
    EXPECT_NEAR(meter("beatdiff", -1), 0.0f, 0.02f);
    // The drift counts hundredths of a beat: a quarter beat apart reads 25.
    EXPECT_EQ(currentBeatDrift(), 0);

    playFrom(10.0, 10.0 + kBeatSeconds / 2);
    frames(30, 1.0f / 30);
    // The meter's unit is half a beat, so 0.25 s at 120 BPM reads 1. Half a beat ahead and half a
    // beat behind are the same phase, so the sign is left open.
    EXPECT_NEAR(std::fabs(meter("deck_beatdiff", 1)), 1.0f, 0.05f);
    EXPECT_NEAR(meter("deck_beatdiff", 0), 0.0f, 0.02f) << "deck 0 is the deck heard";
    EXPECT_NEAR(std::fabs(meter("beatdiff", -1)), 1.0f, 0.05f);
}

TEST_F(BeatAndCrossfadeTest, TheAudibleDeckIsAPlayingDeckOnTheOpenSide)
{
    playFrom(10.0, 10.0);
    invoker().setValue("crossfader", -1, 80);
    // The argument is a deck to leave out, and -1 leaves out none. At 80 both sides are partly
    // open and deck 1 is preferred; at 20 deck 0 is.
    EXPECT_EQ(getAudibleDeck(-1), 1);
    EXPECT_EQ(getAudibleDeck(1), 0) << "second pass: side 0 is still open below 96";
    invoker().setValue("crossfader", -1, 20);
    EXPECT_EQ(getAudibleDeck(-1), 0);
    EXPECT_EQ(getAudibleDeck(0), 1) << "fallback";

    // A stuttering quarter-beat loop is neither heard nor measured; deck 1 is heard through the
    // second pass.
    invoker().setValue("crossfader", -1, 40);
    ASSERT_TRUE(deckPlayers[0]->startLoop(16));
    pump(kBlock);
    EXPECT_EQ(getAudibleDeck(-1), 1);
    frames(3, 1.0f / 30);
    // An exact zero: the looping deck is skipped, not measured as being in phase.
    EXPECT_EQ(meter("deck_beatdiff", 0), 0.0f);
    deckPlayers[0]->exitLoop(1);
    pump(kBlock);
    EXPECT_EQ(getAudibleDeck(-1), 0);

    // Half a second before its end a deck is about to stop.
    deckPlayers[0]->seek(deckPlayers[0]->getLengthSamples() - kRate / 2);
    pump(kBlock);
    // The crossfader is still at 40, where deck 0 was chosen a moment ago, so only its nearness to
    // the end hands over to deck 1.
    EXPECT_EQ(getAudibleDeck(-1), 1);
}

TEST_F(BeatAndCrossfadeTest, IndicatorsAndControllerValuesShowTheBarAndBeat)
{
    // Just after the click of bar 3, beat 2, playing (a paused deck is never on the beat).
    const double beat32 = deckPlayers[0]->getGridPosition(3, 2, 1);
    ASSERT_GE(beat32, 0.0);
    playFrom(10.0, 10.0);
    // The seek lands 0.05 beat after the click and the frame below plays another 1470 of the
    // beat's 22050 samples, about 0.07 beat. The update therefore sees roughly the 0.12 beat that
    // still counts as on the beat.
    deckPlayers[0]->seek(beat32 + 0.05 * kBeatSeconds * kRate);
    pump(kBlock);
    frames(1, 1.0f / 30);
    // Both indicators count from 0: beat 2 shows as 1 and bar 3 as 2.
    EXPECT_EQ(indicator("deck_beatpos", 0), 1);
    EXPECT_EQ(indicator("deck_barpos", 0), 2);
    EXPECT_EQ(getControllerState("beatPos", 0), 1);
    EXPECT_EQ(getControllerState("onbeat", 0), 1) << "a tenth of a beat after the click";
    deckPlayers[0]->seek(beat32 + 0.5 * kBeatSeconds * kRate);
    pump(kBlock);
    frames(1, 1.0f / 30);
    EXPECT_EQ(getControllerState("onbeat", 0), 0);
    deckPlayers[0]->playPause(0);
    // The same place that lit the beat before, so the paused state alone accounts for the 0 below.
    deckPlayers[0]->seek(beat32 + 0.05 * kBeatSeconds * kRate);
    pump(kBlock);
    frames(1, 1.0f / 30);
    EXPECT_EQ(getControllerState("onbeat", 0), 0) << "paused";
}

TEST_F(BeatAndCrossfadeTest, TheSectionChoiceFollowsThePlayPositionWithoutJumping)
{
    // With the editor open, section changes are reported to the recording dialogs, which the check
    // on selectedSections relies on.
    invoker().callSlot("deck_edit_bpm", 0, ZBSlot::Release, -1);   // the editor, for deck 0
    deckPlayers[0]->playPause(0);
    moveTo(0, 30.0);
    ASSERT_TRUE(invoker().press("deck_edit_bpm_add_grid", 0));
    ASSERT_EQ(deckPlayers[0]->getGridSectionCount(), 2);
    moveTo(0, 5.0);
    // Moving and adding may already have reported sections; from here the list holds just what the
    // frames below send.
    dialogs.selectedSections.clear();
    frames(1, 1.0f / 30);
    EXPECT_EQ(invoker().getValue("deck_edit_bpm_choose_grid", 0), 0);

    moveTo(0, 40.0);
    // The second frame finds the section unchanged and must add no further entry.
    frames(2, 1.0f / 30);
    EXPECT_EQ(invoker().getValue("deck_edit_bpm_choose_grid", 0), 1);
    EXPECT_EQ(dialogs.selectedSections, (std::vector<int32_t>{0, 1})) << "the editor is told each change once";
    // Choosing the section by hand would jump to its start: the display did not.
    EXPECT_NEAR(deckPlayers[0]->getPosition(), 40.0 * kRate, 2.0 * kRate / 30 + kBlock);
}

TEST_F(BeatAndCrossfadeTest, AFadeLastsItsLengthAtAnyFrameRate)
{
    for (const float rate : {30.0f, 60.0f, 144.0f}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        nextTrackDecks.clear();
        deckPlayers[1]->playPause(0);
        invoker().setValue("crossfader", -1, 0);
        beginAutomixFade(true, 0.0f, 2.0f);
        float elapsed = 0;
        // The five-second bound turns a fade that never ends into a failed check instead of a
        // hang.
        while (automixFade.running.load() != 0 && elapsed < 5.0f) {
            // No audio is pumped: the fade is timed by dt alone. Two seconds take 60 frames at 30
            // Hz and 288 at 144 Hz.
            window->advanceFrames(1, 1.0f / rate);
            elapsed += 1.0f / rate;
            EXPECT_TRUE(deckPlayers[1]->isPlaying()) << "the incoming deck starts with the fade";
        }
        EXPECT_NEAR(elapsed, 2.0f, 1.0f / rate + 1e-4f);
        EXPECT_EQ(invoker().getValue("crossfader", -1), 127);
        // The outgoing deck is asked for its next track exactly once per fade.
        EXPECT_EQ(nextTrackDecks, std::vector<int32_t>{0});
    }
    // Back to deck 0, which the fade starts.
    nextTrackDecks.clear();
    deckPlayers[0]->playPause(0);
    beginAutomixFade(false, 127.0f, 1.0f);
    window->advanceFrames(1, 1.0f / 60);
    EXPECT_TRUE(deckPlayers[0]->isPlaying());
    // One second at 60 Hz needs 60 steps of 127 / 60; the remaining frames allow for rounding.
    for (int i = 0; i < 70 && automixFade.running.load() != 0; ++i)
        window->advanceFrames(1, 1.0f / 60);
    EXPECT_EQ(automixFade.running.load(), 0);
    EXPECT_EQ(invoker().getValue("crossfader", -1), 0);
    EXPECT_EQ(nextTrackDecks, std::vector<int32_t>{1});
}

TEST_F(BeatAndCrossfadeTest, FadesWithoutATickOrALengthStillEnd)
{
    // A fade restored at start-up sees a first tick of 0; one of no length is a cut.
    struct Case {
        float firstDt, length;
        int framesAtMost;
    } cases[] = {{0.0f, 1.0f, 62}, {1.0f / 30, 0.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("dt " + std::to_string(c.firstDt) + " length " + std::to_string(c.length));
        invoker().setValue("crossfader", -1, 0);
        beginAutomixFade(true, 0.0f, c.length);
        int count = 0;
        // Only the first frame uses firstDt; the rest run at 60 Hz.
        for (float dt = c.firstDt; automixFade.running.load() != 0 && count < 200; dt = 1.0f / 60, ++count)
            window->advanceFrames(1, dt);
        EXPECT_LE(count, c.framesAtMost);
        EXPECT_EQ(invoker().getValue("crossfader", -1), 127);
    }
}

TEST_F(BeatAndCrossfadeTest, AnEmptyIncomingDeckIsNotStarted)
{
    deckPlayers[1]->playPause(0);
    invoker().callSlot("deck_unload", 1, ZBSlot::Release, -1);
    answers.runPending();
    // The track leaves the player some frames after the request, and the fade must meet a deck
    // that is already empty.
    ASSERT_TRUE(framesUntil([] { return deckPlayers[1]->getLengthSamples() <= 0; }));
    beginAutomixFade(true, 0.0f, 0.5f);
    // A loaded deck would start with the first frame of the fade, so these five are enough to show
    // that this one does not.
    frames(5, 1.0f / 30);
    EXPECT_FALSE(deckPlayers[1]->isPlaying());
}

TEST_F(BeatAndCrossfadeTest, AnUnloadedDeckLightsNoBeat)
{
    playFrom(10.0, 10.0);
    frames(1, 1.0f / 30);
    // Deck 1 has to be lit first, otherwise the -1 below would say nothing about unloading.
    ASSERT_GE(indicator("deck_beatpos", 1), 0);
    ASSERT_GE(indicator("deck_barpos", 1), 0);
    deckPlayers[1]->playPause(0);
    invoker().callSlot("deck_unload", 1, ZBSlot::Release, -1);
    answers.runPending();
    ASSERT_TRUE(framesUntil([] { return deckPlayers[1]->getLengthSamples() <= 0; }));
    frames(1, 1.0f / 30);
    EXPECT_EQ(indicator("deck_beatpos", 1), -1);
    EXPECT_EQ(indicator("deck_barpos", 1), -1);
    EXPECT_GE(indicator("deck_beatpos", 0), 0) << "the loaded deck still shows its beat";
}

// A program just started holds no track: neither deck lights a beat, though each deck's grid
// starts as one of 120 BPM.
class EmptyDecksBeatTest : public HeadlessProgramTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startProgram()); }
    void TearDown() override { stopProgram(); }
};

TEST_F(EmptyDecksBeatTest, NeitherDeckLightsABeat)
{
    window->advanceFrames(3, 1.0f / 30);
    ZBSkin::LockGuard guard(*window->getSkin());
    for (int32_t deck = 0; deck < 2; ++deck)
        for (const char* name : {"deck_beatpos", "deck_barpos"}) {
            auto* beatPos = dynamic_cast<ZBNodeBeatPos*>(window->getSkin()->getControl(getActionId(name), deck));
            ASSERT_NE(beatPos, nullptr) << name;
            EXPECT_EQ(beatPos->getBeat(), -1) << name << " of deck " << deck;
        }
}

TEST_F(BeatAndCrossfadeTest, BeatMatchingDuringAFadeWaitsForDriftWhileTheIncomingDeckIsQuiet)
{
    setPreference("UseSyncLock", 0);
    setPreference("BeatMatchingWhenAutoMix", 1);
    invoker().setValue("crossfader", -1, 0);
    // A quarter beat is 0.125 s here.
    playFrom(10.0, 10.0 + kBeatSeconds / 4);   // a quarter beat: a drift of 25
    frames(10, 1.0f / 30);
    ASSERT_GT(std::abs(currentBeatDrift()), 3);
    syncCalls.clear();
    beginAutomixFade(true, 0.0f, 2.0f);
    // The fade needs about 60 frames at this rate; 80 is just an upper bound.
    for (int i = 0; i < 80 && automixFade.running.load() != 0; ++i)
        frames(1, 1.0f / 30);
    ASSERT_FALSE(syncCalls.empty());
    // The incoming deck is the one moved, towards the outgoing deck. At 127 / 60 per frame the
    // crossfader passes 42, about a third of its way, near frame 20; no sync may begin after that.
    for (const SyncCall& call : syncCalls) {
        EXPECT_EQ(call.deck, 1);
        EXPECT_EQ(call.reference, 0);
        EXPECT_LT(call.crossfader, 42);
    }

    // In phase, nothing to match.
    setPreference("BeatMatchingWhenAutoMix", 1);
    invoker().setValue("crossfader", -1, 0);
    playFrom(10.0, 10.0);
    // These frames let the drift left from the first half settle to that of decks in phase before
    // the calls are cleared.
    frames(20, 1.0f / 30);
    syncCalls.clear();
    beginAutomixFade(true, 0.0f, 1.0f);
    // Ten frames of 127 / 30 reach about 42, so they span the stretch in which a sync would still
    // be allowed.
    frames(10, 1.0f / 30);
    EXPECT_TRUE(syncCalls.empty());
}

TEST_F(BeatAndCrossfadeTest, ALockedDeckOutOfPhaseIsPulledBackUnlessAutomixRuns)
{
    for (const int32_t automix : {0, 1}) {
        SCOPED_TRACE("AutoMixOn " + std::to_string(automix));
        setPreference("AutoMixOn", automix);
        invoker().setValue("crossfader", -1, 0);
        deckPlayers[1]->setSyncLock(true);
        resetBeatAndCrossfade();
        playFrom(10.0, 10.0 + kBeatSeconds / 10);
        frames(30, 1.0f / 30);
        // Halving turns the meter's half-beat unit into beats: the offset of a tenth of a beat
        // reads 0.2 on the meter and 0.1 here.
        const float difference = meter("deck_beatdiff", 1) / 2;
        // Under automix the offset has to survive the whole second; without it the locked deck
        // must have returned to phase.
        if (automix)
            EXPECT_NEAR(std::fabs(difference), 0.1f, 0.02f);
        else
            EXPECT_NEAR(difference, 0.0f, 0.02f);
        deckPlayers[1]->setSyncLock(false);
    }
}

}  // namespace
