// The video file layer: decoding ahead per frame against the ffmpeg tool on one thread (same run),
// the render call with and without a 1280x720 upload on the Direct3D-shaped back end under a
// private Xvfb, and what a playing clip allocates and keeps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/GraphicsOnXvfb.h"
#include "bench/OffscreenD3D11Output.h"
#include "common/ZBLogging.h"
#include "opengl_directx/ZBVideoSimpleRenderer.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RunQuietly.h"
#include "tests/support/VideoClips.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr double kFrame = 1.0 / 25;

bench::OffscreenD3D11Output& output()
{
    // Kept: the layer's devices must outlive every benchmark.
    static auto* made = new bench::OffscreenD3D11Output(kWidth, kHeight);
    return *made;
}

const std::string& clip720p()
{
    static const std::string path = videoClip(kClip720p);
    return path;
}

double seconds(Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

// Plays the whole clip once, decoding on this thread and showing every frame in a recording
// context, and times the worker's body alone.
void BM_DecodeAheadAgainstFfmpeg720p(benchmark::State& state)
{
    if (clip720p().empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    const int frames = kClip720p.seconds * kClip720p.rate;
    const Clock::time_point toolStart = Clock::now();
    if (!runQuietly({"ffmpeg", "-v", "error", "-threads", "1", "-i", clip720p(), "-f", "null", "-"})) {
        state.SkipWithError("the ffmpeg tool failed");
        return;
    }
    const double toolPerFrame = seconds(Clock::now() - toolStart) / frames;

    double decodeTime = 0.0;
    int64_t decoded = 0;
    int32_t maxInUse = 0, allocationsAfterHalfSecond = 0, framesAfterHalfSecond = 0;
    auto context = makeRecordingContext();
    for (auto _ : state) {
        ZBVideoSimpleRenderer layer(-1, false);
        layer.openFile(clip720p().c_str(), -1.0, true, false);
        bool counting = false;
        AllocationCounter counter;
        for (int call = 0; call < 4 * frames && (call == 0 || layer.isPlaying()); ++call) {
            const Clock::time_point start = Clock::now();
            layer.decodeLoop();
            decodeTime += seconds(Clock::now() - start);
            context->calls.clear();
            layer.render(kFrame, context, kWidth, kHeight);
            maxInUse = std::max(maxInUse, layer.getBlocksInUse());
            if (!counting && layer.getClock() >= 0.5) {
                counting = true;
                counter.restart();
            } else if (counting) {
                ++framesAfterHalfSecond;
            }
        }
        allocationsAfterHalfSecond += int32_t(counter.allocations());
        decoded += layer.getFramesDecoded();
    }
    const double perFrame = decodeTime / double(std::max<int64_t>(decoded, 1));
    state.counters["ms_per_frame"] = perFrame * 1e3;
    state.counters["ffmpeg_ms_per_frame"] = toolPerFrame * 1e3;
    state.counters["ratio_to_ffmpeg"] = perFrame / toolPerFrame;
    state.counters["max_blocks_in_use"] = maxInUse;
    state.counters["allocations_per_frame_after_0.5s"] =
        double(allocationsAfterHalfSecond) / double(std::max(framesAfterHalfSecond, 1));
}
BENCHMARK(BM_DecodeAheadAgainstFfmpeg720p)->Unit(benchmark::kMillisecond)->Iterations(3)->Setup(bench::graphicsOnXvfb);

// A looping clip opened on the real back end, its first frame shown.
struct PlayingLayer {
    explicit PlayingLayer(bool hold) : layer(-1, false)
    {
        // Textures of the real back end (the decoding benchmark registered recording ones).
        ZBRenderContextD3D11::registerMakers();
        layer.openFile(clip720p().c_str(), 1e6, true, hold);
        layer.decodeLoop();
        layer.render(kFrame, output().context, kWidth, kHeight);
        output().context->getDeviceContext()->flush();
    }
    ZBVideoSimpleRenderer layer;
};

// Frames the texture received since the layer opened (each upload recycles one frame).
int32_t shownFrames(ZBVideoSimpleRenderer& layer)
{
    layer.decodeLoop();
    return layer.getFramesRecycled();
}

void BM_RenderWithUpload1280x720(benchmark::State& state)
{
    if (clip720p().empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    PlayingLayer playing(false);
    ZBVideoSimpleRenderer& layer = playing.layer;
    const int32_t before = shownFrames(layer);
    int64_t calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        layer.decodeLoop();   // a frame is always due: the clock runs faster than the frames
        state.ResumeTiming();
        layer.render(1.25 * kFrame, output().context, kWidth, kHeight);
        output().context->getDeviceContext()->flush();
        ++calls;
    }
    state.counters["uploads_per_call"] = double(shownFrames(layer) - before) / double(std::max<int64_t>(calls, 1));
}
BENCHMARK(BM_RenderWithUpload1280x720)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

void BM_RenderWithoutUpload(benchmark::State& state)
{
    if (clip720p().empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    PlayingLayer playing(true);   // held at the first frame: nothing new to upload
    ZBVideoSimpleRenderer& layer = playing.layer;
    const int32_t before = shownFrames(layer);
    AllocationCounter counter;
    int64_t calls = 0;
    for (auto _ : state) {
        layer.render(kFrame, output().context, kWidth, kHeight);
        if (++calls % 256 == 0)
            output().context->getDeviceContext()->flush();   // keeps the queued draws bounded
    }
    output().context->getDeviceContext()->flush();
    state.counters["allocations"] = double(counter.allocations());
    state.counters["uploads"] = shownFrames(layer) - before;
}
BENCHMARK(BM_RenderWithoutUpload)->Unit(benchmark::kMicrosecond)->Setup(bench::graphicsOnXvfb);

// The layer's own work when no frame is due, with a context that only records the draw.
void BM_RenderWithoutUploadLayerAlone(benchmark::State& state)
{
    if (clip720p().empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    auto context = makeRecordingContext();
    ZBVideoSimpleRenderer layer(-1, false);
    layer.openFile(clip720p().c_str(), 1e6, true, true);
    layer.decodeLoop();
    layer.render(kFrame, context, kWidth, kHeight);
    AllocationCounter counter;
    int64_t calls = 0;
    for (auto _ : state) {
        layer.render(kFrame, context, kWidth, kHeight);
        if (++calls % 1024 == 0)
            context->calls.clear();   // keeps its capacity
    }
    state.counters["allocations"] = double(counter.allocations());
}
BENCHMARK(BM_RenderWithoutUploadLayerAlone)->Unit(benchmark::kMicrosecond)->Setup(bench::graphicsOnXvfb);

}  // namespace
