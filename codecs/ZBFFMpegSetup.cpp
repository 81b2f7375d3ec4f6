#include "codecs/ZBFFMpegSetup.h"

#include <atomic>
#include <istream>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {
std::atomic<int> ffmpegUsers{0};
}

void initFFmpeg()
{
    // FFmpeg 5 registers its formats itself and locks internally; only the log level is ours.
    if (ffmpegUsers.fetch_add(1) == 0)
        av_log_set_level(AV_LOG_ERROR);
}

void releaseFFmpeg()
{
    ffmpegUsers.fetch_sub(1);
}

int readFuncFFStream(void* opaque, uint8_t* buffer, int size)
{
    auto* stream = static_cast<std::istream*>(opaque);
    if (!stream)
        return -1;
    if (stream->eof())
        return AVERROR_EOF;
    stream->read(reinterpret_cast<char*>(buffer), size);
    const std::streamsize got = stream->gcount();
    if (stream->fail() || stream->bad())
        stream->clear();  // so that later seeks work
    // FFmpeg 5 wants end of file as an error code, never as 0 bytes.
    return got > 0 ? int(got) : AVERROR_EOF;
}

int64_t SeekFuncFF_stream(void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<std::istream*>(opaque);
    if (!stream)
        return -1;
    stream->clear();
    if (whence & AVSEEK_SIZE) {
        const std::streamoff here = stream->tellg();
        stream->seekg(0, std::ios::end);
        if (stream->fail()) {
            stream->clear();
            return -1;
        }
        const std::streamoff size = stream->tellg();
        if (here >= 0)
            stream->seekg(here, std::ios::beg);
        stream->clear();
        return size < 0 ? -1 : int64_t(size);
    }
    std::ios::seekdir dir;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: dir = std::ios::beg; break;
    case SEEK_CUR: dir = std::ios::cur; break;
    case SEEK_END: dir = std::ios::end; break;
    default: return -1;
    }
    stream->seekg(offset, dir);
    if (stream->fail() || stream->bad()) {
        stream->clear();
        return -1;
    }
    return int64_t(stream->tellg());
}

int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}
