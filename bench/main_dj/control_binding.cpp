// Control binding on a skin engine with every control of the action table: the two passes with
// the list step (target: 20 ms together), and one press through the control invoker until the
// bound callback runs (target: 5 µs).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/HeadlessProgram.h"
#include "common/ZBLogging.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlInvoker.h"

namespace {

void quiet()
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    registerNodeClasses();
}

void BM_BothPasses(benchmark::State& state)
{
    quiet();
    for (auto _ : state) {
        state.PauseTiming();
        auto skin = std::make_unique<ZBSkin>(nullptr);
        state.ResumeTiming();
        bindControlsFirstPass(*skin);
        bindListControls(*skin);
        bindControlsSecondPass(*skin);
        state.PauseTiming();
        skin.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BothPasses)->Unit(benchmark::kMillisecond)->Iterations(20)->Setup(bench::withoutStartedProgram);

int32_t callbackCalls = 0;

void BM_InvokerPressToCallback(benchmark::State& state)
{
    quiet();
    ZBSkin skin(nullptr);
    bindControlsFirstPass(skin);
    ZBControlInvoker invoker(skin);
    // A callback that only counts, so the figure is the way there and not the work.
    setSlot(invoker.node("deck_play_pause", 0), ZBSlot::Press,
            ZBAnyCallback(static_cast<ZBControlCallback>([](int32_t, int32_t, int32_t, ZBDrawNode*) { ++callbackCalls; })));
    for (auto _ : state)
        invoker.press("deck_play_pause", 0);
    benchmark::DoNotOptimize(callbackCalls);
    state.counters["calls"] = double(callbackCalls);
}
BENCHMARK(BM_InvokerPressToCallback)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);

}  // namespace
