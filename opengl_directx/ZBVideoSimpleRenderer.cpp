#include "opengl_directx/ZBVideoSimpleRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "codecs/ZBCodecBase.h"
#include "codecs/ZBDecoderVideo.h"
#include "codecs/ZBFFMpegSetup.h"
#include "common/ZBLogging.h"
#include "common/ZBMemoryPool.h"
#include "common/ZBThread.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"

#define VIDEOLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

constexpr int32_t kPoolAlignment = 64;
constexpr int32_t kWorkerPeriodMs = 80;
constexpr int32_t kWorkerPriority = 0;
// The worker keeps this far ahead of the clock.
constexpr double kDecodeAheadSeconds = 0.5;
// A clock this far from the newest decoded frame seeks instead of decoding its way there.
constexpr double kSeekDistanceSeconds = 3.0;
// Seek positions and file lengths are counted at the engine's rate.
constexpr double kEngineRate = 44100.0;
// Far above the rounding of a clock summed from frame steps, far below a frame.
constexpr double kDueMarginSeconds = 1e-6;
// How long the destructor waits for the render thread to let go of the texture.
constexpr int kTextureWaitSteps = 10;
constexpr int kWaitStepMs = 10;
constexpr int kNormalPriority = 3;
// Room for every record from each side, so the queues keep their first blocks for good.
constexpr size_t kQueueCapacity = 256;

} // namespace

ZBVideoSimpleRenderer::ZBVideoSimpleRenderer(int32_t ownerIndex, bool startWorker)
    : decodedFrames(kQueueCapacity), recycledFrames(kQueueCapacity), ownerIndex(ownerIndex)
{
    decoder = std::make_unique<ZBDecoderVideo>(-1);
    decoder->setOutputSize(-1, -1, 4);
    // The end of a file is the layer's to handle: it loops only when the play time asks for it.
    decoder->setRestartAtEnd(false);
    framePool = std::make_unique<ZBMemoryPool>(kDefaultBlockSize, kPoolAlignment, -1, false);
    freeRecords.reserve(kRecordCount);
    for (FrameRecord& record : records)
        freeRecords.push_back(&record);
    if (startWorker) {
        thread = std::make_unique<ZBThread>(
            [](void* self) {
                static_cast<ZBVideoSimpleRenderer*>(self)->decodeLoop();
                return true;
            },
            this, kWorkerPriority, kWorkerPeriodMs, "videoSimpleRenderer");
    }
}

ZBVideoSimpleRenderer::~ZBVideoSimpleRenderer()
{
    // First hand-shake: the render thread deletes the texture it made, if it still draws us.
    if (!closing.exchange(true)) {
        for (int step = 0; step < kTextureWaitSteps && !textureReleased.load(); ++step)
            ZBThread::sleep(kWaitStepMs);
    }
    {
        // Taking the lock also waits out a render call in progress: after it none touches a frame.
        // Off the render thread the graphics layer queues the texture's GPU delete for that thread.
        const std::lock_guard guard(textureLock);
        texture.reset();
        textureReleased.store(true);
    }
    // Second hand-shake: the worker gives the frames back and closes the decoder.
    stopRequested.store(true);
    if (thread) {
        // An idle worker must not wait for idle time while its owner waits for it.
        thread->changePriority(kNormalPriority);
        thread->wakeUp();
        while (!stopped.load())
            ZBThread::sleep(kWaitStepMs);
        thread.reset();
    } else {
        decodeLoop();
    }
    decoder.reset();
    framePool.reset();
}

void ZBVideoSimpleRenderer::openFile(const char* utf8Path, double durationSeconds, bool autoplayOn, bool holdOnStart)
{
    const char* text = utf8Path ? utf8Path : "";
    const size_t bytes = std::strlen(text);
    // A refused path counts as given too, so that its owner does not ask again every frame.
    fileGiven.store(true);
    if (bytes > size_t(kMaxPathBytes)) {
        // Cutting it would name another file.
        VIDEOLOG("*** error: ZBVideoSimpleRenderer path too long (%zu bytes), not opened", bytes);
        return;
    }
    const std::lock_guard guard(requestLock);
    std::memcpy(path, text, bytes + 1);
    pathText = ZBString(text);
    requestedPlayTime = durationSeconds;
    holdAtStart = holdOnStart;
    autoplay.store(autoplayOn);
    openRequested.store(true, std::memory_order_release);
}

void ZBVideoSimpleRenderer::closeFile()
{
    const std::lock_guard guard(requestLock);
    path[0] = 0;
    pathText = ZBString();
    // An open still waiting for the worker is cancelled with the file.
    openRequested.store(false);
    fileGiven.store(false);
    closeRequested.store(true, std::memory_order_release);
}

void ZBVideoSimpleRenderer::setPlaying(bool on)
{
    if (open.load())
        playing.store(on);
}

void ZBVideoSimpleRenderer::setGeometry(float newX, float newY, float newWidth, float newHeight, float newRotation,
                                        float newAlpha)
{
    x.store(newX);
    y.store(newY);
    width.store(newWidth);
    height.store(newHeight);
    rotation.store(newRotation);
    alpha.store(newAlpha);
    geometrySet.store(true, std::memory_order_release);
}

void ZBVideoSimpleRenderer::setLoop(bool on)
{
    if (!open.load())
        autoplay.store(on);
}

int32_t ZBVideoSimpleRenderer::setHoldPosition(double seconds)
{
    if (seconds >= 0.0) {
        holdPosition.store(seconds);
        return 0;
    }
    holdPosition.store(-1.0);
    return -1;
}

ZBString ZBVideoSimpleRenderer::getPath()
{
    const std::lock_guard guard(requestLock);
    return pathText;
}

double ZBVideoSimpleRenderer::getClock() const
{
    const double seconds = clock.load();
    return seconds < 0.0 ? 0.0 : seconds;
}

void ZBVideoSimpleRenderer::releaseGraphics()
{
    closing.store(true);
    const std::lock_guard guard(textureLock);
    textureReleased.store(true);
    texture.reset();
}

int32_t ZBVideoSimpleRenderer::getPoolBlockSize() const
{
    return framePool ? framePool->getBlockSize() : 0;
}

int32_t ZBVideoSimpleRenderer::getBlocksInUse() const
{
    return framePool ? framePool->getBlocksInUse() : 0;
}

// ---- render thread ----

bool ZBVideoSimpleRenderer::getTextureSize(int32_t& textureWidth, int32_t& textureHeight)
{
    const std::lock_guard guard(textureLock);
    if (!texture)
        return false;
    textureWidth = texture->getWidth();
    textureHeight = texture->getHeight();
    return true;
}

void ZBVideoSimpleRenderer::render(double dt, std::shared_ptr<ZBRenderContext> context, float, float)
{
    const std::lock_guard guard(textureLock);
    if (closing.load()) {
        if (!textureReleased.load()) {
            texture.reset();
            textureReleased.store(true);
        }
        return;
    }
    if (!texture) {
        texture = ZBTexture::create(context, true, 1.0f);
        if (!texture)
            return;
    }
    if (playing.load()) {
        double now = clock.load();
        if (FrameRecord* record = takeNewestDueFrame(now)) {
            if (!texture->initWithOrRefreshData(static_cast<const uint8_t*>(record->block), record->width,
                                                record->height, ZBTexture::kFormatRGBA, false, false)) {
                if (!uploadFailureLogged.exchange(true))
                    VIDEOLOG("*** error: ZBVideoSimpleRenderer can not upload a %dx%d frame into its texture",
                             record->width, record->height);
                texture.reset();
            }
            recycledFrames.enqueue(record);
        }
        const double hold = holdPosition.load();
        const double next = hold >= 0.0 ? hold : now + dt;
        // The worker resets the clock when it opens a file; a step computed before that is dropped.
        if (clock.compare_exchange_strong(now, next) && next >= endTime.load())
            playing.store(false);
    }
    if (!open.load() || !texture || !visible.load() || texture->getWidth() <= 0)
        return;
    float drawX = 0.0f, drawY = 0.0f, drawWidth = 1.0f, drawHeight = 1.0f, drawRotation = 0.0f, drawAlpha = 1.0f;
    if (geometrySet.load(std::memory_order_acquire)) {
        drawX = x.load();
        drawY = y.load();
        drawWidth = width.load();
        drawHeight = height.load();
        drawRotation = rotation.load();
        drawAlpha = alpha.load();
    } else {
        alpha.store(1.0f);
    }
    context->drawTextureWithEffect(texture.get(), drawX, drawY, drawWidth, drawHeight, drawRotation, drawAlpha, false,
                                   false);
}

ZBVideoSimpleRenderer::FrameRecord* ZBVideoSimpleRenderer::takeNewestDueFrame(double now)
{
    // The frames are queued a frame duration apart: the next one is due once the clock passes the
    // last one shown by that much.
    const double duration = frameDuration.load();
    FrameRecord* newest = nullptr;
    if (!(now > lastShownTime.load() + duration) || !decodedFrames.try_dequeue(newest))
        return nullptr;
    // When the mix draws fewer frames a second than the clip has, several fall due between two
    // calls: showing one a call would play the clip slower than its clock. The late ones go back
    // to the worker unseen. A frame is passed over only when the one after it is clearly due: a
    // clock summed from frame steps drifts by rounding, and a clip at the mix's own rate must
    // not skip.
    FrameRecord* record = nullptr;
    while (now > newest->presentationTime + duration + kDueMarginSeconds && decodedFrames.try_dequeue(record)) {
        recycledFrames.enqueue(newest);
        newest = record;
    }
    lastShownTime.store(newest->presentationTime);
    return newest;
}

void ZBVideoSimpleRenderer::resetAllGraphicsResourcesInUse()
{
    const std::lock_guard guard(textureLock);
    texture.reset();
}

// ---- worker ----

void ZBVideoSimpleRenderer::decodeLoop()
{
    if (stopRequested.load()) {
        if (!stopped.load()) {
            drainDecodedFrames();
            giveBackRecycledFrames();
            if (open.exchange(false))
                closeDecoder();
            playing.store(false);
            stopped.store(true);
        }
        return;
    }
    if (closeRequested.exchange(false, std::memory_order_acquire) && open.load()) {
        open.store(false);
        playing.store(false);
        holdPosition.store(-1.0);
        clock.store(-1.0);
        drainDecodedFrames();
        giveBackRecycledFrames();
        closeDecoder();
    }
    if (openRequested.load(std::memory_order_acquire))
        openRequestedFile();
    if (open.load() && !endOfStream)
        decodeAhead();
    giveBackRecycledFrames();
}

void ZBVideoSimpleRenderer::openRequestedFile()
{
    std::string file;
    double playTime = -1.0;
    bool hold = false;
    {
        const std::lock_guard guard(requestLock);
        if (!openRequested.exchange(false))
            return;
        file = path;
        playTime = requestedPlayTime;
        hold = holdAtStart;
        path[0] = 0;
        requestedPlayTime = -1.0;
    }
    const bool startPlaying = autoplay.exchange(false);

    const bool wasOpen = open.exchange(false);
    playing.store(false);
    if (wasOpen) {
        drainDecodedFrames();
        giveBackRecycledFrames();
        closeDecoder();
    }

    ZBCodecParams request;
    request.path = ZBString(file.c_str());
    // The decoder takes a plain file as a video when it is named as the video too.
    request.videoPath = request.path;
    request.format.sampleRate = 44100;
    request.format.channels = 2;
    request.format.sampleBits = 32;
    request.format.bitsPerSample = 32;
    request.stopFlag = &stopRequested;
    decoder->beforeOpen(request);
    bool opened = false;
    {
        const std::lock_guard setup(ffmpegSetupMutex());
        opened = decoder->open(request);
    }
    if (!opened) {
        VIDEOLOG("*** error: ZBVideoSimpleRenderer can not open video file '%s'", file.c_str());
        return;
    }
    videoWidth = decoder->getVideoWidth();
    videoHeight = decoder->getVideoHeight();
    const int64_t frameBytes = int64_t(videoWidth) * int64_t(videoHeight) * 4;
    if (videoWidth <= 0 || videoHeight <= 0 || frameBytes > kMaxFrameBytes) {
        VIDEOLOG("*** error: ZBVideoSimpleRenderer video frames of %dx%d are too large in '%s'", videoWidth,
                 videoHeight, file.c_str());
        closeDecoder();
        return;
    }
    drainDecodedFrames();
    giveBackRecycledFrames();
    loopCount.store(0);
    clock.store(0.0);
    holdPosition.store(hold ? 0.0 : -1.0);
    lastShownTime.store(-1.0);
    lastDecodedTime.store(-1.0);
    endOfStream = false;
    // The decoder counts the length at the rate of the file's own audio (44100 for a silent video).
    const double rate = request.format.sampleRate > 0 ? double(request.format.sampleRate) : kEngineRate;
    const double length = double(request.format.frames) / rate;
    fileLength.store(length);
    if (playTime < 0.0)
        playTime = length;
    endTime.store(playTime);
    loop = playTime > length;
    const double frameRate = decoder->getFrameRate();
    frameDuration.store(frameRate > 0.0 ? 1.0 / frameRate : 1.0);
    decoderRate = decoder->getSampleRate() > 0 ? decoder->getSampleRate() : int32_t(kEngineRate);
    open.store(true, std::memory_order_release);
    playing.store(startPlaying);
}

void ZBVideoSimpleRenderer::closeDecoder()
{
    // The decoder's lock order: its picture half is shut before the set-up lock is taken.
    decoder->beforeClose();
    const std::lock_guard setup(ffmpegSetupMutex());
    decoder->close();
}

void ZBVideoSimpleRenderer::decodeAhead()
{
    int32_t seek = checkSeek();
    const double duration = frameDuration.load();
    while ((std::min(clock.load() + kDecodeAheadSeconds, endTime.load()) > lastDecodedTime.load() + duration ||
            seek != -1) &&
           !stopRequested.load() && !openRequested.load() && !endOfStream) {
        if (framePool && framePool->getBlocksInUse() > kMaxBlocksInUse)
            return;
        if (!ensurePoolFits(int64_t(videoWidth) * int64_t(videoHeight) * 4))
            return;
        FrameRecord* record = takeRecord();
        if (!record)
            return;
        record->block = framePool->getBlock();
        if (!record->block) {
            VIDEOLOG("*** CRITICAL ERROR -- can not allocate memory for the video frames(2) !!!");
            freeRecord(record);
            return;
        }
        double decodedTime = 0.0;
        // Seek positions are at the engine's rate; the decoder counts at its file's rate.
        const int position = seek == -1 ? -1 : int(std::lrint(double(seek) / kEngineRate * decoderRate));
        bool used = decoder->getVideoFrame(record->block, &decodedTime, position) == 1;
        if (!used) {
            if (!loop) {
                endOfStream = true;
            } else if (decoder->getVideoFrame(record->block, &decodedTime, 0) == 1) {
                loopCount.fetch_add(1);
                used = true;
            } else {
                VIDEOLOG("*** ERROR -- can not read rewinded frame !!!");
            }
        }
        if (!used) {
            releaseFrameBlock(record, "*** error: memory pool is not available (3)");
            freeRecord(record);
            return;
        }
        const int32_t loops = loopCount.load();
        record->presentationTime = loops * fileLength.load() + decodedTime - decoder->getVideoStartTime();
        record->loopNumber = uint32_t(loops);
        record->width = videoWidth;
        record->height = videoHeight;
        lastDecodedTime.store(record->presentationTime);
        decodedFrames.enqueue(record);
        framesDecoded.fetch_add(1);
        seek = checkSeek();
        giveBackRecycledFrames();
    }
}

bool ZBVideoSimpleRenderer::ensurePoolFits(int64_t frameBytes)
{
    if (framePool && framePool->getBlockSize() >= frameBytes)
        return true;
    // Every block of the old pool must be back before it goes: a frame the render thread is
    // uploading right now would otherwise be freed under it. Then it is replaced at the next run.
    drainDecodedFrames();
    giveBackRecycledFrames();
    if (framePool && framePool->getBlocksInUse() > 0)
        return false;
    framePool.reset(new (std::nothrow) ZBMemoryPool(int32_t(std::max<int64_t>(frameBytes, kPoolAlignment)),
                                                    kPoolAlignment, -1, false));
    if (!framePool) {
        VIDEOLOG("*** error: memory pool is not available (2)");
        return false;
    }
    return true;
}

int32_t ZBVideoSimpleRenderer::checkSeek()
{
    if (loop)
        return -1;
    const double now = clock.load();
    if (std::fabs(now - lastDecodedTime.load()) <= kSeekDistanceSeconds)
        return -1;
    drainDecodedFrames();
    const int32_t position = int32_t(std::lrint(now * kEngineRate));
    VIDEOLOG("*** seeking to pos=%d samples (%.1fs)", position, now);
    return position;
}

void ZBVideoSimpleRenderer::drainDecodedFrames()
{
    FrameRecord* record = nullptr;
    while (decodedFrames.try_dequeue(record))
        recycledFrames.enqueue(record);
}

void ZBVideoSimpleRenderer::giveBackRecycledFrames()
{
    FrameRecord* record = nullptr;
    while (recycledFrames.try_dequeue(record)) {
        releaseFrameBlock(record, "*** error: memory pool is not available (1)");
        freeRecord(record);
        framesRecycled.fetch_add(1);
    }
}

ZBVideoSimpleRenderer::FrameRecord* ZBVideoSimpleRenderer::takeRecord()
{
    if (freeRecords.empty())
        return nullptr;
    FrameRecord* record = freeRecords.back();
    freeRecords.pop_back();
    *record = FrameRecord{};
    return record;
}

void ZBVideoSimpleRenderer::freeRecord(FrameRecord* record)
{
    record->block = nullptr;
    freeRecords.push_back(record);
}

void ZBVideoSimpleRenderer::releaseFrameBlock(FrameRecord* record, const char* missingPoolLine)
{
    if (!framePool) {
        VIDEOLOG("%s", missingPoolLine);
        return;
    }
    framePool->releaseBlock(record->block);
}
