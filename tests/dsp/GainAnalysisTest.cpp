/*
 * Checks a loudness analysis that takes a title in blocks of samples and returns one gain for it.
 * The tests synthesise their material, push it through gainAnalyzeSamples and compare either the
 * gain or the state's own histogram, window sums and filter buffers. gainGetTitleGain both reads
 * the result and clears the state for the next title, so comparisons of those fields have to come
 * before it. One test runs the flac and metaflac programs over the same samples and holds their
 * printed gain against the one computed here.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/effects/ZBGainAnalysis.h"
#include "dsp/effects/ZBSectionCascade.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

// Handed to posix_spawnp in runProgram, so the child programs get this process's environment.
extern char** environ;

namespace {

// A failed gainInit is reported with EXPECT, because gtest's ASSERT macros need a function that
// returns void. The caller gets the state either way and the test goes on.
std::unique_ptr<ZBGainAnalysis> newState(int rate = 44100)
{
    auto state = std::make_unique<ZBGainAnalysis>();
    EXPECT_EQ(gainInit(state.get(), rate), 1);
    return state;
}

// Music-like test material at 16-bit scale: a few tones over coloured noise with a slow swell.
std::vector<float> material(int frames, int rate, double levelDb, unsigned seed, int channel)
{
    // The generator is seeded from the arguments, so equal calls return equal samples. Adding the
    // channel gives the two sides of a title different noise: seed 3 starts them at 21 and 22.
    std::mt19937 rng(seed * 7 + channel);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> v(frames);
    double brown = 0.0;
    // The level counts down from full scale: 0 dB gives 32767, -20 dB gives 3276.7.
    const double amplitude = 32767.0 * std::pow(10.0, levelDb / 20.0);
    for (int n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        // A leaky sum of white noise, which favours low frequencies. Its standard deviation
        // settles at 0.2 / sqrt(1 - 0.98 * 0.98), about 1, so the factor 0.25 below sets how loud
        // the noise is.
        brown = 0.98 * brown + 0.2 * white(rng);
        const double tones = 0.3 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                             0.2 * std::sin(2 * std::numbers::pi * (1000.0 + 50 * channel) * t) +
                             0.1 * std::sin(2 * std::numbers::pi * 5000.0 * t);
        // Moves between 0.2 and 1.0 with a period of about 3.3 seconds, so the windows of one
        // title differ in loudness. The seed shifts the phase.
        const double swell = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.3 * t + seed);
        const double x = amplitude * swell * (0.5 * tones + 0.25 * brown);
        // Whole numbers within the 16-bit range, so the cast in writeWav16 loses nothing and
        // metaflac measures the same values that the analysis gets as floats.
        v[n] = static_cast<float>(std::clamp(std::round(x), -32768.0, 32767.0));
    }
    return v;
}

TEST(GainAnalysis, TooShortAndSilentTitles)
{
    auto state = newState();
    // A window is a twentieth of a second, as 2400 frames at 48000 Hz show, which makes 2205 at
    // 44100 Hz. These 2204 frames fall one short, so no window is completed and there is nothing
    // to measure.
    std::vector<float> samples(2204, 1000.0f);
    ASSERT_EQ(gainAnalyzeSamples(state.get(), samples.data(), samples.data(), samples.size(), 2), 1);
    EXPECT_EQ(gainGetTitleGain(state.get()), kGainNotMeasured);

    // One second completes windows, but they hold only zeros and count at step 0 of the histogram.
    // The gain is then the full 64.82, with nothing subtracted. In mono the right pointer may be
    // null.
    std::vector<float> silence(44100, 0.0f);
    ASSERT_EQ(gainAnalyzeSamples(state.get(), silence.data(), nullptr, silence.size(), 1), 1);
    EXPECT_FLOAT_EQ(gainGetTitleGain(state.get()), 64.82f);

    // The state is ready for the next title.
    EXPECT_EQ(gainGetTitleGain(state.get()), kGainNotMeasured);
}

#if defined(__x86_64__)
TEST(GainAnalysis, ASilentTailLeavesNoDenormalNumbersInTheFilters)
{
    // Denormals on, as on a thread that never chose otherwise: the analysis must not rely on it.
    const unsigned threadSetting = _mm_getcsr();
    // In the SSE control register 0x8000 flushes denormal results to zero and 0x0040 reads
    // denormal inputs as zero. With both cleared, a decaying filter on this thread can reach
    // denormal numbers unless the analysis itself prevents it.
    _mm_setcsr(threadSetting & ~0x8040u);
    auto state = newState();
    for (int channels : {1, 2}) {
        const std::vector<float> music = material(3 * 44100, 44100, -3.0, 5, 0);
        const std::vector<float> silence(44100, 0.0f);
        gainAnalyzeSamples(state.get(), music.data(), music.data(), music.size(), channels);
        // The filters feed their own output back, so after the music their values shrink step by
        // step instead of dropping to zero. Twenty seconds give them time to decay to the range
        // where denormals would appear.
        for (int second = 0; second < 20; ++second)
            gainAnalyzeSamples(state.get(), silence.data(), silence.data(), silence.size(), channels);
        int denormals = 0;
        // Both channels' buffers are searched even after the mono run.
        for (int ch = 0; ch < 2; ++ch) {
            for (float v : state->yuleBuffer[ch])
                denormals += std::fpclassify(v) == FP_SUBNORMAL;
            for (float v : state->butterBuffer[ch])
                denormals += std::fpclassify(v) == FP_SUBNORMAL;
        }
        EXPECT_EQ(denormals, 0) << channels << " channels";
        EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u) << "the thread's own setting is back";
        // The gain itself is not of interest here; the call clears the state before the next
        // channel count.
        gainGetTitleGain(state.get());
    }
    // The setting belongs to the thread, and later tests run on the same one. The checks above are
    // EXPECTs, which do not return early, so this line is reached even when they fail.
    _mm_setcsr(threadSetting);
}
#endif

TEST(GainAnalysis, RefusesUnsupportedRatesAndChannelCounts)
{
    auto state = newState();
    const int32_t window = state->sampleWindow;
    // A refused rate returns 0 and must leave the earlier setup in place, which the unchanged
    // window size shows.
    EXPECT_EQ(gainInit(state.get(), 96000), 0);
    EXPECT_EQ(state->sampleWindow, window);
    EXPECT_EQ(gainInit(state.get(), 48000), 1);
    EXPECT_EQ(state->sampleWindow, 2400);
    EXPECT_EQ(gainInit(state.get(), 11025), 1);
    // A twentieth of 11025 is 551.25, and the window is rounded up to a whole frame.
    EXPECT_EQ(state->sampleWindow, 552);

    const std::vector<float> samples = material(3000, 11025, -10, 1, 0);
    // The refusal must come before any sample is consumed. Had the 3000 frames been taken, five
    // windows of 552 would have been completed and 240 frames left over, not 0.
    EXPECT_EQ(gainAnalyzeSamples(state.get(), samples.data(), samples.data(), samples.size(), 3), 0);
    EXPECT_EQ(state->samplesInWindow, 0);
    // An empty block is no error.
    EXPECT_EQ(gainAnalyzeSamples(state.get(), samples.data(), samples.data(), 0, 2), 1);
}

TEST(GainAnalysis, BlockSplitsDoNotChangeTheResult)
{
    // Three seconds are exactly 60 windows, and the 777 extra frames leave the last one open. The
    // comparisons of samplesInWindow and leftSum below therefore look at a window in progress.
    const int frames = 44100 * 3 + 777;
    const std::vector<float> left = material(frames, 44100, -12, 3, 0);
    const std::vector<float> right = material(frames, 44100, -12, 3, 1);

    auto whole = newState();
    ASSERT_EQ(gainAnalyzeSamples(whole.get(), left.data(), right.data(), frames, 2), 1);

    auto split = newState();
    std::mt19937 rng(5);
    for (int done = 0; done < frames;) {
        // Many tiny blocks (fewer than the filter order) between ordinary ones.
        const int block = std::min<int>(frames - done, rng() % 3 == 0 ? 1 + rng() % 9 : 1 + rng() % 5000);
        ASSERT_EQ(gainAnalyzeSamples(split.get(), left.data() + done, right.data() + done, block, 2), 1);
        done += block;
    }
    // Compared to the last bit, since the order of the arithmetic must not depend on the block
    // size. The gains come last because reading them clears both states.
    EXPECT_EQ(std::memcmp(whole->histogram, split->histogram, sizeof whole->histogram), 0);
    EXPECT_EQ(whole->samplesInWindow, split->samplesInWindow);
    EXPECT_EQ(whole->leftSum, split->leftSum);
    EXPECT_EQ(gainGetTitleGain(whole.get()), gainGetTitleGain(split.get()));
}

// Blocks whose channels are one buffer are filtered once and the outputs the other channel's
// filters will read copied over: a stereo block after them continues as if both channels had been
// filtered all along, wherever the blocks and windows end.
TEST(GainAnalysis, StereoBlocksContinueWhereMonoBlocksLeftBothChannels)
{
    // The change from mono to stereo falls 333 frames into a window, as 88200 frames are 40 whole
    // ones. The end of the material lies 333 frames into another.
    const int monoFrames = 44100 * 2 + 333, frames = monoFrames + 44100;
    const std::vector<float> left = material(frames, 44100, -12, 7, 0);
    std::vector<float> right = material(frames, 44100, -12, 7, 1);
    std::copy_n(left.begin(), monoFrames, right.begin());
    // Equal samples at another address: the one-channel path is chosen by comparing pointers, not
    // contents.
    const std::vector<float> leftCopy = left;

    auto asMono = newState(), asStereo = newState();
    std::mt19937 rng(11);
    for (int done = 0; done < frames;) {
        // No block reaches across the change to stereo, because the second pointer switches
        // buffers there.
        const int limit = done < monoFrames ? monoFrames : frames;
        const int block = std::min<int>(limit - done, rng() % 3 == 0 ? 1 + rng() % 12 : 1 + rng() % 3000);
        // The same buffer twice takes the one-channel path; a copy makes both channels filtered.
        const float* second = done < monoFrames ? left.data() + done : right.data() + done;
        const float* secondApart = done < monoFrames ? leftCopy.data() + done : right.data() + done;
        ASSERT_EQ(gainAnalyzeSamples(asMono.get(), left.data() + done, second, block, 2), 1);
        ASSERT_EQ(gainAnalyzeSamples(asStereo.get(), left.data() + done, secondApart, block, 2), 1);
        done += block;
    }
    EXPECT_EQ(std::memcmp(asMono->histogram, asStereo->histogram, sizeof asMono->histogram), 0);
    EXPECT_EQ(asMono->leftSum, asStereo->leftSum);
    EXPECT_EQ(asMono->rightSum, asStereo->rightSum);
    EXPECT_EQ(gainGetTitleGain(asMono.get()), gainGetTitleGain(asStereo.get()));
}

TEST(GainAnalysis, ResultIsTheLevelTheLoudestFivePercentReach)
{
    // One state serves all the cases, which works because each reading of the gain empties the
    // histogram.
    auto state = newState();
    struct Case {
        std::vector<std::pair<int, uint32_t>> windows; // step, count
        float gain;
    };
    // The share is 5 % of the windows, rounded up: 100 windows -> 5, 101 -> 6, 20 -> 1.
    const Case cases[] = {
        {{{5000, 19}, {9000, 1}}, 64.82f - 90.0f},
        {{{5000, 95}, {9000, 1}, {9001, 1}, {9002, 1}, {9003, 1}, {9004, 1}}, 64.82f - 90.0f},
        {{{5000, 96}, {9001, 1}, {9002, 1}, {9003, 1}, {9004, 1}, {9005, 1}}, 64.82f - 50.0f},
        {{{3000, 94}, {8000, 2}, {9002, 1}, {9003, 1}, {9004, 1}, {9005, 1}}, 64.82f - 80.0f},
        {{{11999, 3}, {0, 57}}, 64.82f - 119.99f},
        {{{11999, 2}, {0, 58}}, 64.82f},
    };
    for (const Case& c : cases) {
        // The histogram is filled by hand, so no audio is involved. Counting down from the loudest
        // step, the result is the step where the share is reached, in hundredths of a decibel. In
        // the second case 9004 to 9001 give four windows of five and 9000 the fifth, hence 90.00.
        // In the third the share is six, the five loud windows fall short and the answer drops to
        // 5000.
        for (const auto& [step, count] : c.windows)
            state->histogram[step] = count;
        EXPECT_FLOAT_EQ(gainGetTitleGain(state.get()), c.gain);
        // A count left behind would distort the next case, so this stops the test.
        for (uint32_t count : state->histogram)
            ASSERT_EQ(count, 0u);
    }
}

// --- Against the flac tools' own ReplayGain analysis ------------------------------------------

bool runProgram(const std::vector<std::string>& args, const std::string& outputFile = "")
{
    // The array borrows the characters of args and owns nothing. The const_cast is needed because
    // posix_spawnp takes pointers to non-const char.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output. Without a file name the child writes to the
    // same output as the test.
    if (!outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    // Looks the program up in PATH and returns an error number instead of setting errno. A missing
    // program may also show up as a failing exit status, which the last line of this function
    // covers.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as failed, like one with a non-zero exit status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes a 44-byte header and then the interleaved samples. The frame count comes from the first
// channel, so the others must be at least as long.
void writeWav16(const std::string& path, const std::vector<std::vector<float>>& channels, int rate)
{
    const uint32_t frames = channels[0].size();
    const uint16_t count = channels.size();
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out the first eight bytes of the file: 44 - 8 = 36 plus the sample
    // data.
    u32(36 + frames * count * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(count);
    u32(rate);
    // Bytes per second, 176400 for stereo at 44100 Hz; the next field is the bytes per frame, 4
    // for stereo.
    u32(rate * count * 2);
    u16(count * 2);
    u16(16);
    out.write("data", 4);
    u32(frames * count * 2);
    // Going through int16_t keeps negative samples defined, since converting a negative float
    // straight to an unsigned type is undefined. A sample of -1 is stored as 0xFFFF.
    for (uint32_t n = 0; n < frames; ++n)
        for (const auto& ch : channels)
            u16(static_cast<uint16_t>(static_cast<int16_t>(ch[n])));
}

TEST(GainAnalysis, MatchesMetaflacTitleGain)
{
    // Asking for the version is a cheap way to learn whether both programs can be started.
    if (!runProgram({"flac", "--version"}, "/dev/null") || !runProgram({"metaflac", "--version"}, "/dev/null"))
        GTEST_SKIP() << "flac tools not installed";
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("norvik-gain-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    struct Case {
        int rate;
        int channels;
        double levelDb;
    };
    const Case cases[] = {{44100, 2, -6}, {44100, 2, -25}, {44100, 1, -14}, {48000, 2, -3}, {22050, 1, -18}};
    int index = 0;
    for (const Case& c : cases) {
        const int frames = c.rate * 8;
        std::vector<std::vector<float>> channels;
        for (int ch = 0; ch < c.channels; ++ch)
            channels.push_back(material(frames, c.rate, c.levelDb, 10 + index, ch));
        const std::string wav = (dir / ("t" + std::to_string(index) + ".wav")).string();
        const std::string flac = (dir / ("t" + std::to_string(index) + ".flac")).string();
        const std::string tag = (dir / ("t" + std::to_string(index) + ".txt")).string();
        ++index;
        writeWav16(wav, channels, c.rate);
        ASSERT_TRUE(runProgram({"flac", "--silent", "--force", "-o", flac, wav}));
        // Stores the gain as a tag inside the flac file; the next call prints that tag into a text
        // file.
        ASSERT_TRUE(runProgram({"metaflac", "--add-replay-gain", flac}));
        ASSERT_TRUE(runProgram({"metaflac", "--show-tag=REPLAYGAIN_TRACK_GAIN", flac}, tag));
        std::ifstream in(tag);
        std::string line;
        std::getline(in, line);
        // The tag is printed as NAME=value, and strtod stops at the unit behind the number.
        const auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        const double theirs = std::strtod(line.c_str() + eq + 1, nullptr);

        auto state = newState(c.rate);
        for (int done = 0; done < frames; done += 4096) {
            const int block = std::min(4096, frames - done);
            ASSERT_EQ(gainAnalyzeSamples(state.get(), channels[0].data() + done,
                                         c.channels == 2 ? channels[1].data() + done : nullptr, block,
                                         c.channels),
                      1);
        }
        // Both gains lie on steps of 0.01 dB, so the tolerance of 0.0101 lets them differ by one
        // step and no more.
        const float ours = gainGetTitleGain(state.get());
        // metaflac prints two decimals.
        EXPECT_NEAR(ours, theirs, 0.0101) << "rate " << c.rate << " channels " << c.channels
                                          << " level " << c.levelDb;
    }
    std::filesystem::remove_all(dir);
}

} // namespace

// A cascade handed alongside runs over its own samples whatever the block: in the loudness
// filter's loop for mono blocks, on its own for stereo ones. Its output and the title gain equal
// those of running each alone, for blocks split at odd places (windows and the ten-sample history
// span them).
TEST(GainAnalysis, ACascadeAlongsideGivesWhatItGivesAlone)
{
    const ZBSectionCascadeDesign design = {3.971119192133862e-8, 2, {-1.977625721622097, -1.947914029072907},
                                           {0.9784288844697514, 0.9487051252654125}, {2.0, 2.0}};
    const int frames = 44100 * 3;
    const std::vector<float> left = material(frames, 44100, -12.0, 3, 0);
    const std::vector<float> right = material(frames, 44100, -12.0, 3, 1);
    for (const int channels : {1, 2}) {
        auto together = newState();
        auto apart = newState();
        // The filter history is carried from block to block through these arrays, so they start at
        // zero once per channel count and each run keeps its own.
        float historyTogether[4] = {}, historyAlone[4] = {};
        std::vector<float> outTogether(frames), outAlone(frames);
        // The sizes are used in turn and start over after six, which add up to 102760 frames. The
        // last block is cut to what remains, 27328 frames.
        const int blocks[] = {7, 2205, 44100, 3, 44100, 12345};
        int done = 0;
        for (int i = 0; done < frames; ++i) {
            const int n = std::min(blocks[i % 6], frames - done);
            // The job holds pointers for this block alone, so it is built anew each time with
            // input and output moved on by the frames done.
            const ZBSectionCascadeJob job{&design, historyTogether, left.data() + done, outTogether.data() + done};
            ASSERT_EQ(gainAnalyzeSamples(together.get(), left.data() + done, right.data() + done, n, channels, &job), 1);
            ASSERT_EQ(gainAnalyzeSamples(apart.get(), left.data() + done, right.data() + done, n, channels), 1);
            runSectionCascade({&design, historyAlone, left.data() + done, outAlone.data() + done}, 0, n);
            done += n;
        }
        EXPECT_EQ(std::memcmp(outTogether.data(), outAlone.data(), frames * sizeof(float)), 0) << channels;
        EXPECT_EQ(gainGetTitleGain(together.get()), gainGetTitleGain(apart.get())) << channels;
    }
}
