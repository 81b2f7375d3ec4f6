// The library browser node: a rebuild of 10,000 visible rows (target: at most 5 ms), frames of 40
// visible rows, scrolled and all painted afresh (target: at most 1 ms), a cursor move on 10,000
// rows (target: at most 20 µs) and an unchanged frame (target: no allocation; the allocations
// counter gives operator new calls per frame). Frames are composed through the tests' recording back end.
#include <benchmark/benchmark.h>

#include <memory>

#include "database/ZBBrowserTree.h"
#include "gui/ZBDrawContext.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/AllocationCounter.h"

namespace {

// A browser 300 wide showing rowsShown rows of 28, with rows added under "Favorites" until it has
// totalRows visible rows.
std::unique_ptr<ZBNodeBrowser> makeBrowser(int32_t totalRows, int32_t rowsShown)
{
    auto browser = std::make_unique<ZBNodeBrowser>(nullptr, nullptr, 1.0f, -1, -1);
    browser->visible = 1;
    browser->setMinimumSize(300, float(rowsShown * 28));
    browser->update();
    ZBBrowserItem item;
    item.name = ZBString("A playlist of the library");
    item.type = -1;
    item.childrenLoaded = 1;
    item.icon = 6;
    for (int32_t n = browser->getVisibleRowCount(); n < totalRows; ++n)
        browser->getTree().addNode(item, false, browser->getFavoritesId(), -1);
    browser->setTreeChanged(true);
    browser->update();
    return browser;
}

void BM_RebuildRows(benchmark::State& state)
{
    std::unique_ptr<ZBNodeBrowser> browser = makeBrowser(ZBNodeBrowser::kMaxRows, 40);
    for (auto _ : state) {
        browser->setTreeChanged(true);
        browser->update();
    }
    state.counters["rows"] = browser->getVisibleRowCount();
}
BENCHMARK(BM_RebuildRows)->Unit(benchmark::kMillisecond);

// Each frame repaints every visible row (a rebuild of the rows of a small tree first).
void BM_FrameOf40Rows(benchmark::State& state)
{
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    ZBDrawContext::acquireShared();
    std::unique_ptr<ZBNodeBrowser> browser = makeBrowser(60, 40);
    browser->draw(1.0f / 30.0f, context.get(), 0, 0);
    for (auto _ : state) {
        browser->setTreeChanged(true);
        context->calls.clear();
        browser->draw(1.0f / 30.0f, context.get(), 0, 0);
    }
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_FrameOf40Rows)->Unit(benchmark::kMicrosecond);

// 40 rows of a 10,000-row browser scrolled by the wheel, 7 units a frame to and fro: the rows
// coming into view are painted, the others composed from their cells.
void BM_ScrollFrameOf40Rows(benchmark::State& state)
{
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    ZBDrawContext::acquireShared();
    std::unique_ptr<ZBNodeBrowser> browser = makeBrowser(ZBNodeBrowser::kMaxRows, 40);
    browser->draw(1.0f / 30.0f, context.get(), 0, 0);
    int32_t frame = 0;
    for (auto _ : state) {
        const int32_t value = (frame++ / 300) % 2 ? -70 : 70;
        browser->onEvent(ZBNodeEventWheel, value, 10, 10, -1, 0, 0, -1, -1, -1, kZBNodeEventTag, -1);
        context->calls.clear();
        browser->draw(1.0f / 30.0f, context.get(), 0, 0);
    }
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_ScrollFrameOf40Rows)->Unit(benchmark::kMicrosecond);

void BM_MoveCursor(benchmark::State& state)
{
    std::unique_ptr<ZBNodeBrowser> browser = makeBrowser(ZBNodeBrowser::kMaxRows, 40);
    browser->moveCursor(100);
    int32_t step = -1;
    int32_t moves = 0;
    for (auto _ : state) {
        browser->moveCursor(step);
        if (++moves % 1000 == 0)
            step = -step;
    }
}
BENCHMARK(BM_MoveCursor)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame(benchmark::State& state)
{
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    ZBDrawContext::acquireShared();
    std::unique_ptr<ZBNodeBrowser> browser = makeBrowser(200, 40);
    for (int32_t warmUp = 0; warmUp < 10; ++warmUp) {
        context->calls.clear();
        browser->draw(1.0f / 30.0f, context.get(), 0, 0);
    }
    AllocationCounter counter;
    for (auto _ : state) {
        context->calls.clear();
        browser->draw(1.0f / 30.0f, context.get(), 0, 0);
    }
    state.counters["allocations"] =
        benchmark::Counter(double(counter.allocations()), benchmark::Counter::kAvgIterations);
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
