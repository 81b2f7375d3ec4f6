/*
 * Hands frames from one writer to one reader through a single atomic state word. The writer calls
 * beginWrite, fills the buffer and calls publish; the reader pairs each successful claimNew with
 * release.
 */
#include "opengl_directx/ZBLiveVideoFrames.h"

ZBLiveVideoFrames::ZBLiveVideoFrames(size_t bytesPerFrame) : bytes(bytesPerFrame)
{
    for (int i = 0; i < 2; ++i) {
        storage[i] = std::make_unique<uint8_t[]>(bytesPerFrame);
        frames[i].pixels = storage[i].get();
    }
}

ZBLiveVideoFrames::Frame* ZBLiveVideoFrames::beginWrite()
{
    const uint32_t now = state.load(std::memory_order_acquire);
    const uint32_t spare = (now & kPublishedMask) ^ 1;
    // If the reader holds buffer 0 while 1 is published, the spare is 0 and the frame is dropped.
    const bool readerOnSpare = (now & kReading) && ((now & kReadingSecond) != 0) == (spare == 1);
    if (readerOnSpare) {
        droppedFrames.fetch_add(1, std::memory_order_relaxed);
        writing = -1;
        return nullptr;
    }
    // The reader only ever claims the published buffer, and only this thread publishes, so the
    // spare stays ours until publish.
    writing = int32_t(spare);
    return &frames[spare];
}

void ZBLiveVideoFrames::publish()
{
    if (writing < 0)
        return;
    uint32_t now = state.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        // Keeps the reader's bits, which may change between load and exchange, hence the loop. An
        // unread older frame is simply superseded.
        next = (now & (kReading | kReadingSecond)) | uint32_t(writing) | kNew;
    } while (!state.compare_exchange_weak(now, next, std::memory_order_acq_rel, std::memory_order_relaxed));
    writing = -1;
}

const ZBLiveVideoFrames::Frame* ZBLiveVideoFrames::claimNew()
{
    uint32_t now = state.load(std::memory_order_acquire);
    uint32_t next;
    do {
        if (!(now & kNew) || (now & kReading))
            return nullptr;
        const uint32_t published = now & kPublishedMask;
        // Leaves out kNew so a frame is claimed once: state 3 becomes 13, buffer 1 published and
        // held.
        next = published | kReading | (published ? kReadingSecond : 0);
    } while (!state.compare_exchange_weak(now, next, std::memory_order_acq_rel, std::memory_order_acquire));
    return &frames[now & kPublishedMask];
}

void ZBLiveVideoFrames::release()
{
    // Clears only the reader's bits, so a frame published meanwhile still waits: 7 becomes 3.
    state.fetch_and(~(kReading | kReadingSecond), std::memory_order_release);
}

bool ZBLiveVideoFrames::hasNew() const
{
    return (state.load(std::memory_order_acquire) & kNew) != 0;
}
