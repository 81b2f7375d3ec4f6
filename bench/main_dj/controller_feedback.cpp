// The controller feedback pass on the real program (headless window, both decks playing a 120 BPM
// click track made with sox, one fake sound card):
// - a steady pass, nothing changed (target: 0.1 ms, no allocation);
// - a pass with all 313 entries changed, two controllers and one skin script listening (target:
//   5 ms, a third of a 16.7 ms frame);
// - one setControllerValue by name (target: 0.5 µs), for the first and the last name of the table.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/CountingMalloc.h"
#include "bench/DecksProgram.h"
#include "controllers/ZBControllerValue.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "main_dj/controllers/ControllerFeedback.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/support/HardwareControllerRig.h"

namespace {

struct Program : bench::DecksProgram {
    bool ready = false;

    Program()
    {
        if (!running)
            return;
        const std::string clicks = bench::tempFolder() + "feedback clicks.wav";
        const std::string twin = bench::tempFolder() + "feedback clicks twin.wav";
        ready = bench::makeClickTrack(clicks, "0.49", "119") &&
                std::filesystem::copy_file(clicks, twin, std::filesystem::copy_options::overwrite_existing) &&
                load(0, clicks) && load(1, twin);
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

void playBoth(Program& p)
{
    deckPlayers[0]->playPause(1);
    deckPlayers[1]->playPause(1);
    p.pump(4);
}

void BM_SteadyFeedbackPass(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& p = program();
    playBoth(p);
    setSkinScriptNotifier(nullptr);
    ZBSkin::LockGuard guard(*p.window->getSkin());
    updateControllerLeds();   // sends what playing changed
    long allocations = 0;
    for (auto _ : state) {
        const long before = counting_malloc::threadCalls;
        updateControllerLeds();
        allocations += counting_malloc::threadCalls - before;
    }
    state.counters["allocations_per_pass"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_SteadyFeedbackPass)->Unit(benchmark::kMicrosecond);

void BM_AllEntriesChangedPass(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& p = program();
    playBoth(p);
    HardwareControllerRig rig;
    rig.listUsbMidiDevices("Bench Twin", "twin.js", 2, true);
    rig.create(0, 0, -1);
    rig.create(1, 1, -1);
    long skinCalls = 0;
    setSkinScriptNotifier([&](const char*, int32_t, int32_t, double, const char*) { ++skinCalls; });
    ZBSkin::LockGuard guard(*p.window->getSkin());
    int32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (int32_t i = 0; i < getControllerValueCount(); ++i)
            setControllerValueAt(i, 1000 + round, double(round), round % 2 ? "odd" : "even");
        rig.takeCalls();
        state.ResumeTiming();
        updateControllerLeds();
    }
    setSkinScriptNotifier(nullptr);
    state.counters["skin_calls_per_pass"] = double(skinCalls) / double(state.iterations());
}
BENCHMARK(BM_AllEntriesChangedPass)->Unit(benchmark::kMillisecond);

void BM_SetControllerValue(benchmark::State& state)
{
    const bool last = state.range(0) != 0;
    const char* name = last ? "pitchRange" : "beatPos";
    const int32_t deck = last ? -1 : 0;
    int32_t n = 0;
    for (auto _ : state)
        setControllerValue(name, deck, ++n, 0.0, nullptr);
    benchmark::DoNotOptimize(getControllerValueTable());
}
BENCHMARK(BM_SetControllerValue)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace
