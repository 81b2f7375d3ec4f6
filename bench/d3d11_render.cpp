// The Direct3D-shaped back end under a private Xvfb with llvmpipe: texture uploads and read-back,
// device and swap chain start-up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common/ZBLogging.h"
#include "opengl_directx/ZBD3D11Window.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "opengl_directx/ZBTextureDirect3D11.h"
#include "tests/platform/XvfbServer.h"
#include "tests/support/AllocationCounter.h"

namespace {

constexpr int32_t frameWidth = 1280, frameHeight = 720;

// A window-sized context with its device, swap chain and shaders, as a render window has it.
struct Window {
    Window() : window(frameWidth, frameHeight)
    {
        context = std::make_shared<ZBRenderContextD3D11>(0, &window);
        context->createD3DDeviceForOutput();
        context->swapChainReady = context->createSwapChainAndViewsForOutput();
        context->createShaders();
        context->getDeviceContext()->setRenderTargets(context->backBufferView);
        context->getDeviceContext()->setViewports({0, 0, float(frameWidth), float(frameHeight), 0, 1});
        context->setViewSize(frameWidth, frameHeight);
    }
    ZBOffscreenD3D11Window window;
    std::shared_ptr<ZBRenderContextD3D11> context;
};

Window& window()
{
    static Window* made = new Window;   // kept: the layer's devices must outlive every benchmark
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
BENCHMARK(BM_ReadPixels1280x720)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_DynamicRewrite1280x720)->Unit(benchmark::kMillisecond);

// A node canvas of a typical button label.
void BM_CanvasUpload150x30(benchmark::State& state) { rewrite(state, 150, 30); }
BENCHMARK(BM_CanvasUpload150x30)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_DeviceAndSwapChain)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    XvfbServer server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    ZBLogging::getInstance()->setDebuggerOutput(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.stop();
    std::_Exit(0);   // the devices kept alive must not talk to the stopped server on the way out
}
