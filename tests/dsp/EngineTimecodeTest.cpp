/*
 * Synthetic timecode signals drive the analyser alone and then a live input that steers a deck,
 * and the tests compare the speed, direction, values and deck jumps that come out. In the analyser
 * tests a signal fills an interleaved stereo buffer, the analyser takes it block by block, and its
 * getters are read after each block. In the deck tests the same kind of block goes into the live
 * input's own buffer, and rendering the input is what moves the deck. Signals, analysers and
 * inputs keep state between blocks, so blocks must be fed in order and each case builds its own
 * signal.
 */
#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/engine/CLiveInputSource.h"
#include "dsp/engine/ZBTimecodeAnalyzer.h"
#include "tests/dsp/EngineDeckFixtures.h"
#include "tests/dsp/TimecodeSignal.h"

namespace {

using deckfixtures::Audio;
using deckfixtures::DeckUnderTest;

// Runs the signal through an analyser in blocks; returns the decoded values in the order they
// changed and leaves the last speed in speed.
std::vector<int> decode(TimecodeSignal& signal, ZBTimecodeAnalyzer& analyzer, int frames, int block = 256)
{
    std::vector<int> values;
    std::vector<float> buffer(size_t(block) * 2);
    for (int done = 0; done < frames; done += block) {
        signal.fill(buffer.data(), block);
        analyzer.analyze(buffer.data(), block);
        const int v = analyzer.getValue();
        // An invalid -1 before the first valid value is dropped, but a later -1 is kept as a
        // change. Repeats collapse, so blocks reading -1, 100, 100, -1, 101 give {100, -1, 101}.
        if (values.empty() ? v != -1 : v != values.back())
            values.push_back(v);
    }
    return values;
}

struct SpeedCase {
    double speed;
    int block;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failing case would show raw bytes.
void PrintTo(const SpeedCase& c, std::ostream* os)
{
    *os << "speed " << c.speed << ", blocks of " << c.block;
}

class TimecodeSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(TimecodeSpeed, CarrierPeriodGivesSpeedAndDirection)
{
    const SpeedCase c = GetParam();
    // The words themselves play no part here, since only speed and direction are read.
    TimecodeSignal signal({300, 301, 302, 303, 304, 305, 306, 307, 308, 309}, c.speed);
    ZBTimecodeAnalyzer analyzer;
    std::vector<float> buffer(size_t(c.block) * 2);
    for (int b = 0; b < 8; ++b) {
        signal.fill(buffer.data(), c.block);
        const double speed = analyzer.analyze(buffer.data(), c.block);
        // The first block has no signal before it to measure against, so its speed is not checked.
        if (b > 0) {
            EXPECT_NEAR(speed, c.speed, 0.01) << "block " << b;
        }
    }
    EXPECT_EQ(analyzer.getDirection(), c.speed > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, TimecodeSpeed,
                         ::testing::Values(SpeedCase{1.0, 512}, SpeedCase{0.5, 512}, SpeedCase{-1.0, 512},
                                           SpeedCase{1.0, 128}, SpeedCase{-0.5, 1024}, SpeedCase{1.2, 4410}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so a
                             // minus sign is spelled out: speed -0.5 in blocks of 1024 becomes
                             // minus50percent_blocks1024.
                             const int percent = int(std::lround(info.param.speed * 100));
                             return (percent < 0 ? "minus" + std::to_string(-percent) : std::to_string(percent)) +
                                    "percent_blocks" + std::to_string(info.param.block);
                         });

TEST(TimecodeDecoding, WordsDecodeForwardAndBackward)
{
    {
        TimecodeSignal forward({100, 4095, 8191, 1}, 1.0);
        ZBTimecodeAnalyzer analyzer;
        EXPECT_EQ(decode(forward, analyzer, forward.lengthFrames()), (std::vector<int>{100, 4095, 8191, 1}));
    }
    {
        // Played backward, the words arrive last first, yet each must still decode to its own
        // value and not to its bits reversed.
        TimecodeSignal backward({100, 4095, 8191, 1}, -1.0);
        ZBTimecodeAnalyzer analyzer;
        EXPECT_EQ(decode(backward, analyzer, backward.lengthFrames()), (std::vector<int>{1, 8191, 4095, 100}));
    }
    {
        TimecodeSignal half({77, 78}, 0.5);
        ZBTimecodeAnalyzer analyzer;
        EXPECT_EQ(decode(half, analyzer, half.lengthFrames()), (std::vector<int>{77, 78}));
    }
}

TEST(TimecodeDecoding, AWordWithOddParityDecodesAsInvalid)
{
    // The negative entry asks the signal for a word with wrong parity. It stands between two good
    // words because decode() would drop a leading -1.
    TimecodeSignal signal({100, -100, 101}, 1.0);
    ZBTimecodeAnalyzer analyzer;
    EXPECT_EQ(decode(signal, analyzer, signal.lengthFrames()), (std::vector<int>{100, -1, 101}));
}

TEST(TimecodeDecoding, AQuietInputHalvesTheSpeedEveryBlock)
{
    TimecodeSignal signal({100, 101, 102, 103}, 1.0);
    ZBTimecodeAnalyzer analyzer;
    std::vector<float> buffer(512 * 2);
    // Full-level blocks come first so that there is a settled speed to decay from.
    for (int b = 0; b < 3; ++b) {
        signal.fill(buffer.data(), 512);
        analyzer.analyze(buffer.data(), 512);
    }
    ASSERT_NEAR(analyzer.getSpeed(), 1.0, 0.01);
    // 40 dB below full scale as the gate reads it (after the analyser's doubling); 30 dB passes.
    const float quiet = 0.005f / 0.5f;
    // Starting from the measured speed rather than 1.0 allows an exact comparison, as halving a
    // double loses nothing: about 1.0 gives 0.5, 0.25, 0.125, 0.0625, and then 0.03125 for the
    // silent block.
    double expected = analyzer.getSpeed();
    for (int b = 0; b < 4; ++b) {
        signal.fill(buffer.data(), 512, quiet);
        expected *= 0.5;
        EXPECT_DOUBLE_EQ(analyzer.analyze(buffer.data(), 512), expected);
    }
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    EXPECT_DOUBLE_EQ(analyzer.analyze(buffer.data(), 512), expected * 0.5);
    // The factors cancel to a gain of 0.0316, about 10 dB above the quiet one. A single block over
    // the gate must bring back the full speed, with no gradual climb.
    signal.fill(buffer.data(), 512, 0.0316f / 0.5f * 0.5f);
    EXPECT_NEAR(analyzer.analyze(buffer.data(), 512), 1.0, 0.01);
}

TEST(LiveInput, PassesItsInputThroughWithoutTimecode)
{
    // A request for 100 frames still gives a buffer of 4410, so the 300 stereo frames written
    // below fit.
    CLiveInputSource input(nullptr, 100);
    EXPECT_EQ(input.getBufferFrames(), 4410);
    for (int i = 0; i < 2 * 300; ++i)
        input.getBuffer()[i] = float(i) / 600.0f;
    std::vector<float> out(600);
    input.render(out.data(), 300);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), input.getBuffer()));
    EXPECT_TRUE(input.isLoaded());
    EXPECT_EQ(input.getLengthSamples(), -1);
    EXPECT_EQ(input.getLengthSeconds(), -1.0);
    EXPECT_EQ(input.getPosition(), 0.0);
    EXPECT_EQ(input.getBpm(), 0.0);
    // One int and one double serve for all the outputs, because only the false return matters.
    int i = 0;
    double d = 0.0;
    EXPECT_FALSE(input.getBeatInfo(-1.0, i, i, i, d, d, d, d, d));
}

TEST(LiveInput, TimecodeModeSwitchesTheKeyLockAndRestoresIt)
{
    DeckUnderTest deck(deckfixtures::tone(100.0, 1.0));
    deck.deck->setKeyLock(1);
    // The constructor stores the deck's key lock, here 1. Changing the deck to 0 afterwards shows
    // that leaving timecode mode brings back the stored value.
    CLiveInputSource input(deck.deck.get(), 4410);
    deck.deck->setKeyLock(0);
    input.setTimecodeMode(false);
    EXPECT_EQ(deck.deck->getKeyLock(), 1);   // saved at construction
    deck.deck->setKeyLock(0);
    // This replaces the 1 stored at construction with 0, so the last check can tell the newer
    // saved value from both the old one and the deck's current 1.
    input.saveKeyLock();
    input.setTimecodeMode(true);
    EXPECT_EQ(deck.deck->getKeyLock(), 0);
    deck.deck->setKeyLock(1);
    input.setTimecodeMode(false);
    EXPECT_EQ(deck.deck->getKeyLock(), 0);
}

// Feeds the live input the signal and counts the deck's jumps.
struct JumpRun {
    // Deck positions in frames, each read at the end of the block in which the jump happened.
    std::vector<double> landings;
    bool playing = false;
};

JumpRun runTimecode(DeckUnderTest& deck, CLiveInputSource& input, TimecodeSignal& signal, int frames)
{
    JumpRun run;
    std::vector<float> out(256 * 2);
    double before = deck.deck->getPosition();
    for (int done = 0; done < frames; done += 256) {
        signal.fill(input.getBuffer(), 256);
        input.render(out.data(), 256);
        const double after = deck.deck->getPosition();
        // Ordinary playback at speed 1.0 moves about 256 frames per block, far below 2000, so only
        // a real jump counts. A jump shorter than that would go unnoticed.
        if (std::fabs(after - before) > 2000.0)
            run.landings.push_back(after);
        before = after;
    }
    run.playing = deck.deck->isPlaying();
    return run;
}

TEST(LiveInput, TheDeckJumpsOncePerAgreedValue)
{
    // Thirteen seconds are 573,300 stereo frames, enough to hold the later target, 110 * 4480 =
    // 492,800.
    DeckUnderTest deck(Audio(size_t(44100) * 13 * 2, 0.0f));
    ASSERT_TRUE(deck.loadAndDecode());
    CLiveInputSource input(deck.deck.get(), 4410);
    deck.deck->setTimecodeControl(1);
    input.setTimecodeMode(true);

    // 100 agrees from its second word on: one jump. 101 lies within one step: no jump. 110 needs
    // two agreeing words, then jumps once.
    TimecodeSignal signal({100, 100, 100, 101, 101, 110, 110, 110}, 1.0);
    const JumpRun run = runTimecode(deck, input, signal, signal.lengthFrames());
    // This must stop the test on a wrong count, since the next lines index both landings.
    ASSERT_EQ(run.landings.size(), 2u);
    // The tolerance covers the frames played between the jump and the end of its block, where the
    // position is read.
    EXPECT_NEAR(run.landings[0], 100.0 * 4480, 1000.0);
    EXPECT_NEAR(run.landings[1], 110.0 * 4480, 1000.0);
    EXPECT_TRUE(run.playing);
    EXPECT_NEAR(deck.deck->getSpeed(), 1.0, 0.01);
}

TEST(LiveInput, PositionsBeyondTheTrackAndInvalidWordsMoveNothing)
{
    DeckUnderTest deck(Audio(size_t(44100) * 2 * 2, 0.0f));
    ASSERT_TRUE(deck.loadAndDecode());
    CLiveInputSource input(deck.deck.get(), 4410);
    input.setTimecodeMode(true);
    // Value 5000 would mean frame 22,400,000, while this track has only 88,200.
    TimecodeSignal beyond({5000, 5000, 5000}, 1.0);
    const JumpRun far = runTimecode(deck, input, beyond, beyond.lengthFrames());
    EXPECT_TRUE(far.landings.empty());
    EXPECT_FALSE(far.playing);
    // The second run reuses the deck and input as the first left them, so the deck must still be
    // stopped at the end.
    TimecodeSignal odd({-10, -10, -10}, 1.0);
    const JumpRun invalid = runTimecode(deck, input, odd, odd.lengthFrames());
    EXPECT_TRUE(invalid.landings.empty());
    EXPECT_FALSE(invalid.playing);
}

}  // namespace
