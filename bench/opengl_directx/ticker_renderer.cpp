// The singer ticker: rasterising a 40-character text item on the worker, one frame of the render
// thread with ten items on screen (processor time and allocations), and whether preparing and
// freeing items in a loop keeps the resident size flat.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "opengl_directx/ZBTickerRenderer.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessUsage.h"

namespace {

constexpr float kWidth = 1280, kHeight = 720;
const char* const kFortyCharacters = "Next up: Anna Lindqvist, then Bob Okafor";   // 40 characters

std::unique_ptr<ZBTickerRenderer> makeTicker()
{
    return std::make_unique<ZBTickerRenderer>("filename", "Arial", 36.0f, -1, 1.0f, 1.0f, 1.0f, 0.06f, 0.06f, 0.015f,
                                              8.0, 2, false);
}

void BM_PrepareFortyCharacterText(benchmark::State& state)
{
    auto ticker = makeTicker();
    ZBTickerItem item;
    ticker->prepareItem(&item, kFortyCharacters, 0);   // the font is loaded once, not per item
    for (auto _ : state) {
        ZBTickerItem fresh;
        benchmark::DoNotOptimize(ticker->prepareItem(&fresh, kFortyCharacters, 0));
    }
    state.counters["pixels"] = double(item.pixelWidth) * item.pixelHeight;
    ticker->stopRendering();
}
BENCHMARK(BM_PrepareFortyCharacterText)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten names on screen at once (short ones, so that the row holds ten), textures already made:
// the steady state of the render thread between items coming and going.
void BM_RenderTenActiveItems(benchmark::State& state)
{
    auto context = makeRecordingContext();
    auto ticker = makeTicker();
    std::vector<ZBTickerItemSource> names;
    for (int i = 0; i < 10; ++i)
        names.push_back({0, "N" + std::to_string(i)});
    ticker->addItems(names);
    ticker->render(0.0, context, kWidth, kHeight);
    const size_t active = ticker->getActiveCount();
    double cpuSeconds = 0.0;
    int64_t frames = 0;
    int64_t allocations = 0;
    for (auto _ : state) {
        context->calls.clear();   // keeps its capacity
        AllocationCounter counter;
        const double start = process_usage::threadCpuSeconds();
        ticker->render(0.0, context, kWidth, kHeight);
        cpuSeconds += process_usage::threadCpuSeconds() - start;
        allocations += counter.allocations();
        ++frames;
    }
    state.counters["active"] = double(active);
    state.counters["cpu_us_per_frame"] = cpuSeconds / double(frames) * 1e6;
    state.counters["allocations_per_frame"] = double(allocations) / double(frames);
    ticker->stopRendering();
}
BENCHMARK(BM_RenderTenActiveItems)->Unit(benchmark::kMicrosecond);

// Items prepared by the worker, scrolled through by the render thread and freed, round after
// round: the resident size after the last round against the one after the first.
void BM_PrepareAndFreeHundredItems(benchmark::State& state)
{
    auto context = makeRecordingContext();
    auto ticker = makeTicker();
    std::vector<ZBTickerItemSource> names;
    for (int i = 0; i < 100; ++i)
        names.push_back({0, "Singer number " + std::to_string(i)});
    ticker->setItems(names);
    double afterFirst = 0.0;
    int64_t rounds = 0;
    for (auto _ : state) {
        ticker->workerTick();
        for (int frame = 0; frame < 40 && ticker->getReadyCount() > 0; ++frame)
            ticker->render(1.0, context, kWidth, kHeight);   // 0.08 of the row a frame
        ticker->releaseAllItems();
        ticker->freeReleasedItems();
        context->calls.clear();
        context->texturesMade.clear();
        if (++rounds == 1)
            afterFirst = process_usage::residentMb();
    }
    state.counters["rss_first_mb"] = afterFirst;
    state.counters["rss_last_mb"] = process_usage::residentMb();
    state.counters["rss_growth_mb"] = process_usage::residentMb() - afterFirst;
    ticker->stopRendering();
}
BENCHMARK(BM_PrepareAndFreeHundredItems)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
