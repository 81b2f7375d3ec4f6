// The video mix on the Direct3D-shaped back end under a private Xvfb (llvmpipe): two decks playing
// generated 1280x720 clips in real time, one at 25 and one at 60 pictures a second, each decoded
// by its own worker as in the program, through None and Fade, the shader layer below and one
// overlay layer. The whole frame up to the finished picture, the frame's CPU side alone with its
// allocations, and what a recorded frame adds.
// Then two decks of the same kind of clips with their workers: how far each deck's picture trails
// the deck.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/CountingMalloc.h"
#include "bench/GraphicsOnXvfb.h"
#include "bench/OffscreenD3D11Output.h"
#include "bench/Percentile.h"
#include "codecs/ZBDecoderManager.h"
#include "codecs/ZBVideoRecorder.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "gui/ZBSkin.h"
#include "opengl_directx/ZBOverlayGraphicsLayers.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "opengl_directx/ZBOverlayGraphicsSimple.h"
#include "opengl_directx/ZBVideoMix.h"
#include "opengl_directx/ZBVideoSourceRenderer.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/FlatVideoSource.h"
#include "tests/support/PlayingDeck.h"
#include "tests/support/PositionedDeck.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/VideoClips.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrame = 1.0 / 30;

bench::OffscreenD3D11Output& output()
{
    // Kept: the mix's textures must outlive every benchmark.
    static auto* made = new bench::OffscreenD3D11Output(kVideoMixWidth, kVideoMixHeight);
    return *made;
}

// A recorder that takes every frame and frees it at once, so the benchmark times the mix's side.
class DiscardingRecorder : public ZBVideoRecorder {
public:
    bool isRecording() const override { return true; }
    bool addVideoFrame(uint8_t* pixels, int, int, int) override
    {
        delete[] pixels;
        return true;
    }
};

// Two decks playing their clips from the start, in real time, looping a second before the end.
struct MixRig {
    explicit MixRig(benchmark::State& state)
    {
        ZBRenderContextD3D11::registerMakers();
        resetVideoMix();
        for (int deck = 0; deck < 2; ++deck) {
            const std::string clip = videoClip(*kClips[deck]);
            ZBCodecParams request = videoRequestFor(clip);
            if (clip.empty() || !managers[deck].open(request, 1.0f)) {
                state.SkipWithError("the clips could not be made or loaded");
                return;
            }
        }
        loaded = true;
        // The decks' registered decoders, each with its worker thread.
        setVideoRendererMaker(nullptr);
        setVideoMixDecks(&decks[0], &decks[1], nullptr);
        setVideoMixShaderLayer(shaderLayer, false);
        SetVideoEffect(1, 0, 0, 1);
        SetVideoTransition(1, 0);
        SetVideoCrossfader(0.5f);
        frame();
        GetOverlayGraphicsLayers()->addLayer(overlay.get(), nullptr);
        // Until both decks show pictures (a few seconds at most; bounded).
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < giveUp && !bothShowing()) {
            frame();
            glFinish();
        }
        for (int n = 0; n < 3; ++n)
            frame();
        glFinish();
    }
    ~MixRig()
    {
        if (ZBOverlayGraphicsLayers* layers = GetOverlayGraphicsLayers())
            layers->removeLayer(overlay.get());
        resetVideoMix();
        for (ZBDecoderManager& manager : managers)
            manager.close();
    }
    void frame()
    {
        const double played = std::chrono::duration<double>(Clock::now() - started).count();
        for (int deck = 0; deck < 2; ++deck)
            decks[deck].seconds = std::fmod(played, kClips[deck]->seconds - 1.0);
        RenderVideoMix(kFrame, output().context, &skin);
    }
    static bool bothShowing()
    {
        for (ZBVideoSourceRenderer* renderer : probeVideoMix().renderers)
            if (!renderer || renderer->getLastShownTime() < 0)
                return false;
        return true;
    }

    static constexpr const VideoClipRecipe* kClips[2] = {&kClip720p, &kClip720p60};
    bool loaded = false;
    ZBSkin skin{nullptr};
    PositionedDeck decks[2];
    ZBDecoderManager managers[2] = {ZBDecoderManager(0), ZBDecoderManager(1)};
    const Clock::time_point started = Clock::now();
    ZBGlobalTaskDispatch dispatch;
    std::shared_ptr<ZBOverlayGraphicsShaderLayer> shaderLayer =
        std::make_shared<ZBOverlayGraphicsShaderLayer>(nullptr, nullptr, &dispatch, false);
    std::unique_ptr<ZBOverlayGraphicsSimple> overlay = std::make_unique<ZBOverlayGraphicsSimple>(nullptr, nullptr);
};

// The frame up to the finished picture (glFinish): target 12 ms of the 33 ms frame.
void BM_MixFrame(benchmark::State& state)
{
    MixRig rig(state);
    if (!rig.loaded)
        return;
    for (auto _ : state) {
        rig.frame();
        glFinish();
    }
}
BENCHMARK(BM_MixFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(bench::graphicsOnXvfb);

// The CPU side alone (commands issued, the finished picture not waited for): target 0.3 ms of the
// thread's own processor time and no allocation. The wall time includes the waits llvmpipe makes
// the thread do when a pass samples the texture the pass before drew into. Allocations are the
// program's own (operator new); heap calls count the driver's too.
void BM_MixFrameCpuSide(benchmark::State& state)
{
    MixRig rig(state);
    if (!rig.loaded)
        return;
    long heapCalls = 0, frames = 0;
    int64_t allocations = 0;
    double processorSeconds = 0.0;
    AllocationCounter counter;
    for (auto _ : state) {
        const long before = counting_malloc::threadCalls;
        counter.restart();
        const double processorBefore = process_usage::threadCpuSeconds();
        const auto start = Clock::now();
        rig.frame();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        processorSeconds += process_usage::threadCpuSeconds() - processorBefore;
        allocations += counter.allocations();
        heapCalls += counting_malloc::threadCalls - before;
        ++frames;
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    const double perFrame = 1.0 / double(frames > 0 ? frames : 1);
    state.counters["thread_cpu_ms"] = processorSeconds * 1e3 * perFrame;
    state.counters["allocations_per_frame"] = double(allocations) * perFrame;
    state.counters["heap_calls_per_frame"] = double(heapCalls) * perFrame;
}
BENCHMARK(BM_MixFrameCpuSide)->Unit(benchmark::kMicrosecond)->UseManualTime()->Setup(bench::graphicsOnXvfb);

// Recording: every second frame is read back. Two frames, one of them recorded, against two
// frames without recording: target 5 ms added.
void BM_TwoFramesRecording(benchmark::State& state)
{
    MixRig rig(state);
    if (!rig.loaded)
        return;
    DiscardingRecorder recorder;
    setVideoMixRecorder(state.range(0) ? &recorder : nullptr);
    for (auto _ : state) {
        rig.frame();
        rig.frame();
        glFinish();
    }
    setVideoMixRecorder(nullptr);
}
BENCHMARK(BM_TwoFramesRecording)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(bench::graphicsOnXvfb);

// Two decks with real 720p clips of different rates, each renderer on its decoder with its own
// worker thread, as the program has them.
struct PlayingClipsRig {
    static constexpr const VideoClipRecipe* kClips[2] = {&kClip720p, &kClip720p60};

    PlayingClipsRig()
    {
        ZBRenderContextD3D11::registerMakers();
        resetVideoMix();
        setVideoMixDecks(&decks[0], &decks[1], nullptr);
        SetVideoCrossfader(0.5f);
        frame();   // the renderers attach to the decks' decoders before these open
        loaded = true;
        for (int deck = 0; deck < 2; ++deck) {
            const std::string clip = videoClip(*kClips[deck]);
            ZBCodecParams request = videoRequestFor(clip);
            loaded = loaded && !clip.empty() && managers[deck].open(request, 1.0f);
        }
    }
    ~PlayingClipsRig()
    {
        resetVideoMix();   // the renderers go first, so the decoders' close waits for no one
        for (ZBDecoderManager& manager : managers)
            manager.close();
    }
    void frame()
    {
        RenderVideoMix(kFrame, output().context, &skin);
        glFinish();
    }
    // Frames until both rings hold their first half second, as before a deck starts; false when
    // that took longer than a loaded machine explains.
    bool primed()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        for (;;) {
            frame();
            bool ready = true;
            for (ZBVideoSourceRenderer* renderer : probeVideoMix().renderers) {
                const int32_t newest = renderer ? renderer->getWriteIndex() : -1;
                ready = ready && newest >= 0 && renderer->isRunning() && renderer->getEntryTime(newest) >= 0.25;
            }
            if (ready)
                return true;
            if (Clock::now() > deadline)
                return false;
        }
    }

    ZBSkin skin{nullptr};
    PlayingDeck decks[2] = {PlayingDeck(kClip720p.seconds), PlayingDeck(kClip720p60.seconds)};
    ZBDecoderManager managers[2] = {ZBDecoderManager(0), ZBDecoderManager(1)};
    bool loaded = false;
};

// The deck picture lag: per mix frame, how many of its own pictures each deck's shown picture
// trails the deck's position, over 8 s of both decks playing. Target: 3 at the 99th percentile
// with `stress-ng --cpu $(nproc)` beside it.
void BM_DeckPictureLag(benchmark::State& state)
{
    PlayingClipsRig rig;
    if (!rig.loaded || !rig.primed()) {
        state.SkipWithError("the clips could not be made, loaded or decoded");
        return;
    }
    std::vector<double> lags[2];
    int64_t frames = 0;
    for (auto _ : state) {
        for (PlayingDeck& deck : rig.decks)
            deck.play();
        while (rig.decks[0].playedSeconds() < 8.0) {
            double positions[2];
            for (int deck = 0; deck < 2; ++deck)
                positions[deck] = rig.decks[deck].playedSeconds();
            rig.frame();
            ++frames;
            const ZBVideoMixProbe probe = probeVideoMix();
            for (int deck = 0; deck < 2; ++deck) {
                const double shown = probe.renderers[deck]->getLastShownTime();
                if (shown >= 0.0)
                    lags[deck].push_back((positions[deck] - shown) * PlayingClipsRig::kClips[deck]->rate);
            }
        }
    }
    state.counters["lag_p99_frames_25fps"] = percentile(lags[0], 0.99);
    state.counters["lag_p99_frames_60fps"] = percentile(lags[1], 0.99);
    state.counters["lag_max_frames_60fps"] = percentile(lags[1], 1.0);
    state.counters["mix_frames"] = double(frames);
}
BENCHMARK(BM_DeckPictureLag)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime()->Setup(bench::graphicsOnXvfb);

}  // namespace
