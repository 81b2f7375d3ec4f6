// The deck effect controls on the real program (headless window, default skin, one fake sound
// card that is never pumped, so the benchmark renders the channels itself):
// - an effect button's press to the effect in the deck channel's rendered audio (target: within
//   the first 128-frame block, 2.9 ms);
// - an FX unit knob move through the forwarded controller step to the effect's own knob and the
//   channel (target: 30 µs);
// - updateDeckEffect for a unit whose row stays, and for one whose row changes (target: 10 µs).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/DecksProgram.h"
#include "bench/TaggedMp3.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/mixer/DeckEffectControls.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/dsp/FakeSources.h"

namespace {

constexpr int kBlock = 128;

struct Program : bench::DecksProgram {
    bool ready = false;

    Program() : DecksProgram(resetDeckEffectState) { ready = running && deckChannels[0] && window->getSkin(); }
    ZBControlInvoker invoker() { return ZBControlInvoker(*window->getSkin()); }
};

// Deck 0's channel is swapped for one over a steady tone while the benchmark runs, beside a twin
// that never gets an effect: the first block in which the two differ carries the effect.
struct TwinChannels {
    FakeToneSource toneA{120.0, 440.0, 0.5f}, toneB{120.0, 440.0, 0.5f};
    std::unique_ptr<ZBMixerChannel> pressed, reference;
    ZBMixerChannel* saved = deckChannels[0];
    std::vector<float> outA = std::vector<float>(2 * kBlock), outB = std::vector<float>(2 * kBlock);

    TwinChannels()
    {
        pressed = std::make_unique<ZBMixerChannel>(&toneA, nullptr, false);
        reference = std::make_unique<ZBMixerChannel>(&toneB, nullptr, false);
        deckChannels[0] = pressed.get();
    }
    ~TwinChannels() { deckChannels[0] = saved; }

    // Renders one block of each; true when they differ audibly.
    bool blockDiffers()
    {
        pressed->render(outA.data(), kBlock);
        reference->render(outB.data(), kBlock);
        for (size_t i = 0; i < outA.size(); ++i)
            if (std::fabs(outA[i] - outB[i]) > 1e-3f)
                return true;
        return false;
    }
};

void BM_EffectPressToAudio(benchmark::State& state)
{
    Program program;
    if (!program.ready) {
        state.SkipWithError("the program did not start");
        return;
    }
    TwinChannels twins;
    ZBControlInvoker controls = program.invoker();
    int worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Off again, and long enough that any tail has gone.
        if (controls.getSwitchState("deck_fx_bitcrusher", 0))
            controls.press("deck_fx_bitcrusher", 0);
        for (int n = 0; n < 8; ++n)
            twins.blockDiffers();
        state.ResumeTiming();
        controls.press("deck_fx_bitcrusher", 0);
        int blocks = 1;
        while (!twins.blockDiffers() && blocks < 100)
            ++blocks;
        worst = std::max(worst, blocks);
    }
    state.counters["blocks_to_effect"] = worst;
}
BENCHMARK(BM_EffectPressToAudio)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_UnitKnobChain(benchmark::State& state)
{
    Program program;
    if (!program.ready) {
        state.SkipWithError("the program did not start");
        return;
    }
    ZBControlInvoker controls = program.invoker();
    controls.selectItem("deck_fx1_choose_fx", 0, 3);   // echo
    int32_t value = 300;
    for (auto _ : state) {
        controls.setValue("deck_fx1_param1", 0, value);
        value = value == 300 ? 700 : 300;
    }
}
BENCHMARK(BM_UnitKnobChain)->Unit(benchmark::kMicrosecond);

void BM_UpdateDeckEffect(benchmark::State& state)
{
    Program program;
    if (!program.ready) {
        state.SkipWithError("the program did not start");
        return;
    }
    const bool newRow = state.range(0) != 0;
    int32_t row = 3;
    for (auto _ : state) {
        if (newRow) {
            row = row == 3 ? 5 : 3;
            deckChosenEffect[0][0] = row;
        }
        updateDeckEffect(0, 0);
    }
    state.SetLabel(newRow ? "row changes" : "same row");
}
BENCHMARK(BM_UpdateDeckEffect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
