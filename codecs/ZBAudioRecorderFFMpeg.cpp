/*
 * Turns float frames into an encoded container with FFmpeg, written to a file descriptor or handed
 * to a callback. muxStartSession has open build the format context, the I/O and the stream, with
 * the header written last. writeSamples collects frames in a ring and encodes them in blocks of
 * the size the encoder part asks for. muxEndSession encodes the remainder, drains, writes the
 * trailer and releases everything through close, which also cleans up after a failed open.
 */
#include "codecs/ZBAudioRecorderFFMpeg.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "codecs/ZBFFMpegSetup.h"
#include "common/ZBLogging.h"
#include "common/ZBRingBuffer.h"

namespace {

constexpr int kFrameBytes = 8;
// A caller that passes up to one second at a time fits even when almost a full block of 44,100
// frames is left from the call before: 352,800 + 352,792 bytes stay below 705,600.
constexpr int kRingBytes = 705600;              // two seconds
constexpr int kSampleBufferBytes = 384000;      // holds the largest block, 44,100 frames
constexpr int kIoBufferBytes = 4096;
constexpr int kFileIoBufferBytes = 32768;
constexpr int kFailedBlocksToGiveUp = 8;
constexpr size_t kMaxPathBytes = 4095;

}  // namespace

ZBAudioRecorderFFMpeg::ZBAudioRecorderFFMpeg() : ring(std::make_unique<ZBRingBuffer>(kRingBytes, true))
{
    initFFmpeg();
}

ZBAudioRecorderFFMpeg::~ZBAudioRecorderFFMpeg()
{
    muxEndSession();
    releaseFFmpeg();
}

bool ZBAudioRecorderFFMpeg::setBitrate(int, uint32_t newBitrate)
{
    if (inSession)
        return false;
    bitrate = newBitrate;
    return true;
}

bool ZBAudioRecorderFFMpeg::isBroken() const
{
    // One good block resets the count, so scattered failures do not end a recording. Ask before
    // muxEndSession: without a session the answer is false.
    return inSession && (failedBlocksInARow >= kFailedBlocksToGiveUp || audio.converterFailed());
}

int ZBAudioRecorderFFMpeg::muxWritePacket(void* opaque, uint8_t* buffer, int size)
{
    auto* self = static_cast<ZBAudioRecorderFFMpeg*>(opaque);
    if (self->output)
        self->output(buffer, size);
    // Reports the whole buffer as taken even if the callback returned false, so a refused block
    // does not stop the muxer.
    return size;
}

int64_t ZBAudioRecorderFFMpeg::muxSeek(void*, int64_t offset, int whence)
{
    ZBLOG(" * seek offset=%lld, whence=%d", static_cast<long long>(offset), whence);
    return 0;
}

bool ZBAudioRecorderFFMpeg::muxStartSession(const ZBString& newPath, OutputCallback callback)
{
    if (inSession)
        return false;
    output = std::move(callback);
    path = newPath;
    framesEncoded.store(0, std::memory_order_relaxed);
    failedBlocksInARow = 0;
    ring->reset();
    std::string utf8 = path.toStdString();
    if (utf8.size() > kMaxPathBytes)
        utf8.resize(kMaxPathBytes);
    if (!open(utf8)) {
        // inSession is still false here, so muxEndSession would do nothing; close has to release
        // whatever open got done.
        close();
        output = nullptr;
        ZBLOG("error on 'muxStartSession'");
        return false;
    }
    ZBLOG("'muxStartSession' OK");
    inSession = true;
    return true;
}

bool ZBAudioRecorderFFMpeg::open(const std::string& utf8Path)
{
    const AVOutputFormat* outputFormat = nullptr;
    if (output) {
        auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
        if (!ioBuffer)
            return false;
        io = avio_alloc_context(ioBuffer, kIoBufferBytes, 1, this, nullptr, muxWritePacket, muxSeek);
        if (!io) {
            av_free(ioBuffer);
            return false;
        }
        // A stream cannot be rewound: the muxer must not go back to patch its header, or the
        // patch would land at the end of what listeners already have.
        io->seekable = 0;
        outputFormat = av_guess_format("mp3", nullptr, nullptr);
        avformat_alloc_output_context2(&formatContext, outputFormat, nullptr, nullptr);
        if (formatContext) {
            formatContext->pb = io;
            formatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
            formatContext->flush_packets = 0;   // whole I/O buffers, not one piece per packet
        }
    } else {
        // ".fla" is the short form of a FLAC file name, which FFmpeg does not know.
        if (path.endsWithNoCase(ZBString("fla")))
            outputFormat = av_guess_format("flac", nullptr, nullptr);
        else
            outputFormat = av_guess_format(nullptr, utf8Path.c_str(), nullptr);
        if (outputFormat)
            avformat_alloc_output_context2(&formatContext, outputFormat, nullptr, utf8Path.c_str());
    }
    if (!formatContext) {
        ZBLOG("MUX: ERROR - Can't allocate output format context.\n");
        return false;
    }
    const AVOutputFormat* guessed = formatContext->oformat;
    ZBLOG("guessedFormat name='%s', long_name='%s', mime_type='%s'", guessed->name,
          guessed->long_name ? guessed->long_name : "", guessed->mime_type ? guessed->mime_type : "");
    ZBLOG("guessedFormat audio_codec=%d, video_codec=%d, subtitle_codec=%d", int(guessed->audio_codec),
          int(guessed->video_codec), int(guessed->subtitle_codec));

    if (!audio.addStream(formatContext, bitrate))
        return false;

    if (!output) {
        av_dump_format(formatContext, 0, utf8Path.c_str(), 1);
        if (!(guessed->flags & AVFMT_NOFILE)) {
            ZBLOG("MUX: open");
            if (!openFile(utf8Path)) {
                ZBLOG("MUX: ERROR - Can't open output file '%s' to write.\n", utf8Path.c_str());
                return false;
            }
        }
    }

    return writeMuxHeader(formatContext, "320000");
}

bool ZBAudioRecorderFFMpeg::writeSamples(const float* frames, int count)
{
    if (!inSession || !frames || count <= 0)
        return false;
    if (!ring->write(frames, int32_t(count) * kFrameBytes))
        return false;
    if (!sampleBuffer)
        sampleBuffer.reset(new float[kSampleBufferBytes / sizeof(float)]);
    const int block = audio.blockFrames();
    // With blocks of 1,152 frames, for example, 3,000 queued frames give two blocks at positions 0
    // and 1,152; the other 696 stay in the ring for the next call.
    while (ring->getUsed() >= block * kFrameBytes && ring->read(sampleBuffer.get(), block * kFrameBytes)) {
        if (audio.encodeFrame(sampleBuffer.get(), block, framesEncoded.load(std::memory_order_relaxed)) < 0)
            ++failedBlocksInARow;
        else
            failedBlocksInARow = 0;
        // Lost blocks count too, so the position given to later ones still matches the time in the
        // recording.
        framesEncoded.fetch_add(block, std::memory_order_relaxed);
    }
    return true;
}

void ZBAudioRecorderFFMpeg::muxEndSession()
{
    if (!inSession)
        return;
    inSession = false;
    // Every queued frame belongs to the recording: the short last block goes out too.
    const int rest = ring->getUsed() / kFrameBytes;
    // sampleBuffer is made by the first writeSamples that queues frames; while it is missing there
    // is nothing to encode.
    if (rest > 0 && sampleBuffer && ring->read(sampleBuffer.get(), rest * kFrameBytes))
        audio.encodeLast(sampleBuffer.get(), rest, framesEncoded.load(std::memory_order_relaxed));
    ring->reset();
    // The encoder may still hold packets; they must reach the container before the trailer ends
    // it.
    audio.drain();
    framesEncoded.store(0, std::memory_order_relaxed);
    ZBLOG("'muxEndSession' starting");
    av_write_trailer(formatContext);
    close();
    output = nullptr;
    ZBLOG("'muxEndSession' OK");
}

void ZBAudioRecorderFFMpeg::close()
{
    audio.closeStream();
    avformat_free_context(formatContext);
    formatContext = nullptr;
    if (io) {
        // Flushing can call fileWrite or the callback, so both targets must still be valid: the
        // descriptor is closed below, and the callers clear output only after close returns.
        avio_flush(io);
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (fileDescriptor >= 0)
        ::close(fileDescriptor);
    fileDescriptor = -1;
}

// The file goes through our own I/O callbacks rather than FFmpeg's file protocol, which reports
// a failed write (a full disk) only several buffers later.
bool ZBAudioRecorderFFMpeg::openFile(const std::string& utf8Path)
{
    // An existing file is emptied at once. Later failures here leave the descriptor to close,
    // which muxStartSession calls.
    fileDescriptor = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fileDescriptor < 0)
        return false;
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kFileIoBufferBytes));
    if (!ioBuffer)
        return false;
    // The callbacks get a pointer to the member, so this object must stay in place while the
    // context lives.
    io = avio_alloc_context(ioBuffer, kFileIoBufferBytes, 1, &fileDescriptor, nullptr, fileWrite, fileSeek);
    if (!io) {
        av_free(ioBuffer);
        return false;
    }
    formatContext->pb = io;
    formatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

int ZBAudioRecorderFFMpeg::fileWrite(void* opaque, uint8_t* buffer, int size)
{
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(fd, buffer + done, size_t(size - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as EIO, otherwise the loop could spin without end.
        if (wrote <= 0)
            return AVERROR(wrote < 0 ? errno : EIO);
        // A write may take only part: if 20,000 of 32,768 bytes go out, the next pass sends the
        // remaining 12,768 from offset 20,000.
        done += int(wrote);
    }
    return size;
}

int64_t ZBAudioRecorderFFMpeg::fileSeek(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    // AVSEEK_SIZE asks for the file's length and must not move the write position.
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return fstat(fd, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is an FFmpeg flag that lseek does not know, so it is masked off.
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}
