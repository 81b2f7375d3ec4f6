#include "codecs/ZBFFMpegSetup.h"

#include <atomic>
#include <istream>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"

namespace {
std::atomic<int> ffmpegUsers{0};
constexpr int kIoBufferSize = 32832;
// The largest single block FFmpeg may allocate. A demuxer sizes some tables from counts in the
// file before it reads them, so a damaged file of a few hundred bytes can ask for 2 GiB; a
// decoded 8K video frame needs about 130 MiB, so nothing real comes near this.
constexpr size_t kLargestFFmpegAllocation = size_t(256) << 20;
}

std::mutex& ffmpegSetupMutex()
{
    static constinit std::mutex mutex;
    return mutex;
}

namespace {

void limitFFmpegAllocations()
{
    static std::once_flag once;
    std::call_once(once, [] { av_max_alloc(kLargestFFmpegAllocation); });
}

}  // namespace

void initFFmpeg()
{
    // FFmpeg 5 registers its formats itself and locks internally; the log level and the
    // allocation limit are ours.
    limitFFmpegAllocations();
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

namespace {

int stopRequested(void* flag)
{
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

bool openFFmpegInput(const std::string& name, std::istream* stream, const char* kind, ZBFFMpegInput& input,
                     const std::atomic<bool>* stopFlag)
{
    if (!stream && !isRegularFile(name.c_str(), "media file"))
        return false;
    limitFFmpegAllocations();
    input.formatContext = avformat_alloc_context();
    if (!input.formatContext) {
        ZBLOG("error: %s format ctx temp is NULL", kind);
        return false;
    }
    if (stream) {
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        if (!buffer) {
            ZBLOG("error: internal buffer is NULL");
            closeFFmpegInput(input);
            return false;
        }
        input.ioContext = avio_alloc_context(buffer, kIoBufferSize, 0, stream, readFuncFFStream, nullptr,
                                             SeekFuncFF_stream);
        if (!input.ioContext) {
            av_free(buffer);
            ZBLOG("error: av io ctx is NULL");
            closeFFmpegInput(input);
            return false;
        }
        stream->clear();
        stream->seekg(0, std::ios::beg);
        input.ioFromFile = false;
    } else {
        // Named files go through the "file" protocol only: the "file:" prefix keeps a name such
        // as "concat:a|b" or "http://..." from choosing another protocol.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const std::string url = "file:" + name;
        AVIOInterruptCB interrupt{stopRequested, const_cast<std::atomic<bool>*>(stopFlag)};
        const int result =
            avio_open2(&input.ioContext, url.c_str(), AVIO_FLAG_READ, stopFlag ? &interrupt : nullptr, &options);
        av_dict_free(&options);
        if (result < 0) {
            closeFFmpegInput(input);
            return false;
        }
        input.ioFromFile = true;
    }
    if (stopFlag)
        input.formatContext->interrupt_callback = {stopRequested, const_cast<std::atomic<bool>*>(stopFlag)};
    input.formatContext->pb = input.ioContext;
    input.formatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The demuxer reads this one input and nothing else: playlists and reference files cannot
    // make it open other files or the network.
    input.formatContext->io_open = refuseNestedOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string probeName = stream ? std::string() : name;
    const int result = avformat_open_input(&input.formatContext, probeName.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        input.formatContext = nullptr;  // freed by avformat_open_input
        closeFFmpegInput(input);
        return false;
    }
    input.formatContext->flags |= AVFMT_FLAG_GENPTS;
    return true;
}

void closeFFmpegInput(ZBFFMpegInput& input)
{
    if (input.formatContext)
        avformat_close_input(&input.formatContext);
    if (input.ioContext) {
        if (input.ioFromFile) {
            avio_closep(&input.ioContext);
        } else {
            av_freep(&input.ioContext->buffer);
            avio_context_free(&input.ioContext);
        }
    }
    input.ioFromFile = false;
}

bool findStreamInfo(AVFormatContext* formatContext)
{
    std::vector<AVDictionary*> options(formatContext->nb_streams, nullptr);
    for (AVDictionary*& streamOptions : options)
        av_dict_set_int(&streamOptions, "max_pixels", kZBMaxPicturePixels, 0);
    const int found = avformat_find_stream_info(formatContext, options.data());
    for (AVDictionary*& streamOptions : options)
        av_dict_free(&streamOptions);
    return found >= 0;
}
