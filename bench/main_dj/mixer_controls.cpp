// Mixer control callbacks on a bound skin with a mixer of two channels: a crossfader move with its
// twin knobs, a deck equalizer with its dB text, and a balance move (target: 10 µs each).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/HeadlessProgram.h"
#include "common/ZBLogging.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/mixer/MixerControls.h"
#include "tests/dsp/FakeSources.h"

namespace {

// Measures three mixer controls through ZBControlInvoker, which is given each one's name and deck,
// on a skin that has no window. Desk owns the sources, channels and mixer, and publishes the mixer
// and channels in the engine's globals before it binds the controls. run builds a new Desk ahead
// of its timed loop and flips between two end values, so no call repeats the value before it.
struct Desk {
    FakeConstantSource left{0.5f, 0.5f}, right{0.25f, 0.25f};
    std::unique_ptr<ZBMixer> ownMixer;
    std::unique_ptr<ZBMixerChannel> channels[2];
    ZBSkin skin{nullptr};

    Desk()
    {
        ZBLogging::getInstance()->setDebuggerOutput(false);
        registerNodeClasses();
        // Each benchmark run builds its own Desk and none of them takes the registry down, so it
        // is made only when it isn't there yet.
        if (!getMixerChannelRegistry())
            createMixerChannelRegistry();
        ownMixer = std::make_unique<ZBMixer>(512);
        channels[0] = std::make_unique<ZBMixerChannel>(&left, nullptr, false);
        channels[1] = std::make_unique<ZBMixerChannel>(&right, nullptr, false);
        ownMixer->addSource(channels[0].get());
        ownMixer->addSource(channels[1].get());
        mixer = ownMixer.get();
        deckChannels[0] = channels[0].get();
        deckChannels[1] = channels[1].get();
        bindControlsFirstPass(skin);
    }
    ~Desk()
    {
        // This body runs before the members are destroyed, so the globals are cleared while the
        // mixer and channels still exist.
        mixer = nullptr;
        deckChannels[0] = deckChannels[1] = nullptr;
    }
};

void run(benchmark::State& state, const char* control, int32_t deck, int32_t low, int32_t high)
{
    Desk desk;
    ZBControlInvoker invoker(desk.skin);
    int32_t value = low;
    for (auto _ : state) {
        invoker.setValue(control, deck, value);
        // The crossfader, for one, goes 0, 127, 0, 127 and so on.
        value = value == high ? low : high;
    }
}

void BM_Crossfader(benchmark::State& state) { run(state, "crossfader", -1, 0, 127); }
void BM_DeckEqualizer(benchmark::State& state) { run(state, "deck_eq_mid", 0, -120, 120); }
void BM_MasterBalance(benchmark::State& state) { run(state, "master_balance", -1, -64, 64); }
BENCHMARK(BM_Crossfader)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);
BENCHMARK(BM_DeckEqualizer)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);
BENCHMARK(BM_MasterBalance)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);

}  // namespace
