// Loops and hot cues: how soon a loop-length press acts in the deck's audio (target: within the
// first 128-frame block, 2.9 ms), what each control callback costs with the real skin's lights
// (target: 10 µs), and the once-every-ten-frames pass over both decks' hold counters with their
// position markers (target: 50 µs).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "bench/HeadlessProgram.h"
#include "common/ZBLogging.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/deck/DeckLoopsAndCues.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/dsp/EngineDeckFixtures.h"

namespace {

constexpr int kBlock = 128;

// Both decks over 30 s of clicks at 120 BPM, decoded and analysed, in the engine's deck slots.
struct LoadedDecks {
    std::array<std::unique_ptr<deckfixtures::DeckUnderTest>, 2> decks;
    std::array<CSoundSource*, 2> saved{deckPlayers[0], deckPlayers[1]};
    bool ready = true;
    LoadedDecks()
    {
        for (int deck = 0; deck < 2; ++deck) {
            auto& under = decks[size_t(deck)];
            under = std::make_unique<deckfixtures::DeckUnderTest>(deckfixtures::clicks(120.0, 30.0));
            // The library's grid: loop lengths count its beats.
            TZBDatabaseTrack record;
            record.tag(TAG_FILENAME) = ZBString("clicks.wav");
            record.bgs = {TZBGridSection{120.0, 0.0}};
            ready = under->deck->loadTrack(deckfixtures::requestFor("clicks.wav"), &record) == 1 &&
                    deckfixtures::waitUntil([&] {
                        return under->deck->getLoadEvent() == CSoundSource::kLoadComplete &&
                               under->deck->getDecodedFrames() == under->deck->getLengthSamples();
                    }) &&
                    under->deck->getBeatLengthAt(-1) > 0 && ready;
            deckPlayers[deck] = under->deck.get();
        }
    }
    ~LoadedDecks()
    {
        deckPlayers[0] = saved[0];
        deckPlayers[1] = saved[1];
    }
    CSoundSource& deck(int index) { return *decks[size_t(index)]->deck; }
    void render(int index, int frames) { decks[size_t(index)]->renderFrames(frames, kBlock); }
};

// Blocks from the press of the one-beat button until the render wraps inside the new loop. The
// press comes 64 frames before where the loop ends, so a loop the render honours at once wraps in
// the first block.
void BM_LoopPressToAudio(benchmark::State& state)
{
    LoadedDecks decks;
    if (!decks.ready) {
        state.SkipWithError("the decks did not load with a grid");
        return;
    }
    CSoundSource& deck = decks.deck(0);
    deck.playPause(1);
    int worst = 0;
    int beat = 8;
    for (auto _ : state) {
        state.PauseTiming();
        deck.exitLoop(1);
        const double beatLength = deck.getBeatLengthAt(-1);
        const double start = deck.snapToGrid(beat * beatLength + beatLength / 2, 64, -1);
        // One block takes the jump over and plays on to 64 frames before the beat's end.
        deck.seek(start + beatLength - 64 - kBlock);
        decks.render(0, kBlock);
        beat = beat < 40 ? beat + 2 : 8;
        state.ResumeTiming();
        FDeckLoopLength(0, 64, 0, nullptr);
        int blocks = 0;
        double before = deck.getPosition();
        while (blocks < 100) {
            decks.render(0, kBlock);
            ++blocks;
            if (deck.getPosition() < before)
                break;
            before = deck.getPosition();
        }
        worst = std::max(worst, blocks);
    }
    state.counters["blocks_to_loop"] = worst;
}
BENCHMARK(BM_LoopPressToAudio)->Iterations(20)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);

// A bound main window's skin: every callback lights its pads and buttons as it would for a user.
struct NodeClasses {
    NodeClasses()
    {
        ZBLogging::getInstance()->setDebuggerOutput(false);
        registerNodeClasses();
    }
};

struct BoundWindow {
    NodeClasses classes;   // before the window makes its nodes
    ZBHeadlessMainWindow window{ZBMainWindowParams{}};
    LoadedDecks decks;
    bool skinLoaded = false;
    BoundWindow()
    {
        const std::string skins = NORVIK_SOURCE_DIR "/resources/skins/";
        skinLoaded = window.loadSkin(ZBString((skins + "NorvikDecks.xml").c_str()),
                                     ZBString((skins + "NorvikDecks_1280x720.png").c_str()), 1280, 720, 1, 1.0f);
        bindControlsFirstPass(*window.getSkin());
        mainWindow = &window;
    }
    ~BoundWindow()
    {
        mainWindow = nullptr;
        window.close(true);
    }
};

using Press = std::function<void(int iteration)>;

// The deck plays; with withLoop a four-beat loop runs, and a block is rendered between presses
// so each change reaches the audio before the next.
void runCallback(benchmark::State& state, const Press& press, bool withLoop)
{
    BoundWindow bound;
    if (!bound.decks.ready || !bound.skinLoaded) {
        state.SkipWithError("the decks or the default skin did not load");
        return;
    }
    CSoundSource& deck = bound.decks.deck(0);
    deck.seek(4 * deck.getBeatLengthAt(-1) + 100);
    deck.playPause(1);
    bound.decks.render(0, kBlock);
    if (withLoop && !deck.toggleBeatLoop(256, true)) {
        state.SkipWithError("no loop");
        return;
    }
    int iteration = 0;
    for (auto _ : state) {
        press(iteration++);
        if (withLoop) {
            state.PauseTiming();
            bound.decks.render(0, kBlock);
            state.ResumeTiming();
        }
    }
}

void BM_Callback(benchmark::State& state, Press press)
{
    runCallback(state, press, false);
}

void BM_CallbackInALoop(benchmark::State& state, Press press)
{
    runCallback(state, press, true);
}

BENCHMARK_CAPTURE(BM_Callback, FDeckLoopLength, [](int n) { FDeckLoopLength(0, n % 2 ? 128 : 64, 0, nullptr); })
    ->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);
BENCHMARK_CAPTURE(BM_CallbackInALoop, FDeckLoopLessMore, [](int n) {
    n % 2 ? FDeckLoopMore(0, 0, 0, nullptr) : FDeckLoopLess(0, 0, 0, nullptr);
})->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);
BENCHMARK_CAPTURE(BM_CallbackInALoop, FDeckLoopNextPrev, [](int n) {
    n % 2 ? FDeckLoopPrev(0, 0, 0, nullptr) : FDeckLoopNext(0, 0, 0, nullptr);
})->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);
BENCHMARK_CAPTURE(BM_Callback, FDeckCuePos, [](int n) { FDeckCuePos(0, n % 16, 0, nullptr); })
    ->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);
BENCHMARK_CAPTURE(BM_Callback, FDeckCueLoop, [](int n) {
    n % 2 ? FDeckExitLoopOnRelease(0, 0, 0, nullptr) : FDeckCueLoop(0, n % 8, 0, nullptr);
})->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);
BENCHMARK_CAPTURE(BM_Callback, FDeckCuePitch, [](int n) { FDeckCuePitch(0, n % 8, 0, nullptr); })
    ->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);
BENCHMARK_CAPTURE(BM_Callback, FDeckSavedLoop, [](int n) {
    n % 2 ? FDeckSavedLoopRightPress(0, 0, 0, nullptr) : FDeckSavedLoop(0, 0, 0, nullptr);
})->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);

// The hold pass of one frame in ten, over both decks: each with sixteen hot cues and saved loops
// set, a loop running, and every pad held; the markers are the deck's records the pass hands to
// the position bar.
void BM_HoldPassWithMarkers(benchmark::State& state)
{
    LoadedDecks decks;
    if (!decks.ready) {
        state.SkipWithError("the decks did not load with a grid");
        return;
    }
    for (int deck = 0; deck < 2; ++deck) {
        CSoundSource& player = decks.deck(deck);
        for (int cue = 0; cue < 16; ++cue)
            player.setCuePosition((cue + 1) * 44100, cue);
        for (int slot = 0; slot < 8; ++slot)
            player.setSavedLoop(slot, (slot + 2) * 88200, (slot + 2) * 88200 + 22049);
        player.seek(3 * 22050 + 100);
        decks.render(deck, kBlock);
        player.toggleBeatLoop(64, true);
    }
    int markers = 0;
    for (auto _ : state) {
        for (int deck = 0; deck < 2; ++deck) {
            std::fill(std::begin(padSlotState[deck]), std::end(padSlotState[deck]), 0);
            std::fill(std::begin(savedLoopPadState[deck]), std::end(savedLoopPadState[deck]), 0);
            stepCuePadHolds(deck);
            CSoundSource::TMarkerEntry* entries = nullptr;
            int count = 0;
            decks.deck(deck).updateDisplayInfo(&entries, &count);
            markers = count;
            stepSavedLoopPadHolds(deck);
        }
    }
    state.counters["markers_per_deck"] = markers;
}
BENCHMARK(BM_HoldPassWithMarkers)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);

}  // namespace
