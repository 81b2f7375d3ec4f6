// The Direct3D-shaped back end under a private Xvfb with llvmpipe: texture uploads and read-back,
// device and swap chain start-up, skin quads and the line batch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/GraphicsOnXvfb.h"
#include "bench/OffscreenD3D11Output.h"
#include "common/ZBLogging.h"
#include "opengl_directx/ZBD3D11Window.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "opengl_directx/ZBTextureDirect3D11.h"
#include "tests/support/AllocationCounter.h"

namespace {

constexpr int32_t frameWidth = 1280, frameHeight = 720;

using Window = bench::OffscreenD3D11Output;

Window& window()
{
    // Kept: the layer's devices must outlive every benchmark.
    static Window* made = new Window(frameWidth, frameHeight);
    return *made;
}

void BM_ReadPixels1280x720(benchmark::State& state)
{
    ZBTextureDirect3D11 target(false, window().context);
    target.initDrawToTexture(frameWidth, frameHeight, ZBTexture::kFormatRGBA, false);
    std::vector<uint8_t> pixels(size_t(frameWidth) * frameHeight * 4);
    target.readPixels(pixels.data(), frameWidth, frameHeight);   // the staging texture is made here
    AllocationCounter counter;
    for (auto _ : state) {
        window().context->setDrawToTexture(&target, true);
        window().context->setDrawToTexture(&target, false);
        target.readPixels(pixels.data(), frameWidth, frameHeight);
    }
    state.counters["allocations"] = double(counter.allocations());
}
BENCHMARK(BM_ReadPixels1280x720)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

void rewrite(benchmark::State& state, int32_t width, int32_t height)
{
    ZBTextureDirect3D11 texture(true, window().context);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 77);
    texture.initWithOrRefreshData(pixels.data(), width, height, ZBTexture::kFormatRGBA, false, false);
    AllocationCounter counter;
    for (auto _ : state) {
        pixels[0] = uint8_t(pixels[0] + 1);
        texture.initWithOrRefreshData(pixels.data(), width, height, ZBTexture::kFormatRGBA, false, false);
        window().context->getDeviceContext()->flush();
    }
    state.counters["allocations"] = double(counter.allocations());
}

void BM_DynamicRewrite1280x720(benchmark::State& state) { rewrite(state, frameWidth, frameHeight); }
BENCHMARK(BM_DynamicRewrite1280x720)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

// A node canvas of a typical button label.
void BM_CanvasUpload150x30(benchmark::State& state) { rewrite(state, 150, 30); }
BENCHMARK(BM_CanvasUpload150x30)->Unit(benchmark::kMicrosecond)->Setup(bench::graphicsOnXvfb);

void BM_DeviceAndSwapChain(benchmark::State& state)
{
    for (auto _ : state) {
        ZBOffscreenD3D11Window offscreen(frameWidth, frameHeight);
        ZBRenderContextD3D11 context(0, &offscreen);
        context.createD3DDeviceForOutput();
        context.createSwapChainAndViewsForOutput();
        context.createShaders();
        context.getDeviceContext()->flush();
    }
}
BENCHMARK(BM_DeviceAndSwapChain)->Unit(benchmark::kMillisecond)->Iterations(10)->Setup(bench::graphicsOnXvfb);

// Skin-sized pictures at places spread over the frame.
struct SkinQuads {
    SkinQuads()
    {
        std::vector<uint8_t> pixels(size_t(64) * 48 * 4, 200);
        for (int i = 0; i < 8; ++i) {
            textures.push_back(std::make_unique<ZBTextureDirect3D11>(false, window().context));
            textures.back()->initWithOrRefreshData(pixels.data(), 64, 48, ZBTexture::kFormatRGBA, false, false);
        }
    }
    void draw(int i)
    {
        const float x = float((i * 37) % (frameWidth - 64)), y = float((i * 53) % (frameHeight - 48));
        window().context->drawTexture(textures[size_t(i) % textures.size()].get(), 0, 0, 64, 48, x, y, 1, 1, 1,
                                      float(i % 3) * 15.0f, 0.9f, false);
    }
    std::vector<std::unique_ptr<ZBTextureDirect3D11>> textures;
};

// The whole frame: 500 quads drawn, presented and waited for.
void BM_SkinQuads500(benchmark::State& state)
{
    SkinQuads quads;
    for (auto _ : state) {
        window().context->clear();
        for (int i = 0; i < 500; ++i)
            quads.draw(i);
        window().context->swapChain->present(0, 0);
    }
}
BENCHMARK(BM_SkinQuads500)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

// What one quad costs the drawing thread: the calls for 500 quads, without the GPU's work
// (manual time; the present after them is not counted).
void BM_QuadCpuSide(benchmark::State& state)
{
    SkinQuads quads;
    quads.draw(0);
    AllocationCounter counter;
    int64_t draws = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 500; ++i)
            quads.draw(i);
        const auto stop = std::chrono::steady_clock::now();
        draws += 500;
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count() / 500);
        window().context->swapChain->present(0, 0);
    }
    state.counters["allocations/draw"] = double(counter.allocations()) / double(draws);
}
BENCHMARK(BM_QuadCpuSide)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(100)->Setup(bench::graphicsOnXvfb);

// A frame's waveform lines: batched, uploaded and drawn in one call.
void BM_LineBatch8000(benchmark::State& state)
{
    ZBRenderContextD3D11& context = *window().context;
    for (auto _ : state) {
        context.resetLineBatch();
        for (int i = 0; i < 8000; ++i) {
            // A waveform's columns: short vertical strokes about a centre line.
            const float x = float(i % frameWidth) + 0.5f, half = float(10 + (i * 7) % 90);
            context.drawLine(x, 360 - half, x, 360 + half, 0.2f, 0.6f, 1.0f, 1.0f, 1.0f);
        }
        context.flushLines();
        context.swapChain->present(0, 0);
    }
}
BENCHMARK(BM_LineBatch8000)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

}  // namespace
