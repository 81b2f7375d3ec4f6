#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/dsp/EngineDeckFixtures.h"

using namespace deckfixtures;

namespace {

// Frequency of a tone from its rising zero crossings (interpolated between frames).
double measureFrequency(const Audio& out, int firstFrame, int lastFrame)
{
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    for (int i = firstFrame + 1; i < lastFrame; ++i) {
        const float a = out[2 * (i - 1)], b = out[2 * i];
        if (a < 0.0f && b >= 0.0f) {
            const double at = (i - 1) + double(-a) / double(b - a);
            if (crossings == 0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * kRate / (lastCrossing - firstCrossing);
}

float largestStep(const Audio& out, int firstFrame, int lastFrame)
{
    float largest = 0.0f;
    for (int i = firstFrame + 1; i < lastFrame; ++i)
        largest = std::max(largest, std::fabs(out[2 * i] - out[2 * (i - 1)]));
    return largest;
}

}  // namespace

// The read position runs one frame ahead of the frame heard: after rendering n frames the
// position is n and the last frame heard is frame n - 1.
TEST(EngineDeckRender, AtNormalSpeedTheOutputIsTheTrackBitForBit)
{
    DeckUnderTest t(noise(3.0));
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->playPause(1);
    const int frames = 2 * kRate;
    const Audio out = t.renderFrames(frames, 512);
    int mismatches = 0;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c)
            mismatches += out[2 * i + c] != t.source->audio[2 * i + c];
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_DOUBLE_EQ(t.deck->getPosition(), double(frames));
}

TEST(EngineDeckRender, KeyLockKeepsThePitchWhileTheTempoRises)
{
    DeckUnderTest t(tone(440.0, 12.0));
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->setKeyLock(1);
    t.deck->setPitch(1000);   // +10 %
    t.deck->playPause(1);
    const int frames = 8 * kRate;
    const Audio out = t.renderFrames(frames, 512);

    // The tempo: the track advanced 10 % faster than the output (give or take a splice).
    EXPECT_NEAR(t.deck->getPosition(), frames * 1.1, 3528 * 0.2);
    // The pitch: still 440 Hz.
    EXPECT_NEAR(measureFrequency(out, kRate / 2, frames), 440.0, 3.0);
    // No clicks: no step between frames larger than the tone's own.
    const float ownStep = largestStep(t.source->audio, 0, 2 * kRate);
    EXPECT_LE(largestStep(out, 4000, frames), ownStep * 1.01f);
}

TEST(EngineDeckRender, WithoutKeyLockTheSpeedChangesThePitch)
{
    DeckUnderTest t(tone(440.0, 6.0));
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->setPitch(1000);
    t.deck->playPause(1);
    const Audio out = t.renderFrames(3 * kRate);
    EXPECT_NEAR(measureFrequency(out, kRate / 2, 3 * kRate), 484.0, 2.0);
}

TEST(EngineDeckRender, SpeedChangesRampPerFrame)
{
    struct Case {
        int pitch;
        int rampFrames;   // 250 x clamp(10 x |speed|, 2, 8)
    } cases[] = {{1000, 2000}, {-8500, 250 * 2}, {-5000, 250 * 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        DeckUnderTest t(tone(100.0, 4.0));
        ASSERT_TRUE(t.loadAndDecode());
        t.deck->playPause(1);
        t.renderFrames(1000, 100);
        t.deck->setPitch(c.pitch);
        const double goal = 1.0 + c.pitch / 10000.0;
        int frames = 0;
        while (t.deck->getRenderSpeed() != goal && frames < 100000) {
            t.renderFrames(1, 1);
            ++frames;
        }
        EXPECT_NEAR(frames, c.rampFrames, 1);
    }
}

TEST(EngineDeckRender, BrakeStopsAfter62500Frames)
{
    DeckUnderTest t(tone(440.0, 5.0));
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->playPause(1);
    t.renderFrames(4410, 441);
    t.deck->setBrake(1);
    EXPECT_TRUE(t.deck->isBraking());
    int frames = 0;
    while (t.deck->getRenderSpeed() > 0.0 && frames < 200000) {
        t.renderFrames(1, 1);
        ++frames;
    }
    EXPECT_NEAR(frames, 62500, 1);
    // Stopped: silence.
    const Audio after = t.renderFrames(2048);
    EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0.0f);
    // Releasing the brake ramps back to the set speed.
    t.deck->setBrake(0);
    t.renderFrames(kRate);
    EXPECT_EQ(t.deck->getRenderSpeed(), 1.0);
}

TEST(EngineDeckRender, PauseAndTheEndsFadeOutInTenMilliseconds)
{
    for (int block : {128, 256, 512, 1024}) {
        SCOPED_TRACE(block);
        DeckUnderTest t(tone(440.0, 2.0, 0.8f));
        ASSERT_TRUE(t.loadAndDecode());
        t.deck->playPause(1);
        t.renderFrames(kRate / 2, block);

        // Pause: the held frame fades out over 441 frames (the first frame of each block holds
        // the gain), then silence.
        t.deck->playPause(0);
        Audio out = t.renderFrames(2 * 441, block);
        for (int i = 1; i < 441; ++i)
            EXPECT_LE(std::fabs(out[2 * i]), std::fabs(out[2 * (i - 1)]) + 1e-7f);
        for (size_t i = 2 * (441 + 441 / block + 1); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f);

        // Forward play into the end: holds at the last frame, silent after the fade, and
        // stays silent however small the blocks are.
        t.deck->playPause(1);
        t.deck->seek(2.0 * kRate - 1000);
        out = t.renderFrames(kRate / 2, block);
        EXPECT_EQ(t.deck->getPosition(), 2.0 * kRate - 1);
        for (size_t i = 2 * (1000 + 441 + block); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << "frame " << i / 2;

        // Reverse play into the start: holds at 0, no wrap to the end. (At the end the speed
        // turns round at once; inside the track it would ramp.)
        t.deck->setDirection(-1);
        t.renderFrames(block, block);
        t.deck->seek(1000);
        out = t.renderFrames(kRate / 2, block);
        EXPECT_EQ(t.deck->getPosition(), 0.0);
        for (size_t i = 2 * (1000 + 441 + 2 * block); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << "frame " << i / 2;
    }
}

TEST(EngineDeckRender, SeekPitchAndDirectionCommands)
{
    DeckUnderTest t(clicks(120.0, 10.0));
    ASSERT_TRUE(t.loadAndDecode());
    EXPECT_EQ(t.deck->getLengthSamples(), 10 * kRate);
    EXPECT_DOUBLE_EQ(t.deck->getLengthSeconds(), 10.0);

    t.deck->seek(5 * kRate);
    t.renderFrames(512);
    EXPECT_EQ(t.deck->getPosition(), 5.0 * kRate);   // stopped: the seek lands, nothing moves

    t.deck->setPitch(-500);
    EXPECT_EQ(t.deck->getPitch(), -500);
    EXPECT_DOUBLE_EQ(t.deck->getSpeed(), 0.95);
    t.deck->setDirection(-1);
    EXPECT_DOUBLE_EQ(t.deck->getSpeed(), -0.95);
    t.deck->playPause(-1);
    EXPECT_TRUE(t.deck->isPlaying());
    EXPECT_TRUE(t.deck->isLoaded());
    t.renderFrames(kRate);
    EXPECT_LT(t.deck->getPosition(), 5.0 * kRate - 0.9 * kRate);
    t.deck->playPause(-1);
    EXPECT_FALSE(t.deck->isPlaying());

    // Timecode control derives the pitch from the commanded speed.
    t.deck->setTimecodeControl(1);
    EXPECT_EQ(t.deck->getPitch(), -500);
    t.deck->setTimecodeControl(0);

    // The grid from the analysis answers for the deck.
    EXPECT_NEAR(t.deck->getBpm(), 120.0, 0.5);
}

TEST(EngineDeckRender, PitchBendRisesAndRestores)
{
    DeckUnderTest t(tone(440.0, 3.0));
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->setPitch(300);
    t.deck->startPitchBendUp();
    for (int frame = 0; frame < 10; ++frame)
        t.deck->updatePitchBend();
    EXPECT_GT(t.deck->getPitch(), 300);
    t.deck->stopPitchBendUp();
    EXPECT_EQ(t.deck->getPitch(), 300);
    EXPECT_DOUBLE_EQ(t.deck->getSpeed(), 1.03);

    t.deck->setPitchBendStepMode(true);
    t.deck->startPitchBendDown();
    t.deck->updatePitchBend();
    EXPECT_EQ(t.deck->getPitch(), 100);
    t.deck->stopPitchBendDown();
    EXPECT_EQ(t.deck->getPitch(), 300);
}

TEST(EngineDeckRender, NoTrackGivesSilence)
{
    DeckUnderTest t(tone(440.0, 1.0));
    Audio out(2 * 512, 1.0f);
    t.deck->render(out.data(), 512);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->playPause(1);
    Audio big(2 * 5000, 1.0f);
    t.deck->render(big.data(), 5000);   // more than 4410 frames: silence
    EXPECT_EQ(*std::max_element(big.begin(), big.end()), 0.0f);
}

// The coarse splice search tries every multiple of 4 from -148 to 148: an overlap that matches
// only at offset 148 (or -148) is found, the fine search around it then pins it.
TEST(EngineDeckRender, SpliceSearchTriesTheMultiplesOfFour)
{
    DeckUnderTest t(tone(440.0, 1.0));
    const int len = 20000;
    const int64_t window = 5000;
    const int splice = 3528;
    for (int offset : {148, -148, 4, -4}) {
        std::vector<float> left(len, 0.0f), right(len, 0.0f);
        // One impulse in the window and its partner offset - splice away: every other lag
        // correlates to nothing.
        left[size_t(window + 10)] = 1.0f;
        left[size_t(window + 10 + offset - splice)] = 1.0f;
        EXPECT_EQ(CSoundSourceProbe::searchSplice(*t.deck, window, splice, left.data(), right.data(), len), offset)
            << offset;
    }
}
