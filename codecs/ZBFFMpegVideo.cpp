#include "codecs/ZBFFMpegVideo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "common/ZBLogging.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr size_t kMaxNameBytes = 4095;
constexpr int kDiscardNonKey = AVDISCARD_NONKEY;
// Below this much of a second a picture's time counts as the target's own.
constexpr double kTimeTolerance = 1e-4;
constexpr int kWorkaroundAutodetect = FF_BUG_AUTODETECT;
constexpr int kConcealGuessAndDeblock = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;

bool hasTime(int64_t timestamp)
{
    return timestamp != AV_NOPTS_VALUE && timestamp != -1;
}

AVPixelFormat outputPixelFormat(int format)
{
    if (format == 4)
        return AV_PIX_FMT_RGBA;
    if (format == 3)
        return AV_PIX_FMT_BGR24;
    return AV_PIX_FMT_BGRA;
}

// Pictures up to 1280 x 720 decode on one thread, so that a picture comes out for each packet
// sent and decks do not compete with the analysis jobs for cores; larger ones take a second
// thread, or a deck falls behind them.
int decodingThreadsFor(int width, int height)
{
    return int64_t(width) * height > int64_t(1280) * 720 ? 2 : 1;
}

// The clockwise quarter turns (in degrees) that show the stream upright, from the display matrix
// a phone writes; a mirroring in the matrix is not honoured.
int uprightRotation(const AVStream* video)
{
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterClockwise))
        return 0;
    const long quarters = std::lround(-counterClockwise / 90.0) % 4;
    return int(quarters < 0 ? quarters + 4 : quarters) * 90;
}

// Where, in pixels of a width x height picture, the source of shown pixel (0, y) lies, and how
// far on the source of the next pixel in that row is.
struct SourceWalk {
    ptrdiff_t start;
    ptrdiff_t step;
};

SourceWalk sourceWalk(int degrees, int width, int height, int y)
{
    if (degrees == 90)
        return {ptrdiff_t(height - 1) * width + y, -ptrdiff_t(width)};
    if (degrees == 270)
        return {ptrdiff_t(width - 1 - y), ptrdiff_t(width)};
    return {ptrdiff_t(height - 1 - y) * width + width - 1, -1};
}

// Turns a packed picture of width x height pixels clockwise by 90, 180 or 270 degrees into dst,
// whose rows are dstRowBytes apart. Strips of a few shown columns keep the source rows they
// read in the cache.
template <size_t kBytes>
void turnPicture(const uint8_t* src, int width, int height, int degrees, uint8_t* dst, int dstRowBytes)
{
    constexpr int kStrip = 32;
    const int shownWidth = degrees == 180 ? width : height;
    const int shownHeight = degrees == 180 ? height : width;
    for (int stripX = 0; stripX < shownWidth; stripX += kStrip) {
        const int endX = std::min(stripX + kStrip, shownWidth);
        for (int y = 0; y < shownHeight; ++y) {
            const SourceWalk walk = sourceWalk(degrees, width, height, y);
            uint8_t* out = dst + size_t(y) * size_t(dstRowBytes) + size_t(stripX) * kBytes;
            for (int x = stripX; x < endX; ++x, out += kBytes)
                std::memcpy(out, src + (walk.start + ptrdiff_t(x) * walk.step) * ptrdiff_t(kBytes), kBytes);
        }
    }
}

} // namespace

ZBFFMpegVideo::ZBFFMpegVideo(int32_t selfId) : selfId(selfId)
{
    initFFmpeg();
}

ZBFFMpegVideo::~ZBFFMpegVideo()
{
    Close();
    releaseFFmpeg();
}

bool ZBFFMpegVideo::Open(const ZBString& path, std::shared_ptr<std::istream> newStream, bool isCdg)
{
    if (opened) {
        ZBLOG("warning: ZBFFMpegVideo::Open - already opened (1)");
        return false;
    }
    cdg = isCdg;
    stream = std::move(newStream);
    codedWidth = codedHeight = -1;
    firstFrameSeen = false;
    startTime = 0.0;
    streamNumber = -1;
    name = path.toStdString();
    if (name.size() > kMaxNameBytes)
        name.resize(kMaxNameBytes);

    auto fail = [this] {
        release();
        return false;
    };
    if (!openFFmpegInput(stream ? std::string() : name, stream.get(), "video", input)) {
        stream.reset();
        return false;
    }
    AVFormatContext* formatContext = input.formatContext;
    if (!findStreamInfo(formatContext)) {
        ZBLOG("error - couldn't find stream information [video]");
        return fail();
    }
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(formatContext, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) {
        ZBLOG("error - couldn't find a video stream/decoder [v]");
        return fail();
    }
    AVStream* video = formatContext->streams[index];
    if (video->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        ZBLOG("error - video stream is actually an attached pic [v]");
        return fail();
    }
    if (int64_t(video->codecpar->width) * video->codecpar->height > kZBMaxPicturePixels) {
        ZBLOG("error - the video's pictures (%d x %d) are larger than 8K [v]", video->codecpar->width,
              video->codecpar->height);
        return fail();
    }
    streamNumber = index;
    codec = decoder;
    if (!openCodec(decodingThreadsFor(video->codecpar->width, video->codecpar->height)))
        return fail();
    duration = formatContext->duration > 0 ? double(formatContext->duration) / AV_TIME_BASE : 0.0;
    if (duration <= 0.0 && video->duration > 0)
        duration = double(video->duration) * av_q2d(video->time_base);
    rotation = cdg ? 0 : uprightRotation(video);

    for (unsigned i = 0; i < formatContext->nb_streams; ++i)
        formatContext->streams[i]->discard = int(i) == streamNumber ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    lastFrameTime = -1.0;
    lastPacketPts = lastPacketDts = -1;
    lastPicturePts = -1;
    packetsDecoded = 0;
    decodeFrame = av_frame_alloc();
    if (!decodeFrame) {
        ZBLOG("error - couldn't allocate frame (1)");
        return fail();
    }
    packet = av_packet_alloc();
    codedWidth = codecContext->width;
    codedHeight = codecContext->height;
    if (!packet || codedWidth <= 0 || codedHeight <= 0 ||
        av_image_check_size2(unsigned(codedWidth), unsigned(codedHeight), kZBMaxPicturePixels, AV_PIX_FMT_NONE, 0,
                             nullptr) < 0)
        return fail();
    opened = true;
    return true;
}

void ZBFFMpegVideo::Close()
{
    if (!opened)
        return;
    opened = false;
    duration = 0.0;
    loopCount = 0;
    if (cdg) {
        outWidth = outHeight = -1;
        outFormat = 4;
    }
    release();
}

bool ZBFFMpegVideo::openCodec(int threads)
{
    avcodec_free_context(&codecContext);
    const AVStream* video = input.formatContext->streams[streamNumber];
    codecContext = avcodec_alloc_context3(codec);
    if (!codecContext || avcodec_parameters_to_context(codecContext, video->codecpar) < 0)
        return false;
    codecContext->pkt_timebase = video->time_base;
    codecContext->workaround_bugs = kWorkaroundAutodetect;
    codecContext->error_concealment = kConcealGuessAndDeblock;
    codecContext->thread_count = threads;
    codecContext->opaque = this;
    codecContext->max_pixels = kZBMaxPicturePixels;
    if (avcodec_open2(codecContext, codec, nullptr) < 0)
        return false;
    codecThreads = threads;
    codecStarter = std::this_thread::get_id();
    codecFresh = true;
    codecDrained = false;
    return true;
}

bool ZBFFMpegVideo::adoptDecodingThreads()
{
    if (codecThreads <= 1 || !codecFresh || codecStarter == std::this_thread::get_id())
        return true;
    const std::lock_guard lock(ffmpegSetupMutex());
    if (openCodec(codecThreads) || openCodec(1))
        return true;
    ZBLOG("error - the video codec could not be started again");
    Close();
    return false;
}

void ZBFFMpegVideo::release()
{
    duration = 0.0;
    rotation = 0;
    codecThreads = 1;
    avcodec_free_context(&codecContext);
    closeFFmpegInput(input);
    turnBuffer.clear();
    turnBuffer.shrink_to_fit();
    av_frame_free(&decodeFrame);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    scaler = nullptr;
    stream.reset();
    streamNumber = -1;
}

float ZBFFMpegVideo::getDuration() const
{
    return opened ? float(duration) : 1.0f;
}

double ZBFFMpegVideo::getFrameRate() const
{
    if (!opened)
        return 1.0;
    const AVRational rate =
        av_guess_frame_rate(input.formatContext, input.formatContext->streams[streamNumber], nullptr);
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 1.0;
}

void ZBFFMpegVideo::setOutputSize(int width, int height, int format)
{
    outWidth = width;
    outHeight = height;
    outFormat = format;
}

bool ZBFFMpegVideo::reopen()
{
    // The output settings are the renderer's and outlive a reopen in place.
    const int width = outWidth, height = outHeight, format = outFormat;
    const std::string path = name;
    std::shared_ptr<std::istream> source = stream;
    const bool isCdg = cdg;
    const std::lock_guard lock(ffmpegSetupMutex());
    Close();
    outWidth = width;
    outHeight = height;
    outFormat = format;
    return Open(ZBString(path), std::move(source), isCdg);
}

void ZBFFMpegVideo::seekStream(int64_t timestamp, const char* failureLog)
{
    if (av_seek_frame(input.formatContext, streamNumber, timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
        ZBLOG("%s", failureLog);
        if (!reopen())
            ZBLOG("STD reopening ERROR !!");
        return;
    }
    avcodec_flush_buffers(codecContext);
    codecDrained = false;
    // Nothing is read or decoded from the new place yet.
    lastPacketPts = lastPacketDts = -1;
    lastPicturePts = -1;
}

bool ZBFFMpegVideo::canDecodeOnTo(int64_t target)
{
    if (codecDrained || !hasTime(lastPacketDts) || !hasTime(lastPicturePts) || target <= lastPicturePts)
        return false;
    AVStream* video = input.formatContext->streams[streamNumber];
    const int entry = av_index_search_timestamp(video, target, AVSEEK_FLAG_BACKWARD);
    if (entry < 0)
        return false;
    const AVIndexEntry* key = avformat_index_get_entry(video, entry);
    return key && key->timestamp <= lastPacketDts;
}

int ZBFFMpegVideo::receivePicture()
{
    const int received = avcodec_receive_frame(codecContext, decodeFrame);
    if (received >= 0)
        lastPicturePts = pictureTimestamp();
    return received;
}

void ZBFFMpegVideo::setSkipping(int discard)
{
    codecContext->skip_loop_filter = AVDiscard(discard);
    codecContext->skip_idct = AVDiscard(discard);
    codecContext->skip_frame = AVDiscard(discard);
}

void ZBFFMpegVideo::sendVideoPacket()
{
    lastPacketPts = packet->pts;
    lastPacketDts = packet->dts;
    codecFresh = false;
    ++packetsDecoded;
    // A damaged packet is dropped; the next one may decode.
    avcodec_send_packet(codecContext, packet);
}

// Graphics are drawn forward packet by packet: skip what no key frame needs, up to the packet
// before the target.
void ZBFFMpegVideo::fastForwardGraphics(double target, double timeBase, double frameLength)
{
    setSkipping(kDiscardNonKey);
    while (av_read_frame(input.formatContext, packet) >= 0) {
        bool reached = false;
        if (packet->stream_index == streamNumber) {
            const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const double seconds = time != AV_NOPTS_VALUE ? double(time) * timeBase : -1.0;
            sendVideoPacket();
            while (avcodec_receive_frame(codecContext, decodeFrame) >= 0)
                av_frame_unref(decodeFrame);
            // A hair of tolerance, so that a target on a picture's own time stops one packet
            // before it whatever the rounding of the time base.
            reached = seconds >= target - frameLength - 1e-6;
        }
        av_packet_unref(packet);
        if (reached)
            break;
    }
    setSkipping(AVDISCARD_DEFAULT);
}

// Decodes on from the key frame the seek landed on until a picture at the target's time or later
// comes out, in presentation order. Only pictures that nothing refers to and that show before
// the target are skipped: reference pictures (with B-frames, also bidirectional ones that later
// pictures are predicted from) are decoded whole, so the picture delivered is the same as a
// straight decode gives. True with that picture in decodeFrame.
bool ZBFFMpegVideo::fastForwardVideo(double target, double timeBase)
{
    auto pictureReached = [&] {
        while (receivePicture() >= 0) {
            if (double(pictureTimestamp()) * timeBase >= target - kTimeTolerance)
                return true;
            av_frame_unref(decodeFrame);
        }
        return false;
    };
    bool found = false;
    while (!found && av_read_frame(input.formatContext, packet) >= 0) {
        if (packet->stream_index == streamNumber) {
            const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const bool beforeTarget = time != AV_NOPTS_VALUE && double(time) * timeBase < target - kTimeTolerance;
            setSkipping(beforeTarget ? AVDISCARD_NONREF : AVDISCARD_DEFAULT);
            sendVideoPacket();
            found = pictureReached();
        }
        av_packet_unref(packet);
    }
    setSkipping(AVDISCARD_DEFAULT);
    if (!found) {
        // The input ended: what the decoder still holds may reach the target.
        avcodec_send_packet(codecContext, nullptr);
        codecDrained = true;
        found = pictureReached();
    }
    return found;
}

bool ZBFFMpegVideo::decodeNextPicture()
{
    for (;;) {
        const int received = receivePicture();
        if (received >= 0)
            return true;
        if (received != AVERROR(EAGAIN))
            return false;  // drained after an earlier end of the input
        if (av_read_frame(input.formatContext, packet) < 0)
            return false;
        if (packet->stream_index == streamNumber)
            sendVideoPacket();
        av_packet_unref(packet);
    }
}

bool ZBFFMpegVideo::drainPicture()
{
    avcodec_send_packet(codecContext, nullptr);
    codecDrained = true;
    return receivePicture() >= 0;
}

int64_t ZBFFMpegVideo::pictureTimestamp() const
{
    for (const int64_t timestamp : {decodeFrame->best_effort_timestamp, decodeFrame->pts, lastPacketPts,
                                    lastPacketDts})
        if (hasTime(timestamp))
            return timestamp;
    return 0;
}

void ZBFFMpegVideo::convertPicture(void* dst)
{
    // The delivered picture, as shown.
    const int width = outWidth > 0 ? outWidth : getShownWidth();
    const int height = outHeight > 0 ? outHeight : getShownHeight();
    // The scaler works on the picture as coded: a quarter turn swaps the sides afterwards.
    const bool sideways = rotation % 180 != 0;
    const int scaledWidth = sideways ? height : width;
    const int scaledHeight = sideways ? width : height;
    // Made at the first picture after an Open, and made again only when the picture or the
    // renderer's settings change: the rows written must always match what dst was sized for.
    scaler = sws_getCachedContext(scaler, decodeFrame->width, decodeFrame->height,
                                  AVPixelFormat(decodeFrame->format), scaledWidth, scaledHeight,
                                  outputPixelFormat(outFormat), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) {
        ZBLOG("error: frameConverter NOT created !!!");
        return;
    }
    const int bytesPerPixel = outFormat == 3 ? 3 : 4;
    // Unscaled pictures keep rows of four bytes a pixel, whatever the format.
    const int rowBytes = outWidth > 0 ? outWidth * bytesPerPixel : width * 4;
    if (rotation == 0) {
        uint8_t* planes[4] = {static_cast<uint8_t*>(dst), nullptr, nullptr, nullptr};
        const int strides[4] = {rowBytes, 0, 0, 0};
        sws_scale(scaler, decodeFrame->data, decodeFrame->linesize, 0, decodeFrame->height, planes, strides);
        return;
    }
    // Grows once per size, so that playing allocates nothing per picture.
    const size_t scaledBytes = size_t(scaledWidth) * size_t(scaledHeight) * size_t(bytesPerPixel);
    if (turnBuffer.size() < scaledBytes)
        turnBuffer.resize(scaledBytes);
    uint8_t* planes[4] = {turnBuffer.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {scaledWidth * bytesPerPixel, 0, 0, 0};
    sws_scale(scaler, decodeFrame->data, decodeFrame->linesize, 0, decodeFrame->height, planes, strides);
    auto* out = static_cast<uint8_t*>(dst);
    if (bytesPerPixel == 3)
        turnPicture<3>(turnBuffer.data(), scaledWidth, scaledHeight, rotation, out, rowBytes);
    else
        turnPicture<4>(turnBuffer.data(), scaledWidth, scaledHeight, rotation, out, rowBytes);
}

int ZBFFMpegVideo::seekTo(void* dst, double* seconds, int position, int sampleRate, double audioStartTime,
                          bool backToTop)
{
    if (!opened || !dst || !seconds || reinterpret_cast<uintptr_t>(dst) % 16 != 0 || sampleRate <= 0)
        return 0;
    if (!adoptDecodingThreads())
        return 0;
    const AVStream* video = input.formatContext->streams[streamNumber];
    const double timeBase = av_q2d(video->time_base);
    const double frameLength = 1.0 / getFrameRate();
    bool pictureReady = false;   // the seek's fast forward already decoded the picture to deliver

    if (backToTop) {
        loopCount += 1;
        position = -1;
        seekStream(0, "ZBFFMpegVideo -- backToTop ERROR -- re-opening file !!!");
    } else if (position >= 0 && firstFrameSeen) {
        loopCount = 0;
        const double t = double(position) / sampleRate;
        double target = t;
        if (!cdg) {
            double neededPts = t;
            bool wraps = false;
            if (duration > 0.0 && t >= duration) {
                neededPts = std::fmod(t, duration);
                loopCount = int32_t(std::floor(t / duration));
                wraps = true;
            } else if (duration > 0.0 && duration - t < frameLength) {
                neededPts = 0.0;
                loopCount = 1;
                wraps = true;
            }
            if (wraps) {
                ZBLOG("ZBFFMpegVideo -- seekTo = %f s (neededPts=%f s, posMultiplier=%d)", t, neededPts,
                      loopCount);
                position = int(std::lround(sampleRate * neededPts));
                target = neededPts;
            }
            const auto stamp = int64_t(double(position) / sampleRate / timeBase);
            // A deck that fell behind asks for a place a little ahead: decoding on costs less than
            // going back to the key frame, and a key frame in between is skipped to.
            if (wraps || target - frameLength <= 0.0 || !canDecodeOnTo(stamp))
                seekStream(stamp, "ZBFFMpegVideo -- seekTo ERROR -- re-opening file !!!");
        } else if (lastFrameTime > target && !reopen()) {
            // Graphics are drawn incrementally, so they can only be decoded forward.
            ZBLOG("CDG reopening ERROR !!");
        }
        if (!opened)
            return 0;
        // Within the first picture there is nothing to skip: the seek landed on it.
        if (target - frameLength > 0.0) {
            if (cdg)
                fastForwardGraphics(target, timeBase, frameLength);
            else
                pictureReady = fastForwardVideo(target, timeBase);
        }
        if (cdg)
            ZBLOG("ZBFFMpegVideo -- seekTo = %f s", double(position) / sampleRate);
    }
    if (!opened)
        return 0;

    *seconds = 0.0;
    if (!pictureReady && !decodeNextPicture() && !drainPicture()) {
        // The end: graphics stay on their last picture; a video starts over from its beginning,
        // once per request, so that a video without any picture cannot loop for ever.
        if (cdg || backToTop || !restartAtEnd)
            return 0;
        return seekTo(dst, seconds, position, sampleRate, audioStartTime, true);
    }
    convertPicture(dst);
    *seconds = double(pictureTimestamp()) * timeBase + (cdg ? 0.0 : loopCount * duration);
    av_frame_unref(decodeFrame);
    if (!firstFrameSeen) {
        startTime = *seconds;
        firstFrameSeen = true;
    }
    *seconds -= audioStartTime;
    lastFrameTime = *seconds;
    return 1;
}
