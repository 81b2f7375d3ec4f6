/*
 * Checks three time-varying effects: a tremolo and auto-pan, a flanger with several presets, and a
 * phaser that delays the right channel. Probe classes open up internal state where the sound alone
 * would not show it. Inputs are chosen so that the output reveals the mechanism: a constant 1.0
 * turns into the gain curve, an impulse into the delay, and a ramp into the frame number each
 * sample came from. The tremolo carries its phase from block to block, and the flanger takes over
 * changed knobs at the start of a process call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/effects/CEffectAmplitudes.h"
#include "dsp/effects/CEffectFlangers.h"
#include "dsp/effects/CEffectPhaser.h"
#include "tests/dsp/EffectSignals.h"
#include "tests/dsp/FakeSources.h"

using namespace effect_signals;

namespace {

// The using declarations make these members reachable, so a test can move the counter forward
// instead of processing hours of sound.
class AmplitudesProbe : public CEffectAmplitudes {
public:
    AmplitudesProbe() : CEffectAmplitudes(nullptr, nullptr) {}
    using CEffectAmplitudes::counter;
    using CEffectAmplitudes::kFoldCounterAt;
    using CEffectAmplitudes::phaseOffset;
};

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Checks a block that held 1.0 everywhere against the modulation expected from phase on, with
// w radians per frame; returns the phase after the block.
double expectModulation(const std::vector<float>& block, double phase, double w, bool autoPan, double tolerance = 2e-6)
{
    for (size_t i = 0; i < block.size() / 2; ++i) {
        // The gain starts at 1, falls to 0 half a cycle later and returns. For auto-pan the right
        // channel gets the complement, so the two gains add up to 1.
        const float g = static_cast<float>(std::cos(phase) * 0.5 + 0.5);
        EXPECT_NEAR(block[2 * i], g, tolerance) << "frame " << i;
        EXPECT_NEAR(block[2 * i + 1], autoPan ? 1.0f - g : g, tolerance) << "frame " << i;
        // One message is enough for a wrong curve, since every later frame would probably fail
        // too. HasFailure covers the whole test, so after a failure the following blocks end at
        // their first frame as well.
        if (::testing::Test::HasFailure())
            return phase;
        phase += w;
    }
    return phase;
}

TEST(Amplitudes, TremoloAndAutoPanFollowTheTempo)
{
    struct Case {
        int variant;
        int rate;
        float bpm;
        double hertz;
    };
    // Beats per second times cycles per beat gives the frequency. For variant 0, rate 500 means
    // 120 / 60 * 4 = 8 Hz and rate 1000 means 16 cycles per beat. For variant 1, rate 0 means one
    // cycle per beat, so 90 bpm gives 1.5 Hz.
    const Case cases[] = {
        {0, 500, 120.0f, 8.0},    // four cycles per beat
        {1, 500, 120.0f, 0.5},    // one cycle per four beats
        {0, 500, 0.0f, 8.0},      // no tempo: 120
        {0, 1000, 128.0f, 128.0 / 60.0 * 16},
        {1, 0, 90.0f, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " rate " << c.rate << " bpm " << c.bpm);
        CEffectAmplitudes effect(nullptr, nullptr);
        effect.setParameter(0, c.variant);
        effect.setParameter(1, c.rate);
        effect.setMix(1.0f);
        std::vector<float> block(2 * 3000, 1.0f);
        effect.processMix(block.data(), 3000, c.bpm);
        expectModulation(block, 0.0, kTwoPi * c.hertz / kRate, c.variant == 1);
    }
}

TEST(Amplitudes, PhaseRunsOnAcrossTempoChanges)
{
    CEffectAmplitudes effect(nullptr, nullptr);
    effect.start();
    double phase = 0.0;
    // 126.5 appears twice to cover a block without a tempo change between blocks with one.
    for (const float bpm : {120.0f, 126.5f, 126.5f, 90.0f, 174.0f}) {
        std::vector<float> block(2 * 700, 1.0f);
        effect.process(block.data(), 700, bpm);
        // The returned phase is the start of the next block, so a jump at a tempo change would
        // show in that block's first frames.
        phase = expectModulation(block, phase, kTwoPi * bpm / 60.0 * 4.0 / kRate, false, 2e-5);
    }
}

TEST(Amplitudes, LongRunsFoldTheCounterIntoThePhaseWithoutAStep)
{
    AmplitudesProbe effect;
    effect.start();
    std::vector<float> block(2 * 100, 1.0f);
    effect.process(block.data(), 100, 120.0f);
    // As if the effect had run at one tempo for about 6.8 hours.
    effect.counter = AmplitudesProbe::kFoldCounterAt + 3;
    const double w = kTwoPi * 8.0 / kRate;
    // The phase is the counter times w plus the offset, brought into the range -pi to pi. It has
    // to be read before the next process call, which folds the counter and changes both parts.
    const double phase = std::remainder(double(effect.counter) * w + effect.phaseOffset, kTwoPi);
    block.assign(2 * 100, 1.0f);
    effect.process(block.data(), 100, 120.0f);
    expectModulation(block, phase, w, false, 2e-5);
    // The counter went back to zero at the fold and then counted the 100 frames of this block.
    EXPECT_EQ(effect.counter, 100);
    EXPECT_LE(std::fabs(effect.phaseOffset), std::numbers::pi);
}

class FlangerProbe : public CEffectFlangers {
public:
    explicit FlangerProbe(ZBAudioSource* source) : CEffectFlangers(nullptr, source) {}
    using CEffectFlangers::dry;
    using CEffectFlangers::feedback;
    using CEffectFlangers::lower;
    using CEffectFlangers::position;
    using CEffectFlangers::step;
    using CEffectFlangers::upper;
    using CEffectFlangers::wet;
};

// Applies pending settings without processing any sound. The flangers it is used on are not
// started, so a stopped one takes its settings over too.
void runEmpty(CEffect& effect)
{
    float none[2] = {};
    effect.process(none, 0, 0.0f);
}

TEST(Flangers, PresetsSetTheSweepFromTheSourceTempo)
{
    FakeToneSource source(120.0);
    FlangerProbe flanger(&source); // variant 0, rate 1000: one sweep over 16 beats
    EXPECT_EQ(flanger.upper, 10935);
    EXPECT_EQ(flanger.lower, 10802);
    // The sweep starts at the whole-number midpoint: (10935 + 10802) / 2 = 10868.5, cut to 10868.
    EXPECT_DOUBLE_EQ(flanger.position, 10868.0);
    // A full sweep goes 133 positions up and 133 down. At 120 bpm a beat is 22050 frames, and it
    // is spread over 16 beats.
    EXPECT_DOUBLE_EQ(flanger.step, 2.0 * 133 / 22050 / 16);
    EXPECT_FLOAT_EQ(flanger.feedback, 0.3f);

    struct Case {
        int variant;
        int upper, lower;
        float dry, wet, feedback;
        double step;
    };
    // Variants 3 to 5 ignore the tempo and move (rate / 1000 * 120 + 30) thousandths of a position
    // per frame; the 120 is a fixed scale. The presets bring their own rate: 500 gives 0.09 for
    // variants 3 and 5, and 1000 gives 0.15 for variant 4.
    const Case cases[] = {
        {1, 10979, 10846, 0.6f, 0.5f, 0.6f, 2.0 * 133 / 22050 / 16},
        {2, 10935, 10802, 0.0f, 1.0f, 0.8f, 2.0 * 133 / 22050 / 16},
        {3, 10891, 10868, 0.9f, 0.9f, 0.2f, (0.5f * 120.0f + 30.0f) * 0.001},
        {4, 10979, 10185, 0.0f, 1.0f, 0.0f, 0.15},
        {5, 10141, 9259, 0.6f, 0.6f, 0.0f, (0.5f * 120.0f + 30.0f) * 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant);
        flanger.setParameter(0, c.variant);
        runEmpty(flanger); // the audio thread applies the preset
        EXPECT_EQ(flanger.upper, c.upper);
        EXPECT_EQ(flanger.lower, c.lower);
        EXPECT_FLOAT_EQ(flanger.dry, c.dry);
        EXPECT_FLOAT_EQ(flanger.wet, c.wet);
        EXPECT_FLOAT_EQ(flanger.feedback, c.feedback);
        EXPECT_NEAR(flanger.step, c.step, 1e-12);
    }
}

TEST(Flangers, KnobsChangeStepAndFeedbackAtTheNextBlock)
{
    FakeToneSource source(140.0);
    FlangerProbe flanger(&source);
    flanger.setParameter(1, 500); // 2 beats
    flanger.setParameter(2, 1000);
    EXPECT_DOUBLE_EQ(flanger.step, 2.0 * 133 / 18900.0 / 16); // not yet: the audio thread's state
    runEmpty(flanger);
    // At 140 bpm a beat is 44100 * 60 / 140 = 18900 frames.
    EXPECT_DOUBLE_EQ(flanger.step, 2.0 * 133 / 18900.0 / 2);
    EXPECT_FLOAT_EQ(flanger.feedback, 0.4f);
    EXPECT_EQ(flanger.getParameter(1), 500);
    EXPECT_EQ(flanger.getParameter(2), 1000);

    source.tempo = 30.0; // slower than 60 counts as 60
    // The rate is sent again so that the step is worked out anew with the changed tempo; 60 bpm
    // makes 44100 frames per beat.
    flanger.setParameter(1, 500);
    runEmpty(flanger);
    EXPECT_DOUBLE_EQ(flanger.step, 2.0 * 133 / 44100.0 / 2);

    flanger.setParameter(0, 4);
    // The rate follows the variant and wins over the one the preset brings, so the step is 0.06
    // instead of 0.15.
    flanger.setParameter(1, 250);
    flanger.setParameter(2, 0);
    runEmpty(flanger);
    EXPECT_DOUBLE_EQ(flanger.step, (0.25f * 120.0f + 30.0f) * 0.001);
    EXPECT_FLOAT_EQ(flanger.feedback, 0.0f); // variant 4 keeps its own

    flanger.setParameter(0, 9); // no such variant: the configuration stays
    runEmpty(flanger);
    EXPECT_EQ(flanger.upper, 10979);
}

TEST(Flangers, DelayedSignalArrivesAfterTheSweepPositionsDelay)
{
    FlangerProbe flanger(nullptr);
    flanger.setParameter(0, 4); // wet only, no feedback; position 10582 of 11025
    flanger.setParameter(1, 0); // the sweep moves 0.03 per frame
    flanger.start();
    std::vector<float> block(2 * 2000, 0.0f);
    // Opposite signs on the two channels would reveal a mix-up of their delay lines.
    block[0] = 1.0f;
    block[1] = -1.0f;
    flanger.process(block.data(), 2000, 0.0f);
    EXPECT_EQ(block[0], 0.0f); // dry 0: the impulse itself is not heard
    int first = -1;
    for (int i = 0; i < 2000 && first < 0; ++i)
        if (block[2 * i] != 0.0f)
            first = i;
    // The delay of about length + 1 - position shrinks as the position sweeps up meanwhile.
    EXPECT_NEAR(first, (11025 + 1 - 10582) / 1.03, 3);
    EXPECT_LT(block[2 * first + 1], 0.0f); // each channel through its own line
}

TEST(Phaser, DelaysTheRightChannelAfterTheLineFilled)
{
    struct Case {
        int knob; // -1: as constructed
        int delayMs;
    };
    // The knob spans 10 to 100 ms: 167 gives 10 + 0.167 * 90, just over 25 ms, which is also the
    // default.
    for (const Case c : {Case{-1, 25}, Case{0, 10}, Case{167, 25}, Case{1000, 100}, Case{500, 55}}) {
        SCOPED_TRACE(testing::Message() << "knob " << c.knob);
        CEffectPhaser phaser(nullptr, nullptr);
        if (c.knob >= 0)
            phaser.setParameter(0, c.knob);
        phaser.start();
        // The longest delay is 4410 frames, so even then a good part of the block comes out
        // delayed.
        const int frames = 6000;
        std::vector<float> block(2 * frames);
        for (int i = 0; i < frames; ++i) {
            // Each sample carries its own frame number, so the output tells exactly which input
            // frame it came from; the negative left channel must pass unchanged.
            block[2 * i] = -float(i);
            block[2 * i + 1] = float(i);
        }
        for (int done = 0; done < frames; done += 512)
            phaser.process(block.data() + 2 * done, std::min(512, frames - done), 0.0f);
        const int delay = c.delayMs * 44100 / 1000;
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(block[2 * i], -float(i)) << i;
            // Until the line is full the right channel passes straight through. With a delay of
            // 441, frame 441 still gives 441 and frame 442 gives 1.
            ASSERT_EQ(block[2 * i + 1], i <= delay ? float(i) : float(i - delay)) << i;
        }
    }
}

TEST(Phaser, KeepsItsLineAcrossStopAndStart)
{
    CEffectPhaser phaser(nullptr, nullptr);
    phaser.setParameter(0, 0); // 441 frames
    phaser.start();
    // 1000 frames more than fill the line of 441, so it holds nothing but 1.0 when the effect
    // stops.
    std::vector<float> block = stereoConstant(1000, 0.0f, 1.0f);
    phaser.process(block.data(), 1000, 0.0f);
    phaser.stop();
    phaser.reset();
    phaser.start();
    block = stereoConstant(10, 0.0f, 2.0f);
    phaser.process(block.data(), 10, 0.0f);
    EXPECT_EQ(block[1], 1.0f); // still delayed: the 1.0s from before come out first
    EXPECT_EQ(phaser.getParameter(0), 0);
}

} // namespace
