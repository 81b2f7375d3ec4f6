#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// Two frame buffers between the capture thread (one writer) and the render thread (one reader).
// The writer fills the buffer that is not published and then publishes it; the reader claims the
// published buffer for the time of its upload. A frame arriving while the reader still holds the
// only buffer the writer could use is dropped, so neither side ever waits or reads a buffer that
// is being written.
class ZBLiveVideoFrames {
public:
    struct Frame {
        uint8_t* pixels = nullptr;
        int32_t width = 0, height = 0;
        bool softwareConverted = false;
    };

    explicit ZBLiveVideoFrames(size_t bytesPerFrame);

    size_t capacity() const { return bytes; }

    // Capture thread: the buffer to fill, or null when the reader holds it (drop the frame).
    Frame* beginWrite();
    // Capture thread: publishes the buffer beginWrite returned.
    void publish();

    // Render thread: the newest frame when one arrived since the last claim, else null. Held
    // until release.
    const Frame* claimNew();
    void release();

    // Any thread: a frame is waiting for the reader.
    bool hasNew() const;
    // Capture thread: frames dropped because the reader held the spare buffer.
    int64_t dropped() const { return droppedFrames.load(std::memory_order_relaxed); }

private:
    // State bits: the published buffer, a new frame waiting, the reader holding a buffer and
    // which one.
    static constexpr uint32_t kPublishedMask = 1, kNew = 2, kReading = 4, kReadingSecond = 8;

    size_t bytes;
    std::unique_ptr<uint8_t[]> storage[2];
    Frame frames[2];
    std::atomic<uint32_t> state{0};
    int32_t writing = -1;   // capture thread only
    std::atomic<int64_t> droppedFrames{0};
};
