#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "common/ZBString.h"

class ZBRingBuffer;
class ZBThread;

// Records the engine's stereo master (44100 Hz, interleaved float) to a file while the
// performance goes on. The audio thread only copies blocks into a ring; the "recording" worker
// takes them out several times a second and writes them.
//
// This is the plain form until the encoders arrive: it writes 32-bit float WAV files only and
// refuses any other extension.
class ZBAudioRecorder {
public:
    ZBAudioRecorder();
    ~ZBAudioRecorder();
    ZBAudioRecorder(const ZBAudioRecorder&) = delete;
    ZBAudioRecorder& operator=(const ZBAudioRecorder&) = delete;

    // GUI thread. False when already recording, for an extension other than ".wav", or when the
    // file cannot be created.
    bool start(const ZBString& path);
    // GUI thread. Writes out what is queued and closes the file; nothing when not recording.
    void stop();
    // Audio thread, only while isRecording(). Queues count frames; a block that does not fit is
    // dropped. Returns count.
    int write(const float* frames, int count);
    // Any thread.
    bool isRecording() const { return recording.load(std::memory_order_acquire); }
    float getRecordedSeconds() const;

private:
    bool drain(void*);   // "recording" worker
    void writeHeader(uint32_t dataBytes);

    std::unique_ptr<uint8_t[]> transfer;
    std::atomic<bool> recording{false};
    ZBString path;
    std::unique_ptr<ZBRingBuffer> ring;
    std::unique_ptr<ZBThread> thread;
    std::mutex fileLock;   // worker and stop()
    std::FILE* file = nullptr;
    std::atomic<int64_t> framesWritten{0};
    bool failed = false;
};
