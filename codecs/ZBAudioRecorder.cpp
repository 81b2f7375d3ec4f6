/*
 * Passes stereo float audio from the audio thread to an encoder on a worker thread, through a byte
 * ring. start opens the muxer session before it raises the recording flag and creates the worker;
 * write fills the ring while the flag is set, and run empties it into the muxer. stop lowers the
 * flag, joins the worker and then moves the remainder itself, so the muxer has one user at a time.
 */
#include "codecs/ZBAudioRecorder.h"

#include "codecs/ZBAudioRecorderFFMpeg.h"
#include "common/ZBLogging.h"
#include "common/ZBRingBuffer.h"
#include "common/ZBThread.h"

namespace {

constexpr int kRingBytes = 352800;   // one second of stereo float frames
constexpr int kFrameBytes = 8;
constexpr float kRate = 44100.0f;
constexpr uint32_t kBitrate = 192000;
constexpr int kWorkerPriority = 1;
// In 257 ms about 11,334 frames arrive, roughly a quarter of the ring, so a pass can come late
// before blocks are dropped.
constexpr int kWorkerPeriodMs = 257;

bool hasAcceptedSuffix(const ZBString& path)
{
    for (const char* suffix : {"mp3", "aac", "fla", "flac", "aif", "aiff", "wav"})
        if (path.endsWithNoCase(ZBString(suffix)))
            return true;
    return false;
}

}  // namespace

ZBAudioRecorder::ZBAudioRecorder()
    : muxer(std::make_unique<ZBAudioRecorderFFMpeg>()),
      transfer(new uint8_t[kRingBytes]),
      ring(std::make_unique<ZBRingBuffer>(kRingBytes, true))
{
}

ZBAudioRecorder::~ZBAudioRecorder()
{
    stop();
}

bool ZBAudioRecorder::start(const ZBString& newPath)
{
    if (recording.load())
        return false;
    thread.reset();   // a worker that ended by itself after a failure
    muxer->muxEndSession();
    path = newPath;
    ring->reset();
    if (!muxer || !hasAcceptedSuffix(newPath))
        return false;
    failed.store(false);
    framesRecorded.store(0);
    muxer->setBitrate(44100, kBitrate);
    if (!muxer->muxStartSession(path, nullptr))
        return false;
    recording.store(true, std::memory_order_release);
    thread = std::make_unique<ZBThread>([this](void* user) { return run(user); }, nullptr, kWorkerPriority,
                                        kWorkerPeriodMs, "recording");
    return true;
}

void ZBAudioRecorder::moveQueuedFrames()
{
    // Rounds down to whole frames: 20 used bytes give 16, and the other 4 wait.
    const int32_t used = ring->getUsed() / kFrameBytes * kFrameBytes;
    if (used > 0 && ring->read(transfer.get(), used)) {
        if (!muxer->writeSamples(reinterpret_cast<const float*>(transfer.get()), used / kFrameBytes))
            ZBLOG("error: audio rec (1)");
    }
    // The muxer zeroes its own count when a session ends; this copy keeps the length readable
    // after a failure.
    framesRecorded.store(muxer->getFramesEncoded());
}

bool ZBAudioRecorder::run(void*)
{
    if (!recording.load(std::memory_order_acquire))
        return true;
    moveQueuedFrames();
    if (!muxer->isBroken())
        return true;
    // The file cannot take more (a full disk, a lost drive): end the recording here so the
    // clock stops instead of running over a file that no longer grows.
    ZBLOG("recording: writing %s failed, the recording has ended", path.toStdString().c_str());
    // failed goes up before recording goes down, so getRecordedSeconds never finds both false in
    // between and drops to 0.
    failed.store(true, std::memory_order_release);
    recording.store(false, std::memory_order_release);
    muxer->muxEndSession();
    return false;
}

void ZBAudioRecorder::stop()
{
    if (!thread)
        return;
    const bool wasRecording = recording.exchange(false);
    thread.reset();   // joins the worker: from here on the muxer is ours
    // Picks up blocks that arrived after the last worker pass.
    if (wasRecording)
        moveQueuedFrames();
    muxer->muxEndSession();
    framesRecorded.store(0);
}

int ZBAudioRecorder::write(const float* frames, int count)
{
    if (count > 0 && recording.load(std::memory_order_acquire))
        ring->write(frames, int32_t(count) * kFrameBytes);
    return count;
}

float ZBAudioRecorder::getRecordedSeconds() const
{
    if (!recording.load(std::memory_order_acquire) && !failed.load(std::memory_order_acquire))
        return 0.0f;
    return float(double(framesRecorded.load()) / double(kRate));
}
