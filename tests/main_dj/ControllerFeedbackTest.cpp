/*
 * Checks the pass that turns program state into controller lights, skin highlights and script
 * notifications. The fixture runs the real program with two loaded, stopped click tracks and
 * collects skin notifications in a list. A test changes a deck, a sampler or a table entry, pumps
 * an audio block where a deck is involved, runs updateControllerLeds() by hand, and reads the
 * state table, the skin's buttons or the list. Blinking is counted in passes, so those tests need
 * no clock; the resend test supplies its own. The last test runs frames instead and follows a
 * button press to a controller script.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "controllers/ZBControllerValue.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "gui_nodes/ZBNodeButton.h"
#include "main_dj/controllers/ControllerFeedback.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/mixer/MixerControls.h"
#include "tests/main_dj/ClickDecksTest.h"
#include "tests/support/HardwareControllerRig.h"

namespace {

// The feedback pass on the running program, both decks holding click tracks, with every
// notification the skin scripts would get recorded as "name deck state".
class ControllerFeedbackTest : public ClickDecksTest {
protected:
    // Holds what the notifier from SetUp received. Tests clear it right before the pass they
    // examine, because it otherwise keeps growing across passes.
    std::vector<std::string> sent;

    void SetUp() override
    {
        // A failed ASSERT in the base SetUp only leaves that function; the macro makes this one
        // return too, before it uses deck players that may not be there.
        ASSERT_NO_FATAL_FAILURE(ClickDecksTest::SetUp());
        deckPlayers[0]->playPause(0);
        deckPlayers[1]->playPause(0);
        // One audio block runs between the stop requests and the first feedback pass, so the
        // baseline is taken from decks at rest.
        pump(kBlock);
        resetControllerFeedback();
        setSkinScriptNotifier([this](const char* name, int32_t deck, int32_t state, double, const char*) {
            sent.push_back(std::string(name) + " " + std::to_string(deck) + " " + std::to_string(state));
        });
        updateControllerLeds();   // whatever start-up left unsent goes now
        // Start-up changes would otherwise show up in the first list a test compares.
        sent.clear();
    }
    void TearDown() override
    {
        // The notifier captured this fixture, so it is removed before the base class stops the
        // program and the fixture is destroyed.
        setSkinScriptNotifier(nullptr);
        resetControllerFeedback();
        ClickDecksTest::TearDown();
    }
    // One output over several passes.
    std::vector<int32_t> passes(const char* name, int32_t deck, int count)
    {
        std::vector<int32_t> states;
        for (int n = 0; n < count; ++n) {
            // The pass runs before the reading, so entry n is the state that pass n left behind.
            // Each call also moves the blink phase on by count passes.
            updateControllerLeds();
            states.push_back(getControllerState(name, deck));
        }
        return states;
    }
    void parkAt(int32_t deck, double position)
    {
        // The deck is stopped first so that it stays exactly on the position; a playing deck would
        // run on during the pumped block, which matters to tests that check single samples.
        deckPlayers[deck]->playPause(0);
        deckPlayers[deck]->seek(position);
        pump(kBlock);
    }
    bool highlighted(const char* name, int32_t deck)
    {
        auto* button = dynamic_cast<ZBNodeButton*>(invoker().node(name, deck));
        // A name that finds no button gives false, the same as a button that is not highlighted.
        return button && button->isOver();
    }
};

// Lengths of the runs of equal states, first and last left out (they may be cut short).
std::vector<size_t> innerRuns(const std::vector<int32_t>& states)
{
    // A run is stored only when the state changes, so the last one never gets in, and the first is
    // erased at the end. States 1 1 0 0 0 1 store 2 and 3 and return {3}. Input without a change
    // returns an empty list.
    std::vector<size_t> runs;
    size_t length = 1;
    for (size_t i = 1; i < states.size(); ++i) {
        if (states[i] == states[i - 1]) {
            ++length;
            continue;
        }
        runs.push_back(length);
        length = 1;
    }
    if (!runs.empty())
        runs.erase(runs.begin());
    return runs;
}

}  // namespace

TEST_F(ControllerFeedbackTest, PlayLightBlinksForALoadedStoppedDeckAndStaysOnWhilePlaying)
{
    // The count of four depends on the phase SetUp leaves. After its one pass a first run of 6
    // remains: 6 + 4 x 7 = 34, and the last 6 passes are an unfinished run. A first run of 4 or
    // less would give five inner runs.
    const std::vector<int32_t> stopped = passes("play", 0, 40);
    EXPECT_EQ(innerRuns(stopped), (std::vector<size_t>{7, 7, 7, 7})) << "lit 7 passes, dark 7";
    EXPECT_EQ(passes("play", 2, 3), (std::vector<int32_t>{0, 0, 0})) << "a deck without a track stays dark";
    deckPlayers[0]->playPause(1);
    pump(kBlock);
    EXPECT_EQ(passes("play", 0, 16), std::vector<int32_t>(16, 1));
    EXPECT_TRUE(highlighted("deck_play_pause", 0)) << "the skin's play button follows";
}

TEST_F(ControllerFeedbackTest, CueLightWithinFourHundredFortyOneSamplesOfTheCue)
{
    CSoundSource* deck = deckPlayers[0];
    // The cue sits one second into the track, far enough from the start that position 0 is a clear
    // miss. The cases test both sides of the limit: 440 samples away is lit, 441 is dark.
    deck->setCuePosition(44100, -1);
    ASSERT_EQ(deck->getCuePosition(-1), 44100);
    struct Case {
        double position;
        int32_t cue;
    } cases[] = {{44100, 1}, {44100 + 440, 1}, {44100 - 440, 1}, {44100 + 441, 0}, {44100 - 441, 0}, {0, 0}};
    for (const Case& c : cases) {
        parkAt(0, c.position);
        // Two passes: a stray blink phase cannot light the cue, which nobody holds.
        EXPECT_EQ(passes("cue", 0, 2), (std::vector<int32_t>{c.cue, c.cue})) << c.position;
    }
}

TEST_F(ControllerFeedbackTest, PendingLoopInBlinksThenALoopStaysLit)
{
    CSoundSource* deck = deckPlayers[0];
    parkAt(0, 44100);
    ASSERT_TRUE(deck->loopInOrEnd());
    ASSERT_TRUE(deck->isLoopInPending());
    // Lit for 3 passes, dark for 3, and the seventh pass begins the next lit run.
    EXPECT_EQ(passes("loopBlink", 0, 7), (std::vector<int32_t>{1, 1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(getControllerState("loopIn", 0), 1);
    // The same call that opened the loop now closes it, 22050 samples or one beat of the 120 BPM
    // track later, giving a loop from 44100 to 66150.
    parkAt(0, 44100 + 22050);
    ASSERT_TRUE(deck->loopInOrEnd());
    ASSERT_TRUE(deck->isLoopActive());
    EXPECT_EQ(passes("loopBlink", 0, 5), std::vector<int32_t>(5, 1));
    EXPECT_EQ(getControllerState("looping", 0), 1);
}

TEST_F(ControllerFeedbackTest, PlayingSamplerBlinksEveryThirdPass)
{
    ZBSamplerPlayer* slot = samplerPlayers[2];
    ASSERT_NE(slot, nullptr);
    // Interleaved stereo: i / 2 gives both channels of a frame the same sample, and 44100 floats
    // make the 22050 frames passed on below. Looping keeps the slot playing however long the
    // passes take.
    std::vector<float> tone(2 * 22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.25f * std::sin(float(i / 2) * 0.0627f);
    ASSERT_TRUE(slot->loadSamples(tone.data(), 22050));
    slot->setLoop(true);
    slot->playPause(true);
    ASSERT_TRUE(slot->isPlaying());
    const std::vector<size_t> runs = innerRuns(passes("samplerBlink3", -1, 20));
    // Without this check an empty list of runs would satisfy the next comparison.
    EXPECT_GE(runs.size(), 4u);
    EXPECT_EQ(runs, std::vector<size_t>(runs.size(), 3)) << "lit 3 passes, dark 3";
    // Names count samplers from 1 and the array from 0, so samplerPlayers[2] is sampler3.
    EXPECT_EQ(getControllerState("sampler3", -1), 1);
    EXPECT_EQ(getControllerValueTable()[findControllerValue("sampler3", -1)].value, 1.0);
    EXPECT_TRUE(highlighted("sampler3_play", -1));
    slot->playPause(false);
    EXPECT_EQ(passes("samplerBlink3", -1, 7), std::vector<int32_t>(7, 1)) << "stopped, it stays lit";
    EXPECT_FALSE(highlighted("sampler3_play", -1));
}

TEST_F(ControllerFeedbackTest, OnlyChangesAreSentAndOneShotsOnce)
{
    // Both decks have to play, since the blinking play light of a stopped deck would itself send a
    // change every 7 passes.
    deckPlayers[0]->playPause(1);
    deckPlayers[1]->playPause(1);
    pump(kBlock);
    updateControllerLeds();
    sent.clear();
    updateControllerLeds();
    EXPECT_EQ(sent, std::vector<std::string>{}) << "a steady program sends nothing";

    // A one-shot: the pass sends the 1 and puts the entry back to 0, and that return to 0 is not
    // sent as a change of its own.
    setControllerValue("lbBrowsing", -1, 1, 0.0, nullptr);
    updateControllerLeds();
    EXPECT_EQ(sent, std::vector<std::string>{"lbBrowsing -1 1"});
    EXPECT_EQ(getControllerState("lbBrowsing", -1), 0) << "read as 0 again once sent";
    sent.clear();
    updateControllerLeds();
    EXPECT_EQ(sent, std::vector<std::string>{});

    // A value that is not a number never equals its sent copy.
    setControllerValue("fxEcho", 1, 0, std::numeric_limits<double>::quiet_NaN(), nullptr);
    for (int n = 0; n < 3; ++n) {
        sent.clear();
        updateControllerLeds();
        EXPECT_EQ(sent, std::vector<std::string>{"fxEcho 1 0"}) << n;
    }
    // With an ordinary number back in the entry, it can match its sent copy again and the
    // resending ends.
    setControllerValue("fxEcho", 1, 0, 0.0, nullptr);
}

TEST_F(ControllerFeedbackTest, MirrorFormatsPositionsAndHighlights)
{
    char text[16];
    struct Case {
        // Tenths are cut, not rounded: 4409 samples are 0.09998 s and print as .0, while 4410 are
        // exactly 0.1 s. 44100 x 61 + 8820 samples are 61.2 s, printed 01:01.2.
        int32_t samples;
        const char* text;
    } times[] = {{132300, "00:03.0"}, {0, "00:00.0"}, {4409, "00:00.0"}, {4410, "00:00.1"},
                 {44100 * 61 + 8820, "01:01.2"}, {44100 * 600, "10:00.0"}};
    for (const Case& c : times) {
        formatControllerTime(c.samples, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.samples;
    }
    // The sampler highlight follows the last argument, the value: state 1 is passed both times and
    // only 1.0 against 0.0 makes the difference. The play button below follows the state, with the
    // value at 0 throughout.
    getLedStateByName("sampler2", -1, 1, 1.0);
    EXPECT_TRUE(highlighted("sampler2_play", -1));
    getLedStateByName("sampler2", -1, 1, 0.0);
    EXPECT_FALSE(highlighted("sampler2_play", -1));
    getLedStateByName("sampler9", -1, 1, 1.0);   // out of range: nothing, no crash
    getLedStateByName("samplerBlink2", -1, 1, 1.0);
    EXPECT_FALSE(highlighted("sampler2_play", -1));
    getLedStateByName("play", 0, 0, 0.0);
    getLedStateByName("play", 1, 1, 0.0);
    EXPECT_TRUE(highlighted("deck_play_pause", 1));
    EXPECT_FALSE(highlighted("deck_play_pause", 0));
    getLedStateByName("play", 1, 0, 0.0);
    EXPECT_FALSE(highlighted("deck_play_pause", 1));
}

TEST_F(ControllerFeedbackTest, LiveDeckFollowsTheCrossfaderAndWhatPlays)
{
    // A deck that plays alone is the live one wherever the crossfader stands. If both play or
    // neither does, the crossfader decides, with 63 still on deck 0 and 64 already on deck 1.
    struct Case {
        int32_t crossfader;
        bool deck0Plays, deck1Plays;
        int32_t live;
    } cases[] = {{63, true, true, 0},  {64, true, true, 1},   {64, true, false, 0}, {64, false, false, 1},
                 {63, false, true, 1}, {63, false, false, 0}, {127, false, true, 1}, {0, true, false, 0}};
    for (const Case& c : cases) {
        setCrossfaderPosition(c.crossfader);
        deckPlayers[0]->playPause(c.deck0Plays ? 1 : 0);
        deckPlayers[1]->playPause(c.deck1Plays ? 1 : 0);
        pump(kBlock);
        EXPECT_EQ(getLiveDeckPlayer(), deckPlayers[c.live])
            << c.crossfader << " " << c.deck0Plays << " " << c.deck1Plays;
    }
    deckPlayers[0]->playPause(0);
    deckPlayers[1]->playPause(0);
}

TEST_F(ControllerFeedbackTest, FullResendGoesOutPacedInOrderWithoutTouchingSentCopies)
{
    HardwareControllerRig rig;
    ZBHardwareController* controller = rig.createUsbMidi("Desk Pads", "pads.js", true);
    controller->ensureScript();
    int64_t now = 1000;
    // The clock reads now by reference, so assigning to now is all it takes to move time.
    setControllerResendClock([&] { return now; });
    // Gives one entry a value that differs from zero, to show below that a request made with false
    // sends zeros and an empty text instead of what the table holds.
    setControllerValue("title", 0, 3, 0.5, "Tone");
    struct Case {
        ZBHardwareController* target;
        std::vector<std::pair<int64_t, size_t>> schedule;   // ms after the request, entries sent by then
    } cases[] = {
        // To every script: 2 at once, then 10 per 10 ms.
        {nullptr, {{0, 2}, {9, 2}, {10, 12}, {19, 12}, {20, 22}, {310, 312}, {320, 313}}},
        // To one controller: 2 at once, then 4 per 5 ms.
        {controller, {{0, 2}, {4, 2}, {5, 6}, {10, 10}, {390, 313}}},
    };
    const ZBControllerValue* table = getControllerValueTable();
    for (const Case& c : cases) {
        rig.takeCalls();
        const int64_t start = now;
        // The due count is worked out from the time since the request, so one pump catches up
        // after a jump. For all scripts 310 ms allow 2 + 31 x 10 = 312; for one controller 390 ms
        // allow 2 + 78 x 4 = 314, capped at the 313 entries.
        sendAllControllerStates(false, c.target);
        size_t total = rig.script->calls.size();
        for (const auto& [after, count] : c.schedule) {
            now = start + after;
            pumpControllerResends();
            total = rig.script->calls.size();
            EXPECT_EQ(total, count) << (c.target ? "one" : "all") << " at " << after << " ms";
        }
        EXPECT_FALSE(pumpControllerResends());
        const std::vector<std::string> calls = rig.takeCalls();
        ASSERT_EQ(calls.size(), 313u);
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(calls[i], "notificationReceived(0, '" + std::string(table[i].name) + "', " +
                                    std::to_string(table[i].deck) + ", 0, 0, '')")
                << i;
    }
    // The sent copies are untouched: the next pass still sends the title.
    sent.clear();
    updateControllerLeds();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "title 0 3"), sent.end());

    // Values as taken at the request, even when the entry changes meanwhile; a new request for
    // the same target replaces the pending one.
    rig.takeCalls();
    sendAllControllerStates(true, controller);
    setControllerValue("title", 0, 4, 0.5, "Later");
    sendAllControllerStates(true, controller);
    now += 10000;
    pumpControllerResends();
    const std::vector<std::string> calls = rig.takeCalls();
    // The first request got out its 2 immediate entries within the call, before any pump. The
    // second replaced the remaining 311 and sent a full set of 313, so the title goes out once,
    // with the newer text.
    EXPECT_EQ(calls.size(), 2u + 313u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "notificationReceived(0, 'title', 0, 4, 0.5, 'Later')"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "notificationReceived(0, 'title', 0, 3, 0.5, 'Tone')"), 0);
}

TEST_F(ControllerFeedbackTest, PlayPressedReachesAControllerScriptWithinAPassAndAFrame)
{
    HardwareControllerRig rig;
    ZBHardwareController* controller = rig.createUsbMidi("Desk Pads", "pads.js", true);
    ASSERT_TRUE(controller->identified);
    window->advanceFrames(4, 1.0f / 30);
    // Into the first pass of the stopped deck's dark half: only the press can light it now.
    for (int n = 0; n < 20 && getControllerState("play", 1) != 1; ++n)
        updateControllerLeds();
    for (int n = 0; n < 20 && getControllerState("play", 1) != 0; ++n)
        updateControllerLeds();
    // The first dark pass has just run, so six more would follow before blinking alone lit the
    // button again.
    ASSERT_EQ(getControllerState("play", 1), 0);
    rig.takeCalls();
    ASSERT_TRUE(invoker().press("deck_play_pause", 1));
    invoker().release("deck_play_pause", 1);
    pump(kBlock);
    const std::string expected = "notificationReceived(0, 'play', 1, 1, 0, '')";
    // 65 ms of frame time and one frame more, in frames of a thirtieth of a second.
    bool seen = false;
    // Three frames are 100 ms, just over the 65 ms plus one frame of 33.3 ms that the notification
    // may take.
    for (int frame = 0; frame < 3 && !seen; ++frame) {
        window->advanceFrames(1, 1.0f / 30);
        for (const std::string& call : rig.takeCalls())
            seen = seen || call == expected;
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(deckPlayers[1]->isPlaying());
    deckPlayers[1]->playPause(0);
}
