#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <mutex>
#include <string>

struct AVFormatContext;
struct AVIOContext;
struct AVIOInterruptCB;
struct AVDictionary;

// Process-wide FFmpeg set-up shared by the decoders and recorders. Every FFmpeg user calls
// initFFmpeg when it is made and releaseFFmpeg when it goes; the application calls initFFmpeg
// once at start. Any thread.
void initFFmpeg();
void releaseFFmpeg();

// Input callbacks that let FFmpeg read a std::istream (the opaque pointer). Any thread, but one
// stream is read by one decoder at a time.
int readFuncFFStream(void* stream, uint8_t* buffer, int size);
int64_t SeekFuncFF_stream(void* stream, int64_t offset, int whence);

// The hook FFmpeg calls when a demuxer wants to open a further resource (a playlist entry, a
// segment, a referenced file). Our decoders read exactly the one file or stream they were given,
// so every such request is refused.
int refuseNestedOpen(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                     AVDictionary** options);

// The one lock of the process around FFmpeg's set-up, open and close (decoder managers, and the
// video decoder when it reopens its file from a renderer thread). Reads run outside it.
std::mutex& ffmpegSetupMutex();

// One demuxer input: a format context reading either the named local file or a std::istream.
struct ZBFFMpegInput {
    AVFormatContext* formatContext = nullptr;
    AVIOContext* ioContext = nullptr;
    bool ioFromFile = false;  // ioContext is our own handle on the named file
};

// Opens input over stream when one is given, else over the local file name, which only the
// "file" protocol may read and which must be a regular file (a pipe or device is refused with a
// log line: reading it would block or never end); nested opens are refused. The demuxer is
// opened, with missing timestamps generated; false on any failure (input is then freed). kind
// names the decoder half in the log lines ("audio", "video"). Once stopFlag (may be null) is
// true, reads of a named file fail at once.
bool openFFmpegInput(const std::string& name, std::istream* stream, const char* kind, ZBFFMpegInput& input,
                     const std::atomic<bool>* stopFlag = nullptr);
// Frees what openFFmpegInput made; safe on an input that holds nothing.
void closeFFmpegInput(ZBFFMpegInput& input);

// The largest picture a deck decodes: an 8K one (8192 x 4320). A file whose header claims more
// is refused before a decoder sizes its buffers to it.
inline constexpr int64_t kZBMaxPicturePixels = int64_t(8192) * 4320;
// avformat_find_stream_info with that cap on every stream's probe decoder (the probe decodes a
// picture or two of each stream, the audio half's included); false when it fails.
bool findStreamInfo(AVFormatContext* formatContext);
