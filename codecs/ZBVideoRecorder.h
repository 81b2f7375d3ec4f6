#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/ZBMuxAudio.h"
#include "common/ZBString.h"
#include "concurrentqueue.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVStream;
struct SwsContext;
class ZBRingBuffer;
class ZBThread;

// A rendered picture handed to the video recorder.
struct ZBRecorderFrame {
    uint8_t* pixels = nullptr;   // width x height x 4 bytes, allocated with new[]; owned
    int width = 0;
    int height = 0;
    int flip = 0;                // non-zero: rows arrive bottom-up
    double time = 0.0;           // seconds since the file was opened
};

// Records the video mix with the master audio into one file: MPEG-4 Part 2 video and the
// container's default audio codec. The renderer hands over RGBA or BGRA pictures with the time
// they were made; the audio tap hands over every master block. The "videoRecording" worker
// encodes both and duplicates or drops pictures so the video keeps pace with the clock.
class ZBVideoRecorder {
public:
    // Seconds on a monotonic clock; the default is the high-resolution counter.
    using Clock = std::function<double()>;

    explicit ZBVideoRecorder(Clock clock = {});
    virtual ~ZBVideoRecorder();
    ZBVideoRecorder(const ZBVideoRecorder&) = delete;
    ZBVideoRecorder& operator=(const ZBVideoRecorder&) = delete;

    // GUI thread. False while recording. Sizes below 640 x 360 are raised to it; a rate of 0 or
    // less becomes 30.
    bool setFormat(int width, int height, double frameRate, int sampleRate, uint32_t videoBitrate,
                   uint32_t audioBitrate, bool rgba);
    // GUI thread. False while recording. The worker opens the file at its next pass; when that
    // fails the recording ends by itself (isRecording turns false).
    bool start(const ZBString& path);
    // GUI thread. Encodes what was handed over, finishes the file and closes it.
    void stop();
    // Render thread. Takes the buffer (true) or leaves it the caller's (false): when not
    // recording, for a null buffer, a side below 100, or when a second of pictures is already
    // waiting. A side below 0 stands for the configured one. Virtual: the video mix's tests
    // watch what it hands over.
    virtual bool addVideoFrame(uint8_t* pixels, int width, int height, int flip);
    // Audio thread. Queues the block whole or drops it.
    void writeAudio(const float* frames, int count);

    virtual bool isRecording() const { return recording.load(std::memory_order_acquire); }
    // GUI thread: the format the next recording takes.
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    double getFrameRate() const { return frameRate; }
    uint32_t getVideoBitrate() const { return videoBitrate; }
    uint32_t getAudioBitrate() const { return audioBitrate; }
    float getRecordedSeconds() const;
    // Any thread: pictures and audio frames handed over and not yet taken by the worker.
    int getQueuedFrames() const { return queued.load(std::memory_order_relaxed); }
    int getQueuedAudioFrames() const;
    virtual ZBString getName() const { return ZBString("ffmpeg-video"); }

    // The codec time base for a frame rate: the nearest standard rate within 0.02, else 1/15.
    static void timeBaseFor(double frameRate, int& numerator, int& denominator);
    // How many times a picture is encoded at a drift (frames behind the clock): 0 drops it.
    static int copiesForDrift(double drift);

    // Tests: replaces the allocation of the conversion picture's buffers, and runs before each
    // picture is encoded.
    static std::function<int(AVFrame*)> frameBufferAllocator;
    static std::function<void()> beforeEncodingHook;

private:
    bool run(void*);   // "videoRecording" worker
    bool openRequestedSession();
    bool openSession(const std::string& utf8Path);
    bool addVideoStream();
    void closeSession();
    void takeFrames(bool worker);
    void takeAudio(bool last);
    int encodePicture(ZBRecorderFrame& frame);
    int sendVideo(const AVFrame* frameOrNull);
    void freeQueuedFrames();
    double now() const;

    Clock clock;
    std::atomic<double> openedAt{0.0};
    ZBString path;
    std::atomic<bool> recording{false};
    std::atomic<bool> startRequested{false};
    bool sessionActive = false;
    std::atomic<int> framesTaken{0};
    int64_t audioFramesEncoded = 0;
    double frameRate = 30.0;
    int width = 960;
    int height = 540;
    uint32_t videoBitrate = 1000000;
    uint32_t audioBitrate = 128000;
    bool rgba = true;
    std::unique_ptr<float[]> audioBuffer;
    moodycamel::ConcurrentQueue<ZBRecorderFrame*> frames;
    std::atomic<int> queued{0};
    std::atomic<double> lastDropLog{-10.0};
    std::unique_ptr<ZBRingBuffer> audioRing;
    std::unique_ptr<ZBThread> thread;

    // The FFmpeg state of a session.
    AVFormatContext* formatContext = nullptr;
    AVStream* videoStream = nullptr;
    AVCodecContext* videoCodec = nullptr;
    SwsContext* scaler = nullptr;
    int scalerWidth = 0;
    int scalerHeight = 0;
    int scalerFormat = -1;
    AVFrame* picture = nullptr;
    int64_t framesSent = 0;
    int64_t framesWritten = 0;
    ZBMuxAudio audio;
};
