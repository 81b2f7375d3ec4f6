/*
 * Checks a resonant cutoff filter and two bit-reducing effects that share a base class. The filter
 * is tested by measuring sine levels at and beyond its cutoff and by reading the texts it reports
 * for its parameters. The bit reducers are tested by the number of bits they clear and by exact
 * output samples. A direct process call needs a started effect, while processByAmount starts one
 * itself as long as parameter 0 is above zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/effects/CEffectBeatSplice.h"
#include "dsp/effects/CEffectBitCrusher.h"
#include "dsp/effects/CEffectCutoffFilter.h"
#include "tests/dsp/EffectSignals.h"

using namespace effect_signals;

namespace {

struct Texts {
    std::string name, value, unit;
    int result;
};

Texts textsOf(CEffect& effect, int index)
{
    // The buffers start as "?" so that a text the effect leaves alone can be told from one it sets
    // to empty.
    char name[32] = "?", value[32] = "?", unit[32] = "?";
    const int result = effect.getParameterText(index, name, value, unit);
    return {name, value, unit, result};
}

// This calls process directly, so the filter has to be started first; a stopped one would measure
// as 0 dB.
double cutoffGainDb(CEffectCutoffFilter& filter, double hertz)
{
    // Long enough for a 34 Hz tone to settle through four poles.
    return sineGainDb(hertz, [&](float* block, int frames) {
        for (int done = 0; done < frames; done += 1024)
            filter.process(block + 2 * done, std::min(1024, frames - done), 120.0f);
    }, 44100, 22050);
}

// Each cutoff is where each of the filter's two cascaded sections is 3 dB down, so the cascade
// measures 6.02 dB down there.
TEST(CutoffFilter, KnobStepsLandOnTheirCutoffFrequencies)
{
    struct Case {
        int type;
        int knob;
        double hertz;
        bool lowPass;
        const char* value;
        const char* unit;
    };
    // With type 1 a higher knob lowers the cutoff, from 19409 Hz at 16 to 34 Hz at 1000, and with
    // type 2 it raises it. Type 0 splits the knob: below the centre it is a low-pass, above it a
    // high-pass, so 252 there gives the same 854 Hz that type 1 reaches at 500. In the texts, kHz
    // are cut to one decimal, so 9588 Hz reads 9.5.
    const Case cases[] = {
        {1, 1000, 34.0, true, "34", "Hz"},    {0, 252, 854.0, true, "854", "Hz"},
        {1, 125, 9588.0, true, "9.5", "kHz"}, {1, 16, 19409.0, true, "19.4", "kHz"},
        {2, 16, 34.0, false, "34", "Hz"},     {0, 567, 68.8, false, "69", "Hz"},
        {2, 508, 772.0, false, "772", "Hz"},  {2, 1000, 17549.0, false, "17.5", "kHz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " knob " << c.knob);
        CEffectCutoffFilter filter(nullptr, nullptr);
        filter.setParameter(10, c.type);
        filter.setParameter(0, c.knob);
        filter.start();
        EXPECT_NEAR(cutoffGainDb(filter, c.hertz), -6.02, 0.15);
        // An octave into the stop band the four poles have taken about 24 dB.
        const double stop = c.lowPass ? c.hertz * 2 : c.hertz / 2;
        // Twice 19409 Hz lies above half the sample rate and cannot be measured, so that case
        // skips the stop-band check. The limit of -18 dB leaves room below the nominal 24.
        if (stop < 20000.0) {
            EXPECT_LT(cutoffGainDb(filter, stop), -18.0);
        }
        const Texts texts = textsOf(filter, 0);
        EXPECT_EQ(texts.name, "Frequency");
        EXPECT_EQ(texts.value, c.value);
        EXPECT_EQ(texts.unit, c.unit);
        EXPECT_EQ(texts.result, 0); // the channel shows the value alone
    }
}

TEST(CutoffFilter, KnobCentreSwitchesTheCombinedFilterOff)
{
    CEffectCutoffFilter filter(nullptr, nullptr);
    // The knob is scaled to 127 steps: 500 gives 63.5, which rounds to 64, the centre.
    filter.setParameter(0, 500); // lrintf(63.5) rounds to even: step 0
    std::vector<float> block = stereoSine(4096, 5000.0, 0.5);
    const std::vector<float> input = block;
    filter.processByAmount(block.data(), 4096, 0.0f);
    // The filter must be running here, so that the unchanged block is due to the centre step and
    // not to a stopped effect.
    EXPECT_TRUE(filter.isRunning());
    EXPECT_EQ(block, input);
    EXPECT_EQ(textsOf(filter, 0).value, "OFF");
}

TEST(CutoffFilter, RedesignsWhileStoppedAndUnknownTypesGiveAFixedLowPass)
{
    CEffectCutoffFilter filter(nullptr, nullptr);
    // Type 7 matches none of the known types 0, 1 and 2, and parameter 0 is then set to 0 so that
    // processByAmount has no reason to run the filter.
    filter.setParameter(10, 7);
    filter.setParameter(0, 0);
    std::vector<float> block = stereoSine(64, 100.0, 0.5);
    const std::vector<float> input = block;
    filter.processByAmount(block.data(), 64, 0.0f); // amount 0: not even called
    EXPECT_EQ(textsOf(filter, 0).value, "OFF");
    filter.process(block.data(), 64, 0.0f); // stopped...
    EXPECT_FALSE(filter.isRunning());
    EXPECT_EQ(block, input);
    EXPECT_EQ(textsOf(filter, 0).value, "1.0"); // ...but the design followed the parameters
    filter.start();
    EXPECT_NEAR(cutoffGainDb(filter, 1000.0), -6.02, 0.1);
}

TEST(CutoffFilter, ParameterTextsAndValues)
{
    CEffectCutoffFilter filter(nullptr, nullptr);
    EXPECT_EQ(filter.getParameter(0), 500);
    EXPECT_EQ(filter.getParameter(1), 100);
    EXPECT_EQ(filter.getParameter(10), 0);
    EXPECT_FALSE(filter.hasDryWet());
    const Texts resonance = textsOf(filter, 1);
    EXPECT_EQ(resonance.name, "Resonance");
    // The buffer held "?" before the call, so the empty value was really written. The same goes
    // for the unknown type 3 below.
    EXPECT_EQ(resonance.value, "");
    EXPECT_EQ(resonance.unit, "%");
    for (const auto& [type, text] : std::vector<std::pair<int, std::string>>{{0, "LP & HP"}, {1, "LP"}, {2, "HP"}, {3, ""}}) {
        filter.setParameter(10, type);
        EXPECT_EQ(textsOf(filter, 10).value, text);
        EXPECT_EQ(textsOf(filter, 10).name, "Type");
    }
    const Texts other = textsOf(filter, 4);
    EXPECT_EQ(other.name + other.value + other.unit, "");
    char value[8] = "v";
    // With null name and unit buffers the value is left unwritten as well, and the result is still
    // 0.
    EXPECT_EQ(filter.getParameterText(0, nullptr, value, nullptr), 0);
    EXPECT_STREQ(value, "v");
}

TEST(CutoffFilter, ResonanceRaisesThePeakAtTheCutoff)
{
    CEffectCutoffFilter plain(nullptr, nullptr), resonant(nullptr, nullptr);
    for (CEffectCutoffFilter* f : {&plain, &resonant}) {
        f->setParameter(10, 1);
        f->setParameter(0, 500); // 854 Hz low-pass
        f->start();
    }
    resonant.setParameter(1, 1000); // q 5.207 per section
    // At its cutoff a second-order section has a gain equal to its q. Going from 0.707 to 5.207
    // adds 17.3 dB per section, about 34.7 dB for the two in cascade.
    EXPECT_NEAR(cutoffGainDb(resonant, 854.0) - cutoffGainDb(plain, 854.0),
                2.0 * toDb(5.207 / 0.707), 0.3);
}

TEST(BitReduction, AmountChoosesTheBitsCleared)
{
    struct Case {
        bool crusher;
        int amount;
        int bits;
    };
    // The crusher clears 14 + 8 * amount / 1000 bits and the splice 14 + 9 * amount / 1000, so 500
    // gives 18 for both (the splice's 18.5 loses its half). Amounts outside 0 to 1000 are limited
    // for the bit count, yet getParameter returns them as sent.
    const Case cases[] = {
        {true, 1000, 22}, {true, 1, 14},    {true, 0, 14},    {true, 500, 18}, {true, 5000, 22},
        {true, -300, 14}, {false, 0, 14},   {false, 1000, 23}, {false, 500, 18}, {false, 2000, 23},
    };
    for (const Case& c : cases) {
        CEffectBitCrusher crusher(nullptr, nullptr);
        CEffectBeatSplice splice(nullptr, nullptr);
        CEffectBitReduction& effect = c.crusher ? static_cast<CEffectBitReduction&>(crusher) : splice;
        effect.setParameter(0, c.amount);
        EXPECT_EQ(effect.bitsCleared(), c.bits) << (c.crusher ? "crusher " : "splice ") << c.amount;
        EXPECT_EQ(effect.getParameter(0), c.amount);
    }
    EXPECT_EQ(CEffectBitCrusher(nullptr, nullptr).bitsCleared(), 22);
    EXPECT_EQ(CEffectBeatSplice(nullptr, nullptr).getParameter(0), 0);
}

TEST(BitReduction, SamplesRoundDownToTheKeptResolution)
{
    CEffectBeatSplice splice(nullptr, nullptr);
    splice.setParameter(0, 1000); // 23 bits: everything in [0, 1) is 0, in [-1, 0) is -1
    std::vector<float> block = {0.0f, 0.999f, 0.5f, -0.0001f, -0.5f, -1.0f, 1e-9f, -1e-9f};
    splice.processByAmount(block.data(), 4, 0.0f);
    // The last sample, -1e-9, gives 0 and not -1: at 2^23 units for 1.0 it is about -0.008 of a
    // unit, so it is already zero when the bits are cleared.
    EXPECT_EQ(block, (std::vector<float>{0.0f, 0.0f, 0.0f, -1.0f, -1.0f, -1.0f, 0.0f, 0.0f}));

    CEffectBitCrusher crusher(nullptr, nullptr);
    crusher.setParameter(0, 1); // 14 bits cleared: steps of 2^-9
    const float step = 1.0f / 512.0f;
    block = {3.4f * step, -3.4f * step, 3.6f * step, -0.2f * step};
    crusher.processByAmount(block.data(), 2, 0.0f);
    // Clearing low bits rounds towards minus infinity, so 3.6 steps become 3 but -3.4 become -4
    // and -0.2 become -1.
    EXPECT_EQ(block, (std::vector<float>{3 * step, -4 * step, 3 * step, -1 * step}));

    block = {0.3f, 0.3f};
    crusher.stop();
    // process is called directly because processByAmount would start the crusher again.
    crusher.process(block.data(), 1, 0.0f);
    EXPECT_EQ(block[0], 0.3f); // stopped: untouched
}

} // namespace
