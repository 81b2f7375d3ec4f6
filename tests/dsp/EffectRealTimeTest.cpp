/*
 * Puts ten effects through the conditions of an audio thread. One test plays both roles on a
 * single thread and demands that no call allocates or frees memory. The other runs processing on
 * its own thread while this one keeps changing parameters, starting, stopping and resetting the
 * effect. Both build their effects from one list of factories and use the same two helpers, one
 * for control and one for audio.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/effects/CEffectAmplitudes.h"
#include "dsp/effects/CEffectBeatSplice.h"
#include "dsp/effects/CEffectBitCrusher.h"
#include "dsp/effects/CEffectCutoffFilter.h"
#include "dsp/effects/CEffectDynamics.h"
#include "dsp/effects/CEffectEqualizerIIR.h"
#include "dsp/effects/CEffectFlangers.h"
#include "dsp/effects/CEffectPhaser.h"
#include "dsp/effects/CEffectPlateReverb.h"
#include "dsp/effects/CEffectReverbs.h"
#include "tests/dsp/EffectSignals.h"
#include "tests/dsp/FakeSources.h"
#include "tests/support/AllocationCounter.h"

using namespace effect_signals;

namespace {

// Pairs an effect's name, for failure messages, with a function that builds a fresh one on the
// given source.
struct Maker {
    std::string name;
    std::function<std::unique_ptr<CEffect>(ZBAudioSource*)> make;
};

template <typename Effect>
Maker makerOf(std::string name)
{
    return {std::move(name), [](ZBAudioSource* source) { return std::make_unique<Effect>(nullptr, source); }};
}

std::vector<Maker> everyEffect()
{
    return {makerOf<CEffectCutoffFilter>("cutoff"), makerOf<CEffectBitCrusher>("crusher"),
            makerOf<CEffectBeatSplice>("splice"),   makerOf<CEffectEqualizerIIR>("equalizer"),
            makerOf<CEffectDynamics>("limiter"),    makerOf<CEffectAmplitudes>("amplitudes"),
            makerOf<CEffectFlangers>("flangers"),   makerOf<CEffectPhaser>("phaser"),
            makerOf<CEffectReverbs>("reverbs"),     makerOf<CEffectPlateReverb>("plate")};
}

// What the control thread may do to an effect at any time.
void turnKnobs(CEffect& effect, int round)
{
    // The ranges suit several effects at once: 0 to 5 covers the flanger variants, and the values
    // from -49 to 0 for parameter 3 include equalizer kills. Mix steps through 0, 0.25, 0.5, 0.75
    // and 1, so processMix also takes its stopping path.
    effect.setParameter(0, round % 6);
    effect.setParameter(1, (round * 137) % 1001);
    effect.setParameter(2, (round * 71) % 1001);
    effect.setParameter(3, -(round % 50));
    effect.setParameter(10, round % 3);
    effect.setMix(float(round % 5) / 4.0f);
    switch (round % 4) {
    case 0: effect.start(); break;
    case 1: effect.stop(); break;
    case 2: effect.reset(); break;
    default: break;
    }
}

void runBlock(CEffect& effect, std::vector<float>& block, int frames, int round)
{
    if (effect.hasDryWet())
        effect.processMix(block.data(), frames, 120.0f + float(round % 3));
    else
        effect.processByAmount(block.data(), frames, 120.0f);
    // The extra direct call reaches process while the effect is stopped, a state in which the
    // calls above would either start it or skip it.
    effect.process(block.data(), frames, 120.0f);
}

TEST(EffectsRealTime, NoProcessingAllocatesAcrossKnobsStartsStopsAndResets)
{
    FakeToneSource source(128.0);
    for (const Maker& maker : everyEffect()) {
        std::unique_ptr<CEffect> effect = maker.make(&source);
        std::vector<float> block = stereoSine(4410, 220.0, 0.8);
        // Counting starts after the effect and the block are built, so construction may allocate.
        // Knob changes and text queries run on this thread too and are held to the same rule.
        AllocationCounter counter;
        for (int round = 0; round < 60; ++round) {
            turnKnobs(*effect, round);
            // Rounds alternate between 64 frames and the full 4410 the block holds.
            runBlock(*effect, block, round % 2 ? 4410 : 64, round);
            char name[32], value[32], unit[32];
            effect->getParameterText(0, name, value, unit);
        }
        EXPECT_EQ(counter.allocations(), 0) << maker.name;
        EXPECT_EQ(counter.frees(), 0) << maker.name;
    }
}

// Run under ThreadSanitizer this shows the control thread and the audio thread share only what
// is meant to be shared.
TEST(EffectsRealTime, KnobsTurnWhileTheAudioThreadProcesses)
{
    FakeToneSource source(128.0);
    for (const Maker& maker : everyEffect()) {
        std::unique_ptr<CEffect> effect = maker.make(&source);
        std::atomic<bool> audioDone{false};
        std::thread audio([&] {
            std::vector<float> block = stereoSine(256, 330.0, 0.7);
            for (int round = 0; round < 300; ++round)
                runBlock(*effect, block, 256, round);
            audioDone = true;
        });
        // The control side has no fixed number of rounds; it goes on until the audio thread
        // reports that its 300 blocks are done.
        for (int round = 0; !audioDone.load(); ++round) {
            turnKnobs(*effect, round);
            char name[32], value[32], unit[32];
            // Indexes 0 to 10 include some that an effect does not know, as well as 10, the
            // filter's type.
            effect->getParameterText(round % 11, name, value, unit);
            effect->getParameter(round % 3);
            effect->getMix();
            source.tempo = 100.0 + round % 40;
        }
        // The thread uses the effect and audioDone by reference, so it has to end before either
        // goes out of scope.
        audio.join();
    }
}

} // namespace
