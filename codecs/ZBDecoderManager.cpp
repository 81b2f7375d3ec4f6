#include "codecs/ZBDecoderManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <unistd.h>

#include "codecs/ZBDecoderFFMpeg.h"
#include "codecs/ZBDecoderVideo.h"
#include "codecs/ZBFFMpegSetup.h"
#include "codecs/ZBInt16Conversion.h"
#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "codecs/ZBSampleFormats.h"

namespace {

std::atomic<ZBDecoderManager::ServiceLinkLookup> serviceLinkLookup{nullptr};

// Track links of services that never name a file on disk.
const char* const kServiceLinkPrefixes[] = {
    "pulselocker://song/", "muvika://track/",  "karnet://track/",
    "soundcloud://track/", "beatport://track/", "beatsource://track/",
    "tidal://track/",      "bpmsupreme://track/", "ipod-library://item/"};

constexpr int kMinimumReadFrames = 256;
constexpr float kMaxSecondsOnRequest = 2.0f;
constexpr float kInt16ToFloat = 3.0518e-5f;

// The path with its last three characters (the extension) replaced.
ZBString withExtension(const ZBString& path, const char* extension)
{
    return path.left(path.length() - 3) + ZBString(extension);
}

// A private, empty folder for one zip extraction; empty when none could be made.
ZBString makeExtractionFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvikdecks-karaoke-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return ZBString();
    return ZBString(pattern);
}

} // namespace

ZBDecoderManager::ZBDecoderManager(int32_t ownerNumber)
{
    // Owners below 50 show video: the video decoder, which takes video files and CD+G pairs,
    // goes first in their list. The audio decoder is always last.
    if (ownerNumber < 50)
        addDecoder(new ZBDecoderVideo(ownerNumber));
    addDecoder(new ZBDecoderFFMpeg(ownerNumber));
}

ZBDecoderManager::~ZBDecoderManager()
{
    close();
    while (!decoders.empty())
        decoders.pop_back();
}

bool ZBDecoderManager::addDecoder(ZBCodecBase* decoder)
{
    if (!decoder || isOpen() || int(decoders.size()) >= kMaxDecoders)
        return false;
    // The audio decoder takes anything, so it stays last.
    auto last = decoders.end();
    if (!decoders.empty() && std::strcmp(decoders.back()->getName(), "ffmpeg-audio") == 0)
        last = decoders.end() - 1;
    decoders.insert(last, std::unique_ptr<ZBCodecBase>(decoder));
    return true;
}

void ZBDecoderManager::setServiceLinkLookup(ServiceLinkLookup lookup)
{
    serviceLinkLookup.store(lookup);
}

bool ZBDecoderManager::isServiceLink(const ZBString& path)
{
    for (const char* prefix : kServiceLinkPrefixes)
        if (path.find(ZBString(prefix)) >= 0)
            return true;
    const ServiceLinkLookup lookup = serviceLinkLookup.load();
    return lookup && lookup(path);
}

bool ZBDecoderManager::hasVideoDecoder() const
{
    for (const auto& decoder : decoders)
        if (std::strcmp(decoder->getName(), "ffmpeg-video") == 0)
            return true;
    return false;
}

void ZBDecoderManager::releaseRequestStream(ZBCodecParams& request)
{
    if (request.keepStream)
        request.stream.reset();
}

bool ZBDecoderManager::resolvePath(ZBCodecParams& request)
{
    ZBString& path = request.path;
    if (path.endsWithNoCase(ZBString("mp3")) || path.endsWithNoCase(ZBString("wav"))) {
        // A CD+G karaoke pair: the graphics decoder opens the .cdg and plays this file as its
        // audio. Without one the audio file is opened as it is.
        ZBString graphics;
        if (hasVideoDecoder() && findFileNoCase(withExtension(path, "cdg"), &graphics))
            path = graphics;
        return true;
    }
    if (!path.endsWithNoCase(ZBString("zip")))
        return true;

    // Karaoke zips are unpacked into a private folder of their own, which close removes whole,
    // so nothing of the user's is ever overwritten or deleted.
    const ZBString folder = makeExtractionFolder();
    char extracted[kZBUnzipResultSize] = {};
    if (folder.isEmpty() ||
        !unzipWithExternalTool(path.toStdString().c_str(), folder.toStdString().c_str(), nullptr,
                               extracted)) {
        ZBLOG("error: cannot unzip");
        if (!folder.isEmpty())
            removeFolderRecursive(folder);
        return false;
    }
    extractedFolder = folder;
    ZBString opened = folder;
    opened.addSeparatorAtEnd();
    opened += ZBString(extracted);
    if (opened.endsWithNoCase(ZBString("cdg")) && !hasVideoDecoder()) {
        // Without a graphics decoder the pair's audio is what can be played.
        ZBString audio;
        if (findFileNoCase(withExtension(opened, "mp3"), &audio) ||
            findFileNoCase(withExtension(opened, "wav"), &audio))
            opened = audio;
    }
    path = opened;
    extractedPath = opened;
    return true;
}

void ZBDecoderManager::removeExtraction()
{
    if (!extractedFolder.isEmpty())
        removeFolderRecursive(extractedFolder);
    extractedFolder = ZBString();
    extractedPath = ZBString();
}

bool ZBDecoderManager::open(ZBCodecParams& request, float maxSecondsOnRequest)
{
    errorFound = false;
    errorFraction = -1.0;
    sourceFrames = outputFrames = 0;
    if (maxSecondsOnRequest > kMaxSecondsOnRequest) {
        ZBLOG("WARNING: maxSecondsOnRequest=%.3fs is too high, clamping to 2s", maxSecondsOnRequest);
        maxSecondsOnRequest = kMaxSecondsOnRequest;
    }
    if (!(maxSecondsOnRequest > 0.0f))
        maxSecondsOnRequest = 1.0f;
    if (isOpen()) {
        releaseRequestStream(request);
        return false;
    }

    const bool serviceLink = isServiceLink(request.path);
    if (!serviceLink && !request.skipFileCheck && !request.stream && !fileExists(request.path) &&
        !request.path.endsWith(ZBString("$")))
        return false;
    if (!request.stream && !resolvePath(request)) {
        releaseRequestStream(request);
        return false;
    }

    // Waits a decoder has to do (for a video renderer) happen before the shared lock is taken,
    // so that they never hold up other managers.
    for (const auto& decoder : decoders)
        decoder->beforeOpen(request);
    std::unique_lock lock = takeSetupLock();
    output = source = request.format;
    // A damaged or unreadable .cdg must not cost the song: its audio is offered to the
    // decoders once more on its own.
    const bool graphicsPair = !request.stream && request.path.endsWithNoCase(ZBString("cdg"));
    for (int attempt = 0; attempt < (graphicsPair ? 2 : 1); ++attempt) {
        if (attempt == 1) {
            ZBString audio;
            if (!findFileNoCase(withExtension(request.path, "mp3"), &audio) &&
                !findFileNoCase(withExtension(request.path, "wav"), &audio))
                break;
            ZBLOG("the graphics of '%s' cannot be shown, playing its audio", request.path.toStdString().c_str());
            request.path = audio;
        }
        for (size_t i = 0; i < decoders.size(); ++i) {
            ZBCodecBase* decoder = decoders[i].get();
            if (request.stream && !decoder->canOpenStream())
                continue;
            if (!decoder->open(request))
                continue;
            source = request.format;
            request.format = output;
            request.format.frames = mulDivRound(source.sampleRate, source.frames, output.sampleRate);
            if (request.format.frames < 1) {
                // Too short to give one output frame: nothing could play or be analysed.
                ZBLOG("error: '%s' is shorter than one frame, not opened", request.path.toStdString().c_str());
                // beforeClose runs without the set-up lock, as in close.
                lock.unlock();
                decoder->beforeClose();
                lock.lock();
                decoder->close();
                request.format = source = output;
                break;
            }
            sourceFrames = source.frames;
            outputFrames = request.format.frames;
            output.frames = outputFrames;

            const float needed = std::nearbyint(
                float(std::max(source.sampleRate, output.sampleRate) + 1) * maxSecondsOnRequest *
                float(std::max(source.channels, output.channels)));
            if (bufferCapacity < int32_t(needed)) {
                bufferCapacity = int32_t(needed);
                // Zero-filled: a short read never hands out stale or uninitialised samples.
                conversionBuffer.assign(size_t(bufferCapacity), 0.0f);
                int16Buffer.assign(size_t(bufferCapacity), 0.0f);
            }
            maxSeconds = maxSecondsOnRequest;
            openDecoder.store(int32_t(i), std::memory_order_release);
            if (request.keepStream)
                heldStream = request.stream;
            return true;
        }
    }
    lock.unlock();
    ZBLOG("no suitable codec found");
    removeExtraction();
    releaseRequestStream(request);
    return false;
}

std::unique_lock<std::mutex> ZBDecoderManager::takeSetupLock()
{
    // One lock for every manager of the process around FFmpeg's set-up, open and close. Reads run
    // outside it: separate decoder contexts share no state, so decks, previews and analysis jobs
    // decode side by side instead of queuing behind each other's one-second reads.
    std::unique_lock lock(ffmpegSetupMutex(), std::try_to_lock);
    if (!lock.owns_lock()) {
        const auto start = std::chrono::steady_clock::now();
        lock.lock();
        lockWait += std::chrono::steady_clock::now() - start;
    }
    return lock;
}

void ZBDecoderManager::close()
{
    const int32_t index = openDecoder.load(std::memory_order_acquire);
    if (index < 0)
        return;
    decoders[size_t(index)]->beforeClose();
    {
        const std::unique_lock lock = takeSetupLock();
        decoders[size_t(index)]->close();
        openDecoder.store(-1, std::memory_order_release);
    }
    removeExtraction();
    heldStream.reset();
    sourceFrames = outputFrames = 0;
}

void ZBDecoderManager::notifyPlayPosition(int positionFrames, bool flag)
{
    const int32_t index = openDecoder.load(std::memory_order_acquire);
    if (index >= 0)
        decoders[size_t(index)]->notifyPlayPosition(positionFrames, flag);
}

void ZBDecoderManager::markEarlyEnd(int got, int wanted, int position)
{
    if (got < wanted && position + wanted < sourceFrames && !errorFound) {
        errorFound = true;
        errorFraction = sourceFrames > 0 ? double(position) / double(sourceFrames) : 0.0;
    }
}

int ZBDecoderManager::readSamples(float* dst, int frames, int position)
{
    if (!dst || frames < 1 || position < 0 || !isOpen())
        return 0;
    // Short reads are for the last frames of a source only.
    if (frames < kMinimumReadFrames && int64_t(position) + frames < outputFrames)
        return 0;
    const size_t outputSamples = size_t(frames) * size_t(output.channels);
    if (errorFound) {
        std::fill(dst, dst + outputSamples, 0.0f);
        return 0;
    }
    const int n = mulDivRound(output.sampleRate, frames, source.sampleRate);
    const int p = mulDivRound(output.sampleRate, position, source.sampleRate);
    const int sourceChannels = source.channels;
    const int widest = std::max(sourceChannels, output.channels);
    if (int64_t(std::max(n, frames)) * widest > bufferCapacity) {
        ZBLOG("error: a read of %d frames is longer than the %.3f s this source was opened for",
              frames, maxSeconds);
        return 0;
    }
    if (n < 1) {
        std::fill(dst, dst + outputSamples, 0.0f);
        return 0;
    }

    ZBCodecBase* decoder = decoders[size_t(openDecoder.load(std::memory_order_relaxed))].get();
    const bool direct = source.sampleBits == 32 && sourceChannels == output.channels &&
                        source.sampleRate == output.sampleRate;
    if (direct) {
        const int got = decoder->read(dst, n, p);
        if (got < n) {
            std::fill(dst + size_t(std::max(got, 0)) * sourceChannels, dst + size_t(n) * sourceChannels,
                      0.0f);
            markEarlyEnd(got, n, p);
        }
        return std::max(got, 0);
    }

    float* buffer = conversionBuffer.data();
    const int got = decoder->read(buffer, n, p);
    if (got < n) {
        const size_t from = size_t(std::max(got, 0)) * sourceChannels * source.sampleBits / 8;
        std::memset(reinterpret_cast<uint8_t*>(buffer) + from, 0,
                    size_t(bufferCapacity) * sizeof(float) - from);
        markEarlyEnd(got, n, p);
    }
    const int samples = n * sourceChannels;
    if (decoder->isBigEndian())
        swapSampleBytes(buffer, samples, source.sampleBits);

    // Widen to float in place, last sample first, so no source sample is overwritten unread.
    switch (source.sampleBits) {
    case 32:
        break;
    case 16: {
        const auto* in = reinterpret_cast<const int16_t*>(buffer);
        for (int i = samples - 1; i >= 0; --i)
            buffer[i] = float(in[i]) * kInt16ToFloat;
        break;
    }
    case 8: {
        const auto* in = reinterpret_cast<const uint8_t*>(buffer);
        for (int i = samples - 1; i >= 0; --i)
            buffer[i] = (float(in[i]) - 128.0f) * 0.0078125f;
        break;
    }
    case 24: {
        const auto* in = reinterpret_cast<const uint8_t*>(buffer);
        for (int i = samples - 1; i >= 0; --i)
            buffer[i] = int24ToFloat(in + 3 * i);
        break;
    }
    default:
        ZBLOG("error: unknown sample format");
        break;
    }

    // Channel mapping in place.
    const int outChannels = output.channels;
    if (sourceChannels < outChannels) {
        for (int f = n - 1; f >= 0; --f)
            for (int c = outChannels - 1; c >= 0; --c)
                buffer[f * outChannels + c] = buffer[f * sourceChannels + std::min(c, sourceChannels - 1)];
    } else if (sourceChannels > outChannels) {
        for (int f = 0; f < n; ++f)
            for (int c = 0; c < outChannels; ++c)
                buffer[f * outChannels + c] = buffer[f * sourceChannels + c];
    }

    if (source.sampleRate == output.sampleRate)
        std::memcpy(dst, buffer, outputSamples * sizeof(float));
    else
        resampleInterleavedLinear(buffer, n, dst, frames, outChannels);
    // Rounding the source frames up can map back to a few frames more than asked for (a 1 kHz
    // source: 93 source frames for 4096 output frames are 4101): callers copy what is returned.
    return got > 0 ? std::min(frames, mulDivRound(source.sampleRate, got, output.sampleRate)) : 0;
}

int ZBDecoderManager::readSamplesInt16(int16_t* dst, int frames, int position)
{
    if (!dst || frames < 1 || position < 0 || !isOpen())
        return 0;
    if (frames < kMinimumReadFrames && int64_t(position) + frames < outputFrames)
        return 0;
    if (source.sampleRate == output.sampleRate && source.sampleBits == 16 &&
        source.channels == output.channels) {
        ZBCodecBase* decoder = decoders[size_t(openDecoder.load(std::memory_order_relaxed))].get();
        const int got = decoder->read(dst, frames, position);
        if (decoder->isBigEndian())
            swapSampleBytes(dst, frames * source.channels, 16);
        return got;
    }
    if (int64_t(frames) * output.channels > bufferCapacity) {
        ZBLOG("error: a read of %d frames is longer than the %.3f s this source was opened for",
              frames, maxSeconds);
        return 0;
    }
    const int got = readSamples(int16Buffer.data(), frames, position);
    floatsToInt16(int16Buffer.data(), dst, frames * output.channels);
    return got;
}
