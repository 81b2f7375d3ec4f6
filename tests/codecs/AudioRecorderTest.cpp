#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/ZBAudioRecorder.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"

namespace {

std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(AudioRecorder, WritesTheQueuedMasterAsAFloatWavFile)
{
    TempFolder folder;
    ZBAudioRecorder recorder;
    const std::string path = folder / "set.wav";
    ASSERT_TRUE(recorder.start(ZBString(path)));
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_FALSE(recorder.start(ZBString(folder / "again.wav")));

    std::vector<float> block(2 * 441);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = float(i) / float(block.size());
    for (int b = 0; b < 50; ++b)
        EXPECT_EQ(recorder.write(block.data(), 441), 441);
    ASSERT_TRUE(awaitCondition([&] { return recorder.getRecordedSeconds() >= 0.5f; }));
    recorder.stop();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.getRecordedSeconds(), 0.0f);

    const std::vector<uint8_t> file = readAll(path);
    ASSERT_EQ(file.size(), 44u + 50u * 441u * 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(le32(file, 24), 44100u);
    EXPECT_EQ(le32(file, 40), 50u * 441u * 8u);
    std::vector<float> last(block.size());
    std::memcpy(last.data(), file.data() + file.size() - block.size() * 4, block.size() * 4);
    EXPECT_EQ(last, block);
}

TEST(AudioRecorder, RefusesWhatItCannotWrite)
{
    TempFolder folder;
    ZBAudioRecorder recorder;
    EXPECT_FALSE(recorder.start(ZBString(folder / "set.mp3")));
    EXPECT_FALSE(recorder.start(ZBString(folder / "missing/set.wav")));
    EXPECT_FALSE(recorder.isRecording());
    recorder.stop();
}

TEST(AudioRecorder, ABlockThatDoesNotFitIsDroppedWhole)
{
    TempFolder folder;
    ZBAudioRecorder recorder;
    ASSERT_TRUE(recorder.start(ZBString(folder / "big.wav")));
    std::vector<float> second(2 * 44100, 0.5f);
    EXPECT_EQ(recorder.write(second.data(), 44100), 44100);   // fills the ring exactly
    EXPECT_EQ(recorder.write(second.data(), 44100), 44100);   // dropped unless drained
    recorder.stop();
    const std::vector<uint8_t> file = readAll(folder / "big.wav");
    EXPECT_EQ((file.size() - 44) % (44100 * 8), 0u);
}

}  // namespace
