// The table view under steady scrolling: 100,000 rows of one height and 10,000 rows of varying
// heights, a frame at the top, the middle and the bottom while the content is dragged 3 units a
// frame to and fro (target: at most 2 ms of the 33 ms frame, no allocation after warm-up), and
// reloadData over all rows (target: at most 2 ms). Rows are painted on real canvases and composed
// through the tests' recording back end. "allocs" counts heap allocations per iteration.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/CountingMalloc.h"
#include "gui/ZBTableView.h"
#include "tests/gui/RecordingRender.h"
#include "tests/gui/TableViewTestSupport.h"

namespace {

constexpr int32_t kUniformRows = 100000;
constexpr int32_t kVaryingRows = 10000;
constexpr int32_t kCycle = 200;   // frames of one to-and-fro sweep
constexpr float kStep = 3.0f;

void fillRows(FakeRowDelegate& rows, bool uniform)
{
    rows.recordCalls = false;
    if (uniform) {
        rows.count = kUniformRows;
        return;
    }
    rows.heights.resize(kVaryingRows);
    for (int32_t row = 0; row < kVaryingRows; ++row)
        rows.heights[size_t(row)] = 16 + (row * 7) % 40;
}

// One frame of a drag that sweeps kCycle / 2 frames one way and back, so rows keep entering.
struct Sweep {
    ZBTableView& view;
    RecordingRenderContext& context;
    float direction;
    int32_t frame = 0;
    float pointerY = 500;

    void step()
    {
        if (frame % (kCycle / 2) == 0 && frame > 0)
            direction = -direction;
        ++frame;
        pointerY -= direction * kStep;
        view.pointerMove(300, pointerY);
        context.calls.clear();
        view.draw(&context, 0, 0, 1.0 / 30.0);
    }
};

void BM_ScrollFrame(benchmark::State& state)
{
    const bool uniform = state.range(0) == 1;
    const int64_t where = state.range(1);   // 0 top, 1 middle, 2 bottom
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    FakeRowDelegate rows;
    fillRows(rows, uniform);
    ZBTableView view(600, 700, &rows, 1.0f);
    const int32_t count = rows.rowCount(&view);
    // At the bottom the sweep starts one row above the end and goes up first, so it never
    // reaches past the end (where the content would follow at half speed and drift).
    view.scrollToRow(where == 0 ? 0 : where == 1 ? count / 2 : count - 2);
    view.pointerDown(300, 500, 0);
    Sweep sweep{view, *context, where == 2 ? -1.0f : 1.0f};
    for (int32_t frame = 0; frame < 2 * kCycle; ++frame)
        sweep.step();   // warm-up: the pool holds a cell of every size the sweep shows
    const long before = counting_malloc::calls.load();
    for (auto _ : state)
        sweep.step();
    state.counters["allocs"] = double(counting_malloc::calls.load() - before) / double(state.iterations());
}
BENCHMARK(BM_ScrollFrame)
    ->ArgNames({"uniform", "where"})
    ->ArgsProduct({{1, 0}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

void BM_ReloadData(benchmark::State& state)
{
    const bool uniform = state.range(0) == 1;
    FakeRowDelegate rows;
    fillRows(rows, uniform);
    ZBTableView view(600, 700, &rows, 1.0f);
    for (auto _ : state)
        view.reloadData(false);
}
BENCHMARK(BM_ReloadData)->ArgName("uniform")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
