/*
 * Decodes fixture files and compares the floats with what the ffmpeg tool produces for the same
 * file. Two parameterized tests go through ZBDecoderManager, one reading front to back and one
 * jumping between positions, and share a table of formats with their tolerances. In both, open
 * fills in request.format, whose frame count then serves as the expected length or the bound for
 * reads. The last test drives ZBDecoderFFMpeg directly to pin down continued reads, the end of the
 * source, closing and reopening.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>

#include "DecoderReading.h"
#include "MediaFixtures.h"
#include "codecs/ZBDecoderFFMpeg.h"

namespace {

struct FormatCase {
    const char* file;
    // How the reference is brought to two channels, since the manager delivers stereo whatever the
    // file holds.
    const char* referenceMode;
    float tolerance;       // largest sample difference to the ffmpeg tool's output (0: the same bits)
    int lengthSlack;       // frames the length may differ by (two codec frames for lossy codecs)
};

class DecoderFormats : public ::testing::TestWithParam<FormatCase> {};

} // namespace

TEST_P(DecoderFormats, WholeFileMatchesTheFfmpegTool)
{
    const FormatCase& c = GetParam();
    const std::vector<float> reference = referenceSamples(c.file, c.referenceMode);
    ASSERT_FALSE(reference.empty());
    const int referenceFrames = int(reference.size() / 2);

    ZBDecoderManager manager(0);
    ZBCodecParams request = requestFor(fixture(c.file));
    ASSERT_TRUE(manager.open(request, 1.0f));
    // Checks the length announced by open; the number of frames really decoded is checked
    // separately below.
    EXPECT_NEAR(request.format.frames, referenceFrames, c.lengthSlack);
    EXPECT_EQ(request.format.sampleRate, 44100);
    EXPECT_EQ(request.format.channels, 2);

    const std::vector<float> decoded = readWhole(manager);
    EXPECT_FALSE(manager.hasError());
    EXPECT_NEAR(int(decoded.size() / 2), referenceFrames, c.lengthSlack);
    // Lossy files may differ in length within their slack, up to 2304 frames for the MP3, so only
    // the part both sides have is compared.
    const size_t common = std::min(decoded.size(), reference.size());
    float worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < common; ++i) {
        const float difference = std::fabs(decoded[i] - reference[i]);
        if (difference > worst) {
            worst = difference;
            worstAt = i;
        }
    }
    // Samples are interleaved, so halving the index gives the frame: index 7 is the right side of
    // frame 3.
    EXPECT_LE(worst, c.tolerance) << "at frame " << worstAt / 2;
}

TEST_P(DecoderFormats, ReadsAtAnyPositionMatchTheContinuousDecode)
{
    const FormatCase& c = GetParam();
    const std::vector<float> reference = referenceSamples(c.file, c.referenceMode);
    ZBDecoderManager manager(0);
    ZBCodecParams request = requestFor(fixture(c.file));
    ASSERT_TRUE(manager.open(request, 1.0f));
    // The shorter of the two lengths keeps every comparison inside the reference, even when the
    // file announces more frames than the tool decoded.
    const int length = std::min<int>(request.format.frames, int(reference.size() / 2));

    // Backwards, forwards, near the start, and the last frames (a short read at the very end).
    const int positions[] = {5000, 1000, 70000, 30000, 0, length - 3000};
    std::vector<float> piece(4096 * 2);
    for (int position : positions) {
        // For the last position only 3000 frames remain, so the request shrinks to fit and a full
        // delivery is still expected.
        const int frames = std::min(4096, length - position);
        const int got = manager.readSamples(piece.data(), frames, position);
        // Must stop the test on a short read, because the buffer would still hold samples of the
        // previous position.
        ASSERT_EQ(got, frames) << "at " << position;
        float worst = 0;
        int worstAt = 0;
        for (int i = 0; i < frames * 2; ++i) {
            // A position counts frames and the reference holds two floats for each: frame 1000
            // starts at float 2000.
            const float difference = std::fabs(piece[i] - reference[size_t(position) * 2 + i]);
            if (difference > worst) {
                worst = difference;
                worstAt = i / 2;
            }
        }
        EXPECT_LE(worst, c.tolerance) << "read at " << position << ", worst at frame +" << worstAt;
    }
    EXPECT_FALSE(manager.hasError());
}

// The lossy rows demand identical bits but allow some slack in length; the others allow a tiny
// sample difference but no missing frame.
INSTANTIATE_TEST_SUITE_P(
    Formats, DecoderFormats,
    ::testing::Values(FormatCase{"tone16.wav", "stereo", 1e-6f, 0},
                      FormatCase{"tone24.wav", "stereo", 1e-6f, 0},
                      FormatCase{"tonef32.wav", "stereo", 1e-6f, 0},
                      FormatCase{"tone.aiff", "stereo", 1e-6f, 0},
                      FormatCase{"tone.flac", "stereo", 1e-6f, 0},
                      FormatCase{"mono.wav", "mono-dup", 1e-6f, 0},
                      FormatCase{"six.wav", "first-two", 1e-6f, 0},
                      FormatCase{"sweep.mp3", "stereo", 0.0f, 2 * 1152},
                      FormatCase{"tone.ogg", "stereo", 0.0f, 2 * 2048},
                      FormatCase{"tone.m4a", "stereo", 0.0f, 2 * 1024}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so tone.m4a
        // becomes tone_m4a. The cast matters because isalnum is undefined for negative char
        // values.
        std::string name = info.param.file;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(FFmpegAudioDecoder, ContinuesWhereItStoppedAndDeliversWhatIsLeftAtTheEnd)
{
    const std::vector<float> reference = referenceSamples("tone.flac");
    ZBDecoderFFMpeg decoder(0);
    ZBCodecParams request = requestFor(fixture("tone.flac"));
    ASSERT_TRUE(decoder.open(request));
    // The decoder hands out 32-bit floats, which is why the buffers here are float.
    EXPECT_EQ(request.format.sampleBits, 32);
    const int length = request.format.frames;
    ASSERT_EQ(size_t(length) * 2, reference.size());

    std::vector<float> piece(2000 * 2);
    // Compares bit-exact values, with both arguments in frames. Zero frames would match trivially,
    // so each read's count is checked on its own.
    auto matches = [&](int got, int from) {
        for (int i = 0; i < got * 2; ++i)
            if (piece[size_t(i)] != reference[size_t(from) * 2 + i])
                return false;
        return true;
    };
    // Position -1 right after opening starts at frame 0 and then continues.
    ASSERT_EQ(decoder.read(piece.data(), 1000, -1), 1000);
    EXPECT_TRUE(matches(1000, 0));
    ASSERT_EQ(decoder.read(piece.data(), 1000, 1000), 1000);  // the current position: no seek
    EXPECT_TRUE(matches(1000, 1000));
    // Position -1 also continues after a read that named its position: frames 2000 to 2999 follow.
    ASSERT_EQ(decoder.read(piece.data(), 1000, -1), 1000);
    EXPECT_TRUE(matches(1000, 2000));
    // Past the end: what is left, then nothing.
    EXPECT_EQ(decoder.read(piece.data(), 2000, length - 500), 500);
    EXPECT_TRUE(matches(500, length - 500));
    // Once the end is reached, continuing and naming the end position both give 0 rather than an
    // error value.
    EXPECT_EQ(decoder.read(piece.data(), 2000, -1), 0);
    EXPECT_EQ(decoder.read(piece.data(), 2000, length), 0);
    // Closing twice is harmless; the decoder opens again.
    decoder.close();
    decoder.close();
    // Uses a fresh request, since the first open already wrote its results into the old one.
    ZBCodecParams again = requestFor(fixture("tone.flac"));
    ASSERT_TRUE(decoder.open(again));
    EXPECT_FALSE(decoder.open(again));  // already open
}
