// The simple overlay layer: one frame of the render thread with twenty items on screen
// (processor time and allocations), a 40-character text item added on the caller thread, and
// the commit of twenty items.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/FrameCost.h"
#include "opengl_directx/ZBOverlayGraphicsSimple.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessUsage.h"

namespace {

constexpr float kWidth = 1280, kHeight = 720;
const char* const kFortyCharacters = "Tonight: karaoke from nine, drinks at 2!";   // 40 characters

// Twenty anchored and free text items, all corners used.
void addTwentyItems(ZBOverlayGraphicsSimple& layer)
{
    for (int i = 0; i < 20; ++i)
        layer.addText(("Item " + std::to_string(i)).c_str(), 0.5f, 0.5f, 0.2f, 0.05f, 24, "Arial", 1, 1, 0, 1, 0, -1,
                      i % 10 - 1);
}

void BM_RenderTwentyShownItems(benchmark::State& state)
{
    auto context = makeRecordingContext();
    ZBOverlayGraphicsSimple layer(renderOverlayItem, nullptr);
    addTwentyItems(layer);
    layer.commit();
    layer.render(1.0 / 60.0, context, kWidth, kHeight);   // takes the list and makes the textures
    measureFrames(state, *context, [&] { layer.render(1.0 / 60.0, context, kWidth, kHeight); });
}
BENCHMARK(BM_RenderTwentyShownItems)->Unit(benchmark::kMicrosecond);

void BM_AddFortyCharacterText(benchmark::State& state)
{
    ZBOverlayGraphicsSimple layer(renderOverlayItem, nullptr);
    layer.addText(kFortyCharacters, 0.5f, 0.5f, 0.5f, 0.1f, 48, "Arial", 1, 1, 1, 1, 0, -1, 5);   // canvas and font
    layer.clearItems();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            layer.addText(kFortyCharacters, 0.5f, 0.5f, 0.5f, 0.1f, 48, "Arial", 1, 1, 1, 1, 0, -1, 5));
        state.PauseTiming();
        layer.clearItems();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddFortyCharacterText)->Unit(benchmark::kMillisecond);

// Timed by hand around commit alone: building the items and taking the list are far slower.
void BM_CommitTwentyItems(benchmark::State& state)
{
    auto context = makeRecordingContext();
    ZBOverlayGraphicsSimple layer(renderOverlayItem, nullptr);
    double cpuSeconds = 0.0;
    int64_t commits = 0, allocations = 0;
    for (auto _ : state) {
        addTwentyItems(layer);
        AllocationCounter counter;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = process_usage::threadCpuSeconds();
        benchmark::DoNotOptimize(layer.commit());
        cpuSeconds += process_usage::threadCpuSeconds() - cpuStart;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        allocations += counter.allocations();
        ++commits;
        layer.render(0.0, context, kWidth, kHeight);   // takes the list, so the next commit does not wait
        context->calls.clear();
    }
    state.counters["cpu_us_per_commit"] = cpuSeconds / double(commits) * 1e6;
    state.counters["allocations_per_commit"] = double(allocations) / double(commits);
}
BENCHMARK(BM_CommitTwentyItems)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
