// Nodes and the render context on their per-frame paths, with the tests' recording back end: a
// 150 x 30 canvas uploaded into its texture (target: at most 20 µs, no allocation after the
// first upload), and a frame of 1,000 recorded draw calls (0.2 ms). "allocs" counts heap
// allocations per iteration.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/CountingMalloc.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBDrawNode.h"
#include "tests/gui/RecordingRender.h"

namespace {

void BM_UploadCanvas150x30(benchmark::State& state)
{
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    ZBDrawNode node(nullptr, nullptr, 1.0f, 1, 0, -1);
    node.setSize(150, 30);
    node.drawContext->clear();
    node.uploadCanvas(context.get());   // the first upload makes the texture
    const long before = counting_malloc::calls.load();
    for (auto _ : state)
        node.uploadCanvas(context.get());
    state.counters["allocs"] = double(counting_malloc::calls.load() - before) / double(state.iterations());
}
BENCHMARK(BM_UploadCanvas150x30);

void BM_RecordFrameOf1000Calls(benchmark::State& state)
{
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    std::unique_ptr<ZBTexture> texture = ZBTexture::create(context, true, 1.0f);
    const long before = counting_malloc::calls.load();
    for (auto _ : state) {
        context->calls.clear();
        context->clear();
        for (int call = 0; call < 333; ++call) {
            const float at = float(call);
            context->drawTextureRect(texture.get(), 0, 0, 64, 32, at, at, 64, 32, 1, false, false);
            context->drawTexture(texture.get(), 0, 0, 64, 32, at, at, 1, 1, 1, 0, 1, false);
            context->drawLine(at, 0, at, 100, 1, 1, 1, 1, 2);
        }
        benchmark::DoNotOptimize(context->calls.data());
    }
    state.counters["allocs"] = double(counting_malloc::calls.load() - before) / double(state.iterations());
}
BENCHMARK(BM_RecordFrameOf1000Calls);

} // namespace
