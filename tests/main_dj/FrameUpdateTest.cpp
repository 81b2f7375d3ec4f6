/*
 * Drives the program's per-frame update by hand on a headless window and checks what reaches
 * controls, callbacks and services. The fixture resets the shared globals, installs the frame
 * callback and marks the engine as initialised; a test then swaps entries of frameServices() for
 * counting or canned lambdas and calls advanceFrames with a count and a frame length. The update
 * spreads part of its work over ten phases, so many tests advance ten frames to let each phase run
 * once. Periodic work depends on accumulated frame time instead, which is why the chosen lengths
 * matter. Plain TEST cases check the helper functions without a window.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBAttributeMap.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "gui_nodes/ZBNodeSoundDisplay.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBVocabulary.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/TrackInfoPanel.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "main_dj/controllers/ZBMidiQueue.h"
#include "tests/dsp/EngineDeckFixtures.h"
#include "tests/support/CapturedLog.h"

namespace {

// The update on a headless window: frames of a chosen length, fakes for the other layers.
class FrameUpdateTest : public ::testing::Test {
protected:
    std::unique_ptr<ZBHeadlessMainWindow> window;
    // One line per observed control callback, written as name, value, tag and deck separated by
    // spaces, so a test can compare whole calls as text.
    std::vector<std::string> calls;

    void SetUp() override
    {
        // Node classes are registered before the window is created, because the tests look up the
        // controls of its skin.
        registerNodeClasses();
        // No start-up runs here to replace a dispatcher an earlier test's shutdown stopped.
        ZBGlobalTaskDispatch::renewIfStopped();
        // The update's state, its services, the engine tables and the MIDI queue are process-wide,
        // so what an earlier test left there would otherwise show up in this one's counts.
        resetFrameUpdate();
        resetFrameServices();
        resetEngineTables();
        drainMidiQueue({});
        ZBMainWindowParams params;
        params.title = "frames";
        window = std::make_unique<ZBHeadlessMainWindow>(params);
        window->setFrameCallback(mainFrameCallback);
        // The global is a plain pointer to a window the fixture owns, so TearDown clears it before
        // the window is destroyed.
        mainWindow = window.get();
        // With this flag false a frame stops after draining the MIDI queue, so the tests of later
        // steps need it set.
        engineInitialized = true;
        setControlCallbackObserver([this](const char* name, int32_t value, int32_t tag, int32_t deck, ZBDrawNode*) {
            calls.push_back(std::string(name) + " " + std::to_string(value) + " " + std::to_string(tag) + " " +
                            std::to_string(deck));
        });
    }
    void TearDown() override
    {
        // The observer captures this fixture, so it has to go before the fixture does.
        setControlCallbackObserver(nullptr);
        engineInitialized = false;
        mainWindow = nullptr;
        window->close(true);
        window.reset();
        // The fakes hold references to locals of a test body that has already returned; resetting
        // the services drops them before another test runs frames.
        resetFrameServices();
        resetFrameUpdate();
    }
    ZBDrawNode* control(const char* name, int32_t deck = -1)
    {
        // Controls that belong to no deck are looked up with deck -1. The result can be null, so a
        // test that depends on a control should assert it first.
        return window->getSkin()->getControl(getActionId(name), deck);
    }
};

// A 1 s frame runs the step once; the rest is kept, so the following 1/60 s frames run it once
// each until the accumulator is below the period again, then the ordinary cadence resumes.
TEST(FrameUpdatePieces, PeriodicStepRunsOncePerFrameAndKeepsTheRest)
{
    // With a period of 0.3 the first frame leaves 0.7. The next two frames add 1/60 and take 0.3
    // each, leaving about 0.133, and the third reaches only 0.15, so two frames catch up. The
    // neighbouring periods 0.065 and 0.066 give 19 and 18, which pins the arithmetic closely.
    struct { float period; int catchUpFrames; } cases[] = {{0.3f, 2}, {0.065f, 19}, {0.066f, 18}};
    for (const auto& c : cases) {
        float accumulator = 0;
        EXPECT_TRUE(runPeriodicStep(accumulator, 1.0f, c.period)) << c.period;
        int frames = 0;
        // The limit of 1000 ends the loop if the accumulator never falls below the period, so a
        // broken step fails the count instead of hanging.
        while (frames < 1000 && runPeriodicStep(accumulator, 1.0f / 60, c.period))
            ++frames;
        EXPECT_EQ(frames, c.catchUpFrames) << c.period;
        EXPECT_LT(accumulator, c.period);
    }
    float battery = 0;
    EXPECT_FALSE(runPeriodicStep(battery, 1.0f, 1.55f));   // longer than the frame: not yet
    // The two frames add up to 2.0, and taking away 1.55 leaves the 0.45 checked next; the
    // accumulator is reduced by the period, not set to zero.
    EXPECT_TRUE(runPeriodicStep(battery, 1.0f, 1.55f));
    EXPECT_FLOAT_EQ(battery, 0.45f);
}

TEST(FrameUpdatePieces, RecordTimeRatingsAndSearchSteps)
{
    // Minutes run past 59 instead of turning into hours, so 3725 s is 62:05. Seconds are rounded
    // before the split, so 59.6 becomes 01:00 and not 00:60. Zero and negative times give an empty
    // text.
    struct { float seconds; const char* text; } times[] = {
        {3725, "62:05"}, {0, ""}, {-3, ""}, {59.6f, "01:00"}, {5, "00:05"}};
    for (const auto& t : times)
        EXPECT_EQ(formatRecordTime(t.seconds), t.text) << t.seconds;

    const std::string filled = "\u2605", empty = "\u2606";
    auto stars = [&](int full, int none) {
        std::string text;
        for (int i = 0; i < full; ++i) text += filled;
        for (int i = 0; i < none; ++i) text += empty;
        return text;
    };
    EXPECT_EQ(formatRatingStars(0), stars(0, 5));
    EXPECT_EQ(formatRatingStars(-1), stars(0, 5));
    // Ratings round to the nearest star, so 3.6 fills four. Below zero counts as none, but above
    // five is not cut off: 7 gives seven full stars and no empty ones.
    EXPECT_EQ(formatRatingStars(3.6f), stars(4, 1));
    EXPECT_EQ(formatRatingStars(7), stars(7, 0));

    const double length = 300 * 44100.0;
    // Positions are in samples at 44100 per second and the third argument sets the step. Even a
    // step argument of 0 moves back at least the half second needed to reach the start, and the
    // result is held between 0 and the length.
    EXPECT_EQ(searchStepTarget(0.5 * 44100, length, 0, false), 0);               // rewind past the start
    EXPECT_EQ(searchStepTarget(length - 10 * 44100, length, 30, true), length);  // fast forward past the end
    EXPECT_EQ(searchStepTarget(10 * 44100, length, 1, true), 11 * 44100);
    EXPECT_EQ(searchStepTarget(200 * 44100, length, 500, false), 80 * 44100);    // at most 120 s
    EXPECT_EQ(nextSearchCounter(0), 1);
    EXPECT_EQ(nextSearchCounter(9), 10);
    // The counter grows faster as it rises: by one from 0 and from 9, but by three from 30.
    EXPECT_EQ(nextSearchCounter(30), 33);
}

TEST_F(FrameUpdateTest, LongFrameThenShortFramesRunsTheControllerTickOncePerFrame)
{
    int ticks = 0;
    frameServices().controllersTick = [&] { ++ticks; };
    window->advanceFrames(1, 1.0f);
    EXPECT_EQ(ticks, 1);
    // 0.98 s kept; each 1/60 s frame runs once and takes 0.02 s, so the rest shrinks slowly.
    window->advanceFrames(10, 1.0f / 60);
    EXPECT_EQ(ticks, 11);
    // The value is the length of the latest frame, not a sum or an average, so the long first
    // frame no longer shows.
    EXPECT_FLOAT_EQ(lastFrameSeconds.load(), 1.0f / 60);
}

// Every operation the update calls is a layer's own: two seconds of frames pass through all ten
// phases and their periodic steps without an empty slot or a stand-in line.
TEST_F(FrameUpdateTest, TheLayersOwnOperationsRunEveryPhaseWithoutAStandIn)
{
    std::string log;
    // Twenty frames go round the ten phases twice, and their two seconds let periodic steps with
    // shorter periods come due as well.
    EXPECT_NO_THROW(log = capturedLog([&] { window->advanceFrames(20, 0.1f); }));
    EXPECT_FALSE(logContains(log, "TODO: IMPLEMENT ME")) << log;
}

TEST_F(FrameUpdateTest, QueuedMessagesAreDispatchedBeforeInitialisationToo)
{
    engineInitialized = false;
    std::vector<int32_t> shortcuts;
    int ledUpdates = 0;
    frameServices().processMidiShortcutMessage = [&](int32_t, int32_t, int32_t data1, int32_t, int32_t) {
        shortcuts.push_back(data1);
    };
    frameServices().updateControllerLeds = [&] { ++ledUpdates; };
    // Two messages that differ only in their first data byte, 60 and 61, show that a single frame
    // drains the whole queue and keeps its order.
    pushMidiQueueMessage({}, kMidiKindShortMessage, 0x90, 0, 60, 100, 0);
    pushMidiQueueMessage({}, kMidiKindShortMessage, 0x90, 0, 61, 100, 0);
    // A full second makes any periodic step with a shorter period due, so a count of zero LED
    // updates is not just a matter of too little time.
    window->advanceFrames(1, 1.0f);
    EXPECT_EQ(shortcuts, (std::vector<int32_t>{60, 61}));
    EXPECT_EQ(ledUpdates, 0);   // nothing after the drain runs before initialisation
}

TEST_F(FrameUpdateTest, EmptyPlaylistAsksForFilesOnceHalfASecondAfterStartUp)
{
    frameServices().isPlaylistEmpty = [] { return true; };
    armStartupTimer();
    window->advanceFrames(5, 0.1f);   // 0.5 s: not yet past
    EXPECT_TRUE(calls.empty());
    window->advanceFrames(1, 0.1f);   // posted by this frame ...
    EXPECT_TRUE(calls.empty());
    window->advanceFrames(1, 0.1f);   // ... and opened after it
    ASSERT_EQ(calls, (std::vector<std::string>{"FAddDialog 0 100 -1"}));
    // Three more seconds with the playlist still empty must not ask again.
    window->advanceFrames(30, 0.1f);
    EXPECT_EQ(calls.size(), 1u);
}

// A dialog raised inside a frame waits for the frame to end; while it is open its own event loop
// keeps frames coming, and a frame never starts inside another.
TEST_F(FrameUpdateTest, DialogOpensAfterTheFrameAndFramesGoOnBeneathIt)
{
    int beats = 0;
    bool dialogPosted = false;
    // Stays at -1 until the posted task has run, which separates a dialog that has not opened from
    // one that saw no frames.
    int framesWhileOpen = -1;
    frameServices().updateBeatAndCrossfade = [&] {
        ++beats;
        // Without the guard against re-entry this call would come back into this same lambda and
        // raise beats beyond the counts expected below.
        mainFrameCallback(0.01f);   // re-entry is skipped
        if (!dialogPosted) {
            dialogPosted = true;
            auto* dispatch = ZBGlobalTaskDispatch::getInstance();
            // The task runs after this lambda has returned, so it may refer to the test's own
            // locals but not to variables declared in here.
            dispatch->async(
                [&] {
                    const int before = beats;
                    for (int i = 0; i < 3; ++i)
                        window->runFrame(1.0f / 30);   // the modal loop's frame ticks
                    framesWhileOpen = beats - before;
                    return false;
                },
                &dispatch->mainQueue);
        }
    };
    window->advanceFrames(1, 1.0f / 30);
    EXPECT_EQ(beats, 1);
    EXPECT_EQ(framesWhileOpen, -1);
    window->advanceFrames(1, 1.0f / 30);
    EXPECT_EQ(framesWhileOpen, 3);
    // Two frames advanced by the test plus the three run inside the dialog make five.
    EXPECT_EQ(beats, 5);
}

TEST_F(FrameUpdateTest, DeckOneSnapsOnlyInAPassWhereDeckZeroDidNotMove)
{
    for (int deck = 0; deck < 2; ++deck) {
        ASSERT_NE(control("deck_pitch", deck), nullptr);
        setRange(control("deck_pitch", deck), -1000, 1000);
        deckMotion[deck].slowPitchReset = 1;
    }
    setValue(control("deck_pitch", 0), 35, false);
    setValue(control("deck_pitch", 1), 5, false);
    std::vector<std::pair<int32_t, int32_t>> passes;
    // Each pass is ten frames, so the phase that moves the pitch runs once per pass.
    for (int pass = 0; pass < 5; ++pass) {
        window->advanceFrames(10, 1.0f / 60);
        passes.emplace_back(getValue(control("deck_pitch", 0)), getValue(control("deck_pitch", 1)));
    }
    // Deck 0 falls by 10 a pass, from 35 to 25, 15 and 5, while deck 1 waits at 5 although it is
    // already close to zero. In the fourth pass deck 0 snaps from 5 to 0, which does not count as
    // a move, so deck 1 snaps too. The fifth pass shows that both stay there.
    EXPECT_EQ(passes, (std::vector<std::pair<int32_t, int32_t>>{{25, 5}, {15, 5}, {5, 5}, {0, 0}, {0, 0}}));
    EXPECT_EQ(deckMotion[0].slowPitchReset, 0);
    EXPECT_EQ(deckMotion[1].slowPitchReset, 0);
}

TEST_F(FrameUpdateTest, HeldCuePadClearsAfterThreePhaseSixPasses)
{
    // Zero marks a pad as just held. Each pass of ten frames adds one, and the third sets -1
    // instead of 3; the saved-loop pads count the same way.
    padSlotState[1][4] = 0;
    savedLoopPadState[0][2] = 0;
    window->advanceFrames(10, 1.0f / 60);
    EXPECT_EQ(padSlotState[1][4], 1);
    window->advanceFrames(10, 1.0f / 60);
    EXPECT_EQ(padSlotState[1][4], 2);
    window->advanceFrames(10, 1.0f / 60);
    EXPECT_EQ(padSlotState[1][4], -1);
    EXPECT_EQ(savedLoopPadState[0][2], -1);
}

TEST_F(FrameUpdateTest, RecordTimeAndBackgroundTasksReachTheirControls)
{
    frameServices().engineRecordedSeconds = [] { return 3725.0f; };
    // The count is set from another thread, as a background analysis would do, and joined before
    // the frames run so the result does not depend on timing.
    std::thread analysis([] { setAnalyzeProgressText(3); });
    analysis.join();
    window->advanceFrames(10, 1.0f / 60);
    EXPECT_EQ(getText(control("record_time")).toStdString(), "62:05");
    EXPECT_EQ(getText(control("background_tasks_remaining")).toStdString(), "3 remaining");
    EXPECT_TRUE(control("img_background_tasks_spinner")->isVisibleInTree());
    // A count of zero must empty the text and hide the spinner again, not show "0 remaining".
    setAnalyzeProgressText(0);
    frameServices().engineRecordedSeconds = [] { return 0.0f; };
    window->advanceFrames(10, 1.0f / 60);
    EXPECT_EQ(getText(control("record_time")).toStdString(), "");
    EXPECT_EQ(getText(control("background_tasks_remaining")).toStdString(), "");
    EXPECT_FALSE(control("img_background_tasks_spinner")->isVisibleInTree());
}

// A lost broadcast server stops the broadcast only, once, about three seconds in.
TEST_F(FrameUpdateTest, LostBroadcastStopsOnlyTheBroadcast)
{
    int stops = 0, checks = 0;
    frameServices().isBroadcasting = [] { return true; };
    frameServices().broadcastStreamedSeconds = [] { return 12.0f; };
    frameServices().isBroadcastConnected = [&] { ++checks; return false; };
    frameServices().stopBroadcast = [&] { ++stops; };
    testing::internal::CaptureStderr();
    // Five seconds reach well past the check. Both counters must end at one although the fake goes
    // on reporting an active broadcast.
    window->advanceFrames(300, 1.0f / 60);   // 5 s
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_NE(log.find("stopping broadcasting because we lost the server connection anyway"), std::string::npos);
    // While broadcasting, the record time shows the streamed seconds.
    EXPECT_EQ(getText(control("record_time")).toStdString(), "00:12");
}

// Every tenth frame the deck's cue and loop points reach its position bar, coloured and drawn as
// the deck's waveform display shows them.
TEST_F(FrameUpdateTest, PositionMarkersTakeTheWaveformDisplaysColours)
{
    deckfixtures::DeckUnderTest deck(deckfixtures::tone(440, 10.0));
    ASSERT_TRUE(deck.loadAndDecode());
    ZBAttributeMap colours;
    for (const auto& [name, value] : {std::pair{"posx", "0"}, {"posy", "0"}, {"width", "300"}, {"height", "40"},
                                      {"cursorcolor", "#FF0000"}, {"cuecolor", "#00FF00"}, {"loopcolor", "#0000FF"}})
        colours.setString(name, value);
    auto* display = dynamic_cast<ZBNodeSoundDisplay*>(control("sd_deck", 0));
    auto* bar = dynamic_cast<ZBNodeSliderKnob*>(control("deck_pos", 0));
    ASSERT_TRUE(display && bar);
    // The colours are given to the waveform display alone, so finding them on the position bar's
    // markers shows that the update carried them over.
    display->readAttributes(&colours);

    const int length = deck.deck->getLengthSamples();
    deck.deck->setCuePosition(length / 10, 2);
    deck.deck->setCuePosition(length / 5, 5);
    // Selecting cue 5 is what sets its marker apart below: kind 8 and line width 2, against kind 4
    // and width 1 for the unselected cue.
    deck.deck->selectCue(5);
    deck.deck->setCuePosition(length / 20, CSoundSource::kCueIn);
    deck.deck->setSavedLoop(1, length / 2, length / 2 + 44100);
    deckPlayers[0] = deck.deck.get();
    window->advanceFrames(10, 1.0f / 60);
    // The table holds a plain pointer, and the deck is a local destroyed before TearDown runs, so
    // the entry must be cleared here.
    deckPlayers[0] = nullptr;

    struct Expected {
        const char* text;
        int32_t kind, lineWidth;
        std::array<float, 4> color;
    } expected[] = {
        {"In", 1, 1, {1, 0, 0, 1}}, {"3", 4, 1, {0, 1, 0, 1}}, {"6", 8, 2, {0, 1, 0, 1}},
        {"2", 16, 1, {0, 0, 1, 1}}, {"", 32, 1, {0, 0, 1, 1}},
    };
    // The size is asserted first because the loop indexes the markers by the expected count.
    ASSERT_EQ(bar->markers.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ZBSliderMarker& marker = bar->markers[i];
        EXPECT_EQ(marker.text.toStdString(), expected[i].text) << i;
        EXPECT_EQ(marker.kind, expected[i].kind) << i;
        EXPECT_EQ(marker.lineWidth, expected[i].lineWidth) << i;
        EXPECT_EQ(marker.color, expected[i].color) << i;
    }
    // Marker positions are fractions of the track length, so a cue at length / 5 sits at 0.2; the
    // tolerance covers the integer division.
    EXPECT_NEAR(bar->markers[2].position, 0.2f, 1e-4);
}

}  // namespace

namespace {

// A missing date, or a play count of zero, gives a dash. For real dates just the wording before
// the date is compared, using rfind at position 0 as a starts-with test, so the date's own format
// stays open.
TEST(TrackInfoPanelTexts, DatesAndPlayCounts)
{
    const int64_t someDay = 1700000000;
    EXPECT_EQ(formatDateAdded(0), "-");
    EXPECT_EQ(formatDateAdded(-5), "-");
    EXPECT_FALSE(formatDateAdded(someDay).empty());
    EXPECT_EQ(formatLastPlayed(0, 4), "-");
    EXPECT_EQ(formatLastPlayed(someDay, 0), "-");
    EXPECT_EQ(formatLastPlayed(someDay, 1).rfind("1 time, last on ", 0), 0u);
    EXPECT_EQ(formatLastPlayed(someDay, 3).rfind("3 times, last on ", 0), 0u);
}

TEST_F(FrameUpdateTest, TrackPanelWithoutAListShowsItsPlaceholders)
{
    frameServices().updateTrackInfoPanel = updateTrackInfoPanel;
    // With no active list there is no track to describe, so the panel has to fall back to its
    // fixed texts.
    activeListNode = nullptr;
    window->advanceFrames(10, 1.0f / 60);
    EXPECT_EQ(getText(control("track_info_artist")).toStdString(), "Artist");
    EXPECT_EQ(getText(control("track_info_title")).toStdString(), "Title");
    EXPECT_EQ(getText(control("track_info_time")).toStdString(), "00:00");
    EXPECT_EQ(getText(control("track_info_rating")).toStdString(), "-");
    EXPECT_EQ(getText(control("track_info_lastplayed")).toStdString(), "-");
}

}  // namespace
