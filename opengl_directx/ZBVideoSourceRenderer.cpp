#include "opengl_directx/ZBVideoSourceRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codecs/ZBDecoderVideo.h"
#include "codecs/ZBVideoFrameSource.h"
#include "common/ZBLogRepeatLimit.h"
#include "common/ZBLogging.h"
#include "common/ZBThread.h"
#include "dsp/engine/ZBAudioSource.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"

#define VIDEOLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

constexpr double kEngineRate = 44100.0;
// Highest short of the render thread's (nice -10, never real-time): each picture has the render
// thread's own deadline of one video frame (17 ms at 60 a second), which the ordinary work of a
// busy machine has not.
constexpr int kWorkerPriority = 5;
constexpr int kWorkerPeriodMs = 25;
// The worker keeps this far ahead of the play position (CD+G pictures change little and late).
constexpr double kVideoLead = 0.5;
constexpr double kCdgLead = 0.15;
// A ring picture further than this from the play position is not shown (except CD+G), and the
// worker seeks rather than decoding its way there.
constexpr double kNearEnoughSeconds = 1.0;
constexpr double kNoDistance = 3600.0;
constexpr int kMaxFramesAhead = 64;
constexpr int kOutputFormatRGBA = 4;
constexpr size_t kBufferAlignment = 64;

size_t alignedSize(size_t bytes)
{
    return (bytes + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
}

} // namespace

ZBVideoSourceRenderer::ZBVideoSourceRenderer(int32_t sourceIndex, int32_t renderApi, ZBAudioSource* source,
                                             TexturesCreated callback)
    : ZBVideoSourceRenderer(sourceIndex, renderApi, source, std::move(callback), getVideoDecoder(sourceIndex))
{
}

ZBVideoSourceRenderer::ZBVideoSourceRenderer(int32_t sourceIndex, int32_t renderApi, ZBAudioSource* source,
                                             TexturesCreated callback, ZBVideoFrameSource* decoderToUse)
    : texturesCreated(std::move(callback)), sourceIndex(sourceIndex), renderApi(renderApi), decoder(decoderToUse),
      source(source), configuredRingSize(sourceIndex == 0 || sourceIndex == 1 ? kDeckRingSize : kOtherRingSize)
{
    ringSize.store(configuredRingSize);
    if (sourceIndex > 2)
        previewPlayer = dynamic_cast<ZBPreviewPlayer*>(source);
    if (decoder)
        decoder->setPositionCallback(&ZBVideoSourceRenderer::onDecoderPosition, this);
    else
        VIDEOLOG("ZBVideoSourceRenderer -- ERROR -- can not get codec object");
}

ZBVideoSourceRenderer::~ZBVideoSourceRenderer()
{
    stop();
    if (decoder) {
        // The decoder outlives the renderer: it must neither call back into it nor wait for it.
        decoder->setPositionCallback(nullptr, nullptr);
        decoder->setRendererGone();
    }
    transitionTexture.reset();
    effectTexture.reset();
}

void ZBVideoSourceRenderer::chooseOutputSize()
{
    decoder->setOutputSize(-1, -1, kOutputFormatRGBA);
    const int width = decoder->getVideoWidth(), height = decoder->getVideoHeight();
    if (width > kMaxDecodeWidth || height > kMaxDecodeHeight) {
        const double scale = std::min(double(kMaxDecodeWidth) / width, double(kMaxDecodeHeight) / height);
        // Even sizes keep the scaler's chroma planes whole.
        const int scaledWidth = std::max(2, int(width * scale) & ~1);
        const int scaledHeight = std::max(2, int(height * scale) & ~1);
        decoder->setOutputSize(scaledWidth, scaledHeight, kOutputFormatRGBA);
    }
    videoWidth.store(std::max(0, decoder->getVideoWidth()));
    videoHeight.store(std::max(0, decoder->getVideoHeight()));
}

void ZBVideoSourceRenderer::start()
{
    if (running.load())
        return;
    generation.store(0);
    resetRequested.store(false);
    lastShownTime = -1.0;
    lastPosition = -1.0;
    writeIndex.store(-1);
    videoWidth.store(0);
    videoHeight.store(0);
    cdg.store(false);
    if (decoder) {
        chooseOutputSize();
        cdg.store(decoder->isCdg());
    }
    const int64_t frameBytes = int64_t(videoWidth.load()) * videoHeight.load() * 4;
    int32_t entries = configuredRingSize;
    if (frameBytes > 0)
        entries = int32_t(std::clamp<int64_t>(kMaxRingBytes / frameBytes, 1, configuredRingSize));
    ringSize.store(entries);
    int32_t allocated = 0;
    for (int32_t i = 0; i < entries; ++i) {
        Entry& entry = ring[size_t(i)];
        entry.buffer = frameBytes > 0
                           ? static_cast<uint8_t*>(allocateBuffer(kBufferAlignment, alignedSize(size_t(frameBytes))))
                           : nullptr;
        if (entry.buffer)
            ++allocated;
        else
            VIDEOLOG("CRITICAL ERROR -- can not allocate memory for the video frames !!!");
        entry.time.store(-1.0);
        entry.generation.store(0);
    }
    allocatedEntries.store(allocated);
    primed = false;
    if (startWorker)
        thread = std::make_unique<ZBThread>(
            [](void* self) {
                static_cast<ZBVideoSourceRenderer*>(self)->fillRing();
                return true;
            },
            this, kWorkerPriority, kWorkerPeriodMs, "videoSourceRenderer");
    running.store(true);
}

void ZBVideoSourceRenderer::stop()
{
    if (!running.load())
        return;
    running.store(false);
    thread.reset();   // joins the worker before its ring goes
    writeIndex.store(-1);
    freeRing();
}

void ZBVideoSourceRenderer::freeRing()
{
    for (Entry& entry : ring) {
        // Only the render thread reads and it is here, so no reader holds an entry.
        std::free(entry.buffer);
        entry.buffer = nullptr;
        entry.time.store(-1.0);
    }
    allocatedEntries.store(0);
}

int64_t ZBVideoSourceRenderer::getRingBytes() const
{
    return int64_t(allocatedEntries.load()) * int64_t(alignedSize(size_t(videoWidth.load()) * videoHeight.load() * 4));
}

double ZBVideoSourceRenderer::deckSeconds(bool length) const
{
    if (!source)
        return 0.0;
    if (length)
        return source->getLengthSamples() / kEngineRate;
    if (previewPlayer)
        return previewPlayer->getDisplayPosition() / kEngineRate;
    return source->getPosition() / kEngineRate;
}

double ZBVideoSourceRenderer::getDeckPosition() const
{
    return deckSeconds(false);
}

double ZBVideoSourceRenderer::getDeckLength() const
{
    return deckSeconds(true);
}

bool ZBVideoSourceRenderer::flagsSet() const
{
    return decoder && decoder->getRendererFlags() != 0;
}

int32_t ZBVideoSourceRenderer::nearestIndex(double time, double& distance) const
{
    int32_t best = -1;
    distance = kNoDistance;
    const int32_t size = ringSize.load();
    for (int32_t i = 0; i < size; ++i) {
        const double stamp = ring[size_t(i)].time.load(std::memory_order_acquire);
        if (stamp < 0.0)
            continue;
        const double d = std::fabs(stamp - time);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

bool ZBVideoSourceRenderer::findNearestFrame(double time, int32_t& index, double& distance) const
{
    index = nearestIndex(time, distance);
    return index >= 0;
}

// A reader announces itself and then looks at the sequence; the worker makes the sequence odd
// and then looks for readers. Both are sequentially consistent, so at least one of the two sees
// the other and backs off: the reader keeps its last picture, the worker takes another entry.
template <typename Read>
bool ZBVideoSourceRenderer::readStable(int32_t index, double time, Read read)
{
    Entry& entry = ring[size_t(index)];
    entry.readers.fetch_add(1);
    bool done = false;
    if ((entry.sequence.load() & 1u) == 0 && entry.buffer && entry.time.load() == time) {
        read(entry.buffer);
        done = true;
    }
    entry.readers.fetch_sub(1);
    return done;
}

bool ZBVideoSourceRenderer::claimForWriting(Entry& entry)
{
    entry.sequence.fetch_add(1);
    if (entry.readers.load() != 0) {
        entry.sequence.fetch_add(1);
        return false;
    }
    entry.time.store(-1.0);
    return true;
}

void ZBVideoSourceRenderer::releaseWriting(Entry& entry)
{
    entry.sequence.fetch_add(1);
}

void ZBVideoSourceRenderer::showPlaceholder(const std::shared_ptr<ZBRenderContext>& context)
{
    RenderToTexture(context, placeholder.data(), kPlaceholderWidth, kPlaceholderHeight, false);
    showingPlaceholder.store(true);
}

void ZBVideoSourceRenderer::update(const std::shared_ptr<ZBRenderContext>& context)
{
    if (decoder) {
        // Each bit is cleared only once it is handled: when frames are slow, the decoder's waits
        // time out and a close and the next open may both be pending here, in that order.
        if (decoder->getRendererFlags() & ZBVideoFrameSource::kFlagClosing) {
            stop();
            decoder->clearRendererFlags(ZBVideoFrameSource::kFlagClosing);
        }
        if (decoder->getRendererFlags() & ZBVideoFrameSource::kFlagOpened) {
            // A new video always gets a new ring: after a close and an open that came together,
            // the ring may already run for a video that is gone again.
            stop();
            start();
            decoder->clearRendererFlags(ZBVideoFrameSource::kFlagOpened);
        }
    }
    if (!running.load() || allocatedEntries.load() == 0) {
        showPlaceholder(context);
        return;
    }
    const bool isCdg = cdg.load();
    double distance = 0.0;
    const int32_t index = nearestIndex(getDeckPosition(), distance);
    if (index < 0 || (distance > kNearEnoughSeconds && !isCdg))
        return;
    const double time = ring[size_t(index)].time.load();
    if (time == lastShownTime)
        return;
    const int32_t width = videoWidth.load(), height = videoHeight.load();
    const bool uploaded = readStable(index, time, [&](const uint8_t* pixels) {
        RenderToTexture(context, pixels, width, height, isCdg);
    });
    if (uploaded) {
        lastShownTime = time;
        showingPlaceholder.store(false);
    }
}

void ZBVideoSourceRenderer::RenderToTexture(const std::shared_ptr<ZBRenderContext>& context, const uint8_t* pixels,
                                            int32_t width, int32_t height, bool isCdg)
{
    bool created = false;
    if (!effectTexture || !transitionTexture) {
        const float scale = skinScale;
        if (!effectTexture) {
            effectTexture = ZBTexture::create(context, true, scale);
            if (effectTexture) {
                effectTexture->setTag(kEffectTextureTag);
                created = true;
            }
        }
        if (!transitionTexture) {
            transitionTexture = ZBTexture::create(context, true, scale);
            if (transitionTexture) {
                transitionTexture->setTag(kTransitionTextureTag);
                created = true;
            }
        }
    }
    if (!effectTexture)
        return;
    effectTexture->setNearestFilter(isCdg);
    if (!effectTexture->initWithOrRefreshData(pixels, width, height, ZBTexture::kFormatRGBA, false, false)) {
        ZBLOG_LIMITED("error: RenderToTexture: can not refresh data");
        effectTexture.reset();
    }
    if (transitionTexture) {
        transitionTexture->setNearestFilter(isCdg);
        if (!transitionTexture->initDrawToTexture(width, height, ZBTexture::kFormatRGBA, false)) {
            ZBLOG_LIMITED("error: RenderToTexture: can not init renderToTexture special texture (%d x %d)", width,
                          height);
            transitionTexture.reset();
        }
    }
    if (created && texturesCreated)
        texturesCreated(this);
}

void ZBVideoSourceRenderer::releaseTextures()
{
    transitionTexture.reset();
    effectTexture.reset();
    lastShownTime = -1.0;
}

void ZBVideoSourceRenderer::onDecoderPosition(void* renderer, float, bool)
{
    auto* self = static_cast<ZBVideoSourceRenderer*>(renderer);
    if (self && self->cdg.load())
        self->resetRequested.store(true);
}

bool ZBVideoSourceRenderer::decodeInto(int32_t position)
{
    const int32_t size = ringSize.load();
    int32_t index = writeIndex.load();
    // Skips entries without a buffer and the one a reader holds; a full turn finds none.
    for (int32_t tries = 0; tries < size; ++tries) {
        index = (index + 1) % size;
        Entry& entry = ring[size_t(index)];
        if (!entry.buffer || !claimForWriting(entry))
            continue;
        double seconds = -1.0;
        const bool ok = decoder->getVideoFrame(entry.buffer, &seconds, position) == 1;
        releaseWriting(entry);
        if (!ok)
            return false;
        if (sourceIndex >= 2)
            seconds -= decoder->getVideoStartTime();
        entry.generation.store(generation.load());
        entry.time.store(seconds, std::memory_order_release);
        writeIndex.store(index);
        framesDecoded.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    return false;
}

void ZBVideoSourceRenderer::fillRing()
{
    if (!decoder || flagsSet() || allocatedEntries.load() == 0)
        return;
    const bool isCdg = cdg.load();
    const double lead = isCdg ? kCdgLead : kVideoLead;
    const double pos = getDeckPosition();
    const double length = getDeckLength();
    double target = pos + lead;
    if (target > length)
        target -= length;   // a looping track starts over
    const bool movedBack = lastPosition > pos;
    lastPosition = pos;

    const uint32_t current = generation.load();
    const int32_t size = ringSize.load();
    double smallest = kNoDistance * 1000, largest = -1.0;
    bool any = false;
    for (int32_t i = 0; i < size; ++i) {
        const Entry& entry = ring[size_t(i)];
        const double stamp = entry.time.load();
        if (stamp < 0.0 || entry.generation.load() != current)
            continue;
        any = true;
        smallest = std::min(smallest, stamp);
        largest = std::max(largest, stamp);
    }
    const bool satisfied = any && ((smallest < target && target <= largest) || (isCdg && largest >= target));
    if (satisfied && !resetRequested.load())
        return;

    int32_t seekPosition = -1;
    double distance = 0.0;
    const int32_t nearest = nearestIndex(pos, distance);
    const bool closeEnough = nearest >= 0 && distance <= kNearEnoughSeconds;
    if (!closeEnough && primed && (!isCdg || resetRequested.load())) {
        resetRequested.store(false);
        const int32_t rate = decoder->getSampleRate();
        seekPosition = int32_t(std::lrint(rate * pos));
        writeIndex.store(-1);
        lastPosition = -1.0;
        for (int32_t i = 0; i < size; ++i) {
            ring[size_t(i)].time.store(-1.0);
            ring[size_t(i)].generation.store(current);
        }
        // Start a little before the new position, and a whole second before it after a jump
        // back (or for CD+G, whose pictures build on the ones before).
        seekPosition -= (!movedBack && !isCdg) ? rate / 10 : rate;
        if (seekPosition <= 0)
            seekPosition = 0;
    } else if (primed && !isCdg) {
        // Behind: nothing in the ring is at or after the deck's position, so each picture decoded
        // next would be late when shown. Asking for the one at the position lets the decoder skip
        // them (to a key frame, or decoding without converting).
        const int32_t newest = writeIndex.load();
        if (newest >= 0 && ring[size_t(newest)].time.load() < pos && pos < length)
            seekPosition = int32_t(std::lrint(decoder->getSampleRate() * pos));
    }

    decodeInto(seekPosition);
    primed = true;
    if (flagsSet())
        return;
    for (int frames = 0; frames < kMaxFramesAhead; ++frames) {
        const int32_t newest = writeIndex.load();
        if (newest >= 0 && ring[size_t(newest)].time.load() >= pos + lead / 2)
            return;
        if (flagsSet())
            return;
        if (!decodeInto(-1))
            return;   // the end of the video, or no entry free
    }
}

int32_t ZBVideoSourceRenderer::copyCurrentFrame(uint8_t* dst)
{
    if (!running.load() || !dst)
        return 0;
    double distance = 0.0;
    const int32_t index = nearestIndex(getDeckPosition(), distance);
    if (index < 0 || (distance > kNearEnoughSeconds && !cdg.load()))
        return 0;
    const size_t bytes = size_t(videoWidth.load()) * size_t(videoHeight.load()) * 4;
    const double time = ring[size_t(index)].time.load();
    return readStable(index, time, [&](const uint8_t* pixels) { std::memcpy(dst, pixels, bytes); }) ? 1 : 0;
}

void ZBVideoSourceRenderer::dumpInfo() const
{
    VIDEOLOG("|==|==| DUMP INFO START");
    const int32_t size = ringSize.load();
    for (int32_t i = 0; i < size; ++i)
        VIDEOLOG(" %f", ring[size_t(i)].time.load());
    VIDEOLOG("|==|==| DI STOP");
}
