// The audio-reactive shader layer: the analysis of one 2048-frame block, the audio thread's push
// of 512 frames, the render call that uploads a new picture, and a whole 1280 x 720 frame of the
// bars shader on the Direct3D-shaped back end over llvmpipe (private Xvfb).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/OffscreenD3D11Output.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "tests/support/ShaderLayerFolder.h"
#include "bench/GraphicsOnXvfb.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ShaderLayerFixtures.h"

namespace {

using Layer = ZBOverlayGraphicsShaderLayer;
using Clock = std::chrono::steady_clock;
using namespace platform::gfx;

constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr double kFrame = 1.0 / 60.0;
// Whole blocks the audio ring holds at once.
constexpr int32_t kBlocksPerFill = Layer::kAudioRingBytes / (Layer::kFFTSize * 8);

bench::OffscreenD3D11Output& output()
{
    // Kept: the layer's textures must outlive every benchmark.
    static auto* made = new bench::OffscreenD3D11Output(kWidth, kHeight);
    return *made;
}

ZBGlobalTaskDispatch& dispatch()
{
    static auto* made = new ZBGlobalTaskDispatch;
    return *made;
}

// Music enough for every fill of the ring: a chord, so the spectrum row has several peaks.
const std::vector<float>& music()
{
    static const std::vector<float> samples = [] {
        std::vector<float> mixed = shaderfixtures::sineFrames(220.0, -12.0, kBlocksPerFill * Layer::kFFTSize);
        for (double frequency : {554.4, 1318.5}) {
            const std::vector<float> voice =
                shaderfixtures::sineFrames(frequency, -14.0, kBlocksPerFill * Layer::kFFTSize);
            for (size_t i = 0; i < mixed.size(); ++i)
                mixed[i] += voice[i];
        }
        return mixed;
    }();
    return samples;
}

void pushBlocks(Layer& layer, int32_t blocks)
{
    for (int32_t at = 0; at < blocks * Layer::kFFTSize; at += 512)
        layer.pushAudio(music().data() + size_t(at) * 2, 512);
}

void BM_AnalyzeAudioPerBlock(benchmark::State& state)
{
    shadertest::ShaderFolder folder;
    Layer layer(nullptr, nullptr, &dispatch(), false);
    layer.startAudioAnalysis();
    double seconds = 0.0;
    int64_t blocks = 0;
    for (auto _ : state) {
        pushBlocks(layer, kBlocksPerFill);
        const Clock::time_point start = Clock::now();
        layer.analyzeAudio();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        blocks += kBlocksPerFill;
    }
    state.counters["us_per_block"] = seconds / double(blocks) * 1e6;
    state.counters["target_us"] = 150;
}
BENCHMARK(BM_AnalyzeAudioPerBlock)->Unit(benchmark::kMicrosecond)->Setup(bench::graphicsOnXvfb);

void BM_PushAudio512Frames(benchmark::State& state)
{
    shadertest::ShaderFolder folder;
    Layer layer(nullptr, nullptr, &dispatch(), false);
    layer.startAudioAnalysis();
    const float* block = music().data();
    // 20 pushes of 4,096 bytes fill the ring up to five whole blocks.
    constexpr int32_t kPushesPerFill = 20;
    int32_t pushed = 0;
    AllocationCounter counter;
    for (auto _ : state) {
        if (pushed == kPushesPerFill) {
            // The ring is nearly full: the analysis takes what it holds, off the clock.
            state.PauseTiming();
            layer.analyzeAudio();
            pushed = 0;
            state.ResumeTiming();
        }
        layer.pushAudio(block, 512);
        ++pushed;
    }
    state.counters["allocations"] = double(counter.allocations());
    state.counters["target_us"] = 2;
}
BENCHMARK(BM_PushAudio512Frames)->Unit(benchmark::kMicrosecond)->Setup(bench::graphicsOnXvfb);

// A layer showing a fixture shader on the real back end, its first picture drawn.
struct ShowingLayer {
    explicit ShowingLayer(const char* source)
    {
        ZBRenderContextD3D11::registerMakers();
        folder.write("st-bench.frag", source);
        folder.writeList({{ZBString("Bench"), ZBString("bench"), ZBString("st-bench.frag")}}, 0);
        layer = std::make_unique<Layer>(nullptr, nullptr, &dispatch(), false);
        layer->render(kFrame, output().context, kWidth, kHeight);
        for (int i = 0; i < 5000 && !layer->isShaderActive(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        nextPicture();
        layer->render(kFrame, output().context, kWidth, kHeight);
        waitForDrawing();
    }
    // One block analysed: one picture waits for the next render.
    void nextPicture()
    {
        if (layer->getAudioBytesWaiting() < Layer::kFFTSize * 8)
            pushBlocks(*layer, kBlocksPerFill);
        layer->analyzeAudio();
    }
    // A one-pixel read-back of the output waits until the drawing is done.
    void waitForDrawing()
    {
        ZBRenderContextD3D11& context = *output().context;
        if (!staging)
            context.getDevice()->createTexture2D({1, 1, Format::rgba8Unorm, Usage::staging, 0, cpuAccessRead, 0},
                                                 nullptr, &staging);
        std::shared_ptr<Texture2D> buffer;
        if (!staging || context.swapChain->getBuffer(0, &buffer) != Result::ok)
            return;
        const Box centre{kWidth / 2, kHeight / 2, kWidth / 2 + 1, kHeight / 2 + 1};
        context.getDeviceContext()->copySubresourceRegion(*staging, 0, 0, *buffer, &centre);
        MappedSubresource mapped;
        if (context.getDeviceContext()->map(*staging, MapType::read, &mapped) == Result::ok)
            context.getDeviceContext()->unmap(*staging);
    }

    shadertest::ShaderFolder folder;
    std::unique_ptr<Layer> layer;
    std::shared_ptr<Texture2D> staging;
};

void BM_RenderWithUpload(benchmark::State& state)
{
    ShowingLayer showing(shaderfixtures::barsShader());
    for (auto _ : state) {
        state.PauseTiming();
        showing.nextPicture();
        state.ResumeTiming();
        showing.layer->render(kFrame, output().context, kWidth, kHeight);
        state.PauseTiming();
        // The queued drawing runs in llvmpipe's threads, off this call's clock.
        showing.waitForDrawing();
        state.ResumeTiming();
    }
    state.counters["textureReady"] = showing.layer->isTextureReady();
    state.counters["target_ms"] = 0.3;
}
// The CPU column is this (the render) thread's own time.
BENCHMARK(BM_RenderWithUpload)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

void BM_BarsFrame1280x720(benchmark::State& state)
{
    ShowingLayer showing(shaderfixtures::barsShader());
    for (auto _ : state) {
        state.PauseTiming();
        showing.nextPicture();
        output().context->clear();
        state.ResumeTiming();
        showing.layer->render(kFrame, output().context, kWidth, kHeight);
        showing.waitForDrawing();
    }
    state.counters["target_ms"] = 10;
}
BENCHMARK(BM_BarsFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(bench::graphicsOnXvfb);

}  // namespace
