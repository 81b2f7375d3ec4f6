/*
 * Encodes interleaved stereo float blocks and writes the packets into an FFmpeg output context
 * that the caller owns. addStream comes first, because it sets the stream, codec and format that
 * the other calls work on; blocks then go through encodeFrame, the short one at the end through
 * encodeLast, and drain empties the encoder before closeStream. A block is converted when the
 * encoder wants something other than interleaved float, then wrapped in a frame and handed to
 * sendAndWrite. writeMuxHeader keeps no state of its own and belongs between addStream and the
 * first block, since the header describes the streams already added.
 */
#include "codecs/ZBMuxAudio.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "common/ZBLogging.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBlockWithoutFrameSize = 4096;

struct SampleFormatChoice {
    AVSampleFormat format;
    const char* text;
};

// The encoder's formats in our order of preference; interleaved float when it lists none of them.
AVSampleFormat chooseSampleFormat(const AVCodec* encoder)
{
    // The outer loop runs over this table, so its order wins over the encoder's: an encoder
    // listing FLTP before S16P still gets S16P.
    static const SampleFormatChoice preferred[] = {
        {AV_SAMPLE_FMT_S16P, "using AV_SAMPLE_FMT_S16P"},
        {AV_SAMPLE_FMT_FLTP, "using AV_SAMPLE_FMT_FLTP"},
        {AV_SAMPLE_FMT_S16, "using AV_SAMPLE_FMT_S16"},
    };
    if (encoder->sample_fmts) {
        for (const SampleFormatChoice& choice : preferred) {
            for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
                if (*f == choice.format) {
                    ZBLOG("%s", choice.text);
                    return choice.format;
                }
            }
        }
    }
    // An encoder that lists only interleaved float also ends here and then needs no converter. If
    // the list lacks that format, avcodec_open2 refuses it in addStream.
    ZBLOG("MUX: ERROR - Cannot select a proper audio sample format (using AV_SAMPLE_FMT_FLT)");
    return AV_SAMPLE_FMT_FLT;
}

}  // namespace

// closeStream leaves the converter and its buffer alone, so they are freed here. These free calls
// accept null, so an object that never had a stream is fine.
ZBMuxAudio::~ZBMuxAudio()
{
    closeStream();
    swr_free(&converter);
    av_freep(&converted);
}

// Overwrites codec and stream, so an earlier recording must have gone through closeStream first. A
// failure undoes nothing: the codec context stays until closeStream, and the new stream stays with
// the output.
bool ZBMuxAudio::addStream(AVFormatContext* output, int64_t bitrate)
{
    format = output;
    const AVCodecID codecId = output->oformat->audio_codec;
    const AVCodec* encoder = avcodec_find_encoder(codecId);
    if (!encoder) {
        ZBLOG("MUX: ERROR - Can't find audio encoder for '%s'.\n", avcodec_get_name(codecId));
        return false;
    }
    ZBLOG("MUX: using audio encoder/codec '%s'.\n", encoder->name);

    stream = avformat_new_stream(output, nullptr);
    if (!stream) {
        ZBLOG("MUX: ERROR - Can't add audio stream to output file.\n");
        return false;
    }
    // nb_streams already counts the new stream, so the first one gets id 0.
    stream->id = int(output->nb_streams) - 1;

    codec = avcodec_alloc_context3(encoder);
    if (!codec) {
        ZBLOG("MUX: ERROR - Can't add audio stream to output file.\n");
        return false;
    }
    codec->codec_type = AVMEDIA_TYPE_AUDIO;
    codec->bit_rate = bitrate;
    codec->sample_rate = kRate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&codec->ch_layout, &stereo);
    // One tick is one sample frame, so a block of 1152 frames moves pts on by 1152.
    codec->time_base = AVRational{1, kRate};
    // Only a wish: avformat_write_header may replace it with the container's own time base, which
    // is why sendAndWrite rescales each packet.
    stream->time_base = codec->time_base;
    codec->sample_fmt = chooseSampleFormat(encoder);
    // Such containers keep the codec's setup data in their header, not in the packets. The flag
    // has to be set before the encoder is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // The parameters are copied after opening, because opening fills in the setup data that the
    // container header needs.
    if (avcodec_open2(codec, encoder, nullptr) < 0 ||
        avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
        ZBLOG("MUX: ERROR - Can't open audio codec.\n");
        return false;
    }
    ZBLOG("MUX: Audio Output Codec Timebase: %d / %d, STREAM Timebase: %d / %d, Frame Size: %d samples \n",
          codec->time_base.num, codec->time_base.den, stream->time_base.num, stream->time_base.den,
          codec->frame_size);
    return true;
}

int ZBMuxAudio::blockFrames() const
{
    // frame_size is 0 for an encoder without a fixed block size, and without a codec the size is
    // taken as 0 too; both give 4096. A frame_size of 1152 is returned as it is.
    const int size = codec ? codec->frame_size : 0;
    if (size <= 0)
        return kBlockWithoutFrameSize;
    return std::min(size, kRate);
}

bool ZBMuxAudio::prepareConverter()
{
    // Rate and channel layout are the same for each stream made here, so the sample format alone
    // decides whether the old converter still fits.
    if (converter && converterFormat == codec->sample_fmt)
        return true;
    // The buffer goes too, since its capacity counts frames: room for 1152 frames of 16-bit
    // samples holds only half as many floats.
    swr_free(&converter);
    av_freep(&converted);
    convertedCapacity = 0;
    converterFormat = -1;
    // Input and output share rate and layout, so only the sample format changes and n frames in
    // give n frames out.
    const int result = swr_alloc_set_opts2(&converter, &codec->ch_layout, codec->sample_fmt, codec->sample_rate,
                                           &codec->ch_layout, AV_SAMPLE_FMT_FLT, codec->sample_rate, 0, nullptr);
    if (result < 0 || !converter || swr_init(converter) < 0) {
        ZBLOG("error - failed to set up resample context");
        swr_free(&converter);
        // converterFormat stays -1, so the next block tries again, and a success clears this flag.
        noConverter = true;
        return false;
    }
    converterFormat = codec->sample_fmt;
    noConverter = false;
    return true;
}

int ZBMuxAudio::encodeFrame(const float* frames, int n, int64_t pts)
{
    if (!stream || !codec)
        return -1;
    const auto sampleFormat = AVSampleFormat(codec->sample_fmt);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(frames);
    // Holds when the samples go to the encoder unconverted: 1152 frames are 1152 * 2 * 4 = 9216
    // bytes.
    int size = n * kChannels * int(sizeof(float));
    if (sampleFormat != AV_SAMPLE_FMT_FLT) {
        if (!prepareConverter())
            return -1;
        // An upper bound on what the converter can return. The buffer only grows, so blocks of
        // equal size allocate once.
        const int outFrames = swr_get_out_samples(converter, n);
        if (!converted || convertedCapacity < outFrames) {
            av_freep(&converted);
            uint8_t* allocated[kChannels] = {};
            // Alignment 0 lets FFmpeg pad the planes, so the block is at least as large as the
            // packed layout below needs.
            if (av_samples_alloc(allocated, nullptr, kChannels, outFrames, sampleFormat, 0) < 0) {
                convertedCapacity = 0;
                return -1;
            }
            converted = allocated[0];   // the planes follow each other in one block
            convertedCapacity = outFrames;
            ZBLOG(" * * * ALLOCATING BUFFERS * * *");
        }
        // The planes are laid out for the frames of this block, packed, so the frame filled
        // from the same buffer below finds them at the same places.
        uint8_t* planes[kChannels] = {};
        av_samples_fill_arrays(planes, nullptr, converted, kChannels, n, sampleFormat, 1);
        const uint8_t* in[1] = {data};
        const int got = swr_convert(converter, planes, n, in, n);
        if (got < 1)
            return -1;
        data = converted;
        // For 1152 frames of S16P the second plane starts at byte 2304 and the size is 4608. The
        // frame below still claims n samples, so a conversion that gave fewer makes
        // avcodec_fill_audio_frame fail.
        size = av_samples_get_buffer_size(nullptr, kChannels, got, sampleFormat, 1);
    }

    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return -1;
    frame->nb_samples = n;
    frame->format = sampleFormat;
    av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
    frame->sample_rate = codec->sample_rate;
    frame->pts = pts;
    // The frame only points at data and owns none of it. avcodec_send_frame copies such a frame,
    // so the buffer can be used again for the next block.
    int result = avcodec_fill_audio_frame(frame, kChannels, sampleFormat, data, size, 1);
    if (result >= 0)
        result = sendAndWrite(frame);
    av_frame_free(&frame);
    return result < 0 ? -1 : 0;
}

int ZBMuxAudio::encodeLast(const float* frames, int n, int64_t pts)
{
    if (!codec || n <= 0)
        return 0;
    // True for an encoder with a fixed frame size that accepts neither varying sizes nor a shorter
    // final frame.
    const bool wholeFramesOnly = codec->frame_size > 0 &&
                                 !(codec->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
                                 !(codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    if (!wholeFramesOnly || n >= codec->frame_size)
        return encodeFrame(frames, n, pts);
    // With a frame size of 1152 and n = 500, 1000 floats are copied and the other 1304 stay zero;
    // pts is unchanged because the silence follows the sound.
    std::vector<float> padded(size_t(codec->frame_size) * kChannels, 0.0f);
    std::copy(frames, frames + size_t(n) * kChannels, padded.begin());
    return encodeFrame(padded.data(), codec->frame_size, pts);
}

int ZBMuxAudio::drain()
{
    if (!stream || !codec)
        return -1;
    // A null frame starts draining. After that the encoder takes no more input, so the next
    // recording needs a new addStream.
    return sendAndWrite(nullptr) < 0 ? -1 : 0;
}

int ZBMuxAudio::sendAndWrite(const void* frameOrNull)
{
    const auto* frame = static_cast<const AVFrame*>(frameOrNull);
    // The loop below empties the encoder after each send, so it has room for the next frame.
    if (avcodec_send_frame(codec, frame) < 0) {
        ZBLOG("MUX: ERROR - Can't encode audio frame.\n");
        return -1;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return -1;
    int result = 0;
    for (;;) {
        const int received = avcodec_receive_packet(codec, packet);
        // Neither is an error: EAGAIN means the encoder wants more input, EOF that draining is
        // complete.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            break;
        if (received < 0) {
            ZBLOG("MUX: ERROR - Can't encode audio frame.\n");
            result = -1;
            break;
        }
        // In a container that counts milliseconds, pts 44100 becomes 1000.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // A write that failed inside FFmpeg's output buffer shows only in its error field.
        if (av_interleaved_write_frame(format, packet) < 0 || (format->pb && format->pb->error < 0)) {
            ZBLOG("MUX: ERROR - Failed to write audio frame to file.\n");
            // The loop goes on after a failed write, so the encoder is still emptied, but the call
            // reports the failure.
            result = -1;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return result;
}

void ZBMuxAudio::closeStream()
{
    // Also sets codec to null, so that encodeFrame and drain return -1 until the next addStream.
    avcodec_free_context(&codec);
    stream = nullptr;   // freed with its format context
    format = nullptr;
}

bool writeMuxHeader(AVFormatContext* format, const char* maxRate)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "maxrate", maxRate, 0);
    av_dict_set(&options, "minrate", "0", 0);
    av_dict_set(&options, "bufsize", "2000000", 0);
    const int written = avformat_write_header(format, &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed on
    // success and on failure.
    av_dict_free(&options);
    if (written < 0) {
        ZBLOG("MUX: ERROR - Can't write output file headers.\n");
        return false;
    }
    return true;
}
