#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecoderReading.h"
#include "MediaFixtures.h"

// MP3 files as encoders write them: variable bitrate with a bit reservoir, gapless headers with
// encoder delay and padding, and files without any header that would give the length.

TEST(Mp3Decoding, ReadsAfterASeekEqualTheContinuousDecodeExactly)
{
    // Without a Xing header the demuxer has no table of contents and would place a seek by the
    // bitrate; the packets counted at open let it land exactly all the same.
    for (const char* name : {"sweep_vbr.mp3", "sweep_cbr.mp3", "sweep.mp3", "quiet_start_noxing.mp3"}) {
        ZBDecoderManager manager(0);
        ZBCodecParams request = requestFor(fixture(name));
        ASSERT_TRUE(manager.open(request, 1.0f)) << name;
        const std::vector<float> continuous = readWhole(manager);
        const int length = int(continuous.size() / 2);
        ASSERT_GT(length, 2 * kSecond) << name;

        // Backwards and forwards, on and off the 1152-frame grid, near the start and at the end.
        const int positions[] = {70001, 5000, 1000, 30000, 0, 2 * kSecond + 17, 1152 * 40, length - 3000, 12345};
        std::vector<float> piece(4096 * 2);
        for (int position : positions) {
            const int frames = std::min(4096, length - position);
            ASSERT_EQ(manager.readSamples(piece.data(), frames, position), frames) << name << " at " << position;
            int firstDifference = -1;
            for (int i = 0; i < frames * 2 && firstDifference < 0; ++i)
                if (piece[size_t(i)] != continuous[size_t(position) * 2 + i])
                    firstDifference = i / 2;
            EXPECT_EQ(firstDifference, -1) << name << ": read at " << position << " differs from frame +"
                                           << firstDifference;
        }
        EXPECT_FALSE(manager.hasError()) << name;
    }
}

TEST(Mp3Decoding, TheAnnouncedLengthIsTheLengthDelivered)
{
    struct Case {
        const char* file;
        const char* lengthLog;  // what the log says about the length, empty when nothing
    };
    // Without a Xing header the demuxer guesses the length from the first frames' bitrate: far
    // too long after a quiet start, too short after a loud one. With a LAME header the frame
    // count includes the encoder delay and padding, which the decoder drops.
    const Case cases[] = {
        {"quiet_start_noxing.mp3", "shorter than estimated"},
        {"loud_start_noxing.mp3", "longer than estimated"},
        {"sweep_cbr.mp3", ""},
        {"sweep_vbr.mp3", ""},
    };
    for (const Case& c : cases) {
        const std::vector<float> reference = referenceSamples(c.file);
        ASSERT_FALSE(reference.empty()) << c.file;
        ZBDecoderManager manager(0);
        ZBCodecParams request = requestFor(fixture(c.file));
        testing::internal::CaptureStderr();
        const bool opened = manager.open(request, 1.0f);
        const std::vector<float> decoded = opened ? readWhole(manager) : std::vector<float>();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened) << c.file << ": " << log;

        EXPECT_EQ(request.format.frames, int(reference.size() / 2)) << c.file;
        EXPECT_EQ(decoded.size(), reference.size()) << c.file;
        EXPECT_FALSE(manager.hasError()) << c.file;
        EXPECT_EQ(log.find("error"), std::string::npos) << c.file << ": " << log;
        if (*c.lengthLog)
            EXPECT_NE(log.find(c.lengthLog), std::string::npos) << c.file << ": " << log;
        else
            EXPECT_EQ(log.find("than estimated"), std::string::npos) << c.file << ": " << log;
    }
}
