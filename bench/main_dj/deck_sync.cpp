// Sync, key match and beat-grid controls on the real program (headless window, real decks, one
// fake sound card the benchmark pumps, click tracks of 120 and 125 BPM made with sox):
// - blocks of 128 frames from a sync press until the deck renders at the matched tempo
//   (target: 1 block, 2.9 ms);
// - the key text beside the key slider (target: 5 µs);
// - the control callbacks, pressed as a user would (target: 10 µs each).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/DecksProgram.h"
#include "bench/TaggedMp3.h"
#include "common/ZBPreferences.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/KeyNotation.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckDisplays.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program started once, both decks loaded and analysed.
struct Program : bench::DecksProgram {
    bool ready = false;

    Program()
    {
        if (!running)
            return;
        setKeyNotation(4, false);
        for (const char* name : {"KeyLockA", "KeyLockB", "UseSyncLock"})
            setPreference(name, 0);
        const std::string clicks120 = bench::tempFolder() + "clicks 120.wav";
        const std::string clicks125 = bench::tempFolder() + "clicks 125.wav";
        ready = bench::makeClickTrack(clicks120, "0.49", "59") && bench::makeClickTrack(clicks125, "0.47", "62") &&
                load(0, clicks120, withKey("8A")) && load(1, clicks125, withKey("9A"));
    }
    ZBControlInvoker invoker() { return ZBControlInvoker(*window->getSkin()); }
    static void setPreference(const char* name, int32_t value)
    {
        getPreferences()->setInt(name, value, false, ZBPreferences::Program);
    }
    static std::function<void(TZBDatabaseTrack&)> withKey(const char* key)
    {
        return [key](TZBDatabaseTrack& record) { record.pitch_key = getKeyFromText(key); };
    }
};

Program& program()
{
    return bench::startedProgram<Program>();
}

bool usable(benchmark::State& state)
{
    return bench::programIsReady<Program>(state);
}

// From the press to the first block rendered at 120/125 of the track's speed. The deck ramps
// every speed change over 2000 frames to avoid clicks, so two counts: blocks until the render
// leaves its old speed for the matched one (the sync reached the audio), and blocks until it
// plays at the matched speed.
void BM_SyncPressToMatchedTempo(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& p = program();
    ZBControlInvoker invoker = p.invoker();
    CSoundSource& deck = *deckPlayers[1];
    deckPlayers[0]->playPause(1);
    const double matched = 120.0 / 125.0;
    int worstStart = 0, worst = 0;
    for (auto _ : state) {
        invoker.setValue("deck_pitch", 1, 0);
        deck.playPause(1);
        while (std::fabs(deck.getRenderSpeed() - 1.0) > 1e-9)
            p.pump(1);
        const auto begin = Clock::now();
        invoker.press("deck_sync", 1);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        int blocks = 0, started = 0;
        while (blocks < 100 && std::fabs(deck.getRenderSpeed() - matched) > 1e-6) {
            p.pump(1);
            ++blocks;
            if (started == 0 && deck.getRenderSpeed() < 1.0)
                started = blocks;
        }
        worstStart = std::max(worstStart, started);
        worst = std::max(worst, blocks);
    }
    state.counters["blocks_to_ramp_start"] = worstStart;
    state.counters["blocks_to_tempo"] = worst;
}
BENCHMARK(BM_SyncPressToMatchedTempo)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_UpdateDeckKeyText(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& p = program();
    Program::setPreference("KeyStepperSemitone", 3);
    Program::setPreference("KeyNotationUseColors", 1);
    p.invoker().setValue("deck_pitch_key", 0, -6);   // -1.50, and the key two semitones down
    int32_t deck = 0;
    for (auto _ : state) {
        updateDeckKeyText(deck);
        deck ^= 1;
    }
    p.invoker().setValue("deck_pitch_key", 0, 0);
}
BENCHMARK(BM_UpdateDeckKeyText)->Unit(benchmark::kMicrosecond);

// Presses the controls in turn on a deck, one press per iteration.
void pressInTurn(benchmark::State& state, std::vector<const char*> controls, int32_t deck)
{
    if (!usable(state))
        return;
    ZBControlInvoker invoker = program().invoker();
    size_t next = 0;
    for (auto _ : state) {
        invoker.press(controls[next], deck);
        next = (next + 1) % controls.size();
    }
}

void BM_SyncOnce(benchmark::State& state) { pressInTurn(state, {"deck_sync"}, 1); }
void BM_SyncLockToggle(benchmark::State& state)
{
    Program::setPreference("UseSyncLock", 1);
    pressInTurn(state, {"deck_sync"}, 1);
    Program::setPreference("UseSyncLock", 0);
}
// Deck 0 three semitones up (5A): deck 1 (9A) moves a semitone to match, then back.
void BM_KeyMatch(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program::setPreference("KeyStepperSemitone", 1);
    program().invoker().setValue("deck_pitch_key", 0, 12);
    pressInTurn(state, {"deck_synckey", "deck_synckey_reset"}, 1);
    program().invoker().setValue("deck_pitch_key", 0, 0);
}
void BM_GridMoreLess(benchmark::State& state) { pressInTurn(state, {"deck_edit_bpm_more", "deck_edit_bpm_less"}, 0); }
void BM_GridMove(benchmark::State& state) { pressInTurn(state, {"deck_edit_bpm_mover", "deck_edit_bpm_movel"}, 0); }
void BM_GridDoubleHalf(benchmark::State& state)
{
    pressInTurn(state, {"deck_edit_bpm_double", "deck_edit_bpm_half"}, 0);
}
void BM_GridAddRemove(benchmark::State& state)
{
    deckPlayers[0]->seek(10.0 * 44100.0);
    program().pump(1);
    pressInTurn(state, {"deck_edit_bpm_add_grid", "deck_edit_bpm_remove_grid"}, 0);
}
// The deck player's own share of a grid button: the grid edit with the beat marks repainted.
void BM_GridMoveDeckPlayerOnly(benchmark::State& state)
{
    if (!usable(state))
        return;
    double step = 200.0;
    for (auto _ : state) {
        deckPlayers[0]->shiftBeatGrid(step);
        step = -step;
    }
}
void BM_TapTempo(benchmark::State& state) { pressInTurn(state, {"deck_edit_bpm_tapbeat"}, 0); }
BENCHMARK(BM_SyncOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncLockToggle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridMoreLess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridDoubleHalf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridAddRemove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridMoveDeckPlayerOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TapTempo)->Unit(benchmark::kMicrosecond);

}  // namespace
