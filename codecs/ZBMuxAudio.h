#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVFormatContext;
struct AVStream;
struct SwrContext;

// The audio stream of a recording: it adds the container's default audio encoder to an output
// (44,100 Hz stereo), converts the engine's interleaved float frames to the encoder's sample
// format and writes the packets. The audio recorder, the MP3 broadcast encoder and the video
// recorder all record their sound through it. One thread uses it at a time.
//
// The converter and its buffer outlive a stream, so the next recording reuses them.
class ZBMuxAudio {
public:
    ZBMuxAudio() = default;
    ~ZBMuxAudio();
    ZBMuxAudio(const ZBMuxAudio&) = delete;
    ZBMuxAudio& operator=(const ZBMuxAudio&) = delete;

    // Adds the stream and opens its encoder; false (logged) when the format has no usable audio
    // encoder. format stays the caller's.
    bool addStream(AVFormatContext* format, int64_t bitrate);

    // Frames per encoded block: the encoder's frame size, 4,096 when it takes any size (PCM),
    // never above 44,100.
    int blockFrames() const;

    // Encodes n interleaved stereo float frames presented at pts (1/44,100 s) and writes what
    // the encoder gives back. 0 on success, -1 (logged) when the frame is lost.
    int encodeFrame(const float* frames, int n, int64_t pts);

    // The last, possibly short block of a recording: padded with silence up to a whole frame
    // when the encoder takes only whole frames. n may be 0.
    int encodeLast(const float* frames, int n, int64_t pts);

    // Tells the encoder the input has ended and writes every packet it still holds.
    int drain();

    // Frees the encoder (after the trailer); the converter is kept.
    void closeStream();

    // True once a converter to the encoder's format could not be built: nothing can be encoded.
    bool converterFailed() const { return noConverter; }

    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;

private:
    bool prepareConverter();
    int sendAndWrite(const void* frameOrNull);

    AVFormatContext* format = nullptr;
    SwrContext* converter = nullptr;
    int converterFormat = -1;
    uint8_t* converted = nullptr;
    int convertedCapacity = 0;   // frames
    bool noConverter = false;
};

// Writes the container header of a recording with the rate limits both recorders use (maxRate in
// bits per second, as text); false (logged) when it fails.
bool writeMuxHeader(AVFormatContext* format, const char* maxRate);
