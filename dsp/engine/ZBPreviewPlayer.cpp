/*
 * Streams one file from a decoder through a ring buffer to the audio thread. streamOnce() decodes
 * ahead and writes the ring, render() copies from it, and both move their positions under
 * ringLock. Seeks are left in seekTarget for the streaming step, and end notices in pendingFlags
 * until deliverNotices() hands them out, so the audio thread neither decodes nor calls back. Where
 * both locks are needed, decoderLock is taken before ringLock.
 */
#include "dsp/engine/ZBPreviewPlayer.h"

#include <algorithm>
#include <cmath>

#include "codecs/ZBDecoderManager.h"
#include "common/ZBLogging.h"
#include "common/ZBRingBuffer.h"
#include "common/ZBThread.h"

namespace {

constexpr int kSampleRate = 44100;
constexpr int kFrameBytes = 8;                 // stereo float
constexpr int kReadFrames = kSampleRate;       // one second per read
constexpr int kRingBytes = 2 * kSampleRate * kFrameBytes;
// A refill starts only below one second, 352800 bytes, and adds at most one second, so it fits the
// 705600 bytes of the ring.
constexpr int kTopUpBelowBytes = kSampleRate * kFrameBytes;
constexpr int kEndMarginFrames = 441;          // 10 ms
constexpr int kStreamingPriority = 1;
constexpr int kStreamingPeriodMs = 300;

} // namespace

ZBPreviewPlayer::ZBPreviewPlayer(int ownerIndex, bool autoplay, bool noThread)
    : ownerIndex(ownerIndex), autoplay(autoplay), decoder(std::make_unique<ZBDecoderManager>(40 + ownerIndex)),
      decodeBuffer(std::make_unique<float[]>(size_t(kReadFrames) * 2)),
      ring(std::make_unique<ZBRingBuffer>(kRingBytes, true))
{
    // Gives getPositionSeconds() a sensible starting point before the first block.
    lastRenderCounter.store(ZBPerfTimer::readCounter());
    // Started last, when all that the lambda uses has been built. Notices go out before the step,
    // while no lock is held, so the notify function may call back into the player.
    if (!noThread)
        thread = std::make_unique<ZBThread>(
            [this](void*) {
                deliverNotices();
                return streamOnce();
            },
            nullptr, kStreamingPriority, kStreamingPeriodMs, "streamingPreview");
}

ZBPreviewPlayer::~ZBPreviewPlayer()
{
    // Ends the streaming thread first, so that no step runs while the file is closed.
    thread.reset();
    close();
}

ZBString ZBPreviewPlayer::getPath()
{
    std::lock_guard guard(decoderLock);
    return path;
}

void ZBPreviewPlayer::wakeStreaming()
{
    // Counted even without a thread, where the owner has to call streamOnce() itself.
    wakeRequests.fetch_add(1, std::memory_order_relaxed);
    if (thread)
        thread->wakeUp();
}

void ZBPreviewPlayer::close()
{
    std::lock_guard guard(decoderLock);
    if (!loaded.load())
        return;
    loaded.store(false);
    playing.store(false);
    // Drops notices of the closed file that were not yet delivered.
    pendingFlags.store(0);
    decoder->close();
    lengthFrames.store(0);
    path = ZBString();
}

bool ZBPreviewPlayer::OpenFileName(const ZBString& file)
{
    {
        std::lock_guard guard(decoderLock);
        // Repeats the steps of close() instead of calling it, because decoderLock is already held
        // and is not recursive.
        if (loaded.load() && path == file) {
            loaded.store(false);
            playing.store(false);
            pendingFlags.store(0);
            decoder->close();
            lengthFrames.store(0);
            path = ZBString();
            return true;
        }
    }
    // Takes decoderLock itself, so it has to run between the two locked stretches.
    close();
    std::unique_lock guard(decoderLock);
    ZBCodecParams request;
    request.path = file;
    request.format.sampleRate = kSampleRate;
    request.format.channels = 2;
    request.format.bitsPerSample = request.format.sampleBits = 32;
    if (!decoder->open(request, 1.0f)) {
        ZBLOG("ZBPreviewPlayer::OpenFileName -- file not opened '%s', selfId=%d, tag=%d", file.toStdString().c_str(),
              ownerIndex, tag.load());
        return false;
    }
    // The frame count is read back from the request after the decoder has opened the file.
    if (request.format.frames <= 0) {
        decoder->close();
        pendingFlags.store(0);
        ZBLOG("ZBPreviewPlayer::OpenFileName -- file size 0");
        return false;
    }
    lengthFrames.store(request.format.frames);
    {
        std::lock_guard ringGuard(ringLock);
        ring->reset();
        // Drops a seek meant for the previous file, which would otherwise move the new one.
        seekTarget.store(-1);
        playPosition.store(0);
        decodePosition.store(0);
    }
    path = file;
    pendingFlags.store(0);
    // Set last, when length, positions and ring already belong to the new file, as render() checks
    // it without decoderLock.
    loaded.store(true);
    // Released before the wake-up, since the streaming step needs this lock.
    guard.unlock();
    wakeStreaming();
    playPause(autoplay);
    return true;
}

void ZBPreviewPlayer::seekToFrame(int frame)
{
    // The target is stored before the generation is raised; streamOnce() relies on that order.
    // There is no upper limit: a target past the end leaves nothing to decode, and render() then
    // reports the end.
    seekTarget.store(std::max(0, frame));
    seekGeneration.fetch_add(1, std::memory_order_acq_rel);
    wakeStreaming();
}

void ZBPreviewPlayer::seekToFraction(double x) { seekToFrame(int(std::lround(lengthFrames.load() * x))); }

double ZBPreviewPlayer::getProgress()
{
    const int length = lengthFrames.load();
    if (!loaded.load() || length <= 0)
        return 0.0;
    return double(getDisplayPosition()) / length;
}

int ZBPreviewPlayer::getDisplayPosition()
{
    if (!loaded.load())
        return 0;
    // A pending seek is shown at once, so a position display does not jump back until the
    // streaming step has applied it.
    const int target = seekTarget.load();
    return target >= 0 ? target : playPosition.load();
}

void ZBPreviewPlayer::playPause(bool play)
{
    playing.store(play);
    // Starting playback lets the near-end and end notices be raised anew.
    if (play)
        raisedMask.store(0);
}

// True only while playing: a file that is open but paused counts as not loaded.
bool ZBPreviewPlayer::isLoaded() { return loaded.load() && playing.load(); }

void ZBPreviewPlayer::deliverNotices()
{
    // The exchange hands each raised flag to one caller, even when the streaming thread and a
    // getPosition() caller arrive together. Notices raised while no function is set are dropped.
    const int flags = pendingFlags.exchange(0);
    NotifyFunction function = notify.load();
    if (flags && function)
        function(flags, tag.load(), ownerIndex, notifyUser.load());
}

double ZBPreviewPlayer::getPosition()
{
    deliverNotices();
    return getDisplayPosition();
}

int ZBPreviewPlayer::getLengthSamples() { return loaded.load() ? lengthFrames.load() : 0; }

double ZBPreviewPlayer::getLengthSeconds() { return getLengthSamples() / double(kSampleRate); }

double ZBPreviewPlayer::getPositionSeconds()
{
    // The position is 0 here, but going through getPosition() still delivers waiting notices.
    if (!loaded.load())
        return getPosition() / kSampleRate;
    double seconds = getDisplayPosition() / double(kSampleRate);
    // Adds the time since the last block, so the value moves smoothly between blocks instead of in
    // steps of a block.
    if (playing.load())
        seconds += double(ZBPerfTimer::readCounter() - lastRenderCounter.load()) / double(ZBPerfTimer::readFrequency());
    return seconds;
}

void ZBPreviewPlayer::setStartSeconds(double seconds)
{
    startSeconds.store(seconds);
    // Seconds and frames are kept side by side, and each setter updates both: 1.5 seconds is frame
    // 66150.
    startFrame.store(int(std::lround(seconds * kSampleRate)));
}

void ZBPreviewPlayer::setEndSeconds(double seconds)
{
    endSeconds.store(seconds);
    endFrame.store(int(std::lround(seconds * kSampleRate)));
}

void ZBPreviewPlayer::setStartFrame(int frame)
{
    startFrame.store(frame);
    startSeconds.store(frame / double(kSampleRate));
}

void ZBPreviewPlayer::setEndFrame(int frame)
{
    endFrame.store(frame);
    endSeconds.store(frame / double(kSampleRate));
}

void ZBPreviewPlayer::setNotifyFunction(NotifyFunction function, void* userData)
{
    // The user data goes first, so whoever sees the new function also sees the data that belongs
    // to it.
    notifyUser.store(userData);
    notify.store(function);
}

int ZBPreviewPlayer::getBufferedFrames() const { return ring->getUsed() / kFrameBytes; }

void ZBPreviewPlayer::render(float* out, int frameCount)
{
    const int bytes = frameCount * kFrameBytes;
    bool filled = false;
    if (loaded.load() && playing.load()) {
        const int length = lengthFrames.load();
        const int threshold = nearEndThreshold.load();
        // Measured at the decoding position, which runs ahead of what is heard by the content of
        // the ring. With a length of 441000 and a threshold of 88200 it is raised once 352800
        // frames are decoded. raisedMask keeps it from repeating in every block.
        if (threshold > 0 && !(raisedMask.load() & kNearEnd) && decodePosition.load() >= length - threshold) {
            raisedMask.fetch_or(kNearEnd);
            pendingFlags.fetch_or(kNearEnd);
        }
        std::unique_lock guard(ringLock);
        // While a seek waits for the streaming step, the ring still holds the old place's audio.
        if (seekTarget.load() < 0) {
            if (ring->getUsed() >= bytes) {
                filled = ring->read(out, bytes);
                if (filled)
                    playPosition.fetch_add(frameCount);
            } else if (decodePosition.load() < length) {
                // Lets go of the ring first, so the woken thread does not run into a held lock.
                guard.unlock();
                wakeStreaming();
            } else {
                raisedMask.fetch_or(kEndReached);
                pendingFlags.fetch_or(kEndReached);
                // Stopping here also keeps the end from being reported again in the next block.
                playing.store(false);
            }
        }
    }
    if (!filled)
        std::fill(out, out + size_t(frameCount) * 2, 0.0f);
    lastRenderCounter.store(ZBPerfTimer::readCounter());
}

bool ZBPreviewPlayer::streamOnce()
{
    std::lock_guard guard(decoderLock);
    for (;;) {
        const int target = seekTarget.load();
        if (target >= 0) {
            std::lock_guard ringGuard(ringLock);
            ring->reset();
            playPosition.store(target);
            decodePosition.store(target);
            int expected = target;
            // Clears the request only if it is still the one just applied; a newer seek stays
            // pending.
            seekTarget.compare_exchange_strong(expected, -1);
        }
        const int length = lengthFrames.load();
        const int from = decodePosition.load();
        if (!loaded.load() || ring->getUsed() >= kTopUpBelowBytes || from >= length)
            return true;
        const uint32_t generation = seekGeneration.load(std::memory_order_acquire);
        const int got = decoder->readSamples(decodeBuffer.get(), kReadFrames, from);
        std::lock_guard ringGuard(ringLock);
        // Both tests are needed. The generation shows a seek made during the read; the target also
        // shows one that came after the check at the top of the loop but before the generation was
        // read.
        if (seekGeneration.load(std::memory_order_acquire) != generation || seekTarget.load() >= 0)
            continue;  // a seek arrived during the read: its audio belongs to the old place
        if (got < 1) {
            // Marks the file as fully decoded, so it is not read again and render() can report the
            // end. The maximum covers files shorter than 441 frames, which get position 0.
            decodePosition.store(length);
            playPosition.store(std::max(0, length - kEndMarginFrames));
            ZBLOG(" * * *  0 samples read  * * *");
            return true;
        }
        ring->write(decodeBuffer.get(), got * kFrameBytes);
        decodePosition.store(from + got);
        return true;
    }
}
