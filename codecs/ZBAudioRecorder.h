#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/ZBString.h"

class ZBAudioRecorderFFMpeg;
class ZBRingBuffer;
class ZBThread;

// Records the engine's stereo master (44,100 Hz, interleaved float) to an audio file while the
// performance goes on: MP3, AAC, FLAC, AIFF or WAV, chosen by the file name. The audio thread
// only copies blocks into a ring; the "recording" worker takes them out several times a second
// and encodes them.
class ZBAudioRecorder {
public:
    ZBAudioRecorder();
    ~ZBAudioRecorder();
    ZBAudioRecorder(const ZBAudioRecorder&) = delete;
    ZBAudioRecorder& operator=(const ZBAudioRecorder&) = delete;

    // GUI thread. False when already recording, when the name does not end in mp3, aac, fla,
    // flac, aif, aiff or wav (any case), or when the file cannot be started.
    bool start(const ZBString& path);
    // GUI thread. Encodes everything written so far, finishes the file and closes it; nothing
    // when not recording.
    void stop();
    // Audio thread. Queues count frames; a block that does not fit is dropped whole. Returns
    // count. Allocates nothing; one locked copy.
    int write(const float* frames, int count);
    // Any thread.
    bool isRecording() const { return recording.load(std::memory_order_acquire); }
    // Any thread. True when the recording ended by itself because the file could not be written
    // (a full disk); stays true until the next start.
    bool isFailed() const { return failed.load(std::memory_order_acquire); }
    // Any thread. Seconds handed to the encoder: 0 when idle, frozen after a failure.
    float getRecordedSeconds() const;

private:
    bool run(void*);   // "recording" worker
    void moveQueuedFrames();

    std::unique_ptr<ZBAudioRecorderFFMpeg> muxer;
    std::unique_ptr<uint8_t[]> transfer;
    std::atomic<bool> recording{false};
    std::atomic<bool> failed{false};
    std::atomic<int64_t> framesRecorded{0};
    ZBString path;
    std::unique_ptr<ZBRingBuffer> ring;
    std::unique_ptr<ZBThread> thread;
};
