// The per-event cost of a node's event call (learn check, press position, double-click timing)
// and of one scroll-model update, each checked to allocate nothing.
#include <benchmark/benchmark.h>

#include "tests/support/AllocationCounter.h"
#include "common/ZBLogging.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBScrollModel.h"
#include "gui/ZBSkin.h"

namespace {

void reportAllocations(benchmark::State& state, const AllocationCounter& counter)
{
    // The count is read before state.counters is touched, because adding a counter can itself
    // allocate and would otherwise show up in the figure.
    const int64_t allocations = counter.allocations();
    state.counters["allocations"] = double(allocations);
    if (allocations != 0)
        state.SkipWithError("the measured code allocated");
}

void BM_ProcessEventPressAndRelease(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    ZBSkin skin(nullptr);
    ZBDrawNode node(&skin, nullptr, 1.0f, 1, -1, -1);
    node.enableDoubleClick(true);
    node.setMappable(true);
    // Counting begins only once the skin and node exist, so what building them allocates stays
    // out.
    const AllocationCounter counter;
    float x = 0;
    for (auto _ : state) {
        // Each press gets a new position, until x reaches 16,777,216, where a float can no longer
        // grow by 1 and stays put.
        x += 1.0f;
        benchmark::DoNotOptimize(
            node.processEvent(ZBNodeEventPointerDown, 0, x, 2, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1));
        benchmark::DoNotOptimize(
            node.processEvent(ZBNodeEventPointerUp, 0, x, 2, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1));
    }
    reportAllocations(state, counter);
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);   // items/s: events
}
BENCHMARK(BM_ProcessEventPressAndRelease)->Unit(benchmark::kNanosecond);

void BM_ScrollModelUpdate(benchmark::State& state)
{
    ZBScrollModel model(true);
    model.setPageSize(100);
    model.setTotal(100000);
    model.setTrack(400, 16);
    double thumbSize = 0, thumbPosition = 0, contentPosition = 0;
    double position = 0;
    const AllocationCounter counter;
    for (auto _ : state) {
        // The sweep runs past both ends: from 0 it climbs by 37.5 to 100,012.5, which is over the
        // total, so the next iteration restarts at -50. The model is thus also timed on positions
        // below 0 and above 100,000.
        position = position > 100000 ? -50 : position + 37.5;
        model.setContentPosition(position);
        model.update(thumbSize, thumbPosition, contentPosition);
        benchmark::DoNotOptimize(thumbPosition);
    }
    reportAllocations(state, counter);
}
BENCHMARK(BM_ScrollModelUpdate)->Unit(benchmark::kNanosecond);

}  // namespace
