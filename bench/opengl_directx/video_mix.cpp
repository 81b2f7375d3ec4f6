// The video mix on the Direct3D-shaped back end under a private Xvfb (llvmpipe): two decks of
// 1280x720 pictures through None and Fade, the shader layer below and one overlay layer. The
// whole frame up to the finished picture, the frame's CPU side alone with its allocations, and
// what a recorded frame adds.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <memory>

#include "bench/CountingMalloc.h"
#include "bench/GraphicsOnXvfb.h"
#include "bench/OffscreenD3D11Output.h"
#include "codecs/ZBVideoRecorder.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "gui/ZBSkin.h"
#include "opengl_directx/ZBOverlayGraphicsLayers.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "opengl_directx/ZBOverlayGraphicsSimple.h"
#include "opengl_directx/ZBVideoMix.h"
#include "opengl_directx/ZBVideoSourceRenderer.h"
#include "tests/support/FlatVideoSource.h"
#include "tests/support/PositionedDeck.h"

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

struct MixRig {
    MixRig()
    {
        ZBRenderContextD3D11::registerMakers();
        resetVideoMix();
        setVideoRendererMaker(flatVideoRenderers(videos));
        setVideoMixDecks(&decks[0], &decks[1], nullptr);
        setVideoMixShaderLayer(shaderLayer, false);
        SetVideoEffect(1, 0, 0, 1);
        SetVideoTransition(1, 0);
        SetVideoCrossfader(0.5f);
        frame();
        for (auto* renderer : probeVideoMix().renderers)
            for (int run = 0; run < 4; ++run)
                renderer->fillRing();
        GetOverlayGraphicsLayers()->addLayer(overlay.get(), nullptr);
        for (int n = 0; n < 3; ++n)
            frame();
        glFinish();
    }
    ~MixRig()
    {
        if (ZBOverlayGraphicsLayers* layers = GetOverlayGraphicsLayers())
            layers->removeLayer(overlay.get());
        resetVideoMix();
    }
    void frame() { RenderVideoMix(kFrame, output().context, &skin); }

    ZBSkin skin{nullptr};
    PositionedDeck decks[2];
    FlatVideoSource videos[2] = {FlatVideoSource(1280, 720, 90), FlatVideoSource(1280, 720, 180)};
    ZBGlobalTaskDispatch dispatch;
    std::shared_ptr<ZBOverlayGraphicsShaderLayer> shaderLayer =
        std::make_shared<ZBOverlayGraphicsShaderLayer>(nullptr, nullptr, &dispatch, false);
    std::unique_ptr<ZBOverlayGraphicsSimple> overlay = std::make_unique<ZBOverlayGraphicsSimple>(nullptr, nullptr);
};

// The frame up to the finished picture (glFinish): target 12 ms of the 33 ms frame.
void BM_MixFrame(benchmark::State& state)
{
    MixRig rig;
    for (auto _ : state) {
        rig.frame();
        glFinish();
    }
}
BENCHMARK(BM_MixFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(bench::graphicsOnXvfb);

// The CPU side alone (commands issued, nothing waited for): target 30 µs and no allocation.
void BM_MixFrameCpuSide(benchmark::State& state)
{
    MixRig rig;
    long allocations = 0, frames = 0;
    for (auto _ : state) {
        const long before = counting_malloc::threadCalls;
        const auto start = Clock::now();
        rig.frame();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        allocations += counting_malloc::threadCalls - before;
        ++frames;
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    state.counters["allocations_per_frame"] = double(allocations) / double(frames > 0 ? frames : 1);
}
BENCHMARK(BM_MixFrameCpuSide)->Unit(benchmark::kMicrosecond)->UseManualTime()->Setup(bench::graphicsOnXvfb);

// Recording: every second frame is read back. Two frames, one of them recorded, against two
// frames without recording: target 5 ms added.
void BM_TwoFramesRecording(benchmark::State& state)
{
    MixRig rig;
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

}  // namespace
