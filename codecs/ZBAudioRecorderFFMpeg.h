#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/ZBMuxAudio.h"
#include "common/ZBString.h"

struct AVFormatContext;
struct AVIOContext;
class ZBRingBuffer;

// Encodes 44,100 Hz stereo float frames with FFmpeg, either into a file whose name picks the
// container and codec, or (with an output callback) into an MP3 byte stream handed to the
// callback block by block, with no file. One thread uses a session from start to end.
class ZBAudioRecorderFFMpeg {
public:
    // Receives each block of a callback session's stream; its result is not looked at.
    using OutputCallback = std::function<bool(const uint8_t* bytes, int count)>;

    ZBAudioRecorderFFMpeg();
    virtual ~ZBAudioRecorderFFMpeg();
    ZBAudioRecorderFFMpeg(const ZBAudioRecorderFFMpeg&) = delete;
    ZBAudioRecorderFFMpeg& operator=(const ZBAudioRecorderFFMpeg&) = delete;

    // Bits per second for the next session (the sample rate is always 44,100); false and
    // unchanged while in session.
    bool setBitrate(int sampleRate, uint32_t bitrate);

    // Opens a session: with an empty callback the file at path, else the callback stream.
    // False when already in session or when opening fails.
    bool muxStartSession(const ZBString& path, OutputCallback callback);

    // Queues count frames and encodes every whole block. False when not in session, frames is
    // null, count <= 0 or the queue has no room (nothing queued then).
    bool writeSamples(const float* frames, int count);

    // Encodes what is queued (the short last block too), drains the encoder, writes the
    // container's trailer and closes. Nothing when not in session.
    void muxEndSession();

    virtual ZBString getName() const { return ZBString("ffmpeg-audio"); }

    // Any thread: frames handed to the encoder in this session.
    int64_t getFramesEncoded() const { return framesEncoded.load(std::memory_order_relaxed); }
    bool isInSession() const { return inSession; }
    // True once the session cannot record any more: eight blocks in a row were lost, or no
    // converter to the encoder's format could be built.
    bool isBroken() const;

private:
    bool open(const std::string& utf8Path);
    void close();

    OutputCallback output;
    ZBString path;
    bool inSession = false;
    std::atomic<int64_t> framesEncoded{0};
    uint32_t bitrate = 128000;
    std::unique_ptr<float[]> sampleBuffer;
    std::unique_ptr<ZBRingBuffer> ring;
    int failedBlocksInARow = 0;

    // The FFmpeg state of a session.
    AVFormatContext* formatContext = nullptr;
    AVIOContext* io = nullptr;
    int fileDescriptor = -1;
    ZBMuxAudio audio;

    bool openFile(const std::string& utf8Path);
    static int fileWrite(void* opaque, uint8_t* buffer, int size);
    static int64_t fileSeek(void* opaque, int64_t offset, int whence);
    static int muxWritePacket(void* opaque, uint8_t* buffer, int size);
    static int64_t muxSeek(void* opaque, int64_t offset, int whence);
};
