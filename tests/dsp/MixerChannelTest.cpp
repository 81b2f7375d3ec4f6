/*
 * Tests the locked list that holds the channel registry, and then the mixer channel that owns a
 * table of effects and renders one source through them. Channel controls are set through the
 * channel and checked on the effect behind the slot, which shows how knobs map to parameters.
 * Rendering is checked on fake sources with known output. A channel enters itself in the global
 * registry, so the fixture creates that registry before each channel test and destroys it after
 * the test's channels are gone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/effects/CEffect.h"
#include "dsp/effects/CEffectEqualizerIIR.h"
#include "dsp/engine/ZBLockedList.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "tests/dsp/FakeSources.h"
#include "tests/support/AllocationCounter.h"

namespace {

// Collects the first number stored with each item, in list order. The walk holds the list's lock
// from beginWalk to endWalk, so the two must be paired.
std::vector<int> firstValues(ZBLockedList& list)
{
    std::vector<int> values;
    void* pointer = nullptr;
    int a = 0, b = 0;
    list.beginWalk(false);
    while (list.next(pointer, a, b, false))
        values.push_back(a);
    list.endWalk(false);
    return values;
}

TEST(LockedList, InsertsRemovesAndFinds)
{
    ZBLockedList list;
    int items[5];
    EXPECT_TRUE(list.insert(&items[0], 0, 0, 3)); // empty: the head whatever the index
    EXPECT_TRUE(list.insert(&items[1], 1, 0, -1));
    EXPECT_TRUE(list.insert(&items[2], 2, 0, 0)); // after the head, never before it
    EXPECT_TRUE(list.insert(&items[3], 3, 0, 99));
    EXPECT_FALSE(list.insert(&items[4], 4, 0, -2));
    // An index names the item to insert after, and -1 or an index past the end appends. The list
    // grows from 0 to 0 1, then 0 2 1, then 0 2 1 3, while -2 is refused.
    EXPECT_EQ(firstValues(list), (std::vector<int>{0, 2, 1, 3}));
    EXPECT_EQ(list.indexOf(&items[1]), 2);
    EXPECT_EQ(list.indexOf(&items[4]), -1);
    EXPECT_EQ(list.indexOf(nullptr), -1);
    // With four items the last index is 3.
    EXPECT_FALSE(list.removeAt(4));
    EXPECT_FALSE(list.removeAt(-1));
    EXPECT_TRUE(list.removeAt(0));
    // Indices are counted after the first removal: the list is 2 1 3 by then, so index 2 takes out
    // the 3.
    EXPECT_TRUE(list.removeAt(2));
    EXPECT_EQ(firstValues(list), (std::vector<int>{2, 1}));
    EXPECT_EQ(list.count(), 2);
}

TEST(LockedList, WalksWithAndWithoutTheLock)
{
    ZBLockedList list;
    int item = 0;
    list.insert(&item, 7, 8, -1);
    void* pointer = nullptr;
    int a = 0, b = 0;
    EXPECT_FALSE(list.next(pointer, a, b, false)); // no walk open
    list.beginWalk(false);
    EXPECT_EQ(list.indexOf(&item), 0); // inside its own walk it does not lock again
    // The same pointer goes in a second time with other numbers. The list keeps duplicates, which
    // is why the free walk below counts two items.
    EXPECT_TRUE(list.insert(&item, 9, 9, -1, true));
    ASSERT_TRUE(list.next(pointer, a, b, false));
    EXPECT_EQ(pointer, &item);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
    list.endWalk(false);

    list.beginWalk(true);
    // Opening and ending a locked walk in between leaves the free walk's position alone; it still
    // visits both items.
    EXPECT_TRUE(list.tryBeginWalk()); // the free walk holds no lock
    list.endWalk(false);
    int walked = 0;
    while (list.next(pointer, a, b, true))
        ++walked;
    list.endWalk(true);
    EXPECT_EQ(walked, 2);
}

class MixerChannelTest : public ::testing::Test {
protected:
    // Must run before a test constructs a channel. The channels are locals of the test body, so
    // they are gone before TearDown.
    void SetUp() override { createMixerChannelRegistry(); }
    void TearDown() override { destroyMixerChannelRegistry(); }
};

TEST_F(MixerChannelTest, BuildsItsSlotTableSilentExceptTheEqualizer)
{
    FakeToneSource deck;
    ZBMixerChannel channel(&deck, nullptr, false);
    // Slots 12 to 14 and those from 20 on stay empty, and getEffect returns null for them.
    const std::vector<int> filled = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 18, 19};
    for (int slot = 0; slot < ZBMixerChannel::kSlotCount; ++slot) {
        const bool expected = std::find(filled.begin(), filled.end(), slot) != filled.end();
        CEffect* effect = channel.getEffect(slot);
        ASSERT_EQ(effect != nullptr, expected) << slot;
        if (effect == nullptr)
            continue;
        if (effect->hasDryWet()) {
            // A mix of 0 lets an effect sit in the chain without being heard. Slot 11 holds the
            // equalizer, which therefore starts at full mix.
            EXPECT_EQ(effect->getMix(), slot == 11 ? 1.0f : 0.0f) << slot;
        }
        EXPECT_EQ(effect->isRunning(), slot == 11 || slot == 19) << slot;
    }
    // Parameter 10 differs between slots 17, 18 and 19, with the values 1, 2 and 0.
    EXPECT_EQ(channel.getEffect(17)->getParameter(10), 1);
    EXPECT_EQ(channel.getEffect(17)->getParameter(0), 0);
    EXPECT_EQ(channel.getEffect(18)->getParameter(10), 2);
    EXPECT_EQ(channel.getEffect(19)->getParameter(10), 0);
    EXPECT_EQ(channel.getEffect(19)->getParameter(0), 500);
    EXPECT_EQ(channel.getEffect(15)->getParameter(0), 0);
    // An index outside the table gives null, just as an empty slot does.
    EXPECT_EQ(channel.getEffect(32), nullptr);
    EXPECT_EQ(channel.getEffect(-1), nullptr);

    // With true as the third argument the channel builds no effects at all.
    ZBMixerChannel plain(nullptr, nullptr, true);
    for (int slot = 0; slot < ZBMixerChannel::kSlotCount; ++slot)
        EXPECT_EQ(plain.getEffect(slot), nullptr);
}

TEST_F(MixerChannelTest, RegistersItselfWhileItLives)
{
    ZBLockedList* registry = getMixerChannelRegistry();
    ASSERT_NE(registry, nullptr);
    {
        // The inner scope ends both channels, and their destructors take them out of the registry
        // before the count is read.
        ZBMixerChannel first(nullptr, nullptr, true);
        ZBMixerChannel second(nullptr, nullptr, true);
        EXPECT_EQ(registry->indexOf(&first), 0);
        EXPECT_EQ(registry->indexOf(&second), 1);
    }
    EXPECT_EQ(registry->count(), 0);
}

TEST_F(MixerChannelTest, EffectControlsReachTheRightParameters)
{
    ZBMixerChannel channel(nullptr, nullptr, false);
    struct Case {
        int slot;
        int knob1Index; // -1: no first knob
        bool knob2;
    };
    // The first knob moves parameter 1 in most slots, parameter 0 in slot 10, and nothing where
    // the index is -1. The second knob moves parameter 2 in slots 4 and 6.
    const Case cases[] = {{0, 1, false}, {1, 1, false},  {2, -1, false}, {3, -1, false}, {4, 1, true},
                          {5, -1, false}, {6, 1, true},  {7, 1, false},  {10, 0, false}, {15, -1, false},
                          {16, -1, false}, {17, 1, false}, {18, 1, false}, {19, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot);
        CEffect* effect = channel.getEffect(c.slot);
        const int before1 = effect->getParameter(1), before0 = effect->getParameter(0), before2 = effect->getParameter(2);
        // Parameters are whole thousandths, rounded to the nearest: 0.4567 is stored as 457 and
        // reads back as 0.457, 0.1234 as 123.
        channel.setEffectParam1(c.slot, 0.4567f);
        channel.setEffectParam2(c.slot, 0.1234f);
        if (c.knob1Index == 1) {
            EXPECT_EQ(effect->getParameter(1), 457);
            EXPECT_FLOAT_EQ(channel.getEffectParam1(c.slot), 0.457f);
        } else if (c.knob1Index == 0) {
            EXPECT_EQ(effect->getParameter(0), 457);
            EXPECT_FLOAT_EQ(channel.getEffectParam1(c.slot), 0.457f);
        } else {
            // Without a knob the call must leave the parameters as they were, and reading the knob
            // gives 0.
            EXPECT_EQ(effect->getParameter(1), before1);
            EXPECT_EQ(effect->getParameter(0), before0);
            EXPECT_EQ(channel.getEffectParam1(c.slot), 0.0f);
        }
        EXPECT_EQ(effect->getParameter(2), c.knob2 ? 123 : before2);
        EXPECT_FLOAT_EQ(channel.getEffectParam2(c.slot), c.knob2 ? 0.123f : 0.0f);
    }
}

TEST_F(MixerChannelTest, SwitchingAndAmountFollowTheEffectsKindOfAmount)
{
    ZBMixerChannel channel(nullptr, nullptr, false);
    CEffect* flanger = channel.getEffect(4);   // dry/wet
    CEffect* crusher = channel.getEffect(15);  // amount

    // With the last argument true, an effect that has a dry/wet mix is switched through the mix
    // alone. With false it is started at once, as the call further down shows.
    channel.setEffectOn(4, true, true);
    EXPECT_EQ(flanger->getMix(), 1.0f);
    EXPECT_FALSE(flanger->isRunning()); // the next block starts it
    channel.setEffectOn(4, false, true);
    EXPECT_EQ(flanger->getMix(), 0.0f);
    channel.setEffectOn(4, true, false);
    EXPECT_TRUE(flanger->isRunning());
    channel.setEffectOn(15, true, true); // no dry/wet: started either way
    EXPECT_TRUE(crusher->isRunning());
    channel.setEffectOn(15, false, true);
    EXPECT_FALSE(crusher->isRunning());
    channel.setEffectOn(12, true, true); // empty slot: nothing

    channel.setEffectAmount(4, 0.3f);
    EXPECT_FLOAT_EQ(flanger->getMix(), 0.3f);
    EXPECT_FLOAT_EQ(channel.getEffectAmount(4), 0.3f);
    // An effect without a dry/wet mix takes its amount in parameter 0, again in thousandths:
    // 0.6666 becomes 667.
    channel.setEffectAmount(15, 0.6666f);
    EXPECT_EQ(crusher->getParameter(0), 667);
    EXPECT_FLOAT_EQ(channel.getEffectAmount(15), 0.667f);
    EXPECT_EQ(channel.getEffectAmount(13), 0.0f);
}

TEST_F(MixerChannelTest, ParameterTextsWithAndWithoutTheUnit)
{
    ZBMixerChannel channel(nullptr, nullptr, false);
    char text[128] = "x";
    // The return value is false even though a text is written.
    EXPECT_FALSE(channel.getEffectParamText(19, 0, text, true));
    EXPECT_STREQ(text, "OFF");
    channel.setEffectAmount(18, 1.0f);
    std::vector<float> block(2 * 64, 0.0f);
    channel.render(block.data(), 64);
    channel.getEffectParamText(18, 0, text, true);
    EXPECT_STREQ(text, "17.5"); // the filter asks for no unit
    // Known text in the buffer shows that an empty slot leaves it untouched.
    std::strcpy(text, "kept");
    EXPECT_FALSE(channel.getEffectParamText(12, 0, text, true));
    EXPECT_STREQ(text, "kept");
    EXPECT_FALSE(channel.getEffectParamText(19, 0, nullptr, true));
}

TEST_F(MixerChannelTest, EqBandsKillsAndRestores)
{
    ZBMixerChannel channel(nullptr, nullptr, false);
    // The cast relies on this slot holding a CEffectEqualizerIIR, which is so when the channel was
    // built with effects.
    auto* eq = static_cast<CEffectEqualizerIIR*>(channel.getEffect(ZBMixerChannel::kEqualizerSlot));
    // The channel's bands 0 to 2 are the equalizer's 1 to 3, and gains are rounded to whole
    // decibels: -6.4 becomes -6 and 1.6 becomes 2.
    channel.setEqGain(0, -6.4f);
    channel.setEqGain(1, 3.0f);
    channel.setEqGain(2, 1.6f);
    EXPECT_EQ(eq->getBandGainDb(1), -6.0f);
    EXPECT_EQ(eq->getBandGainDb(2), 3.0f);
    EXPECT_EQ(eq->getBandGainDb(3), 2.0f);

    channel.setEqKill(1, true);
    EXPECT_EQ(eq->getBandGainDb(2), -100.0f); // -40 sent, applied as a kill
    // While a band is killed the channel reports -90, neither the stored gain nor the equalizer's
    // -100.
    EXPECT_EQ(channel.getEqGain(1), -90.0f);
    EXPECT_EQ(eq->getBandGainDb(1), -6.0f);   // the other bands stay
    EXPECT_EQ(eq->getBandGainDb(3), 2.0f);
    channel.setEqGain(1, 5.0f);               // stored while killed, not sent
    EXPECT_EQ(eq->getBandGainDb(2), -100.0f);
    channel.setEqKill(1, false);
    EXPECT_EQ(eq->getBandGainDb(2), 5.0f);
    EXPECT_EQ(channel.getEqGain(1), 5.0f);

    eq->stop();
    channel.setEqGain(2, 0.0f); // restarts a stopped equalizer
    EXPECT_TRUE(eq->isRunning());
    ZBMixerChannel plain(nullptr, nullptr, true);
    // A channel without effects has no equalizer; the kill is ignored and the gain reads 0.
    plain.setEqKill(0, true);
    EXPECT_EQ(plain.getEqGain(0), 0.0f);
}

TEST_F(MixerChannelTest, RendersItsSourceAndSwapsInAPendingOneAtTheBlockStart)
{
    FakeConstantSource first(0.5f, -0.5f), second(0.25f, 0.25f);
    ZBMixerChannel channel(&first, nullptr, true);
    // The 9s would show up wherever the source failed to overwrite the block.
    std::vector<float> block(2 * 32, 9.0f);
    channel.render(block.data(), 32);
    // The tiny offset is lost in float rounding next to 0.5. It becomes visible on a block of
    // zeros, as in the second half of this test.
    EXPECT_EQ(block[0], 0.5f + 1e-25f);
    EXPECT_EQ(block[1], -0.5f + 1e-25f);
    channel.setPendingSource(&second);
    // The pending source does not count until a block starts, so the length is still that of the
    // first one.
    EXPECT_EQ(channel.getLengthSamples(), first.getLengthSamples());
    channel.render(block.data(), 32);
    EXPECT_EQ(block[0], 0.25f);
    EXPECT_EQ(second.renders, 1);
    EXPECT_EQ(first.renders, 1);

    ZBMixerChannel empty(nullptr, nullptr, true);
    std::vector<float> zeros(2 * 8, 0.0f);
    empty.render(zeros.data(), 8);
    for (const float v : zeros)
        EXPECT_EQ(v, 1e-25f); // the master channel's case: no source, the block stays
    // These are the answers of a channel without a source.
    EXPECT_EQ(empty.getLengthSamples(), -1);
    EXPECT_EQ(empty.getBpm(), 0.0);
    EXPECT_FALSE(empty.isLoaded());
}

TEST_F(MixerChannelTest, ForwardsTheSourcesTempoToItsEffects)
{
    // With a source of constant 1.0, each output sample is the tremolo's gain at that frame.
    FakeConstantSource deck(1.0f, 1.0f);
    deck.bpm = 140.0;
    ZBMixerChannel channel(&deck, nullptr, false);
    EXPECT_EQ(channel.getBpm(), 140.0);
    channel.setEffectParam1(0, 0.5f); // tremolo, four cycles per beat
    channel.setEffectAmount(0, 1.0f);
    std::vector<float> block(2 * 4410);
    // At 140 BPM one cycle takes 44100 / (140 / 60 * 4) = 4725 frames: a trough half-way and
    // full level again at the end (at the 120 BPM used without a tempo it would still be at 0.8).
    channel.render(block.data(), 4410);
    EXPECT_LT(block[2 * 2362], 0.01f);
    channel.render(block.data(), 4410);
    // Frame 4725 lies 315 frames into the second block, so the tremolo's phase has to carry on
    // across the block border.
    EXPECT_GT(block[2 * (4725 - 4410)], 0.98f);
}

TEST_F(MixerChannelTest, RenderingAllocatesNothing)
{
    FakeToneSource deck(128.0);
    ZBMixerChannel channel(&deck, nullptr, false);
    // The effects are set up before the counter exists, so what this costs is not counted.
    for (int slot : {0, 1, 4, 10, 15, 17, 18})
        channel.setEffectAmount(slot, 0.5f);
    channel.setEffectAmount(19, 0.3f);
    channel.setEqKill(0, true);
    std::vector<float> block(2 * 128);
    AllocationCounter counter;
    // Moving a knob and switching slot 6 on and off between blocks puts the control calls under
    // the same rule as rendering.
    for (int i = 0; i < 50; ++i) {
        channel.render(block.data(), 128);
        channel.setEffectParam1(4, float(i % 10) / 10.0f);
        channel.setEffectOn(6, i % 2 == 0, true);
    }
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), 0);
}

} // namespace
