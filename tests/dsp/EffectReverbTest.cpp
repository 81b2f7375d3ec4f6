#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/effects/CEffectPlateReverb.h"
#include "dsp/effects/CEffectReverbs.h"
#include "tests/dsp/EffectSignals.h"
#include "tests/dsp/FakeSources.h"

using namespace effect_signals;

namespace {

// A running effect fed one impulse of 0.5 on both channels at frame 0, frames long.
std::vector<float> impulseThrough(CEffect& effect, int frames)
{
    std::vector<float> block(2 * static_cast<size_t>(frames), 0.0f);
    block[0] = block[1] = 0.5f;
    effect.start();
    effect.process(block.data(), frames, 120.0f);
    return block;
}

int loudestFrameAfter(const std::vector<float>& block, int from)
{
    int best = from;
    for (int i = from; i < static_cast<int>(block.size() / 2); ++i)
        if (std::fabs(block[2 * i]) > std::fabs(block[2 * best]))
            best = i;
    return best;
}

double leftSum(const std::vector<float>& block, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += std::fabs(block[2 * i]);
    return sum;
}

} // namespace

TEST(EchoEffect, FollowsTheTempoInHalfOneOrTwoBeats)
{
    struct Case {
        double bpm;
        int timeKnob;
        int expectedFrame;
    };
    for (const Case& c : {Case{120, 1000, 44100}, Case{120, 500, 22050}, Case{120, 0, 11025}, Case{30, 1000, 88200}}) {
        FakeToneSource source(c.bpm);
        CEffectReverbs echo(nullptr, &source);
        echo.setParameter(0, 1);
        echo.setParameter(1, c.timeKnob);
        const std::vector<float> out = impulseThrough(echo, c.expectedFrame + 100);
        EXPECT_EQ(loudestFrameAfter(out, 1), c.expectedFrame) << c.bpm << " bpm, knob " << c.timeKnob;
        EXPECT_EQ(echo.getParameter(1), c.timeKnob);
    }
}

TEST(EchoEffect, FeedbackKnobSetsHowMuchEachRepeatKeeps)
{
    // Each repeat is the tap gain (0.7) times the feedback of the one before.
    for (const auto& [knob, feedback] : {std::pair{0, 0.30}, std::pair{500, 0.60}, std::pair{1000, 0.90}}) {
        CEffectReverbs echo(nullptr, nullptr); // no source: 120 BPM
        echo.setParameter(0, 1);
        echo.setParameter(1, 0); // half a beat: 11025 frames
        echo.setParameter(2, knob);
        const std::vector<float> out = impulseThrough(echo, 3 * 11025);
        const double first = leftSum(out, 11025, 22050);
        const double second = leftSum(out, 22050, 33075);
        EXPECT_NEAR(second / first / 0.7, feedback, 0.01) << knob;
    }
}

TEST(EchoEffect, OutputStaysWithinFullScaleForLoudInput)
{
    for (int variant : {0, 1}) {
        CEffectReverbs effect(nullptr, nullptr);
        effect.setParameter(0, variant);
        effect.setParameter(2, 1000);
        effect.start();
        std::vector<float> block = stereoSine(4410, 150.0, 4.0); // about +12 dB
        for (int round = 0; round < 20; ++round) {
            effect.process(block.data(), 4410, 120.0f);
            EXPECT_LE(channelPeak(block, 0, 0, 4410), 1.0f);
            EXPECT_LE(channelPeak(block, 1, 0, 4410), 1.0f);
            block = stereoSine(4410, 150.0, 4.0);
        }
    }
}

TEST(EchoEffect, RoomTapsFollowTheTimeKnobAndResetKeepsTheReadPositions)
{
    CEffectReverbs room(nullptr, nullptr);
    room.setParameter(1, 0); // taps at 30, 40 and 50 ms
    const std::vector<float> out = impulseThrough(room, 4000);
    EXPECT_EQ(loudestFrameAfter(out, 1), 1323); // 30 ms, the strongest tap
    // After a reset the write index restarts but the taps do not: the first echo moves.
    room.reset();
    const std::vector<float> again = impulseThrough(room, 8000);
    EXPECT_NE(loudestFrameAfter(again, 1), 1323);
}

TEST(PlateReverb, PresetsAndLongBlocks)
{
    CEffectPlateReverb plate(nullptr, nullptr);
    plate.setParameter(0, 7);
    EXPECT_EQ(plate.getParameter(0), 7); // stored, applies nothing
    EXPECT_EQ(plate.getParameter(1), 0);

    plate.start();
    std::vector<float> block = stereoSine(4411, 440.0, 0.5);
    const std::vector<float> input = block;
    plate.process(block.data(), 4411, 120.0f);
    EXPECT_EQ(block, input);

    // Through the mix, a longer block is processed in pieces: the reverb is heard.
    plate.setParameter(0, 0);
    std::vector<float> longBlock(2 * 20000, 0.0f);
    longBlock[0] = longBlock[1] = 1.0f;
    plate.setMix(1.0f);
    plate.processMix(longBlock.data(), 20000, 120.0f);
    EXPECT_GT(channelPeak(longBlock, 0, 10000, 20000), 1e-4f);
}

// Each preset's decay below 200 Hz, where the comb damping barely acts, matches its room size.
TEST(PlateReverb, EachPresetDecaysInItsRoomSize)
{
    const float roomSizes[CEffectPlateReverb::kPresetCount] = {2.05f, 3.05f, 1.0f, 1.0f, 2.98f, 1.07f};
    for (int preset = 0; preset < CEffectPlateReverb::kPresetCount; ++preset) {
        CEffectPlateReverb plate(nullptr, nullptr);
        plate.setParameter(0, preset);
        plate.start();
        // Drive with a 100 Hz tone, then measure how fast the tail's level falls.
        constexpr int kBlock = 4410;
        std::vector<float> block(2 * kBlock);
        double phase = 0;
        for (int b = 0; b < 20; ++b) {
            for (int i = 0; i < kBlock; ++i, phase += 2 * kPi * 100.0 / kRate)
                block[2 * i] = block[2 * i + 1] = static_cast<float>(0.3 * std::sin(phase));
            plate.process(block.data(), kBlock, 120.0f);
        }
        std::vector<double> levels; // dB per 0.1 s block
        const int blocks = static_cast<int>(roomSizes[preset] * 10.0f);
        for (int b = 0; b < blocks; ++b) {
            std::fill(block.begin(), block.end(), 0.0f);
            plate.process(block.data(), kBlock, 120.0f);
            double energy = 0;
            for (int i = 0; i < kBlock; ++i)
                energy += double(block[2 * i]) * block[2 * i];
            levels.push_back(10.0 * std::log10(energy / kBlock + 1e-30));
        }
        // Least-squares slope over the tail after the first block.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const int n = static_cast<int>(levels.size()) - 1;
        for (int i = 1; i <= n; ++i) {
            sx += i;
            sy += levels[i];
            sxx += double(i) * i;
            sxy += i * levels[i];
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double rt60 = -60.0 / slope * 0.1;
        EXPECT_NEAR(rt60, roomSizes[preset], 0.15 * roomSizes[preset]) << "preset " << preset;
    }
}
