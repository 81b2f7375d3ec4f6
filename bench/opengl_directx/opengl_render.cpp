// The OpenGL engine under a private Xvfb with llvmpipe, beside the Direct3D-shaped one in the same
// run: 500 skin quads on each, an upload through the pixel buffer, a full line batch, and the first
// frame of a new window.
//
// The OpenGL work runs on a thread of its own that keeps one legacy context current: the
// graphics layer remembers which of its contexts each thread has current, so the two engines
// never share a thread.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/app.h>

#include "bench/OffscreenD3D11Output.h"
#include "bench/ToolkitOnXvfb.h"
#include "gui/ZBLineBatch.h"
#include "opengl_directx/ZBRenderContextOpenGL.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "opengl_directx/ZBTextureDirect3D11.h"
#include "opengl_directx/ZBTextureOpenGL.h"
#include "tests/support/LegacyGLTarget.h"

namespace {

constexpr int32_t frameWidth = 1280, frameHeight = 720;

// Runs each job on the one thread with the legacy context current and waits for it.
class GLThread {
public:
    GLThread()
    {
        worker = std::thread([this] {
            target = std::make_unique<LegacyGLTarget>(frameWidth, frameHeight);
            std::unique_lock lock(mutex);
            while (true) {
                wake.wait(lock, [this] { return job || stopping; });
                if (!job)
                    break;
                lock.unlock();
                job();
                lock.lock();
                job = nullptr;
                done.notify_all();
            }
            target.reset();
        });
    }
    ~GLThread()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }
    void run(std::function<void()> work)
    {
        std::unique_lock lock(mutex);
        job = std::move(work);
        wake.notify_all();
        done.wait(lock, [this] { return !job; });
    }
    std::unique_ptr<LegacyGLTarget> target;

private:
    std::mutex mutex;
    std::condition_variable wake, done;
    std::function<void()> job;
    bool stopping = false;
    std::thread worker;
};

GLThread& glThread()
{
    static auto* thread = new GLThread;   // kept: the process ends without tearing it down
    return *thread;
}

bench::OffscreenD3D11Output& d3dOutput()
{
    static auto* made = new bench::OffscreenD3D11Output(frameWidth, frameHeight);
    return *made;
}

// Skin-sized pictures at places spread over the frame, on either engine.
template <typename Texture>
struct SkinQuads {
    explicit SkinQuads(const std::function<std::unique_ptr<Texture>()>& make)
    {
        std::vector<uint8_t> pixels(size_t(64) * 48 * 4, 200);
        for (int i = 0; i < 8; ++i) {
            textures.push_back(make());
            textures.back()->initWithOrRefreshData(pixels.data(), 64, 48, ZBTexture::kFormatRGBA, false, false);
        }
    }
    void drawAll(ZBRenderContext& context)
    {
        for (int i = 0; i < 500; ++i) {
            const float x = float((i * 37) % (frameWidth - 64)), y = float((i * 53) % (frameHeight - 48));
            context.drawTexture(textures[size_t(i) % textures.size()].get(), 0, 0, 64, 48, x, y, 1, 1, 1,
                                float(i % 3) * 15.0f, 0.9f, false);
        }
    }
    std::vector<std::unique_ptr<Texture>> textures;
};

// Both engines' makers registered, on the toolkit's display.
void enginesOnXvfb(const benchmark::State& state)
{
    static const bool registered = [] {
        ZBRenderContextOpenGL::registerMakers();
        ZBRenderContextD3D11::registerMakers();
        return true;
    }();
    (void)registered;
    bench::toolkitOnXvfb(state);
}

// A frame of 500 quads drawn and waited for, on the Direct3D-shaped engine.
void BM_SkinQuads500Engine1(benchmark::State& state)
{
    ZBRenderContextD3D11& context = *d3dOutput().context;
    SkinQuads<ZBTextureDirect3D11> quads(
        [] { return std::make_unique<ZBTextureDirect3D11>(false, d3dOutput().context); });
    for (auto _ : state) {
        context.clear();
        quads.drawAll(context);
        context.swapChain->present(0, 0);
    }
}
BENCHMARK(BM_SkinQuads500Engine1)->Unit(benchmark::kMillisecond)->Setup(enginesOnXvfb);

// The same frame on the OpenGL engine (manual time: measured on the GL thread).
void BM_SkinQuads500Engine0(benchmark::State& state)
{
    std::unique_ptr<SkinQuads<ZBTextureOpenGL>> quads;
    ZBRenderContextOpenGL context;
    glThread().run([&] {
        quads = std::make_unique<SkinQuads<ZBTextureOpenGL>>(
            [] { return std::make_unique<ZBTextureOpenGL>(false, 1.0f); });
        // llvmpipe compiles a pipeline for each new state on first use: not part of a frame.
        for (int frame = 0; frame < 3; ++frame) {
            context.clear();
            quads->drawAll(context);
            glFinish();
        }
    });
    for (auto _ : state) {
        double seconds = 0;
        glThread().run([&] {
            const auto start = std::chrono::steady_clock::now();
            context.clear();
            quads->drawAll(context);
            glFinish();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }
    glThread().run([&] { quads.reset(); });
}
BENCHMARK(BM_SkinQuads500Engine0)->Unit(benchmark::kMillisecond)->UseManualTime()->Setup(enginesOnXvfb);

// A whole 1280 x 720 picture rewritten through the pixel buffer, until the texture has it.
void BM_Upload1280x720PixelBuffer(benchmark::State& state)
{
    std::unique_ptr<ZBTextureOpenGL> texture;
    std::vector<uint8_t> pixels(size_t(frameWidth) * frameHeight * 4, 77);
    bool bufferPath = false;
    glThread().run([&] {
        texture = std::make_unique<ZBTextureOpenGL>(true, 1.0f);
        texture->initWithOrRefreshData(pixels.data(), frameWidth, frameHeight, ZBTexture::kFormatRGBA, false, false);
        bufferPath = texture->hasBufferPath();
    });
    if (!bufferPath)
        state.SkipWithError("no pixel buffers on this GL");
    for (auto _ : state) {
        double seconds = 0;
        glThread().run([&] {
            pixels[0] = uint8_t(pixels[0] + 1);
            const auto start = std::chrono::steady_clock::now();
            texture->initWithOrRefreshData(pixels.data(), frameWidth, frameHeight, ZBTexture::kFormatRGBA, false,
                                           false);
            glFinish();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }
    glThread().run([&] { texture.reset(); });
}
BENCHMARK(BM_Upload1280x720PixelBuffer)->Unit(benchmark::kMillisecond)->UseManualTime()->Setup(enginesOnXvfb);

// A full batch of waveform columns (2,048 lines) handed over and drawn in one call.
void BM_LineFlush2048(benchmark::State& state)
{
    std::shared_ptr<ZBRenderContext> context = ZBRenderContext::create(0, -1, nullptr);
    glThread().run([&] {
        // The line program and its pipeline are made on first use.
        setLineStyle(context.get(), 1.0f, 0.2f, 0.6f, 1.0f, 1.0f);
        addLine(context.get(), 0, 0, 10, 10);
        flushLines(context.get());
        glFinish();
    });
    for (auto _ : state) {
        double seconds = 0;
        glThread().run([&] {
            const auto start = std::chrono::steady_clock::now();
            setLineStyle(context.get(), 1.0f, 0.2f, 0.6f, 1.0f, 1.0f);
            for (int i = 0; i < 2048; ++i) {
                const float x = float(i % frameWidth) + 0.5f, half = float(10 + (i * 7) % 90);
                addLine(context.get(), x, 360 - half, x, 360 + half);
            }
            flushLines(context.get());
            glFinish();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_LineFlush2048)->Unit(benchmark::kMillisecond)->UseManualTime()->Setup(enginesOnXvfb);

// From the window's creation to its first presented picture.
void BM_FirstFrameAfterCreationEngine0(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto* window = new ZBRenderWindow(0, -1, 0, "first frame", -1, false, 0, 0, frameWidth, frameHeight, {}, {},
                                          nullptr, nullptr, nullptr);
        const auto deadline = start + std::chrono::seconds(10);
        while (window->presentCount.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->Yield(true);
        }
        if (window->presentCount.load() == 0)
            state.SkipWithError("no frame was presented");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        window->Close(true);
        const auto closeBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ZBRenderWindow::getAllWindows().empty() && std::chrono::steady_clock::now() < closeBy) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->Yield(true);
        }
    }
}
BENCHMARK(BM_FirstFrameAfterCreationEngine0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Setup(enginesOnXvfb);

}  // namespace
