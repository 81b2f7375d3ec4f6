// The render thread of a skin window: its frame clock, one frame of the Direct3D-shaped back
// end, and the default frame callbacks.

#include <chrono>
#include <ctime>
#include <mutex>

#include "common/ZBLogging.h"
#include "common/ZBThread.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTexture.h"
#include "opengl_directx/ZBFramePacing.h"
#include "opengl_directx/ZBGLCanvas.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "opengl_directx/ZBVideoFrameServices.h"
#include "opengl_directx/ZBVideoMix.h"
#include "platform/GfxDevice.h"
#include "platform/GfxSwapChain.h"
#include "platform/ZBPlatformClock.h"

namespace {

struct VideoOutputCache {
    std::mutex lock;
    std::unique_ptr<ZBTexture> texture;
    bool isShared = false;
};

// How often the render thread logs what its frames cost.
constexpr double kFrameCostLogSeconds = 30.0;

double processorSecondsOfThisThread()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

VideoOutputCache& videoOutputCache()
{
    static auto* cache = new VideoOutputCache;
    return *cache;
}

} // namespace

bool ZBRenderWindow::sendFrameEvent(double seconds, int frameEvent)
{
    return renderCallback ? renderCallback(seconds, frameEvent, this) : true;
}

bool ZBRenderWindow::renderThreadFunc(void* userData)
{
    auto* window = static_cast<ZBRenderWindow*>(userData);
    ZBLOG("renderThreadFunc started");
    Clock clock;
    int64_t frequency = 0;
    std::function<void(int)> sleep;
    window->readFrameSeams(clock, frequency, sleep);

    if (window->engine == 1 && window->renderCallback) {
        const std::lock_guard drawing(platform::gfx::frameDrawingLock());
        window->sendFrameEvent(0.1, 0);
    }
    ZBFrameClock frameClock(frequency);
    ZBFrameCost frameCost(kFrameCostLogSeconds);
    ZBFrameCost::Period period;
    const char* windowName = window->windowKind == Main ? "main window" : "video window";
    while (!window->stopRender) {
        const double raw = frameClock.tick(clock());
        const double smoothed = frameClock.getSmoothed();
        if (window->engine == 1)
            window->renderFrameD3D11(smoothed, raw);
        else
            window->renderFrameOpenGL(smoothed, raw);
        if (frameCost.update(wallSeconds(), processorSecondsOfThisThread(), window->presentCount.load(), period))
            ZBLOG("render timing (%s): %lld frames presented in %.1f s, %.2f ms of processor time per frame",
                  windowName, static_cast<long long>(period.frames), period.seconds, period.processorMsPerFrame);
    }
    // The last frame event lets go of textures and the device's context: drawing, too.
    std::unique_lock drawing(platform::gfx::frameDrawingLock());
    if (window->renderCallback)
        window->sendFrameEvent(frameClock.getLastReported(), 1);
    // The GL context is current on this thread only; it goes with the thread.
    if (window->glCanvas)
        window->glCanvas->releaseThread();
    // The device's GL context is current on this thread: without letting it go here it could never
    // be freed once the thread has ended.
    if (auto* context = dynamic_cast<ZBRenderContextD3D11*>(window->renderContext.get()))
        context->releaseOnRenderThread();
    drawing.unlock();
    window->renderFinished = true;
    ZBLOG("renderThreadFunc finished");
    return true;
}

void ZBRenderWindow::renderFrameD3D11(double smoothedSeconds, double rawSeconds)
{
    auto* context = dynamic_cast<ZBRenderContextD3D11*>(renderContext.get());
    if (!context)
        return;
    Clock clock;
    int64_t frequency = 0;
    std::function<void(int)> sleep;
    readFrameSeams(clock, frequency, sleep);
    int32_t width = getClientWidth(), height = getClientHeight();

    // Every window's frame takes its turn (see frameDrawingLock). Three windows drawing without
    // it for 90 s, one reading back and one sampling the other's picture, did not crash llvmpipe;
    // it is kept while that is all the evidence. Its cost: the main window's frame rate drops by
    // about 6 % with two other windows open.
    std::unique_lock drawing(platform::gfx::frameDrawingLock());
    if (!context->swapChainReady) {
        if (!failSwapChainCreation && context->createSwapChainAndViewsForOutput())
            context->swapChainReady = true;
        context->createShaders();
        sendFrameEvent(smoothedSeconds, 0);
        if (!context->swapChainReady) {
            drawing.unlock();
            // Nothing to draw into: wait a frame's time before trying again.
            sleep(ZBFramePacing::sleepMs(framePacingAverage) * 2);
            return;
        }
    }
    if (resizePending.exchange(false)) {
        context->resizeSwapChain(width, height);
        width = getClientWidth();
        height = getClientHeight();
    }
    const auto& deviceContext = context->getDeviceContext();
    if (!deviceContext) {
        ZBLOG("error: D3D11 context is NULL");
        return;
    }
    deviceContext->setRenderTargets(context->backBufferView);
    if (sendFrameEvent(smoothedSeconds, 3))
        sendFrameEvent(smoothedSeconds, 4);
    platform::gfx::Viewport viewport;
    viewport.width = float(width);
    viewport.height = float(height);
    deviceContext->setViewports(viewport);
    if (skin) {
        int32_t rootWidth = 0, rootHeight = 0;
        {
            ZBSkin::LockGuard guard(*skin);
            skin->getRootSize(rootWidth, rootHeight);
        }
        if (rootWidth <= 0 || rootHeight <= 0)
            rootWidth = rootHeight = 100;
        context->setViewSize(rootWidth, rootHeight);
    } else {
        context->setViewSize(width, height);
    }
    context->resetLineBatch();
    const bool present = sendFrameEvent(smoothedSeconds, 5);
    context->flushLines();
    sendFrameEvent(smoothedSeconds, 6);
    if (!present || !context->swapChain)
        return;
    // Shown under the lock; the wait for the display's tick comes after it, so that the other
    // windows draw meanwhile.
    const platform::gfx::Result result = context->swapChain->present(0, 0);
    ++presentCount;
    context->checkDeviceLost(result, "present");
    const std::shared_ptr<platform::gfx::SwapChain> swapChain = context->swapChain;
    drawing.unlock();
    if (swapChain)
        swapChain->waitForVerticalBlank();
    if (!renderMaxFramerate) {
        framePacingAverage = ZBFramePacing::nextAverage(framePacingAverage, rawSeconds);
        sleep(ZBFramePacing::sleepMs(framePacingAverage));
    }
}

void ZBRenderWindow::postFrameTick(float seconds)
{
    // At most one tick waits: a GUI thread that falls behind skips frames instead of queuing.
    if (tickPending.exchange(true))
        return;
    CallAfter([this, seconds] {
        tickPending = false;
        if (!frameCallback || closing)
            return;
        if (skin) {
            ZBSkin::EntryGuard guard(*skin);
            frameCallback(seconds);
        } else {
            frameCallback(seconds);
        }
    });
}

bool ZBRenderWindow::internal_RenderCallback(double seconds, int frameEvent)
{
    switch (frameEvent) {
    case 1:
        // The last moment the device exists: every node lets go of its texture here.
        if (skin && skin->getRoot())
            skin->releaseGraphics();
        if (windowKind == Main)
            DeinitVideoSourceRenderers();
        break;
    case 2:
        ZBLOG("TODO: IMPLEMENT ME");
        break;
    case 4:
        // Only the main window's render thread mixes: the mix's state belongs to that thread.
        RenderVideoMix(seconds, renderContext, windowKind == Main ? skin.get() : nullptr);
        break;
    case 5:
        postFrameTick(float(seconds));
        RenderSkinFrame(seconds, renderContext, skin.get());
        break;
    default:
        break;
    }
    return true;
}

bool ZBRenderWindow::internal_RenderCallback2(double, int frameEvent)
{
    VideoOutputCache& cache = videoOutputCache();
    switch (frameEvent) {
    case 1: {
        {
            std::lock_guard guard(cache.lock);
            cache.texture.reset();
        }
        if (skin && skin->getRoot())
            skin->releaseGraphics();
        return true;
    }
    case 2:
        ZBLOG("TODO: IMPLEMENT ME");
        return true;
    case 3:
        return false;
    case 5: {
        // Drawing holds the cache's lock too, so a device loss on another render thread never
        // deletes the texture in the middle of a draw.
        std::lock_guard guard(cache.lock);
        ZBTexture* source = videoMixOutputTexture().load();
        if (source && !cache.texture)
            cache.texture = ZBTexture::getOrCreateFromSharedTexture(renderContext, source, cache.isShared);
        if (cache.texture && cache.texture->acquireSync(nullptr, 0, 5)) {
            renderContext->clear();
            renderContext->drawTextureWithEffect(cache.texture.get(), 0, 0, 1, 1, 0, 1, false, false);
            cache.texture->releaseSync(nullptr, 0);
        }
        return true;
    }
    default:
        return true;
    }
}

void ZBRenderWindow::releaseVideoOutputTexture()
{
    VideoOutputCache& cache = videoOutputCache();
    std::lock_guard guard(cache.lock);
    if (cache.isShared && cache.texture)
        cache.texture.reset();
}

void releaseVideoMixOutputCopies()
{
    VideoOutputCache& cache = videoOutputCache();
    std::lock_guard guard(cache.lock);
    cache.texture.reset();
}
