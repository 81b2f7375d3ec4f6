#pragma once

#include <cstdint>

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
