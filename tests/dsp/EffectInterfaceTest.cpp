#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "dsp/effects/CEffect.h"
#include "tests/support/AllocationCounter.h"

namespace {

// Doubles every sample it processes and records how it was driven.
class RecordingEffect : public CEffect {
public:
    RecordingEffect() : CEffect(nullptr, nullptr) {}

    void start() override
    {
        ++starts;
        // The base call is what changes isRunning(); without it process below would return early
        // and log nothing.
        CEffect::start();
    }
    void stop() override
    {
        ++stops;
        CEffect::stop();
    }
    void reset() override { ++resets; }
    bool hasDryWet() override { return dryWet; }
    // Parameter 0 is the amount processByAmount looks at to decide whether the effect runs.
    int getParameter(int index) override { return index == 0 ? amount : 0; }
    void setParameter(int index, int value) override
    {
        if (index == 0)
            amount = value;
    }
    void process(float* block, int frames, float bpm) override
    {
        // The check comes before any logging, so pieces lists only blocks that were really
        // doubled.
        if (!isRunning())
            return;
        pieces.push_back(frames);
        lastBpm = bpm;
        for (int i = 0; i < 2 * frames; ++i)
            block[i] *= 2.0f;
    }

    bool dryWet = true;
    int amount = 0;
    int starts = 0, stops = 0, resets = 0;
    float lastBpm = 0;
    std::vector<int> pieces;
};

TEST(EffectInterface, MixDecidesWhetherTheEffectRunsAndHowMuchIsHeard)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float mix;
        bool runningBefore;
        bool runningAfter;
        float output; // from an input of 1.0
        int stops;
        int resets;
    };
    // The effect turns 1.0 into 2.0, so the blend is 1 + mix: 0.5 * 2 + 0.5 * 1 = 1.5. Just above
    // 0.975 the output is fully wet, so 0.976 gives 2.0 and not 1.976. NaN and negative mixes
    // count as zero. Stop and reset are called only if the effect was running, which is why the
    // second row expects none.
    const Case cases[] = {
        {0.0f, true, false, 1.0f, 1, 1},     {0.0f, false, false, 1.0f, 0, 0},
        {nan, true, false, 1.0f, 1, 1},      {-0.5f, true, false, 1.0f, 1, 1},
        {0.975f, false, true, 1.975f, 0, 0}, {0.976f, false, true, 2.0f, 0, 0},
        {0.5f, true, true, 1.5f, 0, 0},      {1.0f, true, true, 2.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mix " << c.mix << " running " << c.runningBefore);
        RecordingEffect effect;
        if (c.runningBefore)
            effect.start();
        effect.setMix(c.mix);
        // 64 floats are 32 stereo frames, so block[63] is the right sample of the last frame.
        std::vector<float> block(64, 1.0f);
        effect.processMix(block.data(), 32, 128.0f);
        EXPECT_EQ(effect.isRunning(), c.runningAfter);
        EXPECT_FLOAT_EQ(block[0], c.output);
        EXPECT_FLOAT_EQ(block[63], c.output);
        EXPECT_EQ(effect.stops, c.stops);
        EXPECT_EQ(effect.resets, c.resets);
    }
}

TEST(EffectInterface, FirstAudibleBlockStartsTheEffectAndIsProcessed)
{
    RecordingEffect effect;
    effect.setMix(0.0f);
    std::vector<float> block(8, 1.0f);
    effect.processMix(block.data(), 4, 0.0f);
    EXPECT_EQ(effect.starts, 0);
    EXPECT_TRUE(effect.pieces.empty());

    effect.setMix(1.0f);
    // The effect is started before its process call within the same block; otherwise it would skip
    // this block and the first samples would come out dry.
    effect.processMix(block.data(), 4, 140.0f);
    EXPECT_EQ(effect.starts, 1);
    ASSERT_EQ(effect.pieces.size(), 1u);
    EXPECT_FLOAT_EQ(effect.lastBpm, 140.0f);
    EXPECT_FLOAT_EQ(block[0], 2.0f);
}

TEST(EffectInterface, AmountDrivenEffectRunsOnlyWhileParameterZeroIsAboveZero)
{
    RecordingEffect effect;
    effect.dryWet = false;
    std::vector<float> block(8, 1.0f);

    // The amount is still 0, so the effect is neither started nor called.
    effect.processByAmount(block.data(), 4, 120.0f);
    EXPECT_FALSE(effect.isRunning());
    EXPECT_TRUE(effect.pieces.empty());
    EXPECT_EQ(effect.starts, 0);
    EXPECT_FLOAT_EQ(block[0], 1.0f);

    // 1 is the smallest amount above zero and already enough to run.
    effect.setParameter(0, 1);
    effect.processByAmount(block.data(), 4, 120.0f);
    EXPECT_TRUE(effect.isRunning());
    EXPECT_EQ(effect.pieces.size(), 1u);
    EXPECT_FLOAT_EQ(block[0], 2.0f);

    // Going back to 0 stops and resets the effect once, and it is not called for that block, so
    // pieces stays at one entry.
    effect.setParameter(0, 0);
    effect.processByAmount(block.data(), 4, 120.0f);
    EXPECT_FALSE(effect.isRunning());
    EXPECT_EQ(effect.stops, 1);
    EXPECT_EQ(effect.resets, 1);
    EXPECT_EQ(effect.pieces.size(), 1u);
}

TEST(EffectInterface, LongBlocksArePassedOnInPiecesThatFitTheScratchBuffer)
{
    for (const float mix : {1.0f, 0.5f}) {
        RecordingEffect effect;
        effect.setMix(mix);
        std::vector<float> block(2 * 10000, 1.0f);
        effect.processMix(block.data(), 10000, 0.0f);
        // No piece is longer than 4410 frames, with or without blending: 10000 = 4410 + 4410 +
        // 1180.
        EXPECT_EQ(effect.pieces, (std::vector<int>{4410, 4410, 1180}));
        // Checking each sample catches faults at the joins: at full mix a skipped frame would stay
        // 1.0 and one processed twice would be 4.0.
        for (const float v : block)
            ASSERT_FLOAT_EQ(v, 1.0f + mix);
    }
    RecordingEffect byAmount;
    byAmount.dryWet = false;
    byAmount.setParameter(0, 1000);
    // One frame over the limit must still be passed on, as a piece of its own.
    std::vector<float> block(2 * 4411, 1.0f);
    byAmount.processByAmount(block.data(), 4411, 0.0f);
    EXPECT_EQ(byAmount.pieces, (std::vector<int>{4410, 1}));
}

TEST(EffectInterface, DryWetBlendingAllocatesNothing)
{
    RecordingEffect effect;
    // The log grows inside process, so its room is reserved before counting starts; the eight
    // blocks below add eight entries. The first of them also starts the effect, which is therefore
    // counted too.
    effect.pieces.reserve(16);
    effect.setMix(0.3f);
    std::vector<float> block(2 * 512, 0.5f);
    AllocationCounter counter;
    for (int i = 0; i < 8; ++i)
        effect.processMix(block.data(), 512, 120.0f);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), 0);
}

TEST(EffectInterface, BaseParameterTextsAndDefaults)
{
    RecordingEffect effect;
    char name[16] = "x", value[16] = "y", unit[16] = "z";
    EXPECT_EQ(effect.CEffect::getParameterText(0, name, value, unit), 0);
    EXPECT_STREQ(name, "x"); // the base writes nothing
    EXPECT_FLOAT_EQ(effect.getMix(), 1.0f);
    EXPECT_FALSE(effect.isRunning());
    EXPECT_TRUE(initializeEffects());
    EXPECT_TRUE(uninitializeEffects());
}

TEST(EffectInterface, BeatMultipleMapsAtTheirThresholds)
{
    struct Case {
        float (*map)(float);
        float x;
        float beats;
    };
    // An upper threshold belongs to the lower step: 0.8 still gives 8 beats and 0.8001 gives 16.
    // The seven-step map first switches at 1/7, about 0.1429, so 0.142 and 0.143 fall on different
    // sides.
    const Case cases[] = {
        {beatMultiple5, 0.8f, 8},      {beatMultiple5, 0.8001f, 16}, {beatMultiple5, 0.5f, 4},
        {beatMultiple5, 0.2f, 1},      {beatMultiple5, 0.21f, 2},    {beatMultiple3, 0.333f, 0.5f},
        {beatMultiple3, 0.334f, 1},    {beatMultiple3, 0.667f, 2},   {beatMultiple7, 0.142f, 0.25f},
        {beatMultiple7, 0.143f, 0.5f}, {beatMultiple7, 0.3f, 1},     {beatMultiple7, 0.5f, 2},
        {beatMultiple7, 0.6f, 4},      {beatMultiple7, 0.8f, 8},     {beatMultiple7, 1.0f, 16},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.map(c.x), c.beats) << "x " << c.x;
}

} // namespace

namespace {

TEST(AllocationCounterSelfCheck, SeesNewAndDeleteOnThisThreadOnly)
{
    AllocationCounter counter;
    int64_t otherThreadAllocations = 0;
    std::thread other([&] {
        // A counter sees only the thread it is used on, so this one is created inside the thread
        // it measures.
        AllocationCounter otherCounter;
        int* volatile kept = new int(4); // volatile: the pair may not be optimised away
        delete kept;
        otherThreadAllocations = otherCounter.allocations();
    });
    // Joining first makes the other thread's write to otherThreadAllocations visible to the check
    // that follows.
    other.join();
    EXPECT_EQ(otherThreadAllocations, 1);
    counter.restart(); // starting the thread allocated here too
    int* volatile single = new int(3);
    std::vector<int>* volatile several = new std::vector<int>(100);
    EXPECT_EQ(counter.allocations(), 3); // the int, the vector and its storage
    delete several;
    delete single;
    // Deleting the vector frees its storage and the object, and the int makes three.
    EXPECT_EQ(counter.frees(), 3);
    counter.restart();
    EXPECT_EQ(counter.allocations(), 0);
}

} // namespace
