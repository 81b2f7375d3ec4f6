// The last step of every frame on the real program (headless window, both decks playing the same
// 120 BPM click track made with sox, one fake sound card the benchmark pumps):
// - the whole step with both decks playing (target: 30 µs, no allocation but the two texts);
// - how long a 2 s automatic crossfade lasts at 30, 60 and 144 frames a second (target: within
//   one frame of 2 s).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/CountingMalloc.h"
#include "bench/DecksProgram.h"
#include "bench/TaggedMp3.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/deck/BeatAndCrossfade.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Program : bench::DecksProgram {
    bool ready = false;

    Program()
    {
        if (!running)
            return;
        const std::string clicks = bench::tempFolder() + "clicks 120.wav";
        const std::string twin = bench::tempFolder() + "clicks 120 twin.wav";
        ready = bench::makeClickTrack(clicks, "0.49", "119") &&
                std::filesystem::copy_file(clicks, twin, std::filesystem::copy_options::overwrite_existing) &&
                load(0, clicks) && load(1, twin);
        // The beat-matching and sync paths run too, but change no tempo of equal tracks.
        getPreferences()->setInt("BeatMatchingWhenAutoMix", 1, false, ZBPreferences::Program);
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

void BM_UpdateBeatAndCrossfade(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& p = program();
    deckPlayers[0]->playPause(1);
    deckPlayers[1]->playPause(1);
    p.pump(4);
    ZBSkin::LockGuard guard(*p.window->getSkin());
    updateBeatAndCrossfade();   // first use sets up the step's tables
    long allocations = 0;
    int frame = 0;
    for (auto _ : state) {
        const long before = counting_malloc::threadCalls;
        updateBeatAndCrossfade();
        allocations += counting_malloc::threadCalls - before;
        // Every tenth step the decks move on by a frame, so phases and texts change.
        if (++frame % 10 == 0) {
            state.PauseTiming();
            p.pump(12);
            state.ResumeTiming();
        }
    }
    state.counters["allocations_per_step"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_UpdateBeatAndCrossfade)->Unit(benchmark::kMicrosecond);

// Frames of a 2 s fade at a frame rate, in seconds; the error against 2 s is the counter.
void BM_FadeDuration(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& p = program();
    const float dt = 1.0f / float(state.range(0));
    double worst = 0;
    for (auto _ : state) {
        beginAutomixFade(true, 0.0f, 2.0f);
        int frames = 0;
        while (automixFade.running.load() != 0 && frames < 2000) {
            p.window->advanceFrames(1, dt);
            ++frames;
        }
        worst = std::max(worst, std::abs(frames * double(dt) - 2.0));
    }
    state.counters["error_seconds"] = worst;
    state.counters["frame_seconds"] = dt;
}
BENCHMARK(BM_FadeDuration)->Arg(30)->Arg(60)->Arg(144)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
