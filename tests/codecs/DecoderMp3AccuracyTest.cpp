#include <gtest/gtest.h>

#include <vector>

#include "DecoderReading.h"
#include "MediaFixtures.h"

// MP3 files as encoders write them: variable bitrate with a bit reservoir, gapless headers with
// encoder delay and padding, and files without any header that would give the length.

TEST(Mp3Decoding, ReadsAfterASeekEqualTheContinuousDecodeExactly)
{
    for (const char* name : {"sweep_vbr.mp3", "sweep_cbr.mp3", "sweep.mp3"}) {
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
