/*
 * Checks the limiter effect and the compressor class on signals whose output level can be
 * calculated. The limiter tests pass interleaved stereo blocks through it in place and cover its
 * level, its fixed lookahead delay, the stopped and started states, allocation and switching from
 * a second thread. The compressor tests feed single samples and compare the result in dB with the
 * static curve, the attack behaviour, the lookahead and RMS detection. Starting matters for the
 * limiter: until start is called, and again after stop, audio passes through without delay.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "dsp/effects/CEffectDynamics.h"
#include "dsp/effects/ZBDRCompressor.h"
#include "tests/dsp/EffectSignals.h"
#include "tests/support/AllocationCounter.h"

using namespace effect_signals;

namespace {

// Counted in frames, so the index into an interleaved stereo buffer is twice this.
constexpr int kDelay = CEffectDynamics::kLookaheadSamples;

// Processes the signal in place, with a shorter last block when the length does not divide evenly:
// 4000 frames in blocks of 300 make 13 full blocks and one of 100. blockFrames must be positive or
// the loop would not advance.
void runInBlocks(CEffect& effect, std::vector<float>& signal, int blockFrames = 512)
{
    const int frames = static_cast<int>(signal.size() / 2);
    for (int done = 0; done < frames; done += blockFrames)
        effect.process(signal.data() + 2 * done, std::min(blockFrames, frames - done), 0.0f);
}

TEST(Limiter, HoldsALoudSineJustBelowFullScale)
{
    CEffectDynamics limiter(nullptr, nullptr);
    limiter.setParameter(0, 2); // what the engine does after construction; changes nothing
    limiter.reset();
    limiter.start();
    std::vector<float> signal = stereoSine(44100 / 2, 1000.0, std::pow(10.0, 6.0 / 20.0));
    runInBlocks(limiter, signal);
    // The first kDelay frames are silence and the gain needs time to settle, so peaks before this
    // point say nothing about the steady level.
    const int settled = 882 + kDelay; // 20 ms after the delayed start
    const int frames = static_cast<int>(signal.size() / 2);
    for (int channel = 0; channel < 2; ++channel) {
        const double peakDb = toDb(channelPeak(signal, channel, settled, frames));
        // A threshold of -0.2 dB with a ratio of 100 gives this level: the +6 dB sine is 6.2 dB
        // over, and -0.2 + 6.2 / 100 = -0.138.
        EXPECT_NEAR(peakDb, -0.138, 0.03) << "channel " << channel;
    }
}

TEST(Limiter, PassesASignalAtTheThresholdUnchangedButDelayed)
{
    CEffectDynamics limiter(nullptr, nullptr);
    limiter.start();
    const double peak = std::pow(10.0, -0.2 / 20.0);
    const std::vector<float> input = stereoSine(4000, 440.0, peak, 0.3);
    std::vector<float> output = input;
    // Blocks of 300 make the delayed signal cross block borders, so the comparison below also
    // fails if the delay line is not carried from one call to the next.
    runInBlocks(limiter, output, 300);
    for (int i = 0; i < kDelay; ++i) {
        ASSERT_EQ(output[2 * i], 0.0f) << i;
        ASSERT_EQ(output[2 * i + 1], 0.0f) << i;
    }
    for (size_t i = 2 * kDelay; i < output.size(); ++i)
        ASSERT_FLOAT_EQ(output[i], input[i - 2 * kDelay]) << i;
}

TEST(Limiter, StoppedPassesThroughAndStartClearsTheDelayLine)
{
    CEffectDynamics limiter(nullptr, nullptr);
    std::vector<float> block = stereoConstant(100, 0.5f, -0.5f);
    limiter.process(block.data(), 100, 0.0f);
    EXPECT_EQ(block[0], 0.5f); // never started

    limiter.start();
    limiter.process(block.data(), 100, 0.0f);
    // The first input frame comes out at frame kDelay, which needs a lookahead shorter than the
    // 100 frames of the block. The end of this block stays in the delay line, ready for the check
    // after the restart.
    EXPECT_EQ(block[2 * kDelay], 0.5f);
    limiter.stop();
    block = stereoConstant(100, 0.25f, 0.25f);
    limiter.process(block.data(), 100, 0.0f);
    EXPECT_EQ(block[0], 0.25f);

    // Switching on again, as the engine does (reset, then start), empties the delay line first:
    // the 0.5 still held in it must not come out.
    limiter.reset();
    limiter.start();
    block = stereoConstant(100, 0.25f, 0.25f);
    limiter.process(block.data(), 100, 0.0f);
    EXPECT_EQ(block[0], 0.0f);
    // The right sample of the last silent frame; the new 0.25 has to appear in the very next
    // frame. Using 0.25 after 0.5 lets leftovers be told from fresh input.
    EXPECT_EQ(block[2 * (kDelay - 1) + 1], 0.0f);
    EXPECT_EQ(block[2 * kDelay], 0.25f);
}

TEST(Limiter, ProcessingAndSwitchingAllocateNothing)
{
    CEffectDynamics limiter(nullptr, nullptr);
    std::vector<float> block = stereoSine(512, 100.0, 1.5);
    // Created after the limiter and the block, so their own allocations are not counted; only the
    // calls in the loop are. Several rounds also cover starting again after a stop.
    AllocationCounter counter;
    for (int round = 0; round < 4; ++round) {
        limiter.reset();
        limiter.start();
        limiter.process(block.data(), 512, 0.0f);
        limiter.processMix(block.data(), 512, 0.0f);
        limiter.stop();
        limiter.process(block.data(), 512, 0.0f);
    }
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), 0);
}

TEST(Limiter, SwitchingFromAnotherThreadWhileProcessing)
{
    CEffectDynamics limiter(nullptr, nullptr);
    limiter.start();
    // Resets, starts, parameter changes and stops land at unpredictable points between or during
    // blocks. The exact output therefore depends on timing, and only finiteness can be checked.
    std::thread control([&] {
        for (int i = 0; i < 2000; ++i) {
            limiter.reset();
            limiter.start();
            limiter.setParameter(0, i);
            if (i % 3 == 0)
                limiter.stop();
        }
    });
    std::vector<float> block = stereoSine(256, 1000.0, 2.0);
    for (int i = 0; i < 400; ++i) {
        limiter.process(block.data(), 256, 0.0f);
        for (const float v : block)
            ASSERT_TRUE(std::isfinite(v));
    }
    control.join();
}

// A compressor with instant attack and release shows its static curve directly.
ZBDRCompressor staticCompressor(float thresholdDb, float ratio, float kneeDb, float makeupDb = 0.0f)
{
    // With attack and release at 0 the envelope jumps straight to its target, so a single call to
    // processSample already shows the final gain.
    ZBDRCompressor compressor;
    compressor.setSampleRate(44100.0f);
    compressor.setAttackTime(0.0f);
    compressor.setReleaseTime(0.0f);
    compressor.setThreshold(thresholdDb);
    compressor.setRatio(ratio);
    compressor.setKneeWidth(kneeDb);
    compressor.setMakeupGain(makeupDb);
    return compressor;
}

TEST(Compressor, StaticCurveBelowInAndAboveTheKnee)
{
    struct Case {
        float levelDb;
        float kneeDb;
        float makeupDb;
        float expectedOutDb;
    };
    // Threshold -20 dB, ratio 2.
    const Case cases[] = {
        {-40.0f, 6.0f, 0.0f, -40.0f},                 // below the knee
        {-20.0f, 6.0f, 0.0f, -20.0f - 0.375f},        // at the threshold: half the knee's bend
        {-23.0f, 6.0f, 0.0f, -23.0f},                 // the knee's lower edge
        {-10.0f, 6.0f, 0.0f, -15.0f},                 // above: 10 dB over becomes 5
        {-10.0f, 0.0f, 3.0f, -12.0f},                 // makeup raises the result
        {-20.0f, 0.0f, 0.0f, -20.0f},                 // no knee: exactly at the threshold untouched
    };
    for (const Case& c : cases) {
        ZBDRCompressor compressor = staticCompressor(-20.0f, 2.0f, c.kneeDb, c.makeupDb);
        const float x = static_cast<float>(std::pow(10.0, c.levelDb / 20.0));
        const float y = compressor.processSample(x);
        EXPECT_NEAR(toDb(y), c.expectedOutDb, 1e-3) << "level " << c.levelDb << " knee " << c.kneeDb;
    }
}

TEST(Compressor, FullScaleApproachesItsStaticReductionWithTheAttackTime)
{
    ZBDRCompressor compressor;
    compressor.setSampleRate(44100.0f);
    compressor.setAttackTime(0.001f);
    compressor.setReleaseTime(0.2f);
    compressor.setThreshold(-0.2f);
    compressor.setRatio(100.0f);
    float y = 0;
    y = compressor.processSample(1.0f);
    // Full scale is 0.2 dB over the threshold, which the ratio of 100 turns into 0.002, so the
    // target is -0.198 dB. After one sample less than a tenth of that may have been applied; the
    // 2205 samples that follow last 50 ms, fifty times the attack time.
    EXPECT_GT(toDb(y), -0.198 * 0.1); // one sample in: still barely reduced
    for (int i = 0; i < 44100 / 20; ++i)
        y = compressor.processSample(1.0f);
    EXPECT_NEAR(toDb(y), -0.198, 1e-3);
    // Silence leaves the envelope where it is: the gain still applies to the next sample.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(compressor.processSample(0.0f), 0.0f);
    // 1000 samples are about 23 ms of a 200 ms release. Had the envelope recovered during the
    // silence, the gain would have drifted by much more than the tolerance of 0.001 dB.
    EXPECT_NEAR(toDb(compressor.processSample(1.0f)), -0.198, 1e-3);
}

TEST(Compressor, LookaheadDelaysByItsLengthAndNoneForZeroOrNegative)
{
    for (const int n : {0, -5, 1, 7}) {
        // A ratio of 1 leaves the gain at unity, so any difference between input and output is
        // delay alone.
        ZBDRCompressor compressor = staticCompressor(0.0f, 1.0f, 0.0f);
        compressor.setLookaheadSamples(n);
        const int delay = std::max(n, 0);
        for (int i = 0; i < 20; ++i) {
            const float out = compressor.processSample(float(i + 1) / 32.0f);
            // The ramp starts at 1/32 rather than 0, so the delay's silence cannot be mistaken for
            // signal. With n = 7, samples 0 to 6 are 0 and sample 7 returns 1/32.
            const float expected = i < delay ? 0.0f : float(i + 1 - delay) / 32.0f;
            ASSERT_FLOAT_EQ(out, expected) << "n " << n << " sample " << i;
        }
    }
}

TEST(Compressor, RmsDetectionOfSilenceStaysFinite)
{
    ZBDRCompressor compressor = staticCompressor(-20.0f, 4.0f, 0.0f);
    compressor.setUseRMS(true);
    // The level of silence is the logarithm of 0. If that reached the gain as infinity or NaN,
    // multiplying by 0 would give NaN and the comparison would fail.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(compressor.processSample(0.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(compressor.processSample(0.5f)));
    compressor.reset(); // leaves the RMS smoothing at 0: the instantaneous square
    // Full scale is 20 dB over the threshold, so a ratio of 4 gives -20 + 20 / 4 = -15. Reaching
    // it also shows that reset keeps the threshold and ratio and clears only running state.
    EXPECT_NEAR(toDb(compressor.processSample(1.0f)), -15.0, 1e-3);
}

} // namespace
