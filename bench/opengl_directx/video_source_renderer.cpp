// The deck video renderer: the worker's decoding per picture against the ffmpeg tool on one thread
// (same run), the render-thread update with and without a 1280x720 upload on the Direct3D-shaped
// back end under a private Xvfb, and the ring's memory for 1080p video.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/GraphicsOnXvfb.h"
#include "bench/OffscreenD3D11Output.h"
#include "codecs/ZBCodecBase.h"
#include "codecs/ZBDecoderManager.h"
#include "codecs/ZBDecoderVideo.h"
#include "common/ZBLogging.h"
#include "dsp/engine/ZBAudioSource.h"
#include "opengl_directx/ZBVideoSourceRenderer.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/PositionedDeck.h"
#include "tests/support/RunQuietly.h"
#include "tests/support/VideoClips.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 1280, kHeight = 720;

bench::OffscreenD3D11Output& output()
{
    // Kept: the renderer's devices must outlive every benchmark.
    static auto* made = new bench::OffscreenD3D11Output(kWidth, kHeight);
    return *made;
}

double seconds(Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

// A deck with the clip loaded and its renderer running without a worker thread.
struct LoadedDeck {
    LoadedDeck(const VideoClipRecipe& recipe, const std::shared_ptr<ZBRenderContext>& context)
        : manager(0), renderer(std::make_unique<ZBVideoSourceRenderer>(0, 1, &deck, ZBVideoSourceRenderer::TexturesCreated{}))
    {
        deck.lengthSeconds = recipe.seconds;
        renderer->setStartWorker(false);
        clip = videoClip(recipe);
        ZBCodecParams request = videoRequestFor(clip);
        loaded = !clip.empty() && manager.open(request, 1.0f);
        renderer->update(context);
    }
    // False, with the benchmark skipped, when the clip could not be made or loaded.
    bool readyFor(benchmark::State& state)
    {
        if (!loaded)
            state.SkipWithError("the clip could not be made or loaded");
        return loaded;
    }
    ~LoadedDeck()
    {
        renderer.reset();   // first, so the close does not wait for it
        manager.close();
    }
    PositionedDeck deck;
    ZBDecoderManager manager;
    std::unique_ptr<ZBVideoSourceRenderer> renderer;
    std::string clip;
    bool loaded = false;
};

// Plays the 720p 60 fps clip through once, the worker's body run as its thread would run it
// (every 25 ms of deck time), against ffmpeg decoding the same clip on one thread.
void BM_FillRingAgainstFfmpeg720p60(benchmark::State& state)
{
    auto context = makeRecordingContext();
    LoadedDeck loaded(kClip720p60, context);
    if (!loaded.readyFor(state))
        return;
    const int frames = kClip720p60.seconds * kClip720p60.rate;
    const Clock::time_point toolStart = Clock::now();
    if (!runQuietly({"ffmpeg", "-v", "error", "-threads", "1", "-i", loaded.clip, "-f", "null", "-"})) {
        state.SkipWithError("the ffmpeg tool failed");
        return;
    }
    const double toolPerFrame = seconds(Clock::now() - toolStart) / frames;
    double fillTime = 0.0;
    int32_t shortfalls = 0;
    ZBVideoSourceRenderer& renderer = *loaded.renderer;
    const int64_t decodedBefore = renderer.getFramesDecoded();
    for (auto _ : state) {
        for (double position = 0.0; position < kClip720p60.seconds - 1.0; position += 0.025) {
            loaded.deck.seconds = position;
            const Clock::time_point start = Clock::now();
            renderer.fillRing();
            fillTime += seconds(Clock::now() - start);
            const int32_t index = renderer.getWriteIndex();
            if (index < 0 || renderer.getEntryTime(index) < position)
                ++shortfalls;   // the ring fell behind the deck
        }
        state.PauseTiming();
        loaded.deck.seconds = 0.0;
        renderer.fillRing();   // seeks back for the next iteration
        state.ResumeTiming();
    }
    const int64_t decoded = renderer.getFramesDecoded() - decodedBefore;
    const double perFrame = fillTime / double(std::max<int64_t>(decoded, 1));
    state.counters["ms_per_frame"] = perFrame * 1e3;
    state.counters["ffmpeg_ms_per_frame"] = toolPerFrame * 1e3;
    state.counters["ratio_to_ffmpeg"] = perFrame / toolPerFrame;
    state.counters["shortfalls"] = shortfalls;
}
BENCHMARK(BM_FillRingAgainstFfmpeg720p60)->Unit(benchmark::kMillisecond)->Iterations(2)->Setup(bench::graphicsOnXvfb);

// A new 1280x720 picture every call: the deck moves one picture on and the ring holds it.
void BM_UpdateWithUpload1280x720(benchmark::State& state)
{
    ZBRenderContextD3D11::registerMakers();
    LoadedDeck loaded(kClip720p, output().context);
    if (!loaded.readyFor(state))
        return;
    ZBVideoSourceRenderer& renderer = *loaded.renderer;
    double position = 0.0;
    int64_t uploads = 0, calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        position += 1.0 / kClip720p.rate;
        if (position > kClip720p.seconds - 1.0)
            position = 0.0;
        loaded.deck.seconds = position;
        renderer.fillRing();
        const double before = renderer.getLastShownTime();
        state.ResumeTiming();
        renderer.update(output().context);
        output().context->getDeviceContext()->flush();
        uploads += renderer.getLastShownTime() != before;
        ++calls;
    }
    state.counters["uploads_per_call"] = double(uploads) / double(std::max<int64_t>(calls, 1));
}
BENCHMARK(BM_UpdateWithUpload1280x720)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

void BM_UpdateWithoutNewFrame(benchmark::State& state)
{
    ZBRenderContextD3D11::registerMakers();
    LoadedDeck loaded(kClip720p, output().context);
    if (!loaded.readyFor(state))
        return;
    ZBVideoSourceRenderer& renderer = *loaded.renderer;
    loaded.deck.seconds = 2.0;
    for (int run = 0; run < 8; ++run)
        renderer.fillRing();
    renderer.update(output().context);
    for (auto _ : state)
        renderer.update(output().context);
    output().context->getDeviceContext()->flush();
}
BENCHMARK(BM_UpdateWithoutNewFrame)->Unit(benchmark::kMicrosecond)->Setup(bench::graphicsOnXvfb);

// The ring of a 1080p video: its bytes against the 512 MiB cap.
void BM_RingMemory1080p(benchmark::State& state)
{
    auto context = makeRecordingContext();
    LoadedDeck loaded(kClip1080p, context);
    if (!loaded.readyFor(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.renderer->getRingBytes());
    state.counters["ring_MiB"] = double(loaded.renderer->getRingBytes()) / double(1 << 20);
    state.counters["entries"] = loaded.renderer->getAllocatedEntries();
}
BENCHMARK(BM_RingMemory1080p)->Iterations(1)->Setup(bench::graphicsOnXvfb);

}  // namespace
