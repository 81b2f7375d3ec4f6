#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "main_dj/mixer/DeckEffectControls.h"
#include "tests/main_dj/ClickDecksTest.h"

namespace {

// Deck 0 plays its 10 ms tone bursts every half second through the fake card; deck 1 stands
// still, so between the bursts the master is silent unless an effect adds a tail.
class DeckEffectAudioTest : public ClickDecksTest {
protected:
    void SetUp() override
    {
        resetDeckEffectState();
        ASSERT_NO_FATAL_FAILURE(ClickDecksTest::SetUp());
        deckPlayers[1]->playPause(0);
        deckPlayers[0]->playPause(1);
        ASSERT_TRUE(deckPlayers[0]->isPlaying());
    }

    // The loudest 20 ms window (dB of its RMS) over two seconds, leaving out the bursts and what
    // follows them closely.
    double loudestGapDb()
    {
        const std::vector<float> out = pump(2 * kRate);
        const size_t window = kRate / 50;
        std::vector<bool> nearBurst(out.size(), false);
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i]) > 0.5f)
                std::fill(nearBurst.begin() + long(i >= 1000 ? i - 1000 : 0),
                          nearBurst.begin() + long(std::min(out.size(), i + 1500)), true);
        double loudest = -200.0;
        for (size_t start = 0; start + window <= out.size(); start += window) {
            if (std::find(nearBurst.begin() + long(start), nearBurst.begin() + long(start + window), true) !=
                nearBurst.begin() + long(start + window))
                continue;
            double sum = 0.0;
            for (size_t i = start; i < start + window; ++i)
                sum += double(out[i]) * out[i];
            loudest = std::max(loudest, 10.0 * std::log10(sum / double(window) + 1e-20));
        }
        return loudest;
    }
};

TEST_F(DeckEffectAudioTest, EchoFillsTheGapsBetweenBurstsAndDryWetZeroSilencesThemAgain)
{
    ZBControlInvoker controls = invoker();
    EXPECT_LT(loudestGapDb(), -60.0) << "the gaps are not silent without an effect";
    // A delay shorter than the half second between bursts, so the repeats land in the gaps.
    ASSERT_TRUE(controls.setValue("deck_fx_echo_param1", 0, 250));
    ASSERT_TRUE(controls.press("deck_fx_echo", 0));
    EXPECT_GT(loudestGapDb(), -40.0) << "the echo adds no tail";
    ASSERT_TRUE(controls.setValue("deck_fx_echo_drywet", 0, 0));
    EXPECT_LT(loudestGapDb(), -60.0) << "dry/wet 0 leaves a tail";
}

}  // namespace
