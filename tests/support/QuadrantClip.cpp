/*
 * Makes the test clip and recognises its pictures again once they have been turned into RGBA.
 * writeQuadrantClip sets up the encoder, the stream and its display matrix, opens the file, then
 * paints and encodes one picture after another; a last call without a picture drains the encoder
 * before the trailer is written. One owner holds the FFmpeg objects, so an early return releases
 * whatever exists by then. redQuarter uses none of this: it looks at plain pixels and shares only
 * the two colours with the writer.
 */
#include "tests/support/QuadrantClip.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace {

constexpr int kRate = 25;

struct Yuv {
    uint8_t y, u, v;
};
// BT.601, limited range, as the decoder's conversion back to RGB assumes.
constexpr Yuv kRedYuv{81, 90, 240};
constexpr Yuv kBlueYuv{41, 240, 110};

void paintQuadrantPicture(AVFrame* frame)
{
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x) {
            // In the 128x64 clip red covers x 0 to 63 and y 0 to 31. Both edges fall on even
            // numbers, so no 2x2 chroma block mixes the two colours.
            const bool red = x < frame->width / 2 && y < frame->height / 2;
            const Yuv& colour = red ? kRedYuv : kBlueYuv;
            frame->data[0][y * frame->linesize[0] + x] = colour.y;
            // 4:2:0 keeps one chroma sample for each 2x2 block, written here when the loops reach
            // the block's top left pixel.
            if (x % 2 == 0 && y % 2 == 0) {
                frame->data[1][(y / 2) * frame->linesize[1] + x / 2] = colour.u;
                frame->data[2][(y / 2) * frame->linesize[2] + x / 2] = colour.v;
            }
        }
}

// Sends frame (null: the end) and writes every packet that comes out.
bool encode(AVCodecContext* encoder, AVFrame* frame, AVFormatContext* output, AVStream* stream)
{
    if (avcodec_send_frame(encoder, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = packet != nullptr;
    while (ok && avcodec_receive_packet(encoder, packet) >= 0) {
        // Writing the header may replace the stream's time base, so the stamps are converted: if
        // it became 1/12800, picture 1 would move from 1 to 512.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        ok = av_interleaved_write_frame(output, packet) >= 0;
    }
    av_packet_free(&packet);
    return ok;
}

// Owns what writeQuadrantClip allocates, with null for what was not reached. The file handle hangs
// from output, so it is closed before output is freed.
struct Writer {
    ~Writer()
    {
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (output && output->pb)
            avio_closep(&output->pb);
        avformat_free_context(output);
    }
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
};

} // namespace

bool writeQuadrantClip(const std::string& path, int clockwiseDegrees)
{
    Writer w;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec || avformat_alloc_output_context2(&w.output, nullptr, "mp4", path.c_str()) < 0)
        return false;
    AVStream* stream = avformat_new_stream(w.output, nullptr);
    w.encoder = avcodec_alloc_context3(codec);
    if (!stream || !w.encoder)
        return false;
    w.encoder->width = kQuadrantClipWidth;
    w.encoder->height = kQuadrantClipHeight;
    w.encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    w.encoder->time_base = AVRational{1, kRate};
    w.encoder->framerate = AVRational{kRate, 1};
    w.encoder->gop_size = 1;
    w.encoder->flags |= AV_CODEC_FLAG_QSCALE;
    // Together with the QSCALE flag this asks for a constant quantiser of 2 instead of a bit rate,
    // which keeps the flat colours close to what was painted.
    w.encoder->global_quality = FF_QP2LAMBDA * 2;
    if (w.output->oformat->flags & AVFMT_GLOBALHEADER)
        w.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.encoder, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(stream->codecpar, w.encoder) < 0)
        return false;
    stream->time_base = w.encoder->time_base;
    // The transformation that shows the picture upright: a clockwise turn.
    auto* matrix = reinterpret_cast<int32_t*>(
        av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
    if (!matrix)
        return false;
    av_display_rotation_set(matrix, double(clockwiseDegrees));
    if (avio_open(&w.output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(w.output, nullptr) < 0)
        return false;

    w.frame = av_frame_alloc();
    if (!w.frame)
        return false;
    w.frame->format = AV_PIX_FMT_YUV420P;
    w.frame->width = kQuadrantClipWidth;
    w.frame->height = kQuadrantClipHeight;
    if (av_frame_get_buffer(w.frame, 0) < 0)
        return false;
    for (int64_t number = 0; number < kRate; ++number) {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame its own copy then, so painting cannot change a picture in use.
        if (av_frame_make_writable(w.frame) < 0)
            return false;
        paintQuadrantPicture(w.frame);
        w.frame->pts = number;
        if (!encode(w.encoder, w.frame, w.output, stream))
            return false;
    }
    return encode(w.encoder, nullptr, w.output, stream) && av_write_trailer(w.output) >= 0;
}

// Samples one pixel in the middle of each quarter. A clip turned by 90 is shown as 64x128, where
// the red pixel is found at (48, 32), the second position, so the answer is 1.
int redQuarter(const uint8_t* rgba, int width, int height, int rowBytes)
{
    if (!rgba || width < 4 || height < 4)
        return -1;
    const int stride = rowBytes > 0 ? rowBytes : width * 4;
    // The middle of each quarter, clockwise from the top left.
    const int xs[4] = {width / 4, width * 3 / 4, width * 3 / 4, width / 4};
    const int ys[4] = {height / 4, height / 4, height * 3 / 4, height * 3 / 4};
    int found = -1;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const uint8_t* pixel = rgba + ys[quarter] * stride + xs[quarter] * 4;
        const bool red = pixel[0] > 160 && pixel[1] < 90 && pixel[2] < 90;
        const bool blue = pixel[2] > 160 && pixel[0] < 90 && pixel[1] < 90;
        if (red == blue)
            return -1;   // neither colour: not a picture of the clip
        if (red) {
            if (found >= 0)
                return -1;
            found = quarter;
        }
    }
    return found;
}
