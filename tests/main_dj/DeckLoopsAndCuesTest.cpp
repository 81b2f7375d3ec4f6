#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/ZBPreferences.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeButton.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/deck/DeckLoopsAndCues.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/support/PublishedControllerValues.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/RunQuietly.h"

namespace {

constexpr int kBlock = 128;
constexpr int kRate = 44100;
constexpr int kClickSeconds = 20;
constexpr int kBeat = 22050;   // 120 BPM

// The real program on a headless window with one fake sound card, pumped by the test in blocks of
// 128 frames, and a 120 BPM click track made with sox on deck 0.
class DeckLoopsAndCuesTest : public HeadlessProgramTest {
protected:
    std::string clicks;
    int card = -1;
    CSoundSource* deck = nullptr;

    void SetUp() override
    {
        clicks = temp / "clicks.wav";
        // A 10 ms click every half second.
        ASSERT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", clicks, "synth", "0.01", "sine",
                                "1000", "pad", "0", "0.49", "repeat", std::to_string(2 * kClickSeconds - 1)}))
            << "sox could not make the click track";
        ZBStreamDeviceDesc desk;
        desk.name = "Desk Out";
        desk.outputChannels = 2;
        desk.defaultSampleRate = kRate;
        desk.hostApiType = kZBHostApiAlsa;
        desk.defaultLowOutputLatency = 0.01;
        card = backend.addDevice(desk);
        resetControllerValues();
        ASSERT_NO_FATAL_FAILURE(startProgram());
        watchPublishedControllerValues();
        ASSERT_TRUE(backend.isRunning(card)) << "start-up did not open the card";
        deck = deckPlayers[0];
        ASSERT_NE(deck, nullptr);
        loadTrackIntoDeck(ZBString(clicks), ZBString(), nullptr, 0, 0.0f);
        ASSERT_TRUE(framesUntil([&] {
            return deck->getLengthSamples() > 0 && deck->getDecodedFrames() == deck->getLengthSamples() &&
                   publishedControllerState("justLoaded", 0) == CSoundSource::kLoadComplete;
        })) << "the click track did not load";
        ASSERT_EQ(std::lrint(deck->getBeatLengthAt(-1)), kBeat) << "the grid of a 120 BPM track";
    }
    void TearDown() override
    {
        setControlCallbackObserver(nullptr);
        stopProgram();
    }

    void pump(int blocks = 1)
    {
        std::vector<float> out(2 * kBlock);
        for (int n = 0; n < blocks; ++n)
            ASSERT_TRUE(backend.pump(card, kBlock, nullptr, out.data()));
    }
    // Pumps blocks until done holds; false after limit frames.
    bool pumpUntil(const std::function<bool()>& done, int limit = 4 * kBeat)
    {
        for (int frames = 0; frames < limit; frames += kBlock) {
            if (done())
                return true;
            pump();
        }
        return done();
    }
    // The deck paused at position: the next block takes the jump over.
    void parkAt(double position)
    {
        deck->playPause(0);
        deck->seek(position);
        pump();
    }
    void playFrom(double position)
    {
        parkAt(position);
        deck->playPause(1);
    }
    void tap(const char* name)
    {
        ASSERT_TRUE(invoker().press(name, 0)) << name;
        invoker().release(name, 0);
    }
    void frames(int count) { window->advanceFrames(count, 1.0f / 30); }
    std::string text(const char* name) { return invoker().getText(name, 0).toStdString(); }
    // The loop-length buttons that are lit.
    std::vector<std::string> litLoopButtons()
    {
        std::vector<std::string> lit;
        for (const ZBLoopLengthButton& button : kLoopLengthButtons)
            if (invoker().getSwitchState(button.name, 0))
                lit.push_back(button.name);
        return lit;
    }
    // The hot-cue pads (1..16) that are lit.
    std::vector<int> litCuePads()
    {
        std::vector<int> lit;
        for (int number = 1; number <= 16; ++number) {
            auto* pad = dynamic_cast<ZBNodeButton*>(invoker().node(("deck_cuepos_" + std::to_string(number)).c_str(), 0));
            if (pad && pad->isOver())
                lit.push_back(number);
        }
        return lit;
    }
    int beatStartAt(double position) { return int(std::lrint(deck->snapToGrid(position, 64, -1))); }
};

using Lit = std::vector<std::string>;

TEST_F(DeckLoopsAndCuesTest, LoopButtonsStartChangeLeaveAndLightTheLoop)
{
    playFrom(8 * kBeat + 300);
    // Without a loop the four changers leave the deck alone.
    for (const char* name : {"deck_loop_less", "deck_loop_more", "deck_loop_next", "deck_loop_prev"}) {
        tap(name);
        pump();
        EXPECT_FALSE(deck->isLoopActive()) << name;
    }
    EXPECT_EQ(text("deck_loop_size"), "-");

    // A one-beat loop from the beat under the play position, its button the only one lit.
    const int start = beatStartAt(deck->getPosition());
    tap("deck_loop_1");
    pump();
    ASSERT_TRUE(deck->isLoopActive());
    EXPECT_EQ(deck->getActiveLoopSize(), kBeat);
    EXPECT_EQ(deck->getLoopStart(), start);
    EXPECT_EQ(litLoopButtons(), Lit{"deck_loop_1"});
    EXPECT_EQ(text("deck_loop_size"), "1");

    // With the loop: halve, double, one beat on, one beat back.
    struct Step {
        const char* control;
        int length;
        int start;
        const char* lit;
        const char* label;
    } steps[] = {
        {"deck_loop_less", kBeat / 2, start, "deck_loop_half", "1/2"},
        {"deck_loop_more", kBeat, start, "deck_loop_1", "1"},
        {"deck_loop_next", kBeat, start + kBeat, "deck_loop_1", "1"},
        {"deck_loop_prev", kBeat, start, "deck_loop_1", "1"},
    };
    for (const Step& step : steps) {
        tap(step.control);
        EXPECT_TRUE(pumpUntil([&] {
            return deck->getActiveLoopSize() == step.length && deck->getLoopStart() == step.start;
        })) << step.control << ": " << deck->getLoopStart() << " + " << deck->getActiveLoopSize();
        frames(1);   // the deck tells the frame its loop changed
        EXPECT_EQ(litLoopButtons(), Lit{step.lit}) << step.control;
        EXPECT_EQ(text("deck_loop_size"), step.label) << step.control;
    }

    // Five seconds of blocks stay inside the loop.
    for (int block = 0; block < 5 * kRate / kBlock; ++block) {
        pump();
        ASSERT_GE(deck->getPosition(), start) << "block " << block;
        ASSERT_LE(deck->getPosition(), start + kBeat - 1) << "block " << block;
    }

    // The same button again ends the loop (a whole beat ends at the next block); all lights out.
    tap("deck_loop_1");
    pump();
    EXPECT_FALSE(deck->isLoopActive());
    frames(1);
    EXPECT_EQ(litLoopButtons(), Lit{});
    EXPECT_EQ(text("deck_loop_size"), "-");

    // Right press: a loop that ends here; right release leaves it at once.
    const int here = int(deck->getPosition());
    ASSERT_TRUE(invoker().callSlot("deck_loop_2", 0, ZBSlot::RightPress, 0));
    EXPECT_EQ(deck->getLoopEnd(), here);
    EXPECT_EQ(deck->getLoopSize(), 128);
    EXPECT_EQ(litLoopButtons(), Lit{"deck_loop_2"});
    EXPECT_EQ(text("deck_loop_size"), "2");
    ASSERT_TRUE(invoker().callSlot("deck_loop_2", 0, ZBSlot::RightRelease, 0));
    EXPECT_FALSE(deck->isLoopActive());
    EXPECT_EQ(litLoopButtons(), Lit{});
}

TEST_F(DeckLoopsAndCuesTest, LearnedShortcutsReachTheLoopButtonsAndHotCuePads)
{
    playFrom(4 * kBeat + 300);
    auto trigger = [&](const char* name) {
        ZBSkin::LockGuard guard(*window->getSkin());
        ZBDrawNode* node = invoker().node(name, 0);
        ASSERT_NE(node, nullptr) << name;
        node->setShortcut(0, 'L', 0);
        EXPECT_TRUE(node->triggerShortcut(0)) << name;
    };
    trigger("deck_loop_1");
    pump();
    EXPECT_TRUE(deck->isLoopActive());
    EXPECT_EQ(deck->getActiveLoopSize(), kBeat);
    EXPECT_EQ(litLoopButtons(), Lit{"deck_loop_1"}) << "the lights follow the loop, not the toggle";
    trigger("deck_cuepos_2");
    EXPECT_GT(deck->getCuePosition(1), 44);
    EXPECT_EQ(padSlotState[0][1], -1) << "a key stroke presses and releases: no hold";
    EXPECT_EQ(litCuePads(), std::vector<int>{2});
}

TEST_F(DeckLoopsAndCuesTest, ReloopBringsBackTheLoopLeftAndOutOrReloopAlternates)
{
    playFrom(6 * kBeat + 1000);
    tap("deck_loop_reloop");
    EXPECT_FALSE(deck->isLoopActive()) << "no loop was left yet";
    tap("deck_loop_2");
    pump();
    ASSERT_TRUE(deck->isLoopActive());
    const int start = deck->getLoopStart(), end = deck->getLoopEnd();

    tap("deck_loop_out");
    ASSERT_TRUE(pumpUntil([&] { return !deck->isLoopActive(); }));
    pumpUntil([&] { return deck->getPosition() > end + kBeat; });
    tap("deck_loop_reloop");
    EXPECT_TRUE(deck->isLoopActive());
    EXPECT_EQ(deck->getLoopStart(), start);
    EXPECT_EQ(deck->getLoopEnd(), end);
    pump();
    EXPECT_GE(deck->getPosition(), start);
    EXPECT_LE(deck->getPosition(), end);

    tap("deck_loop_out_or_reloop");
    EXPECT_TRUE(pumpUntil([&] { return !deck->isLoopActive(); }));
    tap("deck_loop_out_or_reloop");
    EXPECT_TRUE(deck->isLoopActive());
    EXPECT_EQ(deck->getLoopStart(), start);
    EXPECT_EQ(deck->getLoopEnd(), end);
}

TEST_F(DeckLoopsAndCuesTest, HotCuePadsStoreOrJumpAndLightTheirPad)
{
    // A hot cue at 30 frames counts as unset: the pad stores the play position instead.
    parkAt(3 * kRate);
    deck->setCuePosition(30, 0);
    tap("deck_cuepos_1");
    pump();
    EXPECT_EQ(deck->getCuePosition(0), 3 * kRate);
    EXPECT_EQ(deck->getPosition(), 3 * kRate) << "no jump";
    EXPECT_EQ(litCuePads(), std::vector<int>{1});

    // The cue-loop pad counts it as set: it jumps there (the cue stays) and loops the beat the
    // grid snaps it to; released, it leaves the loop at once.
    deck->setCuePosition(30, 0);
    ASSERT_TRUE(invoker().press("deck_cueloop_1", 0));
    pump();
    EXPECT_EQ(deck->getCuePosition(0), 30) << "jumped, not stored";
    EXPECT_TRUE(deck->isPlaying());
    ASSERT_TRUE(deck->isLoopActive());
    EXPECT_EQ(deck->getActiveLoopSize(), kBeat);
    EXPECT_EQ(deck->getLoopStart(), beatStartAt(30));
    EXPECT_LT(deck->getPosition(), 2 * kBeat) << "the deck left " << 3 * kRate;
    invoker().release("deck_cueloop_1", 0);
    EXPECT_FALSE(deck->isLoopActive());

    // A set pad jumps and plays. The pads light for the cues that are set, not for the selected
    // one: cue in, which has no pad, leaves pad 1 lit, and pad 5 adds its own.
    deck->setCuePosition(3 * kRate, 0);
    parkAt(5 * kRate);
    tap("deck_cuepos_1");
    pump();
    EXPECT_TRUE(deck->isPlaying());
    EXPECT_NEAR(deck->getPosition(), 3 * kRate, kBlock);
    tap("deck_cue_in");
    EXPECT_EQ(deck->getSelectedCue(), 16);
    EXPECT_EQ(litCuePads(), std::vector<int>{1});
    tap("deck_cuepos_5");
    EXPECT_EQ(deck->getSelectedCue(), 4);
    EXPECT_EQ(litCuePads(), (std::vector<int>{1, 5}));

    // Right press and the clear buttons empty a cue point, and its pad goes dark.
    ASSERT_TRUE(invoker().callSlot("deck_cuepos_1", 0, ZBSlot::RightPress, 0));
    EXPECT_EQ(deck->getCuePosition(0), 0);
    EXPECT_EQ(litCuePads(), std::vector<int>{5});
    ASSERT_GT(deck->getCuePosition(4), 44);
    tap("deck_clearcuepos_5");
    EXPECT_EQ(deck->getCuePosition(4), 0);
    EXPECT_EQ(litCuePads(), std::vector<int>{});
}

TEST_F(DeckLoopsAndCuesTest, CuePitchPadsPlayTheSelectedCueAtTheirKeyStep)
{
    parkAt(2 * kRate);
    deck->setCuePosition(4 * kRate, 6);
    deck->selectCue(6);
    struct Case {
        int32_t tag;
        int32_t semitones;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, -1}, {5, -2}, {6, -3}, {7, -4}, {9, 0}};
    for (const Case& c : cases) {
        parkAt(2 * kRate);
        if (c.tag < 8)
            ASSERT_TRUE(invoker().press(("deck_cuepitch_" + std::to_string(c.tag + 1)).c_str(), 0));
        else
            FDeckCuePitch(0, c.tag, 0, nullptr);   // no pad carries it: a script's value
        pump();
        EXPECT_EQ(invoker().getValue("deck_pitch_key", 0), 4 * c.semitones) << c.tag;
        EXPECT_EQ(deck->getKeyShift(), 100.0 * c.semitones) << c.tag;
        EXPECT_NEAR(deck->getPosition(), 4 * kRate, kBlock) << c.tag;
        EXPECT_EQ(deck->getSelectedCue(), 6) << c.tag;
    }
}

TEST_F(DeckLoopsAndCuesTest, AHeldPadClearsItsOwnCueOrSavedLoop)
{
    parkAt(3 * kRate);
    // Held through three passes of the ten-frame cycle: cue 2 goes.
    ASSERT_TRUE(invoker().press("deck_cuepos_3", 0));
    ASSERT_EQ(deck->getCuePosition(2), 3 * kRate);
    frames(30);
    EXPECT_EQ(deck->getCuePosition(2), 0);
    EXPECT_EQ(padSlotState[0][2], -1);
    invoker().release("deck_cuepos_3", 0);

    // Let go after five frames: it stays.
    ASSERT_TRUE(invoker().press("deck_cuepos_3", 0));
    frames(5);
    invoker().release("deck_cuepos_3", 0);
    frames(30);
    EXPECT_EQ(deck->getCuePosition(2), 3 * kRate);

    // Pad 3 held while pad 4 is tapped: only pad 3's cue goes, though pad 4's is selected.
    parkAt(7 * kRate);
    ASSERT_TRUE(invoker().press("deck_cuepos_3", 0));
    tap("deck_cuepos_4");
    ASSERT_EQ(deck->getSelectedCue(), 3);
    const int cue4 = deck->getCuePosition(3);
    ASSERT_GT(cue4, 44);
    frames(30);
    EXPECT_EQ(deck->getCuePosition(2), 0);
    EXPECT_EQ(deck->getCuePosition(3), cue4);
    invoker().release("deck_cuepos_3", 0);

    // A saved-loop pad: an empty slot takes the active loop; held, the slot empties again.
    playFrom(4 * kBeat);
    tap("deck_loop_1");
    pump();
    ASSERT_TRUE(deck->isLoopActive());
    tap("deck_loop3");
    ASSERT_EQ(deck->getSavedLoopStart(2), deck->getLoopStart());
    ASSERT_TRUE(invoker().press("deck_loop2", 0));
    ASSERT_EQ(deck->getSavedLoopStart(1), deck->getLoopStart());
    frames(30);
    EXPECT_EQ(deck->getSavedLoopStart(1), -1);
    EXPECT_EQ(savedLoopPadState[0][1], -1);
    invoker().release("deck_loop2", 0);
    frames(30);
    EXPECT_EQ(deck->getSavedLoopStart(2), deck->getLoopStart()) << "a tapped slot keeps its loop";

    // Right press and the clear button empty a slot too.
    ASSERT_TRUE(invoker().callSlot("deck_loop3", 0, ZBSlot::RightPress, 0));
    EXPECT_EQ(deck->getSavedLoopStart(2), -1);
    tap("deck_loop4");
    ASSERT_NE(deck->getSavedLoopStart(3), -1);
    tap("deck_loop4_clear");
    EXPECT_EQ(deck->getSavedLoopStart(3), -1);
}

TEST_F(DeckLoopsAndCuesTest, SlipModeSettingReachesBothDecksAndTheirSwitches)
{
    std::vector<std::string> called;
    setControlCallbackObserver([&](const char* name, int32_t, int32_t, int32_t, ZBDrawNode*) { called.push_back(name); });
    for (int32_t on : {1, 0}) {
        getPreferences()->setInt("UseSlipModeForLoops", on, false, ZBPreferences::Program);
        for (int32_t each = 0; each < 2; ++each) {
            EXPECT_EQ(deckPlayers[each]->isSlipModeForLoops(), on != 0) << each;
            EXPECT_EQ(invoker().getSwitchState("deck_loop_mode", each), on != 0) << each;
        }
        EXPECT_EQ(getControllerState("loopMode", -1), on);
    }
    EXPECT_EQ(std::count(called.begin(), called.end(), std::string("FDeckLoopMode")), 0)
        << "the switches are set without running their callback";

    // The switch itself stores the setting, which applies it.
    ASSERT_TRUE(invoker().callSlot("deck_loop_mode", 1, ZBSlot::Press, 1));
    EXPECT_EQ(getPreferenceInt("UseSlipModeForLoops", 0), 1);
    EXPECT_TRUE(deckPlayers[0]->isSlipModeForLoops());
    EXPECT_TRUE(invoker().getSwitchState("deck_loop_mode", 0));
}

TEST_F(DeckLoopsAndCuesTest, TheSelectedCueAndTheLoopShowAsMarkers)
{
    parkAt(2 * kRate);
    deck->setCuePosition(5 * kRate, 3);
    // -100 only selects: no jump, no hold; the pad is lit as its cue is set.
    ASSERT_TRUE(invoker().callSlot("deck_cuepos_4", 0, ZBSlot::Press, -100));
    EXPECT_EQ(deck->getSelectedCue(), 3);
    EXPECT_EQ(padSlotState[0][3], -1);
    EXPECT_EQ(litCuePads(), std::vector<int>{4});
    tap("deck_loop_1");
    pump();
    ASSERT_TRUE(deck->isLoopActive());

    CSoundSource::TMarkerEntry* markers = nullptr;
    int count = 0;
    deck->updateDisplayInfo(&markers, &count);
    const float length = float(deck->getLengthSamples());
    std::vector<std::pair<int, float>> kinds;
    for (int n = 0; n < count; ++n)
        if (markers[n].kind == 8 || markers[n].kind == 64 || markers[n].kind == 128)
            kinds.emplace_back(markers[n].kind, markers[n].position * length);
    ASSERT_EQ(kinds.size(), 3u);
    EXPECT_EQ(kinds[0].first, 64);
    EXPECT_NEAR(kinds[0].second, deck->getLoopStart(), 2);
    EXPECT_EQ(kinds[1].first, 128);
    EXPECT_NEAR(kinds[1].second, deck->getLoopEnd(), 2);
    EXPECT_EQ(kinds[2].first, 8);
    EXPECT_NEAR(kinds[2].second, 5 * kRate, 2);
}

TEST_F(DeckLoopsAndCuesTest, OutsideDecksAndTagsAreIgnoredAndLoggedOnce)
{
    parkAt(3 * kRate);
    const std::vector<int32_t> holds(&padSlotState[0][0], &padSlotState[0][0] + 2 * 18);
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round) {
        FDeckCuePos(0, 18, 0, nullptr);
        FDeckCuePos(0, 3, 2, nullptr);
        FDeckResetPadSlot(0, -1, 0, nullptr);
        FDeckClearCuePos(0, 40, 1, nullptr);
        FDeckSavedLoop(0, 8, 0, nullptr);
        FDeckSavedLoopRelease(0, 9, 1, nullptr);
        FDeckSavedLoopRightPress(0, 3, -1, nullptr);
        FDeckLoopRoll(0, 40, 0, nullptr);
        FDeckLoopLength(0, 5000, 0, nullptr);
        FDeckLoopLength(0, 64, 7, nullptr);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::vector<int32_t>(&padSlotState[0][0], &padSlotState[0][0] + 2 * 18), holds);
    EXPECT_FALSE(deck->isLoopActive());
    EXPECT_EQ(deck->getSelectedCue(), 0);
    for (const char* kind : {": deck ", ": cue point ", ": saved loop ", ": pad "}) {
        size_t lines = 0;
        for (size_t at = log.find(kind); at != std::string::npos; at = log.find(kind, at + 1))
            ++lines;
        EXPECT_LE(lines, 1u) << kind << " in\n" << log;
    }
}

TEST_F(DeckLoopsAndCuesTest, SlicerAndLoopRollPadsAreBoundAndQuiet)
{
    playFrom(2 * kRate);
    testing::internal::CaptureStderr();
    for (int pad = 1; pad <= 8; ++pad)
        for (const char* row : {"deck_looproll_", "deck_slicer_", "deck_slicerloop_"})
            tap((row + std::to_string(pad)).c_str());
    tap("deck_slicer_enable");
    tap("deck_slicerloop_enable");
    pump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(deck->isLoopActive());
    EXPECT_TRUE(deck->isPlaying());
}

}  // namespace
