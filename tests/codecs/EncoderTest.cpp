/*
 * Runs the Vorbis and MP3 encoders on generated sine blocks and inspects the bytes they hand to
 * their delegate. A Collector stores each callback as a Piece, and stream() joins the pieces in
 * arrival order into the file a listener would receive. Vorbis output is taken apart page by page
 * with libogg and libvorbis, and in the full-length test also decoded from a saved file; MP3
 * output is saved and probed. The full-length tests set metadata, then call init, feed and flush
 * before they look at the stream.
 */
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "RecordingChecks.h"
#include "codecs/ZBEncoderDelegate.h"
#include "codecs/ZBEncoderMp3.h"
#include "codecs/ZBEncoderVorbis.h"
#include "tests/common/TempFolder.h"

namespace {

// One delegate callback. The null flag is kept apart from the bytes because an empty header vector
// alone could not tell a null pointer from a zero length.
struct Piece {
    std::vector<uint8_t> header;
    std::vector<uint8_t> body;
    bool headerPointerNull = false;
};

struct Collector : ZBEncoderDelegate {
    std::vector<Piece> pieces;
    void encodedDataReady(const uint8_t* header, const uint8_t* body, int32_t headerLength,
                          int32_t bodyLength) override
    {
        Piece piece;
        piece.headerPointerNull = header == nullptr;
        // The header pointer may be null, as the MP3 test expects, so it is only read when a
        // length comes with it.
        if (headerLength > 0)
            piece.header.assign(header, header + headerLength);
        piece.body.assign(body, body + bodyLength);
        pieces.push_back(std::move(piece));
    }
    std::vector<uint8_t> stream() const
    {
        std::vector<uint8_t> all;
        for (const Piece& p : pieces) {
            all.insert(all.end(), p.header.begin(), p.header.end());
            all.insert(all.end(), p.body.begin(), p.body.end());
        }
        return all;
    }
};

// Sends total frames in blocks of up to 4096, the last one holding the rest: 132300 frames become
// 32 full blocks and one of 1228. The return value of encode is not looked at, so callers judge by
// the collected pieces.
void feed(ZBEncoderBase& encoder, int total)
{
    for (int fed = 0; fed < total; fed += 4096) {
        const int n = std::min(4096, total - fed);
        const std::vector<float> block = sineFrames(n, 1000.0, -6.0, fed);
        encoder.encode(block.data(), n);
    }
}

std::string save(const TempFolder& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = folder / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path;
}

// The Ogg pages and the packets they carry, read back with libogg and libvorbis.
struct OggReadBack {
    std::vector<ogg_int64_t> pageGranules;
    std::vector<int> packetsEndingOnPage;
    bool lastPageEndsStream = false;
    int headerPacketsBeforeAudio = 0;
    int nominalBitrate = 0;
    std::vector<std::string> comments;

    explicit OggReadBack(const std::vector<uint8_t>& bytes)
    {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
        std::memcpy(buffer, bytes.data(), bytes.size());
        // libogg only sees the bytes once it is told how many were written into its buffer. The
        // whole stream goes in at once, so the page loop below never has to refill.
        ogg_sync_wrote(&sync, long(bytes.size()));
        ogg_stream_state stream;
        bool streamReady = false;
        vorbis_info info;
        vorbis_comment comment;
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
        ogg_page page;
        int packetCount = 0;
        bool audioSeen = false;
        while (ogg_sync_pageout(&sync, &page) == 1) {
            if (!streamReady) {
                // The serial number is known only from the first page, so the stream state is set
                // up here. Pages with another serial would be refused by ogg_stream_pagein, and
                // their packets would not be counted.
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                streamReady = true;
            }
            pageGranules.push_back(ogg_page_granulepos(&page));
            lastPageEndsStream = ogg_page_eos(&page) != 0;
            // Updated before the page's packets are taken out, so a header packet that shares a
            // page with finished audio is not counted as coming before the audio.
            audioSeen = audioSeen || ogg_page_granulepos(&page) > 0;
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            int onThisPage = 0;
            while (ogg_stream_packetout(&stream, &packet) == 1) {
                ++onThisPage;
                // A Vorbis stream starts with three header packets. The audioSeen test stands last
                // so that the headers are still parsed into info and comment when they come late;
                // they are just not counted.
                if (packetCount < 3 && vorbis_synthesis_headerin(&info, &comment, &packet) == 0 && !audioSeen)
                    ++headerPacketsBeforeAudio;
                ++packetCount;
            }
            packetsEndingOnPage.push_back(onThisPage);
        }
        // The rate and the comments are copied out here because the clear calls below release what
        // libvorbis holds.
        nominalBitrate = int(info.bitrate_nominal);
        for (int i = 0; i < comment.comments; ++i)
            comments.emplace_back(comment.user_comments[i], size_t(comment.comment_lengths[i]));
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        // Without a single page the stream state was never initialised and must not be cleared.
        if (streamReady)
            ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
};

TEST(EncoderVorbis, HeadersComeFirstAndTheFlushedStreamDecodesToTheInputLength)
{
    TempFolder folder;
    Collector out;
    ZBEncoderVorbis encoder(&out);
    encoder.setMetadata(ZBString("DJ Test"), ZBString(""), ZBString("Live Set"));
    ASSERT_EQ(encoder.init(128, 44100), 0);
    // The extra 777 frames keep the length off the block size: 221277 frames are 54 blocks of 4096
    // and a last one of 93.
    const int total = 5 * 44100 + 777;
    feed(encoder, total);
    encoder.flush();

    const OggReadBack ogg(out.stream());
    EXPECT_EQ(ogg.headerPacketsBeforeAudio, 3);
    ASSERT_GE(ogg.pageGranules.size(), 3u);
    // Header pages carry granule position 0, since no sample is complete by then.
    EXPECT_EQ(ogg.pageGranules[0], 0);
    EXPECT_TRUE(ogg.lastPageEndsStream);
    EXPECT_EQ(ogg.nominalBitrate, 128000);
    EXPECT_NE(std::find(ogg.comments.begin(), ogg.comments.end(), "ENCODER=zembra/oggvorbis"), ogg.comments.end());
    EXPECT_NE(std::find(ogg.comments.begin(), ogg.comments.end(), "ARTIST=DJ Test"), ogg.comments.end());
    EXPECT_NE(std::find(ogg.comments.begin(), ogg.comments.end(), "ALBUM=Live Set"), ogg.comments.end());
    // The title was set to an empty string, so no comment may begin with TITLE=; rfind with
    // position 0 matches only at the start.
    for (const std::string& c : ogg.comments)
        EXPECT_NE(c.rfind("TITLE=", 0), 0u) << c;
    for (const Piece& piece : out.pieces)
        EXPECT_FALSE(piece.header.empty());

    const std::string path = save(folder, "stream.ogg", out.stream());
    const std::vector<float> decoded = decodeFloat(path);
    // The length must match to the frame, although Vorbis codes in blocks: the granule position of
    // the last page tells the decoder where to cut.
    EXPECT_EQ(long(decoded.size() / 2), total);
    EXPECT_NEAR(measuredHz(decoded, 4410, 4 * 44100), 1000.0, 1.0);
}

TEST(EncoderVorbis, KilobitsAndBitsAreTheSameRateAndEveryStreamHasANewSerial)
{
    Collector a, b;
    ZBEncoderVorbis first(&a), second(&b);
    ASSERT_EQ(first.init(128, 44100), 0);
    ASSERT_EQ(second.init(128000, 44100), 0);
    EXPECT_NE(first.getSerial(), second.getSerial());
    // One block without a flush is enough here, because the nominal bitrate is read from the
    // headers and not from the audio.
    feed(first, 4096);
    feed(second, 4096);
    EXPECT_EQ(OggReadBack(a.stream()).nominalBitrate, OggReadBack(b.stream()).nominalBitrate);
}

TEST(EncoderVorbis, AnImpossibleRateFailsAndEncodingThenSendsNothing)
{
    Collector out;
    ZBEncoderVorbis encoder(&out);
    // Failure is a negative result, success 0. Feeding afterwards checks that a failed encoder
    // stays silent.
    EXPECT_LT(encoder.init(5, 44100), 0);
    feed(encoder, 4096);
    EXPECT_TRUE(out.pieces.empty());
}

TEST(EncoderMp3, BlocksArriveWithoutAHeaderPartAndFormAnMp3Stream)
{
    TempFolder folder;
    Collector out;
    ZBEncoderMp3 encoder(&out);
    feed(encoder, 4096);   // before init: nothing
    EXPECT_TRUE(out.pieces.empty());
    encoder.setMetadata(ZBString("a"), ZBString("t"), ZBString("b"));
    ASSERT_EQ(encoder.init(128, 44100), 0);
    const int total = 3 * 44100;
    feed(encoder, total);
    encoder.flush();
    encoder.finish();
    ASSERT_FALSE(out.pieces.empty());
    for (const Piece& piece : out.pieces) {
        EXPECT_TRUE(piece.headerPointerNull);
        EXPECT_TRUE(piece.header.empty());
    }
    const std::string path = save(folder, "stream.mp3", out.stream());
    auto probe = probeAudio(path);
    EXPECT_EQ(probe["codec_name"], "mp3");
    // The probe reports bits per second as text, so the 128 given to init appears as 128000.
    EXPECT_EQ(probe["bit_rate"], "128000");
}

}  // namespace
