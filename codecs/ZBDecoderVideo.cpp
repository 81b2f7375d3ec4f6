#include "codecs/ZBDecoderVideo.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "codecs/ZBFFMpegSetup.h"
#include "codecs/videoFileExtensions.h"
#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBMemoryIStream.h"
#include "common/ZBThread.h"

namespace {

// One entry per owner number. Several analysis jobs register owner 30 from their own threads,
// so entries are atomics and a decoder only ever clears an entry that still holds it.
constinit std::atomic<ZBDecoderVideo*> videoDecoders[ZBDecoderVideo::kRegistrySize] = {};

bool isRegistered(int ownerNumber)
{
    return ownerNumber >= 0 && ownerNumber < ZBDecoderVideo::kRegistrySize;
}

// The path with its last three characters (the extension) replaced.
ZBString withExtension(const ZBString& path, const char* extension)
{
    return path.left(path.length() - 3) + ZBString(extension);
}

// The audio that plays under a CD+G file: the .mp3 of the same name, else its .wav, found in
// any letter case. When neither exists the .wav name is kept, and opening it fails.
ZBString cdgAudioPath(const ZBString& graphics)
{
    ZBString found;
    if (findFileNoCase(withExtension(graphics, "mp3"), &found) ||
        findFileNoCase(withExtension(graphics, "wav"), &found))
        return found;
    return withExtension(graphics, "wav");
}

} // namespace

ZBDecoderVideo* getVideoDecoder(int ownerNumber)
{
    return isRegistered(ownerNumber) ? videoDecoders[ownerNumber].load() : nullptr;
}

ZBDecoderVideo::ZBDecoderVideo(int32_t ownerNumber)
    : ZBCodecBase(ownerNumber), audio(ownerNumber), video(ownerNumber)
{
    if (isRegistered(ownerNumber))
        videoDecoders[ownerNumber].store(this);
}

ZBDecoderVideo::~ZBDecoderVideo()
{
    if (isRegistered(ownerNumber)) {
        ZBDecoderVideo* self = this;
        videoDecoders[ownerNumber].compare_exchange_strong(self, nullptr);
    }
    closePictures();
    const std::lock_guard lock(ffmpegSetupMutex());
    close();
}

bool ZBDecoderVideo::wantsRequest(const ZBCodecParams& request)
{
    // A video file brings its own pictures; plain audio files are left to the next decoder.
    return request.stream || !request.videoPath.isEmpty() || request.path.endsWithNoCase(ZBString("cdg")) ||
           hasVideoFileExtension(request.path);
}

void ZBDecoderVideo::waitForRenderer(const char* what)
{
    // A deck no renderer has attached to yet is treated like one whose renderer is gone.
    if (!rendererAttached.load() || rendererGone.load())
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRendererWaitMs);
    while (rendererFlags.load() != 0 && !rendererGone.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ZBLOG("warning: the video renderer of owner %d did not answer within %d ms (%s), going on",
                  ownerNumber, kRendererWaitMs, what);
            return;
        }
        ZBThread::sleep(10);
    }
}

void ZBDecoderVideo::beforeOpen(const ZBCodecParams& request)
{
    // A picture half that a bare close left open is freed here, outside the set-up lock.
    closePictures();
    if (wantsRequest(request))
        waitForRenderer("open");
}

bool ZBDecoderVideo::open(ZBCodecParams& request)
{
    if (opened.load() || halvesOpen) {
        ZBLOG("warning: ZBDecoderVideo::Open - already opened (1)");
        return false;
    }
    silence = false;
    bool cdg = false;
    if (!request.stream) {
        if (!wantsRequest(request))
            return false;
        cdg = request.path.endsWithNoCase(ZBString("cdg"));
    }

    const ZBString requestedVideo = request.videoPath;
    if (request.videoPath.isEmpty())
        request.videoPath = request.path;
    ZBString audioPath = request.path;
    const ZBString picturePath = request.videoPath;
    if (cdg)
        audioPath = cdgAudioPath(audioPath);

    // Service tracks come with their audio as the stream and their video as a file.
    std::shared_ptr<std::istream> pictureStream = request.stream;
    std::shared_ptr<std::istream> audioInput;
    if (audioPath.find(ZBString("pulselocker://")) >= 0)
        std::swap(pictureStream, audioInput);

    if (!video.Open(picturePath, pictureStream, cdg)) {
        ZBLOG("error - OpenVideoStream");
        request.videoPath = requestedVideo;  // the request goes on to the next decoder as it came
        if (request.stream) {
            request.stream->clear();
            request.stream->seekg(0, std::ios::beg);
        }
        return false;
    }

    // Both halves read the same memory block, each through a stream position of its own.
    audioStream.reset();
    if (!audioInput) {
        if (auto* memory = dynamic_cast<ZBMemoryIStream*>(request.stream.get())) {
            audioStream = std::make_shared<ZBMemoryIStream>(memory->getData(), memory->getSize(), false);
            audioInput = audioStream;
        }
    }
    if (audio.Open(audioPath, audioInput, &request.format)) {
        audioRate.store(audio.getSampleRate());
        audioStartTime = audio.getStartTime();
    } else {
        ZBLOG("video without an audio stream/track - generating silence");
        silence = true;
        silenceFrames = std::llround(double(video.getDuration()) * 44100.0);
        silencePosition = 0;
        audioRate.store(44100);
        audioStartTime = 0.0;
        request.format = ZBAudioFormat{44100, 2, 16, 16, int32_t(silenceFrames), false};
    }
    halvesOpen = true;
    opened.store(true);
    rendererFlags.fetch_or(kFlagOpened);
    return true;
}

int ZBDecoderVideo::read(void* buffer, int frames, int position)
{
    if (!halvesOpen || !buffer || frames <= 0)
        return 0;
    if (!silence)
        return audio.GetSamples(static_cast<float*>(buffer), frames, position);
    if (position >= 0)
        silencePosition = position;
    // The silence ends where the video does, like any source.
    const int n = int(std::clamp<int64_t>(silenceFrames - silencePosition, 0, frames));
    std::memset(buffer, 0, size_t(n) * 4);
    silencePosition += n;
    return n;
}

float ZBDecoderVideo::getSeconds()
{
    if (silence || !halvesOpen)
        return video.getDuration();
    return audio.getDuration();
}

void ZBDecoderVideo::closePictures()
{
    if (opened.exchange(false)) {
        rendererFlags.fetch_or(kFlagClosing);
        // Only the decks' pictures are on show; other owners need not wait for anyone.
        if (ownerNumber != 0 && ownerNumber != 1)
            rendererFlags.store(0);
        else
            waitForRenderer("close");
    }
    // The lock order of the header: pictures first, then the set-up lock.
    const std::lock_guard pictures(pictureMutex);
    if (!video.isOpen())
        return;
    const std::lock_guard setup(ffmpegSetupMutex());
    video.Close();
}

void ZBDecoderVideo::beforeClose()
{
    closePictures();
}

void ZBDecoderVideo::close()
{
    // The caller may hold the set-up lock, so the picture lock is not taken here. A picture half
    // still open (no beforeClose came first) is only shut to renderers; beforeOpen or the
    // destructor frees it.
    if (opened.exchange(false))
        rendererFlags.fetch_or(kFlagClosing);
    if (!halvesOpen)
        return;
    audio.Close();
    audioStream.reset();
    halvesOpen = false;
}

void ZBDecoderVideo::notifyPlayPosition(int positionFrames, bool flag)
{
    const PositionCallback callback = positionCallback.load();
    if (callback)
        callback(callbackUserData.load(), float(positionFrames) / float(audioRate.load()), flag);
}

void ZBDecoderVideo::setPositionCallback(PositionCallback callback, void* userData)
{
    callbackUserData.store(userData);
    positionCallback.store(callback);
    if (callback)
        rendererAttached.store(true);
}

void ZBDecoderVideo::setOutputSize(int width, int height, int format)
{
    const std::lock_guard lock(pictureMutex);
    video.setOutputSize(width, height, format);
}

void ZBDecoderVideo::setRestartAtEnd(bool on)
{
    const std::lock_guard lock(pictureMutex);
    video.setRestartAtEnd(on);
}

int ZBDecoderVideo::getVideoWidth()
{
    const std::lock_guard lock(pictureMutex);
    if (!opened.load())
        return -1;
    return video.getOutWidth() > 0 ? video.getOutWidth() : video.getShownWidth();
}

int ZBDecoderVideo::getVideoHeight()
{
    const std::lock_guard lock(pictureMutex);
    if (!opened.load())
        return -1;
    return video.getOutHeight() > 0 ? video.getOutHeight() : video.getShownHeight();
}

double ZBDecoderVideo::getFrameRate()
{
    const std::lock_guard lock(pictureMutex);
    return opened.load() ? video.getFrameRate() : 1.0;
}

double ZBDecoderVideo::getVideoStartTime()
{
    const std::lock_guard lock(pictureMutex);
    return opened.load() ? video.getStartTime() : 0.0;
}

bool ZBDecoderVideo::isCdg()
{
    const std::lock_guard lock(pictureMutex);
    return opened.load() && video.isCdgOpen();
}

int ZBDecoderVideo::getSampleRate() const
{
    return audioRate.load();
}

int ZBDecoderVideo::getVideoFrame(void* dst, double* seconds, int position)
{
    const std::lock_guard lock(pictureMutex);
    if (!opened.load())
        return 0;
    return video.seekTo(dst, seconds, position, audioRate.load(), audioStartTime, false);
}
