#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <memory>
#include <vector>

#include "codecs/ZBCodecBase.h"
#include "codecs/ZBFFMpegSetup.h"
#include "common/ZBString.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// One audio stream of one file or input stream, decoded by FFmpeg into interleaved float at the
// stream's own rate and channel count and readable at any frame position. Not locked: the decoder
// manager serialises every call under its process-wide lock.
class ZBFFMpegAudio {
public:
    explicit ZBFFMpegAudio(int32_t selfId);
    ~ZBFFMpegAudio();

    ZBFFMpegAudio(const ZBFFMpegAudio&) = delete;
    ZBFFMpegAudio& operator=(const ZBFFMpegAudio&) = delete;

    // Opens path, or the stream when one is given (path then only names the track). Writes the
    // source format into out (sampleBits 32, frames = length). False when already open or when the
    // source cannot be decoded or has no known length.
    bool Open(const ZBString& path, std::shared_ptr<std::istream> stream, ZBAudioFormat* out);
    // Reads of the files opened from now on stop once flag (may be null) is true; it must
    // outlive them.
    void setStopFlag(const std::atomic<bool>* flag) { stopFlag = flag; }
    void Close();
    // Up to frames frames into buffer from position (frames at the stream's rate; -1 continues at
    // readPosition). Returns the frames delivered; readPosition advances by the full count.
    int GetSamples(float* buffer, int frames, int position);
    // Decodes and drops frames at the current decoding point.
    void SkipSamples(int frames);

    bool isOpen() const { return opened; }
    int getSampleRate() const;
    double getStartTime() const;
    float getDuration() const;
    int getReadPosition() const { return readPosition; }

private:
    bool openInput(const ZBString& path);
    const std::atomic<bool>* stopFlag = nullptr;
    bool openCodec();
    // What one pass over the stream's packets found: their summed length and the frames the
    // demuxer marks for the decoder to drop at the start and the end, at the codec's rate.
    struct PacketCount {
        int64_t frames = 0;
        int64_t startSkip = 0;
        int64_t endSkip = 0;
        bool complete = true;  // every packet had a duration and the pass reached the end
    };
    PacketCount countPackets();
    // The length the decoder will deliver, from the announced one (frames at rate): counted from
    // the packets when the demuxer estimated it from a bitrate, without the encoder delay and
    // padding for MP3.
    int64_t deliveredLength(int64_t announced, int rate);
    void freeInput();
    void seekTo(int position);
    // Decodes until at least frames frames are pending or the stream ends; false at end or after
    // too many damaged packets in a row.
    bool decodeUntilPending(int frames);
    void appendFrame();
    bool ensureConverter();
    bool noteDamagedPacket(int code);
    int pendingFrames() const;
    void consumePending(int frames);
    float* reservePending(int frames);
    void movePendingToFront();

    struct State;

    const int32_t selfId;  // the owner number, for log lines
    bool opened = false;
    int32_t readPosition = 0;
    ZBAudioFormat format;
    int32_t streamNumber = -1;

    AVFormatContext* formatContext = nullptr;
    AVCodecContext* codecContext = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ZBFFMpegInput input;        // owns formatContext, which is a copy of input.formatContext
    SwrContext* resampler = nullptr;
    int resamplerFormat = -1;    // sample format, rate and channels the resampler was made for
    int resamplerRate = 0;
    int resamplerChannels = 0;
    std::shared_ptr<std::istream> stream;

    // Decoded interleaved floats not handed out yet: pending[pendingStart, pendingEnd). Holds at
    // least two seconds and only grows.
    std::vector<float> pending;
    size_t pendingStart = 0;
    size_t pendingEnd = 0;
    std::unique_ptr<State> state;  // FFmpeg-typed members kept out of this header

    bool firstFrameSeen = false;
    double startTime = 0.0;
    int64_t firstPts = 0;          // stream timestamp of frame 0
    int64_t dropFrames = 0;        // frames still to drop after a seek
    int seekLandingPosition = -1;  // the frame a seek aims for, until the first frame lands
    int seekAssumedPosition = 0;   // where the seek was asked to land when frames carry no time
    bool draining = false;         // the demuxer ended and the decoder is being emptied
    bool endOfStream = false;
    int consecutiveErrors = 0;
    bool failed = false;           // too many damaged packets in a row: the stream ends here
};
