/*
 * Turns interleaved stereo floats into Ogg Vorbis pages for the delegate. init builds the
 * libvorbis and Ogg state and queues the header packets, using the metadata stored by then. encode
 * and flush both feed the analysis state and drain it through emitPages. finish only frees that
 * state, so audio still held is lost unless flush ran first.
 */
#include "codecs/ZBEncoderVorbis.h"

#include <mutex>
#include <random>

#include <vorbis/vorbisenc.h>

#include "codecs/ZBEncoderDelegate.h"
#include "common/ZBLogging.h"

namespace {

constexpr int kChannels = 2;
constexpr size_t kMaxCommentBytes = 4095;

// Each new Ogg stream gets a serial unlike the one begun last, from a generator of our own so
// that nothing else in the process can disturb or predict it.
int nextSerial()
{
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    static int lastSerial = 0;
    std::lock_guard<std::mutex> guard(lock);
    int drawn = 0;
    // The mask keeps the serial non-negative as an int. As lastSerial starts at 0, the first
    // stream never gets serial 0.
    do
        drawn = int(generator() & 0x7fffffff);
    while (drawn == lastSerial);
    lastSerial = drawn;
    return drawn;
}

void addComment(vorbis_comment* comment, const char* tag, const ZBString& value)
{
    if (value.isEmpty())
        return;
    std::string utf8 = value.toStdString();
    // The limit counts bytes, not characters: a title of 5000 bytes keeps its first 4095.
    if (utf8.size() > kMaxCommentBytes)
        utf8.resize(kMaxCommentBytes);
    vorbis_comment_add_tag(comment, tag, utf8.c_str());
}

}  // namespace

ZBEncoderVorbis::ZBEncoderVorbis(ZBEncoderDelegate* encoderDelegate) : delegate(encoderDelegate) {}

ZBEncoderVorbis::~ZBEncoderVorbis()
{
    finish();
}

int ZBEncoderVorbis::init(int bitrate, int sampleRate)
{
    // Frees the state of an earlier init, so the encoder can be set up again without leaking it.
    finish();
    vorbis_info_init(&info);
    const int bitsPerSecond = encoderBitsPerSecond(bitrate);
    // An average bitrate without the hard bitrate manager: the manager encodes every block at
    // many sizes to pick one afterwards, which triples the cost of a live stream for limits
    // (no maximum, no minimum) that are not asked for.
    int result = vorbis_encode_setup_managed(&info, kChannels, sampleRate, -1, bitsPerSecond, -1);
    // This has to come between the managed set-up and vorbis_encode_setup_init, after which the
    // mode is fixed.
    if (result >= 0)
        result = vorbis_encode_ctl(&info, OV_ECTL_RATEMANAGE2_SET, nullptr);
    if (result >= 0)
        result = vorbis_encode_setup_init(&info);
    if (result < 0) {
        ZBLOG("vorbis_encode_init: error: bitrate=%d, samplerate=%d", bitsPerSecond, sampleRate);
        // Only info exists at this point, and initialized is still false, so a later finish has
        // nothing to free.
        vorbis_info_clear(&info);
        return result;
    }
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "zembra/oggvorbis");
    addComment(&comment, "ARTIST", artist);
    addComment(&comment, "TITLE", title);
    addComment(&comment, "ALBUM", album);

    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    serial = nextSerial();
    ogg_stream_init(&stream, serial);

    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    // The headers are only queued here; the first emitPages sends them.
    headersPending = true;
    initialized = true;
    return 0;
}

int ZBEncoderVorbis::finish()
{
    if (!initialized)
        return 0;
    // Torn down in reverse order of set-up: the block refers to dsp, and dsp refers to info.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    initialized = false;
    return 0;
}

void ZBEncoderVorbis::encode(const float* frames, int count)
{
    if (!initialized) {
        ZBLOG("error: vorbis stream not initialized");
        return;
    }
    if (count > 0) {
        // libvorbis wants one array per channel: frame 3 is read from frames[6] for the left and
        // frames[7] for the right.
        float** buffer = vorbis_analysis_buffer(&dsp, count);
        for (int i = 0; i < count; ++i) {
            buffer[0][i] = frames[2 * i];
            buffer[1][i] = frames[2 * i + 1];
        }
    }
    // A count of 0 tells libvorbis that the input has ended, as in flush.
    if (vorbis_analysis_wrote(&dsp, count) < 0)
        ZBLOG("vorbis_analysis_wrote: error");
    emitPages();
}

void ZBEncoderVorbis::flush()
{
    if (!initialized)
        return;
    vorbis_analysis_wrote(&dsp, 0);   // the end of the input
    emitPages();
}

void ZBEncoderVorbis::sendPage()
{
    // The header and body pointers refer to memory of the Ogg stream, valid only until the next
    // call on it, so the delegate must use or copy the bytes before returning.
    if (delegate)
        delegate->encodedDataReady(page.header, page.body, int32_t(page.header_len), int32_t(page.body_len));
}

void ZBEncoderVorbis::emitPages()
{
    if (headersPending) {
        // Flushing forces out pages that are not yet full, so the first audio packet starts on a
        // fresh page.
        while (ogg_stream_flush(&stream, &page) != 0)
            sendPage();
        headersPending = false;
    }
    bool ended = false;
    while (!ended && vorbis_analysis_blockout(&dsp, &block) == 1) {
        // No packet is taken here; the block goes through the bitrate layer, which hands out the
        // finished packets below.
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (!ended && vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
            if (ogg_stream_packetin(&stream, &packet) != 0)
                ZBLOG("ogg_stream_packetin: error");
            // Unlike the flush above, pageout waits until a page is worth sending; packets short
            // of that stay in the stream for a later call. The page marked end of stream stops all
            // three loops.
            while (!ended && ogg_stream_pageout(&stream, &page) != 0) {
                sendPage();
                ended = ogg_page_eos(&page) != 0;
            }
        }
    }
}

void ZBEncoderVorbis::setMetadata(const ZBString& newArtist, const ZBString& newTitle, const ZBString& newAlbum)
{
    artist = newArtist;
    title = newTitle;
    album = newAlbum;
}
