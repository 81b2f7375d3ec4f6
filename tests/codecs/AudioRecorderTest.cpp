/*
 * Records synthesized tones with ZBAudioRecorder, and with ZBAudioRecorderFFMpeg directly, then
 * probes and decodes the results to check codec, length, pitch, level and, for lossless formats,
 * the exact samples. Recorder tests run start, write, stop, and stop has to come before a file is
 * inspected. Encoding lags behind write, so tests that need every frame wait on getRecordedSeconds
 * before feeding more. Others provoke refused starts, an oversized block, a file that cannot grow,
 * and a writer racing start and stop. The FFMpeg tests bracket writeSamples with muxStartSession
 * and muxEndSession, sending the output to a file or a callback.
 */
#include <algorithm>
#include <atomic>
#include <fstream>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "RecordingChecks.h"
#include "codecs/ZBAudioRecorder.h"
#include "codecs/ZBAudioRecorderFFMpeg.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/support/AllocationCounter.h"

namespace {

// Counted in frames: a stereo block holds 1024 floats and lasts about 11.6 ms at 44.1 kHz.
constexpr int kBlock = 512;

// Feeds a 1 kHz sine at -6 dBFS to every recorder in 512-frame blocks, as the audio thread
// would, keeping at most half a second ahead of what each has encoded so no block is dropped.
void feedPaced(const std::vector<ZBAudioRecorder*>& recorders, int totalFrames)
{
    for (int fed = 0; fed < totalFrames; fed += kBlock) {
        // The last block may be short: 441000 frames make 861 full blocks and one of 168.
        const int n = std::min(kBlock, totalFrames - fed);
        // Passing the start frame keeps the sine's phase continuous across blocks, so the
        // recording can be compared with one tone generated in a single call.
        const std::vector<float> block = sineFrames(n, 1000.0, -6.0, fed);
        for (ZBAudioRecorder* recorder : recorders) {
            // Waits for each recorder in turn, so the slowest one sets the pace for all of them.
            ASSERT_TRUE(awaitCondition(
                [&] { return double(fed) / 44100.0 - recorder->getRecordedSeconds() < 0.5; }));
            EXPECT_EQ(recorder->write(block.data(), n), n);
        }
    }
}

// The 16-bit value a lossless recording must hold for a float. Clamping comes before rounding
// because 1.0 scales to 32768, one above the largest int16_t; 0.5 becomes 16384.
int16_t toS16(float v)
{
    return int16_t(std::lrint(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
}

struct FormatCase {
    const char* name;
    const char* codec;
    int frameSize;   // the codec's frame, the tolerance on the length
    bool lossless;
    int priming;     // frames of encoder delay a raw AAC stream has no room to announce
};

TEST(AudioRecorder, TenSecondsOfToneInEveryFormat)
{
    const FormatCase cases[] = {
        {"set.wav", "pcm_s16le", 1, true, 0}, {"set.flac", "flac", 4608, true, 0},
        {"set.aif", "pcm_s16be", 1, true, 0}, {"set.mp3", "mp3", 1152, false, 0},
        {"set.aac", "aac", 1024, false, 1024},
    };
    TempFolder folder;
    // Owns the recorders, while the second vector holds the plain pointers feedPaced takes. Those
    // stay valid as this vector grows, because only the unique_ptrs move.
    std::vector<std::unique_ptr<ZBAudioRecorder>> recorders;
    std::vector<ZBAudioRecorder*> all;
    for (const FormatCase& c : cases) {
        recorders.push_back(std::make_unique<ZBAudioRecorder>());
        ASSERT_TRUE(recorders.back()->start(ZBString(folder / c.name))) << c.name;
        all.push_back(recorders.back().get());
    }
    const int total = 441000;
    feedPaced(all, total);
    for (auto& recorder : recorders)
        recorder->stop();

    const std::vector<float> input = sineFrames(total);
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.name;
        auto probe = probeAudio(path);
        EXPECT_EQ(probe["codec_name"], c.codec);
        EXPECT_EQ(probe["sample_rate"], "44100");
        EXPECT_EQ(probe["channels"], "2");
        const std::vector<float> decoded = decodeFloat(path);
        const long frames = long(decoded.size() / 2);
        // An AAC decode comes out longer by its priming, so 1024 frames are taken off first: about
        // 442024 decoded frames count as 441000.
        EXPECT_NEAR(frames - c.priming, total, c.frameSize);
        if (c.lossless) {
            const std::vector<int16_t> samples = decodeS16(path);
            ASSERT_EQ(samples.size(), input.size());
            // Mismatches are counted so that a broken format gives one failure, not up to 882000
            // of them.
            size_t mismatches = 0;
            for (size_t i = 0; i < samples.size(); ++i)
                mismatches += samples[i] != toS16(input[i]);
            EXPECT_EQ(mismatches, 0u);
        } else {
            // The measurements below need this much audio. They start one second in, clear of the
            // encoder's delay and its settling at the start.
            ASSERT_GT(frames, 8 * 44100);
            EXPECT_NEAR(measuredHz(decoded, 44100, 8 * 44100), 1000.0, 1.0);
            EXPECT_NEAR(measuredDb(decoded, 44100, 8 * 44100), measuredDb(input, 44100, 8 * 44100), 0.5);
        }
    }
}

TEST(AudioRecorder, AcceptsTheRecordingSuffixesInAnyCase)
{
    struct Case {
        const char* name;
        bool accepted;
        const char* codec;
    };
    // The last row has a good suffix but a folder that does not exist, so start must also report a
    // file it cannot create.
    const Case cases[] = {
        {"set.ogg", false, ""},  {"set", false, ""},       {"set.WAV", true, "pcm_s16le"},
        {"set.fla", true, "flac"}, {"set.AIFF", true, "pcm_s16be"}, {"missing/set.wav", false, ""},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBAudioRecorder recorder;
        EXPECT_EQ(recorder.start(ZBString(folder / c.name)), c.accepted);
        EXPECT_EQ(recorder.isRecording(), c.accepted);
        // Also runs after a refused start, where it must do no harm. After an accepted one it
        // completes the file that is probed next.
        recorder.stop();
        if (c.accepted)
            EXPECT_EQ(probeAudio(folder / c.name)["codec_name"], c.codec);
        else
            EXPECT_FALSE(std::filesystem::exists(folder / c.name));
    }
}

TEST(AudioRecorder, StartWhileRecordingIsRefusedAndTheRunningFileKept)
{
    TempFolder folder;
    ZBAudioRecorder recorder;
    ASSERT_TRUE(recorder.start(ZBString(folder / "first.wav")));
    EXPECT_FALSE(recorder.start(ZBString(folder / "second.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder / "second.wav"));
    // 10000 is no multiple of 512: 19 full blocks are followed by a tail of 272 frames.
    feedPaced({&recorder}, 10000);
    recorder.stop();
    EXPECT_EQ(decodeS16(folder / "first.wav").size(), 20000u);   // every frame, the short tail too
}

TEST(AudioRecorder, StopRightAfterStartLeavesAPlayableFileAndTheRecorderIsReused)
{
    TempFolder folder;
    ZBAudioRecorder recorder;
    // The containers with a header of their own (a stream of no MP3 or AAC frames is nothing).
    for (const char* name : {"empty.wav", "empty.flac", "empty.aiff", "again.wav"}) {
        SCOPED_TRACE(name);
        // The same recorder serves all four names, so each start also checks that the previous
        // stop left nothing behind.
        ASSERT_TRUE(recorder.start(ZBString(folder / name)));
        recorder.stop();
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(probeAudio(folder / name)["codec_name"].empty());
    }
}

TEST(AudioRecorder, TheClockStepsByCodecFramesAndIsZeroAfterStop)
{
    TempFolder folder;
    ZBAudioRecorder recorder;
    ASSERT_TRUE(recorder.start(ZBString(folder / "clock.mp3")));
    std::vector<float> seen;
    for (int fed = 0; fed < 88200; fed += kBlock) {
        const std::vector<float> block = sineFrames(kBlock, 1000.0, -6.0, fed);
        ASSERT_TRUE(awaitCondition([&] { return double(fed) / 44100.0 - recorder.getRecordedSeconds() < 0.5; }));
        recorder.write(block.data(), kBlock);
        seen.push_back(recorder.getRecordedSeconds());
    }
    // Makes sure a reading well above zero is in the list, since zeros alone would pass the check
    // below. The first MP3 frame boundary past 1.5 s is 58 * 1152 = 66816 frames, about 1.515 s.
    ASSERT_TRUE(awaitCondition([&] { return recorder.getRecordedSeconds() > 1.5f; }));
    seen.push_back(recorder.getRecordedSeconds());
    // Turns seconds back into frames; llround absorbs the float's rounding error, so 1.5151 s
    // gives 66816 again, a multiple of 1152.
    for (float seconds : seen)
        EXPECT_EQ(std::llround(double(seconds) * 44100.0) % 1152, 0) << seconds;
    recorder.stop();
    EXPECT_EQ(recorder.getRecordedSeconds(), 0.0f);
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
    // The second write reports 44100 whether or not its block was kept, so only the file can tell.
    // It must hold 88200 or 176400 samples; a block cut in part would leave a remainder.
    EXPECT_EQ(decodeS16(folder / "big.wav").size() % (2 * 44100), 0u);
}

// A full disk: the recording ends by itself and its clock stops instead of running on.
TEST(AudioRecorder, AFileThatCannotGrowEndsTheRecording)
{
    TempFolder folder;
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error the recorder can notice.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit drops, so it can be raised again without privileges. At 4 bytes a frame,
    // 20000 bytes hold roughly 0.11 s of WAV.
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    ZBAudioRecorder recorder;
    ASSERT_TRUE(recorder.start(ZBString(folder / "full.wav")));
    const auto started = std::chrono::steady_clock::now();
    const std::vector<float> block = sineFrames(kBlock);
    // Real-time pace: the ring never overflows, so only the file can fail.
    for (int i = 0; i < 400 && !recorder.isFailed(); ++i) {
        recorder.write(block.data(), kBlock);
        // Deadlines count from the common start, so late wake-ups do not add up. The 64-bit cast
        // is needed because the product passes the 32-bit range at the fifth block: 5 * 512 *
        // 1000000 = 2.56 billion.
        std::this_thread::sleep_until(started + std::chrono::microseconds(int64_t(i + 1) * kBlock * 1000000 / 44100));
    }
    // Restored before the assertions, because a failing ASSERT leaves the test at once and the
    // limit applies to the whole process.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(recorder.isFailed());
    EXPECT_LT(msSince(started), 2000.0);
    EXPECT_FALSE(recorder.isRecording());
    // After a failure the clock holds its last value, and later writes must not move it; only stop
    // sets it back to zero.
    const float frozen = recorder.getRecordedSeconds();
    EXPECT_GT(frozen, 0.0f);
    for (int i = 0; i < 20; ++i)
        recorder.write(block.data(), kBlock);
    EXPECT_EQ(recorder.getRecordedSeconds(), frozen);
    recorder.stop();
    EXPECT_EQ(recorder.getRecordedSeconds(), 0.0f);

    ASSERT_TRUE(recorder.start(ZBString(folder / "after.wav")));   // a new start begins clean
    EXPECT_FALSE(recorder.isFailed());
    recorder.stop();
}

TEST(AudioRecorder, StartAndStopRacingTheAudioThread)
{
    TempFolder folder;
    ZBAudioRecorder recorder;
    std::atomic<bool> done{false};
    std::atomic<int64_t> allocations{0};
    std::thread audio([&] {
        const std::vector<float> block = sineFrames(kBlock);
        // Created after the block, so that the vector's own allocation stays out of the count and
        // the loop of writes is what gets measured.
        AllocationCounter counter;
        // Writes without pacing, so calls land before, during and after a recording, and may meet
        // a full ring.
        while (!done.load())
            recorder.write(block.data(), kBlock);
        allocations = counter.allocations();
    });
    // Every round reuses the same path, so start must also replace an existing file.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(recorder.start(ZBString(folder / "race.wav")));
        recorder.stop();
    }
    done = true;
    // The thread stores its count just before it ends, so the count may be read only after the
    // join.
    audio.join();
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_FALSE(probeAudio(folder / "race.wav")["codec_name"].empty());
}

TEST(AudioRecorderFFMpeg, TheBitrateCannotChangeInSession)
{
    TempFolder folder;
    ZBAudioRecorderFFMpeg muxer;
    EXPECT_EQ(muxer.getName().toStdString(), "ffmpeg-audio");
    ASSERT_TRUE(muxer.setBitrate(44100, 128000));
    ASSERT_TRUE(muxer.muxStartSession(ZBString(folder / "a.mp3"), nullptr));
    EXPECT_FALSE(muxer.muxStartSession(ZBString(folder / "b.mp3"), nullptr));
    // The refused rate must leave no trace: the second session, started without another
    // setBitrate, still comes out at 128000.
    EXPECT_FALSE(muxer.setBitrate(44100, 320000));
    const std::vector<float> tone = sineFrames(44100);
    EXPECT_TRUE(muxer.writeSamples(tone.data(), 44100));
    EXPECT_FALSE(muxer.writeSamples(nullptr, 10));
    EXPECT_FALSE(muxer.writeSamples(tone.data(), 0));
    muxer.muxEndSession();
    EXPECT_FALSE(muxer.writeSamples(tone.data(), 10));
    ASSERT_TRUE(muxer.muxStartSession(ZBString(folder / "b.mp3"), nullptr));
    muxer.writeSamples(tone.data(), 44100);
    muxer.muxEndSession();
    EXPECT_EQ(probeAudio(folder / "a.mp3")["bit_rate"], "128000");
    EXPECT_EQ(probeAudio(folder / "b.mp3")["bit_rate"], "128000");
}

TEST(AudioRecorderFFMpeg, ACallbackSessionStreamsMp3AndWritesNoFile)
{
    TempFolder folder;
    std::vector<uint8_t> stream;
    std::vector<int> blockSizes;
    ZBAudioRecorderFFMpeg muxer;
    // With a callback the path is not used: its .wav suffix does not select the format, and no
    // such file may appear.
    ASSERT_TRUE(muxer.muxStartSession(ZBString(folder / "nothing.wav"), [&](const uint8_t* bytes, int count) {
        stream.insert(stream.end(), bytes, bytes + count);
        blockSizes.push_back(count);
        return true;
    }));
    // The extra 123 frames make the length uneven, so the last block has 327 frames instead of
    // 512.
    const int total = 3 * 44100 + 123;
    for (int fed = 0; fed < total; fed += kBlock) {
        const int n = std::min(kBlock, total - fed);
        const std::vector<float> block = sineFrames(n, 1000.0, -6.0, fed);
        ASSERT_TRUE(muxer.writeSamples(block.data(), n));
    }
    // Ending the session delivers what is still buffered, so the collected bytes are complete only
    // from here on.
    muxer.muxEndSession();
    EXPECT_FALSE(std::filesystem::exists(folder / "nothing.wav"));
    ASSERT_FALSE(blockSizes.empty());
    // The last block is left out, as it carries whatever remains and may be shorter than 4096
    // bytes.
    for (size_t i = 0; i + 1 < blockSizes.size(); ++i)
        EXPECT_EQ(blockSizes[i], 4096);
    const std::string path = folder / "stream.mp3";
    // The temporary stream closes at the end of this statement, so the file is fully written
    // before it is probed.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), long(stream.size()));
    EXPECT_EQ(probeAudio(path)["codec_name"], "mp3");
    const std::vector<float> decoded = decodeFloat(path);
    EXPECT_NEAR(long(decoded.size() / 2), total, 1152 + 1105);   // one frame, plus the decoder's delay
    EXPECT_NEAR(measuredHz(decoded, 4410, 2 * 44100), 1000.0, 1.0);
}

}  // namespace
