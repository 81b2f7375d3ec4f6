/*
 * Drives the deck transport controls by name, as a skin would, and checks what reaches the playing
 * deck, the on-screen text and the controller values. The fixture starts the program on a headless
 * window, then swaps its own click-track deck into the shared slots deckPlayers, deckChannels and
 * liveInputs, and puts the saved pointers back afterwards. A test acts through invoker(),
 * sometimes steps a ramp or a search by hand or by advancing frames, then reads deck->deck,
 * deckMotion and the labels. Questions reach the tests through the answer provider, whose
 * runPending() must run before a posted question is counted.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "common/ZBPreferences.h"
#include "common/ZBThread.h"
#include "dsp/engine/CLiveInputSource.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckTransport.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/EngineHooks.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "tests/common/TempFolder.h"
#include "tests/dsp/EngineDeckFixtures.h"
#include "tests/main_dj/TestMainWindow.h"

namespace {

using deckfixtures::DeckUnderTest;

// A deck channel that counts the sources handed to it.
class RecordingChannel : public ZBMixerChannel {
public:
    explicit RecordingChannel(ZBAudioSource* source) : ZBMixerChannel(source, nullptr, false) {}
    // Notes the pointer, then lets the base channel do the real switch, so the list keeps the
    // order of the calls. The sources stay owned by the caller.
    void setPendingSource(ZBAudioSource* source) override
    {
        handed.push_back(source);
        ZBMixerChannel::setPendingSource(source);
    }
    std::vector<ZBAudioSource*> handed;
};

// The scratch thread reads the deck slots without a lock, as nothing but start-up fills them in
// the program: it stays stopped while a test swaps them.
class ScratchThreadStopped {
public:
    // The flag is taken before the body clears the pointer. With no thread running at the start,
    // the destructor starts none either.
    ScratchThreadStopped() : wasRunning(scratchThread != nullptr)
    {
        delete scratchThread;
        scratchThread = nullptr;
    }
    ~ScratchThreadStopped()
    {
        if (wasRunning)
            scratchThread = new ZBThread(scratchThreadTick, nullptr, 4, 25, "scratch");
    }
    // A copy would run the destructor twice and start two threads, the second overwriting the only
    // pointer to the first.
    ScratchThreadStopped(const ScratchThreadStopped&) = delete;
    ScratchThreadStopped& operator=(const ScratchThreadStopped&) = delete;

private:
    bool wasRunning;
};

// The real start-up on a headless window, a settings store in a private folder and deck 0 built
// here over a 120 BPM click track.
class DeckTransportTest : public ::testing::Test {
protected:
    // Declared first and therefore destroyed last, so the folder outlives the window and the deck.
    TempFolder temp;
    ZBDialogAnswerProvider answers;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    std::unique_ptr<DeckUnderTest> deck;
    std::string oldDataHome;
    // Borrowed pointers to what start-up put in the slots: they are put back by TearDown and not
    // deleted here.
    std::array<CSoundSource*, 2> savedPlayers{};
    ZBMixerChannel* savedChannel = nullptr;
    CLiveInputSource* savedInput = nullptr;

    void SetUp() override
    {
        // Copied into a string at once, because the pointer from getenv may not survive the setenv
        // below. An unset variable leaves the string empty, which TearDown takes as the sign to
        // unset it again.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            oldDataHome = old;
        // Must come before loadPreferences, so that the settings are read from and written to the
        // temporary folder instead of the user's own.
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        setPreferenceChangeListener(onPreferenceChanged);
        loadPreferences();
        setDialogHandler(&answers);
        registerNodeClasses();
        resetDeckTransportState();
        resetControllerValues();
        window = makeTestMainWindow();
        window->setDisplaySize(1920, 1080);
        window->advanceFrames(1, 1.0f / 30);
        // The decks start-up made step aside for the ones built here and come back at the end.
        savedPlayers = {deckPlayers[0], deckPlayers[1]};
        savedChannel = deckChannels[0];
        savedInput = liveInputs[0];
        deck = std::make_unique<DeckUnderTest>(deckfixtures::clicks(120.0, 10.0));
        // Slot 1 is left empty. Tests that name deck 1 work on its controls alone, unless they put
        // a player there as the eject test does.
        setDeckPlayers(deck->deck.get(), nullptr);
    }
    // The order matters: the slots get their old players back first, so that closing the window
    // does not meet the fixture's deck, and that deck is destroyed only when the window is gone
    // and no slot points at it.
    void TearDown() override
    {
        setDeckPlayers(savedPlayers[0], savedPlayers[1]);
        // Channel tests point these slots at objects local to the test body, so the saved pointers
        // return before the window closes.
        deckChannels[0] = savedChannel;
        liveInputs[0] = savedInput;
        setSkipActionForTests(nullptr);
        if (window)
            window->close(true);
        window.reset();
        deck.reset();
        setDialogHandler(nullptr);
        deletePreferences();
        setPreferenceChangeListener(nullptr);
        if (oldDataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
        // A process-wide flag: left set, it would carry over into the next test's start-up.
        shutdownStarted = false;
    }
    // Puts players in the deck slots with the scratch thread stopped.
    static void setDeckPlayers(CSoundSource* first, CSoundSource* second)
    {
        // Lives until the closing brace, so the thread starts again only after both slots are
        // written.
        ScratchThreadStopped stopped;
        deckPlayers[0] = first;
        deckPlayers[1] = second;
    }
    ZBSkin& skin() { return *window->getSkin(); }
    // Made anew for each call, so it works on the skin the window has at that moment.
    ZBControlInvoker invoker() { return ZBControlInvoker(skin()); }
    void setPreference(const char* name, int32_t value)
    {
        getPreferences()->setInt(name, value, false, ZBPreferences::Program);
    }
    std::string text(const char* name, int32_t deckIndex) { return invoker().getText(name, deckIndex).toStdString(); }
};

TEST(PitchTextTest, SignFollowsTheDeckAndPercentIsOptional)
{
    // Pitch counts hundredths of a percent: -150 reads "-1.50%". The case -5 matters because its
    // whole part is 0, so a sign taken from the whole part alone would be lost.
    struct Case {
        int32_t pitch;
        const char* text;
    } cases[] = {{0, "0.00%"}, {-5, "-0.05%"}, {5, "0.05%"}, {-150, "-1.50%"}, {1600, "16.00%"}, {-5000, "-50.00%"}};
    for (const Case& c : cases) {
        EXPECT_EQ(formatPitchText(c.pitch, true), c.text) << c.pitch;
        EXPECT_EQ(formatPitchText(c.pitch, false) + "%", c.text) << c.pitch;
    }
}

TEST(BeatJumpTest, PadsJumpBeatsAndBarsBothWays)
{
    std::vector<std::pair<int32_t, int32_t>> calls;   // (direction, beats per step)
    // The hook holds a reference to the local list, so it has to be cleared before the test
    // returns.
    setSkipActionForTests([&](int32_t, int32_t direction, int32_t beats) { calls.emplace_back(direction, beats); });
    // Indexed by tag. Even tags go back and odd ones forward; tags 0 to 3 step one beat, 4 to 7
    // four beats. Tags 2, 3, 6 and 7 step twice, so tag 6 makes two steps of -4, eight beats back
    // in all.
    const std::vector<std::vector<std::pair<int32_t, int32_t>>> expected = {
        {{-1, 1}},          {{1, 1}},         {{-1, 1}, {-1, 1}}, {{1, 1}, {1, 1}},
        {{-1, 4}},          {{1, 4}},         {{-1, 4}, {-1, 4}}, {{1, 4}, {1, 4}},
        {},   // tag 8: no pad
    };
    for (int32_t tag = 0; tag <= 8; ++tag) {
        calls.clear();
        FDeckSkip(-1, tag, 0, nullptr);
        EXPECT_EQ(calls, expected[size_t(tag)]) << "tag " << tag;
    }
    setSkipActionForTests(nullptr);
}

TEST_F(DeckTransportTest, PitchSliderSetsThePitchAndItsText)
{
    // The slider runs opposite to the pitch: a value of 150 sets the deck to -150 and shows
    // "-1.50%".
    struct Case {
        int32_t value;
        const char* text;
    } cases[] = {{0, "0.00%"}, {5, "-0.05%"}, {-5, "0.05%"}, {150, "-1.50%"}, {-1600, "16.00%"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(invoker().setValue("deck_pitch", 0, c.value));
        EXPECT_EQ(deck->deck->getPitch(), -c.value);
        EXPECT_EQ(text("deck_pitch_tempo", 0), c.text) << c.value;
    }
    // The last case left the slider at -1600, so the move to 150 below is a real change and the
    // text is written afresh with the flag set.
    skin().dontUsePercentOnPitch = 1;
    invoker().setValue("deck_pitch", 0, 150);
    EXPECT_EQ(text("deck_pitch_tempo", 0), "-1.50");
}

TEST_F(DeckTransportTest, PitchRangeFollowsTheSetting)
{
    // Limits in hundredths of a percent for settings 1 to 7, the same on both sides of zero:
    // setting 3 gives -1600 to 1600. Setting 7 has the same 1600 as setting 0, checked after the
    // loop.
    const int32_t ranges[] = {400, 800, 1600, 2400, 3200, 5000, 1600};
    for (int32_t setting = 1; setting <= 7; ++setting) {
        setPreference("PitchRange", setting);
        int32_t minimum = 0, maximum = 0;
        ASSERT_TRUE(invoker().getRange("deck_pitch", 1, minimum, maximum));
        EXPECT_EQ(maximum, ranges[setting - 1]) << setting;
        EXPECT_EQ(minimum, -ranges[setting - 1]) << setting;
        EXPECT_EQ(getControllerState("pitchRange", -1), setting);
    }
    EXPECT_EQ(pitchRangeFor(0, false), 1600);
}

TEST_F(DeckTransportTest, KeySliderStepsTowardZeroByTheStepperMode)
{
    // Expected shift for three slider steps of 25 cents, 75 in all. Mode 1 keeps whole semitones
    // and yields 0, mode 2 keeps halves and yields 50, mode 3 keeps all 75. For -3 the results
    // mirror these: mode 2 gives -50, where rounding down would give -100.
    const int32_t cents[] = {0, 50, 75};
    for (int32_t mode = 1; mode <= 3; ++mode) {
        setPreference("KeyStepperSemitone", mode);
        invoker().setValue("deck_pitch_key", 0, 0);
        invoker().setValue("deck_pitch_key", 0, 3);
        EXPECT_EQ(deck->deck->getKeyShift(), cents[mode - 1]) << mode;
        invoker().setValue("deck_pitch_key", 0, -3);
        EXPECT_EQ(deck->deck->getKeyShift(), -cents[mode - 1]) << mode;
    }
}

TEST_F(DeckTransportTest, KeyUpWithoutStepperChangesNothingAndHintsOnce)
{
    // A text entry of that name leaves no number to read: the stepper setting is absent.
    getPreferences()->setString("KeyStepperSemitone", "", false, ZBPreferences::Program);
    setPreference("HighQualityTimeStretch", 0);
    invoker().setValue("deck_pitch_key", 0, 2);
    // Three presses must leave a single hint waiting, so the repeats have to be swallowed before
    // the queue runs.
    for (int i = 0; i < 3; ++i)
        invoker().callSlot("deck_key_up", 0, ZBSlot::Press, -1);
    EXPECT_EQ(invoker().getValue("deck_pitch_key", 0), 2);
    EXPECT_TRUE(answers.questions().empty()) << "the hint waits for the event to end";
    answers.runPending();
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].kind, ZBDialogQuestion::Box);

    // With a half-semitone stepper the same button moves the slider by two steps, from 2 to 4,
    // which is 100 cents. The question count stays at 1, so no further hint was posted.
    setPreference("KeyStepperSemitone", 2);
    invoker().callSlot("deck_key_up", 0, ZBSlot::Press, -1);
    EXPECT_EQ(invoker().getValue("deck_pitch_key", 0), 4);
    EXPECT_EQ(deck->deck->getKeyShift(), 100);
    answers.runPending();
    EXPECT_EQ(answers.questions().size(), 1u);
}

TEST_F(DeckTransportTest, SlowResetRampsToZeroIgnoresBendsAndSnapsOnASecondPress)
{
    setPreference("UseSlowPitchReset", 1);
    invoker().setValue("deck_pitch", 0, 95);
    invoker().callSlot("deck_reset_pitch", 0, ZBSlot::Press, -1);
    // With the slow reset chosen, the press only arms the ramp: the slider still stands at 95
    // until the first step.
    EXPECT_EQ(invoker().getValue("deck_pitch", 0), 95);
    std::vector<int32_t> seen;
    // The bound of 12 ends the loop if the flag is never cleared; the expected ramp takes 10
    // steps.
    for (int step = 0; step < 12 && deckMotion[0].slowPitchReset; ++step) {
        stepSlowPitchReset();
        seen.push_back(invoker().getValue("deck_pitch", 0));
        if (step == 2) {
            const int32_t pitch = deck->deck->getPitch();
            FDeckBendUp(-1, 0, -1, nullptr);
            // Applies any bend the deck accepted, so a bend that got through would show in
            // getPitch() here.
            deck->deck->updatePitchBend();
            EXPECT_EQ(deck->deck->getPitch(), pitch) << "a bend during the ramp does nothing";
        }
    }
    // Nine steps of 10 take 95 down to 5; what is left is less than a step, so the tenth lands on
    // 0 and clears the flag.
    EXPECT_EQ(seen, (std::vector<int32_t>{85, 75, 65, 55, 45, 35, 25, 15, 5, 0}));
    EXPECT_EQ(text("deck_pitch_tempo", 0), "0.00%");

    invoker().setValue("deck_pitch", 0, -300);
    invoker().callSlot("deck_reset_pitch", 0, ZBSlot::Press, -1);
    stepSlowPitchReset();
    EXPECT_EQ(invoker().getValue("deck_pitch", 0), -290);
    // The second press comes at -290, with the ramp still running, and goes straight to 0 instead
    // of arming it again.
    invoker().callSlot("deck_reset_pitch", 0, ZBSlot::Press, -1);
    EXPECT_EQ(invoker().getValue("deck_pitch", 0), 0);
    EXPECT_EQ(deckMotion[0].slowPitchReset, 0);
}

// One pass moves both ramping decks; a deck snaps to 0 only in a pass in which no slider moved
// before it, so deck 1, already within reach, waits for deck 0's snap.
TEST_F(DeckTransportTest, TheRampSnapsADeckOnlyInAPassWhereNoSliderMovedBeforeIt)
{
    invoker().setValue("deck_pitch", 0, 35);
    invoker().setValue("deck_pitch", 1, 5);
    // The flags are set directly, so both ramps begin in the same pass and no preference is
    // needed.
    for (int32_t deckIndex = 0; deckIndex < 2; ++deckIndex)
        deckMotion[deckIndex].slowPitchReset = 1;
    std::vector<std::pair<int32_t, int32_t>> passes;
    for (int pass = 0; pass < 5; ++pass) {
        stepSlowPitchReset();
        passes.emplace_back(invoker().getValue("deck_pitch", 0), invoker().getValue("deck_pitch", 1));
    }
    // Deck 1 stays at 5 while deck 0 goes 25, 15, 5. In the fourth pass deck 0 snaps, which does
    // not count as a move, so deck 1 snaps too. The fifth pass shows that both stay at 0.
    EXPECT_EQ(passes, (std::vector<std::pair<int32_t, int32_t>>{{25, 5}, {15, 5}, {5, 5}, {0, 0}, {0, 0}}));
    EXPECT_EQ(deckMotion[0].slowPitchReset, 0);
    EXPECT_EQ(deckMotion[1].slowPitchReset, 0);
}

// The running program steps the search and the ramp itself: every frame for a held search, once
// every ten frames for the ramp.
TEST_F(DeckTransportTest, TheProgramsFramesRunTheSearchAndTheRamp)
{
    ASSERT_TRUE(deck->loadAndDecode());
    ASSERT_TRUE(invoker().press("deck_fwd", 0));
    std::vector<int32_t> counters;
    std::vector<double> seconds;
    for (int frame = 0; frame < 3; ++frame) {
        window->advanceFrames(1, 1.0f / 30);
        deck->renderFrames(128);   // the audio thread takes the seek
        counters.push_back(deckMotion[0].fastForward);
        // Rounded to whole seconds, because playback blocks may add a few samples to the jump
        // itself.
        seconds.push_back(std::round(deck->deck->getPosition() / 44100.0));
    }
    EXPECT_EQ(counters, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(seconds, (std::vector<double>{1, 2, 4}));   // jumps of 1 s, 1 s, then 2 s
    invoker().release("deck_fwd", 0);
    window->advanceFrames(3, 1.0f / 30);
    EXPECT_EQ(deckMotion[0].fastForward, -1);

    setPreference("UseSlowPitchReset", 1);
    invoker().setValue("deck_pitch", 0, 35);
    invoker().callSlot("deck_reset_pitch", 0, ZBSlot::Press, -1);
    std::vector<int32_t> seen;
    for (int pass = 0; pass < 4; ++pass) {
        // Any ten frames in a row hold exactly one ramp step, so it does not matter that the
        // frames run earlier are no multiple of ten.
        window->advanceFrames(10, 1.0f / 30);
        seen.push_back(invoker().getValue("deck_pitch", 0));
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{25, 15, 5, 0}));
    EXPECT_EQ(deck->deck->getPitch(), 0);
}

// The key slider refreshes the key text beside it: the shift in the stepper's unit, "=" with
// neither shift nor key.
TEST_F(DeckTransportTest, TheKeySliderRefreshesTheKeyText)
{
    // The decimals follow the mode: three steps in mode 3 are 75 cents, "+0.75"; -3 in mode 2 is
    // cut to -50 cents, "-0.5"; four steps in mode 1 are a whole semitone, "+1".
    struct Case {
        int32_t mode;
        int32_t slider;
        const char* text;
    };
    for (const Case& c : {Case{3, 3, "+0.75"}, Case{2, -3, "-0.5"}, Case{1, 4, "+1"}, Case{1, 0, "="},
                          Case{3, -8, "-2.00"}}) {
        SCOPED_TRACE(c.slider);
        setPreference("KeyStepperSemitone", c.mode);
        // Moves the slider off the wanted value first, so that the next call is a change in each
        // case, the one for 0 included.
        invoker().setValue("deck_pitch_key", 0, c.slider == 0 ? 1 : 0);
        invoker().setValue("deck_pitch_key", 0, c.slider);
        EXPECT_EQ(text("deck_pitch_key_label", 0), c.text);
        EXPECT_EQ(text("deck_pitch_key_label2", 0), c.text);
    }
}

TEST_F(DeckTransportTest, PlayPauseStartsTheDeckAndTheOutputSounds)
{
    ASSERT_TRUE(deck->loadAndDecode());
    ASSERT_TRUE(invoker().press("deck_play_pause", 0));
    EXPECT_TRUE(deck->deck->isPlaying());
    const double start = deck->deck->getPosition();
    // One second in blocks of 128 frames. At 120 BPM a click falls every half second, so the peak
    // below has clicks to find, and the position may be off by one block at most.
    const auto out = deck->renderFrames(44100, 128);
    float peak = 0.0f;
    for (float s : out)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.1f);
    EXPECT_NEAR(deck->deck->getPosition() - start, 44100.0, 128.0);
    invoker().press("deck_play_pause", 0);
    EXPECT_FALSE(deck->deck->isPlaying());
}

TEST_F(DeckTransportTest, FastForwardAndRewindCountersGrowWhileHeld)
{
    ASSERT_TRUE(deck->loadAndDecode());
    invoker().press("deck_fwd", 0);
    // Zero means held but not yet stepped, while -1 means not searching, so a test for a running
    // search must compare with -1 and not with 0.
    EXPECT_EQ(deckMotion[0].fastForward, 0);
    stepFastSearch(0);
    EXPECT_EQ(deckMotion[0].fastForward, 1);
    invoker().press("deck_rev", 0);
    EXPECT_EQ(deckMotion[0].fastForward, -1) << "the opposite button replaces the running one";
    EXPECT_EQ(deckMotion[0].rewind, 0);
    invoker().release("deck_rev", 0);
    EXPECT_EQ(deckMotion[0].rewind, -1);
}

TEST_F(DeckTransportTest, EjectAsksOnlyForAnOnAirDeckFarFromItsEnd)
{
    // The pairs sit on both sides of each limit: deck 0 asks up to 111 and not at 112, deck 1 asks
    // from 17 and not at 16. In the last case the crossfader alone would call for a question, but
    // the deck is near its end.
    struct Case {
        int32_t deckIndex;
        int32_t crossfader;
        bool nearEnd;
        bool asks;
    } cases[] = {
        {0, 16, false, true}, {0, 111, false, true}, {0, 112, false, false},
        {1, 16, false, false}, {1, 17, false, true}, {0, 63, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("deck " + std::to_string(c.deckIndex) + " crossfader " + std::to_string(c.crossfader));
        // A fresh deck for each case, since an eject leaves the old one unloaded. It dies with the
        // loop pass, so the slots must be pointed back at the fixture's deck before that.
        DeckUnderTest under(deckfixtures::clicks(120.0, 10.0));
        if (c.deckIndex == 0)
            setDeckPlayers(under.deck.get(), nullptr);
        else
            setDeckPlayers(deck->deck.get(), under.deck.get());
        ASSERT_TRUE(under.loadAndDecode());
        invoker().press("deck_play_pause", c.deckIndex);
        if (c.nearEnd) {
            under.deck->seek(44100.0 * 9.0);
            // Rendering lets the deck take the seek to 9 of its 10 seconds before the eject looks
            // at the position.
            under.renderFrames(512, 128);
        }
        invoker().setValue("crossfader", -1, c.crossfader);
        // The provider keeps its questions over all cases, so only the difference counts.
        const size_t asked = answers.questions().size();
        // Queued only where a question is due: a spare answer would be left for a later case.
        if (c.asks)
            answers.queueAnswer({false});
        invoker().callSlot("deck_unload", c.deckIndex, ZBSlot::Release, -1);
        answers.runPending();
        EXPECT_EQ(answers.questions().size() - asked, c.asks ? 1u : 0u);
        EXPECT_EQ(under.deck->isPlaying(), c.asks) << "declined keeps playing, no question ejects";
        setDeckPlayers(deck->deck.get(), nullptr);   // back to the fixture's
    }
}

TEST_F(DeckTransportTest, DeclinedEjectKeepsPlayingAndAgreedEjectUnloads)
{
    ASSERT_TRUE(deck->loadAndDecode());
    // At 0 the crossfader is well inside the range in which deck 0 counts as on air, so both
    // ejects below ask.
    invoker().setValue("crossfader", -1, 0);
    invoker().press("deck_play_pause", 0);
    ASSERT_TRUE(deck->deck->isPlaying());
    answers.queueAnswer({false});
    invoker().callSlot("deck_unload", 0, ZBSlot::Release, -1);
    answers.runPending();
    EXPECT_TRUE(deck->deck->isPlaying());
    EXPECT_TRUE(deck->deck->isLoaded());

    // Gives the pitch a value other than 0, so that the check after the agreed eject shows a real
    // reset.
    invoker().setValue("deck_pitch", 0, 300);
    answers.queueAnswer({true});
    invoker().callSlot("deck_unload", 0, ZBSlot::Release, -1);
    answers.runPending();
    EXPECT_FALSE(deck->deck->isPlaying());
    EXPECT_EQ(invoker().getValue("deck_pitch", 0), 0);
    EXPECT_EQ(getControllerState("reverse", 0), 0);
    EXPECT_EQ(getControllerState("brake", 0), 0);
}

TEST_F(DeckTransportTest, AnalogAndTimecodeSwitchEachOtherOffWithoutRecursion)
{
    // Counts the hand-overs: if the two switches kept triggering each other, the list would hold
    // more than one entry per change.
    RecordingChannel channel(deck->deck.get());
    CLiveInputSource input(deck->deck.get(), 4410);
    deckChannels[0] = &channel;
    liveInputs[0] = &input;

    invoker().callSlot("deck_timecodein", 0, ZBSlot::Press, 1);
    EXPECT_TRUE(invoker().getSwitchState("deck_analogin", 0));
    EXPECT_EQ(channel.handed, (std::vector<ZBAudioSource*>{&input}));
    EXPECT_EQ(getControllerState("analogIn", 0), 1);
    EXPECT_EQ(getControllerState("timecodeIn", 0), 1);

    invoker().callSlot("deck_timecodein", 0, ZBSlot::Press, 0);
    EXPECT_FALSE(invoker().getSwitchState("deck_analogin", 0));
    EXPECT_EQ(channel.handed.size(), 2u) << "one switch back, no recursion";
    EXPECT_EQ(channel.handed.back(), deck->deck.get());
    EXPECT_EQ(getControllerState("analogIn", 0), 0);
    EXPECT_EQ(getControllerState("timecodeIn", 0), 0);

    // Now the other way round: timecode brings analog in, then switching analog off takes timecode
    // with it. Two on and off pairs make four hand-overs in all.
    invoker().callSlot("deck_timecodein", 0, ZBSlot::Press, 1);
    invoker().callSlot("deck_analogin", 0, ZBSlot::Press, 0);
    EXPECT_FALSE(invoker().getSwitchState("deck_timecodein", 0));
    EXPECT_EQ(channel.handed.size(), 4u);
    EXPECT_EQ(getControllerState("timecodeIn", 0), 0);
    EXPECT_EQ(text("deck_pitch_tempo", 0), "0.00%");
}

TEST_F(DeckTransportTest, ChannelButtonsReachTheChannelAndStems)
{
    RecordingChannel channel(deck->deck.get());
    deckChannels[0] = &channel;
    invoker().callSlot("deck_cutoff_filter", 0, ZBSlot::Press, -63);
    const float atLowest = channel.getEffectAmount(19);
    EXPECT_NEAR(atLowest, 1.0f / 127.0f, 0.002f);
    // Moves off the lowest setting first; otherwise the equality below would hold even if -100
    // were simply ignored.
    invoker().callSlot("deck_cutoff_filter", 0, ZBSlot::Press, 0);
    invoker().callSlot("deck_cutoff_filter", 0, ZBSlot::Press, -100);
    EXPECT_EQ(channel.getEffectAmount(19), atLowest) << "below -63 acts as -63";
    EXPECT_FALSE(text("deck_cutoff", 0).empty());
    invoker().callSlot("deck_cutoff_filter", 0, ZBSlot::Press, 63);
    EXPECT_NEAR(channel.getEffectAmount(19), 1.0f, 0.002f);

    const float before = deck->deck->getStemVolume(2);
    // The control's name counts stems from 1 and the deck from 0, so button 3 acts on stem 2. It
    // works only while held: the release must bring back exactly the earlier volume.
    invoker().callSlot("deck_stem_m_3", 0, ZBSlot::Press, -1);
    EXPECT_NE(deck->deck->getStemVolume(2), before);
    invoker().callSlot("deck_stem_m_3", 0, ZBSlot::Release, -1);
    EXPECT_EQ(deck->deck->getStemVolume(2), before);
}

TEST_F(DeckTransportTest, KeyLockAndReverseReachTheDeck)
{
    invoker().callSlot("deck_key_lock", 0, ZBSlot::Press, 1);
    // For deck 0 the lock is kept in a preference as well as on the deck, and the button's lit
    // state has to agree with both.
    EXPECT_EQ(getPreferenceInt("KeyLockA", -1), 1);
    EXPECT_EQ(deck->deck->getKeyLock(), 1);
    EXPECT_TRUE(invoker().getSwitchState("deck_key_lock", 0));
    invoker().callSlot("deck_reverse", 0, ZBSlot::Press, 1);
    EXPECT_EQ(deck->deck->getDirection(), -1);
    EXPECT_EQ(getControllerState("reverse", 0), 1);
}

}  // namespace
