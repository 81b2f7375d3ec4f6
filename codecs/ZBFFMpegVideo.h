#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codecs/ZBFFMpegSetup.h"
#include "common/ZBString.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// The picture half of the video decoder: one video stream (or CD+G graphics) of a file or input
// stream, decoded by FFmpeg and delivered by audio position as pictures converted to the wanted
// size and pixel format, turned upright when the file asks for a quarter or half turn (a phone
// video). The video loops when the audio runs longer. One thread at a time: the owner serialises
// calls, and holds the process-wide FFmpeg lock around Open and Close.
class ZBFFMpegVideo {
public:
    explicit ZBFFMpegVideo(int32_t selfId);
    ~ZBFFMpegVideo();

    ZBFFMpegVideo(const ZBFFMpegVideo&) = delete;
    ZBFFMpegVideo& operator=(const ZBFFMpegVideo&) = delete;

    // Opens path, or the stream when one is given. False when already open, without a video
    // stream, or when the only picture is an attached cover.
    bool Open(const ZBString& path, std::shared_ptr<std::istream> stream, bool isCdg);
    void Close();

    // Delivers into dst (16-byte aligned, outWidth x outHeight x outFormat bytes, or the shown
    // size) the picture at audio frame position (at sampleRate; -1: the next picture), and its
    // time in *seconds relative to the audio start. 1 when a picture was delivered, else 0.
    // A position ahead of the decoding is reached by decoding on when no key frame lies between,
    // and by skipping to that key frame when one does. Takes the FFmpeg lock itself when it must
    // reopen the file or start the codec again.
    int seekTo(void* dst, double* seconds, int position, int sampleRate, double audioStartTime,
               bool backToTop);

    float getDuration() const;
    // Frames per second FFmpeg guesses for the stream; 1.0 when closed.
    double getFrameRate() const;
    // Output size and format: width or height <= 0 keep the shown size; format 4 RGBA, 3 BGR24,
    // anything else BGRA. Takes effect at the next conversion made after an Open.
    void setOutputSize(int width, int height, int format);
    // On (the default, as decks want it): a request for the next picture at the end of a video
    // starts it over. Off: that request delivers nothing, so the owner sees where the video ends.
    void setRestartAtEnd(bool on) { restartAtEnd = on; }

    bool isOpen() const { return opened; }
    bool isCdgOpen() const { return cdg; }
    int getLoopCount() const { return loopCount; }
    int getCodedWidth() const { return codedWidth; }
    int getCodedHeight() const { return codedHeight; }
    // The picture as it is shown: the coded size, turned by the rotation.
    int getShownWidth() const { return rotation % 180 ? codedHeight : codedWidth; }
    int getShownHeight() const { return rotation % 180 ? codedWidth : codedHeight; }
    // Clockwise quarter turns that show the picture upright, in degrees: 0, 90, 180 or 270.
    int getRotation() const { return rotation; }
    // Threads the codec decodes with: a second one for pictures larger than 1280 x 720.
    int getDecodingThreads() const { return codecThreads; }
    // Video packets handed to the codec since Open: what the requests so far cost to decode.
    int64_t getPacketsDecoded() const { return packetsDecoded; }
    int getOutWidth() const { return outWidth; }
    int getOutHeight() const { return outHeight; }
    int getOutFormat() const { return outFormat; }
    double getStartTime() const { return startTime; }

private:
    // Closes and opens the same source again under the FFmpeg lock; false when that fails.
    bool reopen();
    // Makes the codec context anew with that many threads; false when it cannot be opened.
    bool openCodec(int threads);
    // The codec's helper threads run at the priority of the thread that started them; the first
    // request from another thread (a deck's worker) starts them again from there.
    bool adoptDecodingThreads();
    // Whether decoding on from here reaches target (stream time-base units) without a seek: it
    // lies ahead of every picture decoded, and the key frame a seek would land on was read.
    bool canDecodeOnTo(int64_t target);
    // Receives a picture into decodeFrame and notes its time; FFmpeg's result (below 0: none).
    int receivePicture();
    // Frees every FFmpeg object and the buffers.
    void release();
    // Seeks the stream to a timestamp (backward) and flushes the codec; reopens on failure.
    void seekStream(int64_t timestamp, const char* failureLog);
    void setSkipping(int discard);
    void sendVideoPacket();
    void fastForwardGraphics(double target, double timeBase, double frameLength);
    bool fastForwardVideo(double target, double timeBase);
    // Reads and decodes until a picture comes out or the input ends; true with a picture in
    // decodeFrame.
    bool decodeNextPicture();
    bool drainPicture();
    // Time of decodeFrame in stream time-base units, from the best timestamp it carries.
    int64_t pictureTimestamp() const;
    void convertPicture(void* dst);

    const int32_t selfId;
    bool opened = false;
    bool cdg = false;
    int32_t loopCount = 0;
    double duration = 0.0;
    std::string name;
    int32_t streamNumber = -1;
    ZBFFMpegInput input;
    const AVCodec* codec = nullptr;
    AVCodecContext* codecContext = nullptr;
    int32_t codecThreads = 1;
    std::thread::id codecStarter;   // the thread that opened the codec
    bool codecFresh = false;        // no packet sent since the codec was opened
    bool codecDrained = false;      // the end of the input was sent: it takes no more packets
    int32_t rotation = 0;
    std::shared_ptr<std::istream> stream;
    int32_t codedWidth = -1;
    int32_t codedHeight = -1;
    int32_t outWidth = -1;
    int32_t outHeight = -1;
    int32_t outFormat = 4;
    bool firstFrameSeen = false;
    bool restartAtEnd = true;
    double startTime = 0.0;
    double lastFrameTime = -1.0;
    AVFrame* decodeFrame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> turnBuffer;   // a picture before it is turned upright
    int64_t packetsDecoded = 0;
    int64_t lastPicturePts = -1;   // of the last picture received, -1 after a seek
    int64_t lastPacketPts = -1;  // timestamps of the last video packet sent, for pictures without
    int64_t lastPacketDts = -1;  // their own
};
