/*
 * Checks the building blocks of the reverb one at a time: delay, comb and allpass lines, the DC
 * blocker, two low-pass filters and the slot buffer. Short hand-computed sequences go in through
 * feed and the output is compared exactly for the lines, while the filters are run until they
 * settle and compared within a tolerance. Every block keeps its state between calls, so the order
 * of the calls within a test is part of what is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/effects/ZB_allpass.h"
#include "dsp/effects/ZB_biquad.h"
#include "dsp/effects/ZB_comb.h"
#include "dsp/effects/ZB_dcblock.h"
#include "dsp/effects/ZB_delay.h"
#include "dsp/effects/ZB_firstorder.h"
#include "dsp/effects/ZB_slot.h"

namespace {

// The line keeps its contents between calls, so a second feed on the same object continues the
// stream and reads out what the first one left pending.
template <typename Line>
std::vector<float> feed(Line& line, const std::vector<float>& input)
{
    std::vector<float> out;
    for (float x : input)
        out.push_back(line.process(x));
    return out;
}

using Samples = std::vector<float>;

} // namespace

TEST(ReverbBlocks, DelayLinesDelayExactlyAndKeepPendingSamplesAcrossResizes)
{
    ZB_delay line;
    line.setsize(3);
    EXPECT_EQ(feed(line, {1, 2, 3, 4, 5}), (Samples{0, 0, 0, 1, 2}));

    struct Case {
        int from, to;
        Samples pending, expected;
    };
    // Growing from 3 to 5 puts two zeros ahead of the pending 7, 8, 9. Shrinking from 4 to 2 drops
    // the oldest samples, 6 and 7, and keeps the newest two.
    for (const Case& c : {Case{3, 5, {7, 8, 9}, {0, 0, 7, 8, 9}}, Case{4, 2, {6, 7, 8, 9}, {8, 9}},
                          Case{3, 3, {1, 2, 3}, {1, 2, 3}}}) {
        ZB_delay d;
        d.setsize(c.from);
        feed(d, c.pending);
        d.setsize(c.to);
        EXPECT_EQ(feed(d, Samples(c.expected.size(), 0.0f)), c.expected) << c.from << " -> " << c.to;
    }

    ZB_delay pass;
    pass.setsize(5);
    feed(pass, {1, 2});
    pass.setsize(0);
    EXPECT_EQ(pass.getLength(), 0);
    EXPECT_EQ(feed(pass, {3, 4}), (Samples{3, 4}));
    pass.clear(); // nothing to clear
}

TEST(ReverbBlocks, CombAndAllpassSteps)
{
    ZB_comb comb; // feedback 0, no low-pass: a plain delay
    comb.setsize(2);
    EXPECT_EQ(feed(comb, {1, 2, 3, 4}), (Samples{0, 0, 1, 2}));

    ZB_comb loop;
    loop.setsize(1);
    loop.setFeedback(0.5f);
    loop.setDamp(0.0f);
    // The impulse returns after one sample and is halved on each further trip: 1, 0.5, 0.25.
    EXPECT_EQ(feed(loop, {1, 0, 0, 0}), (Samples{0, 1, 0.5f, 0.25f}));
    loop.setsize(0); // ignored
    EXPECT_EQ(loop.getLength(), 1);
    loop.clear();
    EXPECT_EQ(feed(loop, {0, 0}), (Samples{0, 0}));

    ZB_allpass allpass;
    allpass.setsize(1);
    EXPECT_EQ(feed(allpass, {1, 0}), (Samples{-1, 1}));

    // Carried content of an allpass goes through the canonical recurrence: (1 - g^2) on the old samples.
    ZB_allpass carried;
    carried.setFeedback(0.5f);
    carried.setsize(1);
    carried.process(1.0f);
    carried.setsize(2);
    // Growing from 1 to 2 adds one zero in front, then the stored 1 comes out as 1 - 0.5 * 0.5 =
    // 0.75.
    EXPECT_EQ(feed(carried, {0, 0}), (Samples{0, 0.75f}));
}

TEST(ReverbBlocks, FilterDesigns)
{
    ZB_dcblock dc;
    EXPECT_FLOAT_EQ(dc.getGain(), 0.9999f);
    dc.setCutoff(8.0f, 44100.0f);
    EXPECT_NEAR(dc.getGain(), 0.99803f, 2e-5);
    // A constant input decays away.
    float y = 0;
    for (int i = 0; i < 44100; ++i)
        y = dc.process(1.0f);
    EXPECT_LT(std::fabs(y), 1e-3f);

    // Both low-passes pass DC with unity gain once settled.
    ZB_firstorder first;
    first.setLowpass(1.0f, 4.0f);
    ZB_biquad second;
    second.setLowpass(1.0f, 1.0f, 4.0f);
    float a = 0, b = 0;
    for (int i = 0; i < 200; ++i) {
        a = first.process(1.0f);
        b = second.process(1.0f);
    }
    EXPECT_NEAR(a, 1.0f, 1e-5);
    EXPECT_NEAR(b, 1.0f, 1e-4);
    // and block the Nyquist tone of the double rate.
    first.clear();
    float peak = 0;
    for (int i = 0; i < 200; ++i) {
        float v = first.process(i % 2 ? 1.0f : -1.0f);
        // The first outputs still hold the start-up transient, so the peak is taken only after it
        // has died out.
        if (i > 100)
            peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LT(peak, 1e-5f);
}

TEST(ReverbBlocks, SlotAllocation)
{
    ZB_slot slot;
    slot.clear();
    slot.alloc(0, 2);
    EXPECT_EQ(slot.first, nullptr);
    slot.alloc(4410, 1);
    // With one channel both pointers share a single buffer; with two they must differ.
    EXPECT_EQ(slot.second, slot.first);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot.first) % 8, 0u);
    slot.alloc(16, 2);
    EXPECT_NE(slot.second, slot.first);
    slot.second[15] = 3.0f;
    slot.clear();
    EXPECT_EQ(slot.second[15], 0.0f);
    slot.release();
    EXPECT_EQ(slot.size, 0);
}
