/*
 * Drives a video recorder from a test clock with synthetic pictures and sound, then reads the
 * finished files back with ffprobe, ffmpeg and libavformat. Pictures and audio carry matching
 * marks, a white picture and a click on each whole second, so sync can be measured from the
 * decoded file alone. The fixture owns the clock, the count of audio frames handed over and the
 * recorder; its helpers feed sound up to a time, move the clock there and then offer the picture.
 * Pixel buffers pass to the recorder when it accepts them and stay with the test when it refuses.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "MediaFixtures.h"
#include "RecordingChecks.h"
#include "codecs/ZBVideoRecorder.h"
#include "common/ZBThread.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Thirty places of 40 pixels take 1200 of the 1280 columns, so the bar for number 29 (columns 1160
// to 1199) still fits.
constexpr int kBarWidth = 40;

// A rendered picture at time t (30 per second): white on whole seconds, else black with a red
// bar in the top half whose place tells the frame's number within its second.
uint8_t* renderedFrame(long index, bool bottomUp)
{
    auto* pixels = new uint8_t[size_t(kWidth) * kHeight * 4];
    const bool white = index % 30 == 0;
    std::memset(pixels, white ? 255 : 0, size_t(kWidth) * kHeight * 4);
    if (!white) {
        const int x0 = int(index % 30) * kBarWidth;
        for (int y = 0; y < kHeight / 2; ++y) {
            // For a bottom-up buffer the picture's top row is stored last: y = 0 goes to row 719.
            // A recorder that honours the flip flag therefore gives the same upright picture
            // either way.
            const int row = bottomUp ? kHeight - 1 - y : y;
            for (int x = x0; x < x0 + kBarWidth; ++x) {
                uint8_t* p = pixels + (size_t(row) * kWidth + size_t(x)) * 4;
                p[0] = 255;
                p[3] = 255;
            }
        }
    }
    // The array comes from new[], so whoever ends up owning it must release it with delete[].
    return pixels;
}

// The master audio: a quiet sine with a loud click at every whole second.
std::vector<float> masterAudio(long first, int count)
{
    // Passing the absolute position, not a block offset, makes the result independent of how the
    // sound is cut into blocks. The click test below uses the same absolute count.
    std::vector<float> block = sineFrames(count, 440.0, -30.0, first);
    for (int i = 0; i < count; ++i)
        if ((first + i) % 44100 < 4)
            block[size_t(i) * 2] = block[size_t(i) * 2 + 1] = 0.9f;
    return block;
}

// Members are built in declaration order, so the clock value exists before the recorder whose
// callback reads it, and outlives it on destruction. It is atomic so that the callback may run on
// a thread other than the test's.
class VideoRecorderTest : public ::testing::Test {
protected:
    VideoRecorderTest() : recorder([this] { return testNow.load(); }) {}
    void TearDown() override
    {
        // These hooks are static and so shared by every recorder. Clearing them here also covers a
        // test that left early through a failed ASSERT.
        ZBVideoRecorder::frameBufferAllocator = nullptr;
        ZBVideoRecorder::beforeEncodingHook = nullptr;
    }

    // Hands over audio up to time t, a little at a time so the one-second ring never overflows.
    void audioUntil(double t)
    {
        // Rounding keeps a product that falls just under a whole number from losing a sample
        // frame. The target is absolute, so a call for a time already reached feeds nothing.
        const long target = long(std::llround(t * 44100.0));
        while (audioFed < target) {
            // 1470 frames are one picture's worth of sound, 44100 / 30. Waiting for fewer than
            // 22050 queued frames means a block brings the queue to at most 23519, well inside one
            // second.
            const int n = int(std::min<long>(1470, target - audioFed));
            ASSERT_TRUE(awaitCondition([&] { return recorder.getQueuedAudioFrames() < 22050; }));
            const std::vector<float> block = masterAudio(audioFed, n);
            recorder.writeAudio(block.data(), n);
            audioFed += n;
        }
    }

    // Frame `index` at its time, flipped every second one, with the audio up to that time.
    void frameAt(long index)
    {
        const double t = double(index) / 30.0;
        ASSERT_TRUE(awaitCondition([&] { return recorder.getQueuedFrames() < 10; }));
        // Sound goes in before the clock moves, so when the picture arrives the audio up to its
        // time has already been handed over. A failed ASSERT in either helper ends only that
        // helper, not the calling test.
        audioUntil(t);
        testNow.store(t);
        const bool flip = index % 2 == 1;
        uint8_t* pixels = renderedFrame(index, flip);
        ASSERT_TRUE(recorder.addVideoFrame(pixels, kWidth, kHeight, flip ? 1 : 0));
    }

    std::atomic<double> testNow{0.0};
    // Stereo frames handed over since the fixture was built; it is not reset when a new recording
    // starts.
    long audioFed = 0;
    ZBVideoRecorder recorder;
    TempFolder folder;
};

std::map<std::string, std::string> probeVideo(const std::string& path)
{
    const std::string out = path + ".probe";
    std::map<std::string, std::string> values;
    runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,r_frame_rate:format=duration", "-of", "default=noprint_wrappers=1", path},
            out);
    std::ifstream in(out);
    std::string line;
    // Splits at the first '=' and skips lines without one. If the tool reports nothing the map
    // stays empty, and a later at() throws and fails the test.
    while (std::getline(in, line))
        if (line.find('=') != std::string::npos)
            values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return values;
}

// Seconds of the file's video stream read in process (an MP4 without its index has none);
// -1 when it cannot be opened or has no MPEG-4 video.
double mpeg4Seconds(const std::string& path)
{
    AVFormatContext* context = nullptr;
    // On failure avformat_open_input frees the context itself, so this return has nothing to
    // close.
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return -1.0;
    double seconds = -1.0;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream* stream = context->streams[i];
            // Duration counts units of the stream's time base: 6 units of 1/30 would be 0.2
            // seconds. A duration that is unknown or zero leaves the result at -1.
            if (stream->codecpar->codec_id == AV_CODEC_ID_MPEG4 && stream->duration > 0)
                seconds = double(stream->duration) * av_q2d(stream->time_base);
        }
    }
    avformat_close_input(&context);
    return seconds;
}

// Decoded pictures as 160 x 90 grey levels.
std::vector<std::vector<uint8_t>> decodedPictures(const std::string& path)
{
    const std::string raw = path + ".grey";
    runTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", path, "-vf", "scale=160:90", "-pix_fmt", "gray",
             "-f", "rawvideo", raw});
    const std::vector<char> bytes = fileBytes(raw);
    std::vector<std::vector<uint8_t>> pictures;
    // Each picture is exactly 14400 bytes, and a shorter remainder at the end is dropped.
    for (size_t at = 0; at + 160 * 90 <= bytes.size(); at += 160 * 90)
        pictures.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + 160 * 90));
    return pictures;
}

// Averages rows from firstRow up to but not including lastRow; the range must not be empty, as its
// size is the divisor.
double meanOf(const std::vector<uint8_t>& picture, int firstRow, int lastRow)
{
    double sum = 0;
    for (int y = firstRow; y < lastRow; ++y)
        for (int x = 0; x < 160; ++x)
            sum += picture[size_t(y) * 160 + size_t(x)];
    return sum / ((lastRow - firstRow) * 160.0);
}

// Seconds of the white pictures and of the clicks in a recording.
std::vector<double> whiteTimes(const std::vector<std::vector<uint8_t>>& pictures)
{
    std::vector<double> times;
    // Only the first of a run of white pictures counts, so a duplicated white picture gives one
    // time. The time comes from the picture's place in the decoded sequence, at 30 per second.
    for (size_t i = 0; i < pictures.size(); ++i)
        if (meanOf(pictures[i], 0, 90) > 200.0 && (i == 0 || meanOf(pictures[i - 1], 0, 90) <= 200.0))
            times.push_back(double(i) / 30.0);
    return times;
}

std::vector<double> clickTimes(const std::vector<float>& audio)
{
    std::vector<double> times;
    // Looks at the left channel only. The 0.5 level lies between the quiet sine and the 0.9 click,
    // and the half-second gap folds the samples of one click into one time while still admitting
    // the next whole second.
    for (size_t i = 0; i < audio.size() / 2; ++i)
        if (std::fabs(audio[2 * i]) > 0.5f && (times.empty() || double(i) / 44100.0 - times.back() > 0.5))
            times.push_back(double(i) / 44100.0);
    return times;
}

TEST(VideoRecorderRules, FormatTimeBaseAndDriftTables)
{
    ZBVideoRecorder recorder;
    EXPECT_EQ(recorder.getName().toStdString(), "ffmpeg-video");
    struct TimeBase {
        double rate;
        int num;
        int den;
    };
    for (const TimeBase& c : {TimeBase{23.976, 1001, 24000}, TimeBase{23.99, 1, 24}, TimeBase{29.97, 1001, 30000},
                              TimeBase{20, 1, 15}, TimeBase{60, 1, 60}}) {
        int num = 0, den = 0;
        ZBVideoRecorder::timeBaseFor(c.rate, num, den);
        EXPECT_EQ(num, c.num) << c.rate;
        EXPECT_EQ(den, c.den) << c.rate;
    }
    struct Drift {
        double drift;
        int copies;
    };
    // The cases mark the edges: 1.5 still gives one copy, 20 is capped at 10, and a picture is
    // dropped at -1.5 but kept at -1.0.
    for (const Drift& c : {Drift{1.5, 1}, Drift{3.4, 3}, Drift{20, 10}, Drift{-1.5, 0}, Drift{-1.0, 1}, Drift{0, 1}})
        EXPECT_EQ(ZBVideoRecorder::copiesForDrift(c.drift), c.copies) << c.drift;
}

TEST_F(VideoRecorderTest, SetFormatRaisesSmallSizesAndIsRefusedWhileRecording)
{
    // The size is below the minimum and the rate is zero, yet the call succeeds; the probe at the
    // end shows what was used instead, 640 x 360 at 30 per second.
    ASSERT_TRUE(recorder.setFormat(320, 200, 0.0, 44100, 1000000, 128000, true));
    ASSERT_TRUE(recorder.start(ZBString(folder / "small.mp4")));
    EXPECT_FALSE(recorder.setFormat(1920, 1080, 30.0, 44100, 8000000, 192000, true));
    EXPECT_FALSE(recorder.start(ZBString(folder / "other.mp4")));
    for (long i = 0; i < 15; ++i)
        frameAt(i);
    uint8_t* narrow = new uint8_t[99 * 720 * 4];
    EXPECT_FALSE(recorder.addVideoFrame(narrow, 99, 720, 0));   // the caller keeps it
    delete[] narrow;
    recorder.stop();
    const auto probe = probeVideo(folder / "small.mp4");
    EXPECT_EQ(probe.at("width"), "640");
    EXPECT_EQ(probe.at("height"), "360");
    EXPECT_EQ(probe.at("r_frame_rate"), "30/1");
}

TEST_F(VideoRecorderTest, ThreeSecondsPlayUprightInOrderAndInSync)
{
    ASSERT_TRUE(recorder.setFormat(960, 540, 30.0, 44100, 2000000, 128000, true));
    const std::string path = folder / "set.mp4";
    ASSERT_TRUE(recorder.start(ZBString(path)));
    for (long i = 0; i < 90; ++i)
        frameAt(i);
    // The last picture brought the sound only to 89/30 seconds, so the final 1470 frames are added
    // here.
    audioUntil(3.0);
    // Waits for the worker to catch up, then checks that it did not run past 3.0. This must be
    // read before stop(), which sets the value back to zero.
    ASSERT_TRUE(awaitCondition([&] { return recorder.getRecordedSeconds() >= 3.0f; }));
    EXPECT_FLOAT_EQ(recorder.getRecordedSeconds(), 3.0f);
    recorder.stop();
    EXPECT_EQ(recorder.getRecordedSeconds(), 0.0f);

    const auto video = probeVideo(path);
    EXPECT_EQ(video.at("codec_name"), "mpeg4");
    EXPECT_EQ(video.at("width"), "960");
    EXPECT_EQ(video.at("height"), "540");
    EXPECT_EQ(video.at("r_frame_rate"), "30/1");
    EXPECT_NEAR(std::stod(video.at("duration")), 3.0, 0.1);
    auto audio = probeAudio(path);
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], "2");

    const auto pictures = decodedPictures(path);
    ASSERT_EQ(pictures.size(), 90u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (i % 30 == 0)
            continue;
        // In order: the bar stands at the place of this frame's number; upright: in the top half.
        int brightest = 0;
        // Row 20 of 90 lies in the top half and row 70 in the bottom half. Pure red is only about
        // 76 in grey, hence the low limit of 50.
        for (int x = 0; x < 160; ++x)
            if (pictures[i][size_t(20) * 160 + size_t(x)] > pictures[i][size_t(20) * 160 + size_t(brightest)])
                brightest = x;
        EXPECT_GT(pictures[i][size_t(20) * 160 + size_t(brightest)], 50) << i;
        EXPECT_LT(pictures[i][size_t(70) * 160 + size_t(brightest)], 20) << i;
        // The decoded picture is an eighth of the source width. For number 5 the bar starts at
        // 200, its centre is 220, and 220 / 8 gives column 27; the bar covers columns 25 to 29, so
        // its leftmost column is within the tolerance of 3.
        EXPECT_NEAR(brightest, (int(i % 30) * kBarWidth + kBarWidth / 2) / 8, 3) << i;
    }
    const std::vector<double> whites = whiteTimes(pictures);
    const std::vector<double> clicks = clickTimes(decodeFloat(path));
    ASSERT_EQ(whites.size(), 3u);
    ASSERT_EQ(clicks.size(), 3u);
    // Allows one picture's length plus two milliseconds between a click and its white picture.
    for (size_t i = 0; i < clicks.size(); ++i)
        EXPECT_NEAR(clicks[i], whites[i], 1.0 / 30.0 + 0.002) << i;
}

TEST_F(VideoRecorderTest, AudioKeepsTimeThroughAPauseOfPictures)
{
    testing::internal::CaptureStderr();
    const std::string path = folder / "pause.mp4";
    ASSERT_TRUE(recorder.start(ZBString(path)));
    for (long i = 0; i < 45; ++i)
        frameAt(i);
    audioUntil(3.5);   // two seconds without pictures: the renderer stalled
    // Picture 105 belongs to 3.5 seconds, so numbers 45 to 104 are never offered. The recorder has
    // to fill 60 places with copies to keep the pictures level with the sound.
    for (long i = 105; i < 210; ++i)
        frameAt(i);
    audioUntil(7.0);
    ASSERT_TRUE(awaitCondition([&] { return recorder.getQueuedFrames() == 0; }));
    recorder.stop();
    const std::string log = testing::internal::GetCapturedStderr();
    // Nine duplicates plus the picture itself match the cap of 10 copies in the drift table, so
    // the gap is made up over several pictures rather than at once.
    EXPECT_NE(log.find("MUX: DUPING 9 frames"), std::string::npos);

    const auto pictures = decodedPictures(path);
    EXPECT_NEAR(double(pictures.size()), 210.0, 2.0);
    const std::vector<double> whites = whiteTimes(pictures);
    const std::vector<double> clicks = clickTimes(decodeFloat(path));
    ASSERT_EQ(clicks.size(), 7u);   // every second of sound is there
    for (double click : clicks) {
        if (click > 1.5 && click < 4.5)
            continue;   // the pause and the second of catching up
        // Pairs by nearest time, not by index, because the white pictures for seconds 2 and 3 fell
        // in the pause and the two lists differ in length. The clicks compared are those at 0, 1,
        // 5 and 6.
        const auto nearest = std::min_element(whites.begin(), whites.end(), [&](double a, double b) {
            return std::fabs(a - click) < std::fabs(b - click);
        });
        ASSERT_NE(nearest, whites.end());
        EXPECT_NEAR(*nearest, click, 1.0 / 30.0 + 0.002) << click;
    }
}

TEST_F(VideoRecorderTest, AFailedStartEndsTheRecordingAndTheNextOneIsClean)
{
    // start() reports success even though the folder does not exist; the failure shows only later,
    // when isRecording() turns false.
    ASSERT_TRUE(recorder.start(ZBString(folder / "missing/set.mp4")));
    ASSERT_TRUE(awaitCondition([&] { return !recorder.isRecording(); }));
    uint8_t* pixels = renderedFrame(1, false);
    EXPECT_FALSE(recorder.addVideoFrame(pixels, kWidth, kHeight, 0));
    recorder.stop();

    ZBVideoRecorder::frameBufferAllocator = [](AVFrame*) { return AVERROR(ENOMEM); };
    ASSERT_TRUE(recorder.start(ZBString(folder / "nomemory.mp4")));
    ASSERT_TRUE(awaitCondition([&] { return !recorder.isRecording(); }));
    // Both refusals leave the buffer with the test, which is why one buffer serves twice and is
    // deleted once.
    EXPECT_FALSE(recorder.addVideoFrame(pixels, kWidth, kHeight, 0));
    delete[] pixels;
    ZBVideoRecorder::frameBufferAllocator = nullptr;

    // No stop() came after the second failure, so this also checks that a recording that ended by
    // itself does not block the next start.
    ASSERT_TRUE(recorder.start(ZBString(folder / "good.mp4")));
    for (long i = 0; i < 30; ++i)
        frameAt(i);
    recorder.stop();
    EXPECT_EQ(probeVideo(folder / "good.mp4").at("codec_name"), "mpeg4");
}

TEST_F(VideoRecorderTest, EveryStopLeavesAPlayableFileWithTheMachineBusy)
{
    // Every core spins at the worker's own lowest priority, so the worker gets a bare share.
    std::atomic<bool> busy{true};
    std::vector<std::thread> spinners;
    for (int i = 0; i < getHardwareThreadCount(); ++i)
        spinners.emplace_back([&] {
            // On Linux the priority applies to a single thread when its kernel thread id is given,
            // so only the spinner is lowered and not the whole test process.
            setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
            while (busy.load()) {
            }
        });
    for (int round = 0; round < 20; ++round) {
        testNow.store(0.0);   // the test clock begins again with each take
        ASSERT_TRUE(recorder.start(ZBString(folder / ("take" + std::to_string(round) + ".mp4"))));
        for (long i = 0; i < 6; ++i) {
            testNow.store(double(i) / 30.0);
            // Written directly because audioUntil() counts across takes and would feed nothing
            // after the first. A take holds 6 x 1470 = 8820 frames and 6 pictures, little enough
            // to queue without waiting even if the worker gets no time.
            const std::vector<float> sound = masterAudio(i * 1470, 1470);
            recorder.writeAudio(sound.data(), 1470);
            ASSERT_TRUE(recorder.addVideoFrame(renderedFrame(i, false), kWidth, kHeight, 0));
        }
        recorder.stop();
    }
    busy = false;
    for (std::thread& spinner : spinners)
        spinner.join();
    // Six pictures at 30 per second make 0.2 seconds. A file left without its index would give -1
    // or no duration and fail here.
    for (int round = 0; round < 20; ++round)
        EXPECT_NEAR(mpeg4Seconds(folder / ("take" + std::to_string(round) + ".mp4")), 0.2, 0.05) << round;
}

TEST_F(VideoRecorderTest, ASlowEncoderNeverQueuesMoreThanASecondOfPictures)
{
    // The encoder is held on its first picture until every picture has been offered: an encoder
    // that merely took a while per picture kept up wherever making the pictures was as slow (a
    // sanitizer build), and nothing was refused.
    static std::atomic<bool> slow{true};
    // The flag is static so the hook can read it without a capture. It keeps its value between
    // runs in one process, so it is set again here.
    slow = true;
    ZBVideoRecorder::beforeEncodingHook = [] {
        while (slow.load())
            std::this_thread::yield();
    };
    ASSERT_TRUE(recorder.start(ZBString(folder / "slow.mp4")));
    int refused = 0;
    int most = 0;
    for (long i = 0; i < 120; ++i) {
        testNow.store(double(i) / 30.0);
        uint8_t* pixels = renderedFrame(i, false);
        if (!recorder.addVideoFrame(pixels, kWidth, kHeight, 0)) {
            delete[] pixels;
            ++refused;
        }
        most = std::max(most, recorder.getQueuedFrames());
    }
    EXPECT_LE(most, 30);
    EXPECT_GT(refused, 0);
    // The hook must be let go before stop(), which joins the worker; with the flag still set the
    // worker would spin and the join would never return.
    slow = false;
    recorder.stop();   // the worker is joined: the hook can go
    ZBVideoRecorder::beforeEncodingHook = nullptr;
    EXPECT_EQ(recorder.getQueuedFrames(), 0);
}

}  // namespace
