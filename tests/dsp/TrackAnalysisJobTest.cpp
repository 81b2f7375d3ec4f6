#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBSystemUtils.h"
#include "database/ZBDatabase.h"
#include "database/ZBStripeFile.h"
#include "dsp/analysis/ZBTrackAnalysisJob.h"
#include "tests/common/TempFolder.h"
#include "tests/dsp/AnalysisSignals.h"
#include "tests/dsp/FakeDecoders.h"

namespace fs = std::filesystem;
using namespace analysis_signals;

namespace {

// A 44100 Hz 16-bit stereo WAV of a mono signal.
void writeWav16(const std::string& path, const std::vector<float>& mono)
{
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(char((value >> (8 * i)) & 0xff));
    };
    const uint32_t dataBytes = uint32_t(mono.size() * 4);
    bytes += "RIFF";
    put(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(kRate, 4);
    put(kRate * 4, 4);
    put(4, 2);
    put(16, 2);
    bytes += "data";
    put(dataBytes, 4);
    for (float x : mono) {
        const auto sample = uint16_t(int16_t(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32000.0f)));
        put(sample, 2);
        put(sample, 2);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// The signal as the named file: a ".wav" written directly, an ".mp3" encoded from it by the
// ffmpeg tool.
std::string writeTrack(const TempFolder& folder, const std::string& name, const std::vector<float>& mono)
{
    const bool mp3 = name.size() > 4 && name.substr(name.size() - 4) == ".mp3";
    const std::string wav = folder / (mp3 ? name + ".wav" : name);
    writeWav16(wav, mono);
    if (!mp3)
        return wav;
    runCommand({"ffmpeg", "-v", "error", "-y", "-i", wav, "-b:a", "192k", folder / name});
    return folder / name;
}

// Puts a file into the library (once) and returns a copy of its stored record.
TZBDatabaseTrack addToLibrary(const std::string& path)
{
    TZBDatabaseTrack record;
    record.tag(TAG_FILENAME) = ZBString(path);
    ZBDatabase::getInstance()->addTrack(&record);
    return record;
}

TZBDatabaseTrack stored(const std::string& path)
{
    TZBDatabaseTrack record;
    EXPECT_TRUE(ZBDatabase::getInstance()->findTrack(-1, ZBString(path), &record)) << path;
    return record;
}

fs::path stripeFile(const std::string& folder, const ZBString& name)
{
    const std::string text = name.toStdString();
    return fs::path(folder) / text.substr(0, 2) / text.substr(3);
}

size_t filesBelow(const std::string& folder)
{
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// What a pass stored, for comparing two passes.
struct Result {
    std::vector<TZBGridSection> grid;
    int durationMs = 0;
    bool gainValid = false;
    float gain = 0.0f;
    std::vector<char> stripe;

    static Result of(const std::string& path, const std::string& stripes)
    {
        const TZBDatabaseTrack record = stored(path);
        Result result{record.bgs, record.duration_ms, record.pgainValid, record.pgain, {}};
        std::ifstream in(stripeFile(stripes, record.stripe), std::ios::binary);
        result.stripe.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return result;
    }
    void expectEqual(const Result& other, const std::string& label) const
    {
        ASSERT_EQ(grid.size(), other.grid.size()) << label;
        for (size_t i = 0; i < grid.size(); ++i) {
            EXPECT_EQ(grid[i].bpm, other.grid[i].bpm) << label;
            EXPECT_EQ(grid[i].cdb, other.grid[i].cdb) << label;
        }
        EXPECT_EQ(durationMs, other.durationMs) << label;
        EXPECT_EQ(gainValid, other.gainValid) << label;
        EXPECT_EQ(gain, other.gain) << label;
        EXPECT_EQ(stripe, other.stripe) << label;
    }
};

// A job whose decoder list ends with a fake decoder of a given length; paths ending in "$" skip
// the file check and reach it.
struct FakeJob {
    explicit FakeJob(int frames, const std::atomic<bool>* stop = nullptr)
        : job(ZBString(stripes.path()), false, true, stop), decoder(new FakeRampDecoder(frames, frames))
    {
        job.getDecoder().addDecoder(decoder);
        decoder->duringRead = [this](int position) { positions.push_back(position); };
    }
    TempFolder stripes;
    ZBTrackAnalysisJob job;
    FakeRampDecoder* decoder;  // owned by the job's decoder manager
    std::vector<int> positions;
};

class TrackAnalysisJobFile : public testing::TestWithParam<const char*> {};

}  // namespace

// A whole accented click track through the job, as WAV and as MP3.
TEST_P(TrackAnalysisJobFile, StoresGridDurationGainAndStripe)
{
    TempFolder media, stripes;
    const double offsetSeconds = 0.25;
    const std::string path = writeTrack(media, GetParam(), clickTrack(120.0, 60.0, offsetSeconds, true));
    ASSERT_TRUE(fs::exists(path));
    addToLibrary(path);

    ZBTrackAnalysisJob job(ZBString(stripes.path()), false, true);
    job.analyzeFile(ZBString(path));
    const TZBDatabaseTrack record = stored(path);

    ASSERT_EQ(record.bgs.size(), 1u);
    EXPECT_DOUBLE_EQ(record.bgs[0].bpm, 120.0);
    // The downbeat lies on an accented beat (every bar of four, 2 s at 120 BPM).
    const double bar = 2.0 * kRate;
    const double fromAccent = std::fmod(record.bgs[0].cdb - offsetSeconds * kRate + 100 * bar, bar);
    EXPECT_LE(std::min(fromAccent, bar - fromAccent), 0.007 * kRate) << record.bgs[0].cdb;
    EXPECT_TRUE(record.pgainValid);
    EXPECT_TRUE(std::isfinite(record.pgain));

    // The duration and the stripe's length follow the decoded length.
    const int decodedFrames = int(std::lrint(record.duration_ms * 44.1));
    EXPECT_NEAR(decodedFrames, 60 * kRate, 2 * 1152);
    ASSERT_TRUE(isValidStripeName(record.stripe));
    const fs::path stripe = stripeFile(stripes.path(), record.stripe);
    ASSERT_TRUE(fs::exists(stripe));
    EXPECT_NEAR(double(fs::file_size(stripe)), 8.0 + decodedFrames * 0.01, 1.0);

    // A second pass overwrites with the same values, in the same stripe file.
    const Result first = Result::of(path, stripes.path());
    job.analyzeFile(ZBString(path));
    EXPECT_EQ(stored(path).stripe, record.stripe);
    first.expectEqual(Result::of(path, stripes.path()), "second pass");
    EXPECT_EQ(filesBelow(stripes.path()), 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, TrackAnalysisJobFile, testing::Values("accented.wav", "accented.mp3"));

TEST(TrackAnalysisJob, AFileOutsideTheLibraryGetsNoStripeAndNoRecord)
{
    TempFolder media, stripes;
    const std::string path = writeTrack(media, "outside.wav", clickTrack(120.0, 20.0, 0.0, true));
    ZBTrackAnalysisJob job(ZBString(stripes.path()), false, true);
    job.analyzeFile(ZBString(path));
    EXPECT_EQ(filesBelow(stripes.path()), 0u);
    EXPECT_EQ(ZBDatabase::getInstance()->findTrackId(-1, ZBString(path)), -1);
}

// A track too short for a tempo keeps no grid, but its duration, gain and stripe are stored.
TEST(TrackAnalysisJob, ATrackWithoutTempoStoresNoGrid)
{
    TempFolder media, stripes;
    const std::string path = writeTrack(media, "short.wav", clickTrack(120.0, 5.0, 0.0, true));
    addToLibrary(path);
    ZBTrackAnalysisJob job(ZBString(stripes.path()), false, true);
    job.analyzeFile(ZBString(path));

    const TZBDatabaseTrack record = stored(path);
    EXPECT_TRUE(record.bgs.empty());
    EXPECT_EQ(record.duration_ms, 5000);
    EXPECT_TRUE(record.pgainValid);
    EXPECT_TRUE(std::isfinite(record.pgain));
    ASSERT_TRUE(isValidStripeName(record.stripe));
    EXPECT_EQ(fs::file_size(stripeFile(stripes.path(), record.stripe)), 8u + 2205u);
}

// One-second blocks; the last one as long as what is left, down to one frame.
TEST(TrackAnalysisJob, ReadsTheFileInOneSecondBlocks)
{
    struct Case {
        int frames;
        std::vector<int> positions;
    };
    const Case cases[] = {
        {3 * 44100, {0, 44100, 88200}},
        {3 * 44100 + 1, {0, 44100, 88200, 132300}},  // the last read is of one frame
        {0, {}},
    };
    for (const Case& c : cases) {
        FakeJob fake(c.frames);
        fake.job.analyzeFile(ZBString("fake$"));
        EXPECT_EQ(fake.positions, c.positions) << c.frames;
        EXPECT_FALSE(fake.job.getDecoder().isOpen());
    }
}

// 20 minutes and 1 second is the limit: one frame less is analysed, the limit itself is skipped
// without a word.
TEST(TrackAnalysisJob, TracksOfTwentyMinutesAndOneSecondAreSkippedSilently)
{
    {
        FakeJob fake(ZBTrackAnalysisJob::kMaxFrames);
        testing::internal::CaptureStderr();
        fake.job.analyzeFile(ZBString("limit$"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(fake.positions.empty());
        EXPECT_FALSE(fake.job.getDecoder().isOpen());
    }
    FakeJob fake(ZBTrackAnalysisJob::kMaxFrames - 1);
    fake.job.analyzeFile(ZBString("below$"));
    ASSERT_EQ(fake.positions.size(), 1201u);
    EXPECT_EQ(fake.positions.back(), 1200 * 44100);
}

// The owner's stop flag ends a long file within one block; nothing is stored.
TEST(TrackAnalysisJob, TheStopFlagEndsTheFileWithinOneBlock)
{
    const std::string path = "stopped$";
    const TZBDatabaseTrack before = addToLibrary(path);
    std::atomic<bool> stop{false};
    FakeJob fake(20 * 60 * 44100, &stop);
    fake.decoder->duringRead = [&](int position) {
        fake.positions.push_back(position);
        if (fake.positions.size() == 3)
            stop = true;
    };
    fake.job.analyzeFile(ZBString(path));
    EXPECT_EQ(fake.positions.size(), 3u);
    EXPECT_FALSE(fake.job.getDecoder().isOpen());
    const TZBDatabaseTrack record = stored(path);
    EXPECT_TRUE(record.bgs.empty());
    EXPECT_EQ(record.duration_ms, before.duration_ms);
    EXPECT_EQ(record.pgainValid, before.pgainValid);
    EXPECT_TRUE(record.stripe.isEmpty());
    EXPECT_EQ(filesBelow(fake.stripes.path()), 0u);
}

// Jobs on separate threads, each with its own decoder and detector, give the results of the same
// jobs run one after another. A job's detector carries the last few samples of one file into the
// next, so against a single job over all files only the first bar's choice may differ.
TEST(TrackAnalysisJob, FourJobsOnFourThreadsMatchOneJob)
{
    TempFolder media, stripes;
    std::vector<std::string> paths;
    for (int i = 0; i < 16; ++i) {
        const double bpm = 96.0 + 4.0 * i;
        const std::vector<float> mono =
            i % 2 ? drumPattern(bpm, 20.0, 0.1 * (i % 5)) : clickTrack(bpm, 20.0, 0.05 * i, true);
        paths.push_back(writeTrack(media, "track" + std::to_string(i) + ".wav", mono));
        addToLibrary(paths.back());
    }
    auto analyseAll = [&](int jobs, bool inParallel) {
        auto runJob = [&](int j) {
            ZBTrackAnalysisJob job(ZBString(stripes.path()), false, true);
            for (size_t i = size_t(j); i < paths.size(); i += size_t(jobs))
                job.analyzeFile(ZBString(paths[i]));
        };
        std::vector<std::thread> threads;
        for (int j = 0; j < jobs; ++j) {
            if (inParallel)
                threads.emplace_back(runJob, j);
            else
                runJob(j);
        }
        for (std::thread& thread : threads)
            thread.join();
        std::vector<Result> results;
        for (const std::string& path : paths)
            results.push_back(Result::of(path, stripes.path()));
        return results;
    };
    const std::vector<Result> single = analyseAll(1, false);
    const std::vector<Result> oneAfterAnother = analyseAll(4, false);
    const std::vector<Result> parallel = analyseAll(4, true);
    for (size_t i = 0; i < paths.size(); ++i) {
        oneAfterAnother[i].expectEqual(parallel[i], paths[i]);
        ASSERT_EQ(single[i].grid.size(), 1u) << paths[i];
        ASSERT_EQ(parallel[i].grid.size(), 1u) << paths[i];
        const double bpm = single[i].grid[0].bpm;
        EXPECT_EQ(bpm, parallel[i].grid[0].bpm) << paths[i];
        const double bar = 4 * 60.0 / bpm * kRate;
        const double apart = std::fmod(std::abs(single[i].grid[0].cdb - parallel[i].grid[0].cdb), bar);
        EXPECT_LE(std::min(apart, bar - apart), 0.007 * kRate) << paths[i];
        EXPECT_EQ(single[i].durationMs, parallel[i].durationMs);
        EXPECT_EQ(single[i].stripe, parallel[i].stripe) << paths[i];
    }
}

// Reads take no lock shared with other owners: a deck reads while the job's read is stalled.
TEST(TrackAnalysisJob, ADeckReadsWhileTheJobIsInsideARead)
{
    FakeJob fake(10 * 44100);
    std::mutex mutex;
    std::condition_variable changed;
    bool jobInRead = false, release = false;
    fake.decoder->duringRead = [&](int) {
        std::unique_lock lock(mutex);
        jobInRead = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    std::thread analysis([&] { fake.job.analyzeFile(ZBString("stalled$")); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return jobInRead; });
    }

    ZBDecoderManager deck(0);
    deck.addDecoder(new FakeRampDecoder(44100, 44100));
    ZBCodecParams request;
    request.path = ZBString("deck$");
    request.format = {44100, 2, 32, 32, 0, false};
    ASSERT_TRUE(deck.open(request, 1.0f));
    std::vector<float> samples(2 * 4096);
    EXPECT_EQ(deck.readSamples(samples.data(), 4096, 0), 4096);
    deck.close();

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    analysis.join();
}
