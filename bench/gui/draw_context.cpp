// The node canvas on its hot paths: a caption drawn with a warm font cache (target: at most
// 40 µs for 40 characters at 14 px), text measured on the shared canvas (15 µs), a 150 x 30 text
// canvas painted and copied out (0.1 ms), and the copy-out of a 4096 x 512 canvas (4 ms, no
// allocation). "allocs" counts heap allocations (malloc, calloc, realloc) per iteration.
#include <benchmark/benchmark.h>


#include "bench/CountingMalloc.h"
#include "gui/ZBDrawContext.h"

namespace {

const ZBString kFace("Arial");
const ZBString kCaption("Deck A - Artist Name - Title of the Song");   // 40 characters

void countAllocations(benchmark::State& state, long before)
{
    state.counters["allocs"] = benchmark::Counter(double(counting_malloc::calls.load() - before) / double(state.iterations()));
}

void BM_DrawText40CharactersWarm(benchmark::State& state)
{
    ZBDrawContext::acquireShared();
    ZBDrawContext canvas(400, 30, 1.0f);
    canvas.setTextColor(1, 1, 1, 1);
    canvas.drawText(4, 4, kCaption, kFace, 14, -1, 7, 390, 22);
    const long before = counting_malloc::calls.load();
    for (auto _ : state)
        canvas.drawText(4, 4, kCaption, kFace, 14, -1, 7, 390, 22);
    countAllocations(state, before);
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_DrawText40CharactersWarm);

void BM_MeasureTextShared(benchmark::State& state)
{
    ZBDrawContext::acquireShared();
    float width = 0, height = 0;
    ZBDrawContext::measureTextShared(kCaption, kFace, 14, -1, 1.0f, width, height);
    for (auto _ : state) {
        ZBDrawContext::measureTextShared(kCaption, kFace, 14, -1, 1.0f, width, height);
        benchmark::DoNotOptimize(width);
    }
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_MeasureTextShared);

void BM_PaintAndCopyOutTextCanvas150x30(benchmark::State& state)
{
    ZBDrawContext::acquireShared();
    ZBDrawContext canvas(150, 30, 1.0f);
    for (auto _ : state) {
        canvas.clear();
        canvas.setFillColor(0.1f, 0.1f, 0.12f, 1);
        canvas.fillRectangle(0, 0, 150, 30, true);
        canvas.setTextColor(1, 1, 1, 1);
        canvas.drawText(4, 2, ZBString("123.45 BPM"), kFace, 14, 0, 0, 142, 26);
        benchmark::DoNotOptimize(canvas.getPixels());
    }
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_PaintAndCopyOutTextCanvas150x30);

void BM_GetPixels4096x512(benchmark::State& state)
{
    ZBDrawContext canvas(4096, 512, 1.0f);
    // Opaque, half-transparent and empty pixels alike.
    canvas.setFillColor(0.2f, 0.3f, 0.4f, 1);
    canvas.fillRectangle(0, 0, 2048, 512);
    canvas.setFillColor(0.9f, 0.4f, 0.1f, 0.5f);
    canvas.fillRoundedRectangle(1024, 10, 2800, 400, 40);
    const long before = counting_malloc::calls.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(canvas.getPixels());
    countAllocations(state, before);
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096 * 512 * 4);
}
BENCHMARK(BM_GetPixels4096x512)->Unit(benchmark::kMillisecond);

} // namespace
