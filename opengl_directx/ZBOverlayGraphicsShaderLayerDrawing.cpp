// The shader layer's moving parts: loading a shader file, the audio analysis and the drawing.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBThread.h"
#include "dsp/effects/ZBVectorOps.h"
#include "gui/ZBRenderContext.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "platform/GfxShaderCompiler.h"
#include "platform/ZBPlatformClock.h"

#define STLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// Smoothing of the spectrum from one block to the next: (1 - overlap / 2) * 0.8.
constexpr float kSmoothing = (1.0f - ZBOverlayGraphicsShaderLayer::kOverlap * 0.5f) * 0.8f;
// Keeps the logarithm of silence finite (about -256 dB, far below the picture's floor).
constexpr float kSpectrumFloor = 1.5849e-13f;
constexpr float kFloorDecibels = -72.0f;
constexpr float kRangeDecibels = 48.0f;
constexpr int32_t kBlockBytes = ZBOverlayGraphicsShaderLayer::kFFTSize * 2 * int32_t(sizeof(float));
// Longest compiler message quoted in the log line of a shader that does not compile.
constexpr size_t kMaxErrorQuote = 240;

// The integer part of value within 0..255; anything not a number counts as 0.
uint8_t byteOf(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? uint8_t(255) : uint8_t(value);
}

// Compiles the text as the Direct3D-shaped back end will at its next effect draw, so that a
// shader that cannot work is found before it draws the raw picture over the output. Other
// contexts cannot tell beforehand: the text goes to them as it is.
bool effectCompiles(ZBRenderContext* context, const std::string& source, std::string& errors)
{
    if (source.size() > size_t(ZBOverlayGraphicsShaderLayer::kMaxShaderBytes)) {
        errors = "larger than 256 KiB";
        return false;
    }
    auto* direct3D = dynamic_cast<ZBRenderContextD3D11*>(context);
    if (!direct3D || !direct3D->getDevice())
        return true;
    platform::gfx::Device* device = direct3D->getDevice().get();
    const bool old = static_cast<int>(device->featureLevel()) <
                     static_cast<int>(platform::gfx::FeatureLevel::level_10_0);
    platform::gfx::ShaderBlob blob;
    return platform::gfx::compileShader(source, ZBOverlayGraphicsShaderLayer::kEntryPoint,
                                        old ? "ps_4_0_level_9_1" : "ps_4_0", device, &blob,
                                        &errors) == platform::gfx::Result::ok;
}

std::string firstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > kMaxErrorQuote)
        line.resize(kMaxErrorQuote);
    return line;
}

} // namespace

std::atomic<double> ZBOverlayGraphicsShaderLayer::totalTime{0.0};
std::atomic<int32_t> ZBOverlayGraphicsShaderLayer::frameCount{0};

// ---- loading ----

void ZBOverlayGraphicsShaderLayer::loadShader(const ZBString& path, DoneCallback done, ZBDispatchQueueBase* doneQueue)
{
    if (!textureMade.load()) {
        if (done)
            dispatcher()->async(
                [done] {
                    done(0, 0.0, false, ZBString("error: texture is not available"));
                    return true;
                },
                doneQueue);
        return;
    }
    const std::shared_ptr<TaskGuard> guard = taskGuard;
    const uint64_t selection = selectionCount.load();
    dispatcher()->async(
        [guard, path, selection, done, doneQueue] {
            const std::lock_guard hold(guard->lock);
            if (guard->layer)
                guard->layer->runLoadTask(path, selection, done, doneQueue);
            return true;
        },
        dispatcher()->idlePool.get());
}

void ZBOverlayGraphicsShaderLayer::runLoadTask(const ZBString& path, uint64_t selection, const DoneCallback& done,
                                               ZBDispatchQueueBase* doneQueue)
{
    const std::string file = path.toStdString();
    const std::string fileName = path.getNameAndExt().toStdString();
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > kMaxShaderBytes) {
        STLOG("st: error: shader '%s' not loaded: %lld bytes is more than 256 KiB", fileName.c_str(),
              static_cast<long long>(info.st_size));
        handOver(new PendingSource{std::string(), fileName, false, "is larger than 256 KiB", selection});
        return;
    }
    std::string text;
    // A file that cannot be read leaves the shader that draws now in place.
    if (!readRegularFile(file.c_str(), text, size_t(kMaxShaderBytes), "shader file") || text.empty())
        return;
    handOver(new PendingSource{std::move(text), fileName, true, std::string(), selection});
    shaderActive.store(true);
    startAudioAnalysis();
    if (done)
        dispatcher()->async(
            [done] {
                done(0, 0.0, true, ZBString("success"));
                return true;
            },
            doneQueue);
}

void ZBOverlayGraphicsShaderLayer::handOver(PendingSource* source)
{
    // The render thread takes it at its next frame and sets it on the texture that exists then;
    // a text it has not taken yet is replaced.
    delete pendingSource.exchange(source, std::memory_order_acq_rel);
}

// ---- analysis ----

bool ZBOverlayGraphicsShaderLayer::hasAnalysisThread()
{
    const std::lock_guard guard(analysisLock);
    return analysisThread != nullptr;
}

void ZBOverlayGraphicsShaderLayer::startAudioAnalysis()
{
    const std::lock_guard guard(analysisLock);
    if (analysisRunning.load())
        return;
    // No analysis thread runs while the flag is clear (stopping joins it), so this thread may
    // stand in for the ring's reader and the spectrum's owner.
    audioRing.discardAll();
    std::fill(std::begin(smoothed), std::end(smoothed), 0.0f);
    analysisRunning.store(true, std::memory_order_release);
    if (!analysisThread && withAnalysisThread)
        analysisThread = std::make_unique<ZBThread>(
            [](void* self) { return static_cast<ZBOverlayGraphicsShaderLayer*>(self)->analyzeAudio(); }, this,
            kAnalysisPriority, kAnalysisPeriodMs, "audioShader");
}

void ZBOverlayGraphicsShaderLayer::stopAudioAnalysis()
{
    std::unique_ptr<ZBThread> ending;
    {
        const std::lock_guard guard(analysisLock);
        analysisRunning.store(false);
        ending = std::move(analysisThread);
        // Joined under the lock, so that a start right after cannot meet a thread still running.
        ending.reset();
    }
}

void ZBOverlayGraphicsShaderLayer::pushAudio(const float* samples, int32_t frames)
{
    if (!samples || frames < 1 || frames > kAudioRingBytes / 8 || !analysisRunning.load(std::memory_order_acquire))
        return;
    // Whole or not at all: a ring too full to take it drops the buffer.
    audioRing.write(samples, frames * 8);
}

bool ZBOverlayGraphicsShaderLayer::analyzeAudio()
{
    while (audioRing.read(block, kBlockBytes)) {
        float* mono = block;   // the first half of the block, reused in place
        for (int32_t i = 0; i < kFFTSize; ++i)
            mono[i] = (block[2 * i] + block[2 * i + 1]) * 0.5f;
        for (int32_t i = 0; i < kTextureWidth; ++i)
            analysisPixels[kTextureWidth + i] = byteOf((mono[i] + 1.0f) * 128.0f);
        vectorMultiply(mono, window, kFFTSize);
        fft.forward(mono, re, im);
        im[0] = 0.0f;
        for (int32_t k = 0; k < kTextureWidth; ++k) {
            const float magnitude = std::sqrt(re[k] * re[k] + im[k] * im[k]) * (1.0f / float(kFFTSize));
            smoothed[k] = magnitude * (1.0f - kSmoothing) + smoothed[k] * kSmoothing;
        }
        vectorAddScalar(smoothed, kSpectrumFloor, kTextureWidth);
        for (int32_t k = 0; k < kTextureWidth; ++k)
            analysisPixels[k] =
                byteOf((20.0f * std::log10(smoothed[k]) - kFloorDecibels) * 255.0f / kRangeDecibels);
        // Three pictures already waiting: the render thread is behind, this one is dropped.
        textureRing.write(analysisPixels, kFrameBytes);
    }
    return analysisRunning.load();
}

// ---- drawing ----

bool ZBOverlayGraphicsShaderLayer::isStill()
{
    return currentShader.load() < 0 && idleFrames > 1;
}

void ZBOverlayGraphicsShaderLayer::render(double dt, std::shared_ptr<ZBRenderContext> context, float width,
                                          float height)
{
    const int32_t selected = currentShader.load();
    if (selected < 0) {
        // Three more frames after the selection went, to drain the rings; then idle.
        if (idleFrames > 1)
            return;
        ++idleFrames;
    } else {
        idleFrames = -1;
    }
    double total = totalTime.load();
    while (!totalTime.compare_exchange_weak(total, total + dt)) {
    }
    frameCount.fetch_add(1);

    if (!channelTexture) {
        channelTexture = ZBTexture::create(context, true, 1.0f);
        if (!channelTexture)
            return;
        channelTexture->setShaderInputUniforms(true);
        textureMade.store(true);
        // A texture made again after the device was lost draws what the old one drew at once.
        if (hasUploaded &&
            channelTexture->initWithOrRefreshData(uploadPixels, kTextureWidth, kTextureHeight, ZBTexture::kFormatGrey,
                                                  false, false))
            textureReady.store(true);
        if (!drawing.text.empty() && !channelTexture->setShaderEffect(drawing.text.c_str(), kEntryPoint))
            drawing = {};
    }

    bool drained = false;
    while (textureRing.read(uploadPixels, kFrameBytes))
        drained = true;
    if (drained) {
        hasUploaded = true;
        if (channelTexture->initWithOrRefreshData(uploadPixels, kTextureWidth, kTextureHeight,
                                                  ZBTexture::kFormatGrey, false, false))
            textureReady.store(true);
    }

    if (!started) {
        // Loads the selection read from the list file, or one made before the texture existed.
        started = true;
        setCurrentShader(selected);
    }
    applyPendingSource(context.get());

    if (!textureReady.load() || !shaderActive.load() || !visible.load() || drawing.text.empty())
        return;
    channelTexture->setMix(0.5f);
    channelTexture->setTimes(float(dt), float(totalTime.load()));
    uniforms.iResolution[0] = width;
    uniforms.iResolution[1] = height;
    uniforms.iResolution[2] = 0.0f;
    uniforms.iTime = float(totalTime.load());
    uniforms.iTimeDelta = float(dt);
    uniforms.iFrameRate = 60.0f;
    uniforms.iSampleRate = 44100.0f;
    uniforms.iFrame = frameCount.load();
    channelTexture->setShaderParams(uniforms);
    drawAndTime(context.get());
}

void ZBOverlayGraphicsShaderLayer::drawAndTime(ZBRenderContext* context)
{
    // Only a shader on trial is timed: the waits for the device hold up the frame.
    const bool timed = timedDrawsLeft > 0 && context->waitForDrawing();
    const int64_t start = platform::readPerformanceCounter();
    context->drawTextureWithEffect(channelTexture.get(), 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, false, true);
    if (timedDrawsLeft == 0)
        return;
    if (!timed || !context->waitForDrawing()) {
        // A back end that cannot wait cannot tell: the shader stays.
        timedDrawsLeft = 0;
        fallback = {};
        return;
    }
    const double seconds =
        double(platform::readPerformanceCounter() - start) / double(platform::performanceCounterFrequency);
    --timedDrawsLeft;
    if (seconds > kMaxDrawSeconds) {
        slowDrawSeconds = slowDraws == 0 ? seconds : std::min(slowDrawSeconds, seconds);
        ++slowDraws;
    }
    if (slowDraws >= kSlowDrawsToRefuse) {
        const int32_t milliseconds = int32_t(slowDrawSeconds * 1000.0);
        STLOG("st: error: shader '%s' takes %d ms a frame, more than %d ms: refused", drawing.fileName.c_str(),
              milliseconds, int32_t(kMaxDrawSeconds * 1000.0));
        const ShaderText refused = std::exchange(drawing, std::move(fallback));
        fallback = {};
        timedDrawsLeft = 0;
        if (!drawing.text.empty())
            channelTexture->setShaderEffect(drawing.text.c_str(), kEntryPoint);
        refuse(refused.fileName, drawingSelection,
               "takes " + std::to_string(milliseconds) + " ms to draw a picture on this graphics device, more than "
               "the " + std::to_string(int32_t(kMaxDrawSeconds * 1000.0)) + " ms allowed");
    } else if (slowDraws + timedDrawsLeft < kSlowDrawsToRefuse) {
        // Too few draws left to refuse it: the shader has passed.
        timedDrawsLeft = 0;
        fallback = {};
    }
}

void ZBOverlayGraphicsShaderLayer::applyPendingSource(ZBRenderContext* context)
{
    const std::unique_ptr<PendingSource> pending(pendingSource.exchange(nullptr, std::memory_order_acq_rel));
    if (!pending)
        return;
    if (!pending->usable) {
        refuse(pending->fileName, pending->selection, pending->refusal);
        return;
    }
    // Checked once per selection, before the texture takes it: the shader that draws now stays
    // until the new one is known to work.
    std::string errors;
    if (!effectCompiles(context, pending->text, errors)) {
        STLOG("st: error: shader '%s' does not compile, refused: %s", pending->fileName.c_str(),
              firstLine(errors).c_str());
        refuse(pending->fileName, pending->selection, "does not compile: " + firstLine(errors));
        return;
    }
    if (!channelTexture->setShaderEffect(pending->text.c_str(), kEntryPoint)) {
        refuse(pending->fileName, pending->selection, "cannot be used as an effect");
        return;
    }
    // A shader that passed its trial is the one to come back; one still on trial never is.
    if (timedDrawsLeft == 0)
        fallback = std::move(drawing);
    drawing = {std::move(pending->text), pending->fileName};
    drawingSelection = pending->selection;
    timedDrawsLeft = kTimedDraws;
    slowDraws = 0;
}

void ZBOverlayGraphicsShaderLayer::refuse(const std::string& fileName, uint64_t selection, const std::string& reason)
{
    const std::shared_ptr<TaskGuard> guard = taskGuard;
    const Refusal refusal{fileName, reason, drawing.fileName, selection};
    // Settled under the task guard, so never before the load task that handed the text over has
    // marked the layer active: a refusal that leaves no shader always leaves the layer inactive.
    dispatcher()->async(
        [guard, refusal] {
            const std::lock_guard hold(guard->lock);
            if (guard->layer)
                guard->layer->settleRefusal(refusal);
            return true;
        },
        dispatcher()->idlePool.get());
}

void ZBOverlayGraphicsShaderLayer::resetAllGraphicsResourcesInUse()
{
    channelTexture.reset();
    textureReady.store(false);
}
