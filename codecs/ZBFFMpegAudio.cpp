#include "codecs/ZBFFMpegAudio.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/ZBFFMpegSetup.h"
#include "common/ZBLogging.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

namespace {

// A damaged packet is skipped; this many in a row mean the rest of the source is unreadable.
constexpr int kMaxConsecutiveErrors = 32;
// Log lines about skipped packets per open, so a badly damaged file cannot flood the log.
constexpr int kMaxDamageLogs = 8;
// Seeks land this many MPEG audio frames early and decode forward, so that decoders that need
// earlier data are settled at the wanted frame. An MP3 frame's data may begin up to 511 bytes
// back in the bit reservoir; the smallest layer III frame (32 kbit/s at 48 kHz, with CRC) holds
// 58 of them, so the data of a frame can start nine frames earlier, and the frame before the
// wanted one must decode whole too, for the overlap of the two. Ten frames cover that at every
// bitrate, variable or constant.
constexpr int kSeekFrameSize = 1152;
constexpr int kSeekPreRollFrames = 10;
// Headers beyond these are damaged or hostile; buffers are sized from them.
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 32;

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Planar float channels interleaved frame by frame: all the resampler would do to them when the
// rate and the channels stay as they are, done without its set-up and copies.
void interleavePlanarFloats(const uint8_t* const* planes, int channels, int frames, float* out)
{
    if (channels == 2) {
        const float* left = reinterpret_cast<const float*>(planes[0]);
        const float* right = reinterpret_cast<const float*>(planes[1]);
        int i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= frames; i += 4) {
            const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
            _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(l, r));
            _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(l, r));
        }
#endif
        for (; i < frames; ++i) {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const float* plane = reinterpret_cast<const float*>(planes[c]);
        for (int i = 0; i < frames; ++i)
            out[size_t(i) * size_t(channels) + size_t(c)] = plane[i];
    }
}

} // namespace

struct ZBFFMpegAudio::State {
    AVChannelLayout outputLayout{};
    int damageLogs = 0;
    std::string name;  // UTF-8 path for log lines
};

ZBFFMpegAudio::ZBFFMpegAudio(int32_t selfId) : selfId(selfId), state(new State)
{
    initFFmpeg();
    frame = av_frame_alloc();
    packet = av_packet_alloc();
}

ZBFFMpegAudio::~ZBFFMpegAudio()
{
    Close();
    av_frame_free(&frame);
    av_packet_free(&packet);
    releaseFFmpeg();
}

int ZBFFMpegAudio::getSampleRate() const
{
    return opened ? format.sampleRate : 44100;
}

double ZBFFMpegAudio::getStartTime() const
{
    return opened && firstFrameSeen ? startTime : 0.0;
}

float ZBFFMpegAudio::getDuration() const
{
    return opened && format.sampleRate > 0 ? float(format.frames) / float(format.sampleRate) : 0.0f;
}

bool ZBFFMpegAudio::Open(const ZBString& path, std::shared_ptr<std::istream> newStream,
                         ZBAudioFormat* out)
{
    if (opened)
        return false;
    firstFrameSeen = false;
    startTime = 0.0;
    firstPts = 0;
    stream = std::move(newStream);
    state->name = path.toStdString();
    state->damageLogs = 0;

    if (!openInput(path) || !openCodec()) {
        freeInput();
        stream.reset();
        return false;
    }

    readPosition = 0;
    pendingStart = pendingEnd = 0;
    const size_t ringBytes =
        size_t(std::max<int64_t>(int64_t(format.channels) * format.sampleRate * 4, 192000)) * 2;
    if (pending.size() < ringBytes / sizeof(float))
        pending.resize(ringBytes / sizeof(float));
    dropFrames = 0;
    seekLandingPosition = -1;
    draining = endOfStream = failed = false;
    consecutiveErrors = 0;
    opened = true;

    // Decode the first frame now: it fixes the timestamp of frame 0, which every later seek is
    // measured from. A source without a single decodable frame is refused.
    decodeUntilPending(1);
    if (pendingFrames() < 1) {
        ZBLOG("error: no audio could be decoded from '%s'", state->name.c_str());
        Close();
        return false;
    }
    if (out)
        *out = format;
    return true;
}

bool ZBFFMpegAudio::openInput(const ZBString& path)
{
    if (!openFFmpegInput(state->name, stream.get(), "audio", input, stopFlag))
        return false;
    formatContext = input.formatContext;
    return findStreamInfo(formatContext);
}

bool ZBFFMpegAudio::openCodec()
{
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(formatContext, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) {
        ZBLOG("error - couldn't find an audio stream/decoder [a]");
        return false;
    }
    streamNumber = index;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i)
        if (int(i) != streamNumber)
            formatContext->streams[i]->discard = AVDISCARD_ALL;
    AVStream* audio = formatContext->streams[streamNumber];

    codecContext = avcodec_alloc_context3(decoder);
    if (!codecContext || avcodec_parameters_to_context(codecContext, audio->codecpar) < 0)
        return false;
    codecContext->pkt_timebase = audio->time_base;
    codecContext->thread_count = 1;
    if (codecContext->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = codecContext->ch_layout.nb_channels;
        av_channel_layout_uninit(&codecContext->ch_layout);
        av_channel_layout_default(&codecContext->ch_layout, channels);
    }
    if (avcodec_open2(codecContext, decoder, nullptr) < 0)
        return false;

    const int rate = codecContext->sample_rate;
    const int channels = codecContext->ch_layout.nb_channels;
    if (rate <= 0 || channels <= 0) {
        ZBLOG("error - couldn't find an audio stream/decoder [a]");
        return false;
    }
    if (rate > kMaxSampleRate || channels > kMaxChannels) {
        ZBLOG("error: '%s' claims %d Hz and %d channels, not opened", state->name.c_str(), rate,
              channels);
        return false;
    }
    // The length must be known and sane: the whole program sizes buffers and positions by it.
    double seconds = -1.0;
    if (formatContext->duration != AV_NOPTS_VALUE && formatContext->duration > 0)
        seconds = double(formatContext->duration) / AV_TIME_BASE;
    else if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
        seconds = double(audio->duration) * av_q2d(audio->time_base);
    double totalSamples = std::nearbyint(seconds * rate);
    if (seconds > 0.0 && totalSamples >= 1.0 && totalSamples <= double(INT32_MAX))
        totalSamples = double(deliveredLength(int64_t(totalSamples), rate));
    if (!(seconds > 0.0) || totalSamples < 1.0 || totalSamples > double(INT32_MAX)) {
        ZBLOG("error: unknown or invalid length of '%s', not opened", state->name.c_str());
        return false;
    }
    format = ZBAudioFormat{rate, channels, 32, 32, int32_t(totalSamples), false};

    av_channel_layout_uninit(&state->outputLayout);
    av_channel_layout_copy(&state->outputLayout, &codecContext->ch_layout);
    return true;
}

ZBFFMpegAudio::PacketCount ZBFFMpegAudio::countPackets()
{
    PacketCount count;
    const AVStream* audio = formatContext->streams[streamNumber];
    int64_t duration = 0;  // in the stream's time base
    int64_t firstTimestamp = AV_NOPTS_VALUE;
    int result = 0;
    while ((result = av_read_frame(formatContext, packet)) >= 0) {
        if (packet->stream_index == streamNumber) {
            if (firstTimestamp == AV_NOPTS_VALUE)
                firstTimestamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (packet->duration <= 0)
                count.complete = false;
            duration += packet->duration;
            size_t size = 0;
            const uint8_t* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
            if (skip && size >= 8) {
                count.startSkip += AV_RL32(skip);
                count.endSkip += AV_RL32(skip + 4);
            }
        }
        av_packet_unref(packet);
    }
    if (result != AVERROR_EOF && !avio_feof(formatContext->pb))
        count.complete = false;
    count.frames = av_rescale_q(duration, audio->time_base, AVRational{1, codecContext->sample_rate});
    // Back to the first packet, which carries the start skip again.
    const int64_t start = firstTimestamp != AV_NOPTS_VALUE ? firstTimestamp : 0;
    if (av_seek_frame(formatContext, streamNumber, start, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(formatContext, streamNumber, start, AVSEEK_FLAG_ANY) < 0)
        count.complete = false;
    return count;
}

int64_t ZBFFMpegAudio::deliveredLength(int64_t announced, int rate)
{
    const bool estimated = formatContext->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    const bool mp3 = codecContext->codec_id == AV_CODEC_ID_MP3;
    if (!estimated && !mp3)
        return announced;
    const PacketCount count = countPackets();
    if (!count.complete) {
        ZBLOG("warning: could not count the packets of '%s', its length stays %.2f s", state->name.c_str(),
              double(announced) / rate);
        return announced;
    }
    const int64_t delivered = count.frames - count.startSkip - count.endSkip;
    if (estimated) {
        // The demuxer guessed the length from the first bitrate it saw; the packets tell the truth.
        if (delivered != announced)
            ZBLOG("length of '%s' counted from its packets: %.3f s, %s than estimated (%.3f s)",
                  state->name.c_str(), double(delivered) / rate, delivered > announced ? "longer" : "shorter",
                  double(announced) / rate);
        return delivered > 0 ? delivered : announced;
    }
    // The header's frame count includes the encoder delay and padding that the decoder drops.
    // A file cut short keeps the header's length, so that the short decode is reported.
    return std::max<int64_t>(announced - count.startSkip - count.endSkip, 1);
}

void ZBFFMpegAudio::freeInput()
{
    avcodec_free_context(&codecContext);
    closeFFmpegInput(input);
    formatContext = nullptr;
    swr_free(&resampler);
    resamplerFormat = -1;
    streamNumber = -1;
}

void ZBFFMpegAudio::Close()
{
    if (!opened)
        return;
    startTime = 0.0;
    opened = false;
    firstFrameSeen = false;
    freeInput();
    stream.reset();
    pendingStart = pendingEnd = 0;
    av_channel_layout_uninit(&state->outputLayout);
}

int ZBFFMpegAudio::pendingFrames() const
{
    return int((pendingEnd - pendingStart) / size_t(format.channels));
}

void ZBFFMpegAudio::consumePending(int frames)
{
    pendingStart += size_t(frames) * size_t(format.channels);
    if (pendingStart >= pendingEnd)
        pendingStart = pendingEnd = 0;
}

float* ZBFFMpegAudio::reservePending(int frames)
{
    const size_t needed = size_t(frames) * size_t(format.channels);
    if (pending.size() - pendingEnd < needed) {
        // Move what is left to the front; grow only when that is not enough.
        movePendingToFront();
        if (pending.size() - pendingEnd < needed)
            pending.resize(std::max(pending.size() * 2, pendingEnd + needed));
    }
    return pending.data() + pendingEnd;
}

void ZBFFMpegAudio::movePendingToFront()
{
    std::memmove(pending.data(), pending.data() + pendingStart, (pendingEnd - pendingStart) * sizeof(float));
    pendingEnd -= pendingStart;
    pendingStart = 0;
}

int ZBFFMpegAudio::GetSamples(float* buffer, int frames, int position)
{
    if (!opened || !buffer || frames <= 0 || position >= format.frames || position < -1)
        return 0;
    if (position != -1 && position != readPosition)
        seekTo(position);

    decodeUntilPending(frames);
    const int delivered = std::min(frames, pendingFrames());
    std::memcpy(buffer, pending.data() + pendingStart,
                size_t(delivered) * size_t(format.channels) * sizeof(float));
    consumePending(delivered);
    readPosition += frames;
    return delivered;
}

void ZBFFMpegAudio::SkipSamples(int frames)
{
    if (!opened || frames < 1)
        return;
    decodeUntilPending(frames);
    consumePending(std::min(frames, pendingFrames()));
}

void ZBFFMpegAudio::seekTo(int position)
{
    AVStream* audio = formatContext->streams[streamNumber];
    const int target = std::max(position / kSeekFrameSize - kSeekPreRollFrames, 0) * kSeekFrameSize;
    int64_t timestamp =
        firstPts + av_rescale_q(target, AVRational{1, format.sampleRate}, audio->time_base);
    // Back to the start: aim before frame 0, so that the demuxer goes to the very first packet
    // and the codec's priming samples are handled as on a fresh open.
    if (target == 0)
        timestamp = firstPts - 1;
    avcodec_flush_buffers(codecContext);
    if (avformat_seek_file(formatContext, streamNumber, INT64_MIN, timestamp, timestamp, 0) < 0 &&
        av_seek_frame(formatContext, streamNumber, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(formatContext, streamNumber, timestamp, AVSEEK_FLAG_ANY);
    avcodec_flush_buffers(codecContext);
    pendingStart = pendingEnd = 0;
    draining = endOfStream = failed = false;
    consecutiveErrors = 0;
    dropFrames = 0;
    seekLandingPosition = position;
    seekAssumedPosition = target;
    readPosition = position;
}

bool ZBFFMpegAudio::noteDamagedPacket(int code)
{
    ++consecutiveErrors;
    if (state->damageLogs < kMaxDamageLogs) {
        ++state->damageLogs;
        ZBLOG("warning: skipped a damaged packet near frame %d of '%s' (%s), owner %d", readPosition,
              state->name.c_str(), errorText(code).c_str(), selfId);
    }
    if (consecutiveErrors < kMaxConsecutiveErrors)
        return true;
    ZBLOG("error: %d damaged packets in a row in '%s', decoding stops", consecutiveErrors,
          state->name.c_str());
    failed = true;
    return false;
}

bool ZBFFMpegAudio::decodeUntilPending(int frames)
{
    // Make room for the whole request before decoding into it: what the last read left is about
    // one codec frame at most, where making room halfway through would move most of the request.
    constexpr size_t kLongestCodecFrame = 16384;
    const size_t wanted = size_t(std::max(frames - pendingFrames(), 0)) * size_t(format.channels);
    if (wanted > 0 && pendingStart > 0 &&
        pending.size() - pendingEnd < wanted + kLongestCodecFrame * size_t(format.channels))
        movePendingToFront();
    while (pendingFrames() < frames) {
        if (endOfStream || failed)
            return false;
        int result = avcodec_receive_frame(codecContext, frame);
        if (result == 0) {
            consecutiveErrors = 0;
            appendFrame();
            av_frame_unref(frame);
            continue;
        }
        if (result == AVERROR_EOF) {
            endOfStream = true;
            return false;
        }
        if (result != AVERROR(EAGAIN)) {
            if (!noteDamagedPacket(result))
                return false;
            continue;
        }
        if (draining) {
            endOfStream = true;
            return false;
        }
        // The decoder wants more input.
        result = av_read_frame(formatContext, packet);
        if (result < 0) {
            if (result != AVERROR_EOF && !avio_feof(formatContext->pb)) {
                if (!noteDamagedPacket(result))
                    return false;
                continue;
            }
            draining = true;
            avcodec_send_packet(codecContext, nullptr);
            continue;
        }
        if (packet->stream_index != streamNumber) {
            av_packet_unref(packet);
            continue;
        }
        result = avcodec_send_packet(codecContext, packet);
        av_packet_unref(packet);
        if (result < 0 && result != AVERROR(EAGAIN) && !noteDamagedPacket(result))
            return false;
    }
    return true;
}

bool ZBFFMpegAudio::ensureConverter()
{
    if (resampler && resamplerFormat == frame->format && resamplerRate == frame->sample_rate &&
        resamplerChannels == frame->ch_layout.nb_channels)
        return true;
    swr_free(&resampler);
    AVChannelLayout inputLayout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inputLayout, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inputLayout, &frame->ch_layout);
    int result = swr_alloc_set_opts2(&resampler, &state->outputLayout, AV_SAMPLE_FMT_FLT,
                                     format.sampleRate, &inputLayout,
                                     AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    if (result >= 0)
        result = swr_init(resampler);
    if (result < 0) {
        ZBLOG("error - failed to set up resample context");
        swr_free(&resampler);
        return false;
    }
    resamplerFormat = frame->format;
    resamplerRate = frame->sample_rate;
    resamplerChannels = frame->ch_layout.nb_channels;
    return true;
}

void ZBFFMpegAudio::appendFrame()
{
    const AVStream* audio = formatContext->streams[streamNumber];
    int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    if (!firstFrameSeen) {
        firstFrameSeen = true;
        firstPts = pts != AV_NOPTS_VALUE ? pts : 0;
        startTime = double(firstPts) * av_q2d(audio->time_base);
    }
    if (seekLandingPosition >= 0) {
        // Where the seek really landed, from the frame's timestamp; demuxers of compressed
        // formats land near the asked timestamp, not on it.
        int64_t landed = seekAssumedPosition;
        if (pts != AV_NOPTS_VALUE)
            landed = av_rescale_q(pts - firstPts, audio->time_base, AVRational{1, format.sampleRate});
        if (landed > seekLandingPosition)
            ZBLOG("warning: seek in '%s' landed at frame %lld, after frame %d", state->name.c_str(),
                  (long long)landed, seekLandingPosition);
        dropFrames = std::max<int64_t>(seekLandingPosition - landed, 0);
        seekLandingPosition = -1;
    }

    const int frames = frame->nb_samples;
    if (frames <= 0)
        return;
    const bool sameShape = frame->ch_layout.nb_channels == format.channels && frame->sample_rate == format.sampleRate;
    if (sameShape && frame->format == AV_SAMPLE_FMT_FLT) {
        float* out = reservePending(frames);
        std::memcpy(out, frame->data[0], size_t(frames) * size_t(format.channels) * sizeof(float));
        pendingEnd += size_t(frames) * size_t(format.channels);
    } else if (sameShape && frame->format == AV_SAMPLE_FMT_FLTP &&
               av_channel_layout_compare(&frame->ch_layout, &state->outputLayout) == 0) {
        float* out = reservePending(frames);
        interleavePlanarFloats(frame->extended_data, format.channels, frames, out);
        pendingEnd += size_t(frames) * size_t(format.channels);
    } else {
        if (!ensureConverter())
            return;
        const int capacity = swr_get_out_samples(resampler, frames);
        if (capacity <= 0)
            return;
        float* out = reservePending(capacity);
        auto* outPlanes = reinterpret_cast<uint8_t*>(out);
        const int converted = swr_convert(resampler, &outPlanes, capacity,
                                          const_cast<const uint8_t**>(frame->extended_data), frames);
        if (converted > 0)
            pendingEnd += size_t(converted) * size_t(format.channels);
    }
    if (dropFrames > 0) {
        const int dropped = int(std::min<int64_t>(dropFrames, pendingFrames()));
        consumePending(dropped);
        dropFrames -= dropped;
    }
}
