// Cost of the deck control callbacks and how soon their effect reaches the deck's output:
// play press to the first sounding block, a pitch change to the render speed.

#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/HeadlessProgram.h"
#include "main_dj/deck/DeckTransport.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/dsp/EngineDeckFixtures.h"

namespace {

constexpr int kBlock = 128;

struct LoadedDeck {
    deckfixtures::DeckUnderTest under{deckfixtures::clicks(120.0, 30.0)};
    LoadedDeck()
    {
        under.loadAndDecode();
        deckPlayers[0] = under.deck.get();
    }
    ~LoadedDeck() { deckPlayers[0] = nullptr; }
};

bool sounds(const deckfixtures::Audio& block)
{
    for (float sample : block)
        if (std::fabs(sample) > 1e-4f)
            return true;
    return false;
}

void BM_PitchCallback(benchmark::State& state)
{
    LoadedDeck deck;
    int32_t value = 0;
    for (auto _ : state) {
        FDeckPitch(value, 0, 0, nullptr);
        value = (value + 7) % 1600;
    }
}
BENCHMARK(BM_PitchCallback)->Setup(bench::withoutStartedProgram);

void BM_PlayPauseCallback(benchmark::State& state)
{
    LoadedDeck deck;
    for (auto _ : state)
        FDeckPlayPause(-1, 0, 0, nullptr);
}
BENCHMARK(BM_PlayPauseCallback)->Setup(bench::withoutStartedProgram);

void BM_PitchText(benchmark::State& state)
{
    int32_t pitch = -1600;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatPitchText(pitch, true));
        pitch = pitch >= 1600 ? -1600 : pitch + 13;
    }
}
BENCHMARK(BM_PitchText)->Setup(bench::withoutStartedProgram);

// Blocks of 128 frames from the press to the first block that sounds (target: at most 2).
void BM_PlayToSound(benchmark::State& state)
{
    LoadedDeck deck;
    int worst = 0;
    for (auto _ : state) {
        deck.under.deck->stopAndRewind();
        deck.under.deck->seek(0.0);   // the track starts on a click
        FDeckPlayPause(-1, 0, 0, nullptr);
        int blocks = 0;
        while (blocks < 100 && !sounds(deck.under.renderFrames(kBlock, kBlock)))
            ++blocks;
        worst = std::max(worst, blocks + 1);
        FDeckPlayPause(-1, 0, 0, nullptr);
    }
    state.counters["blocks_to_sound"] = worst;
}
BENCHMARK(BM_PlayToSound)->Iterations(20)->Setup(bench::withoutStartedProgram);

// Blocks from a pitch change until the render speed shows it (target: within one).
void BM_PitchToRender(benchmark::State& state)
{
    LoadedDeck deck;
    FDeckPlayPause(-1, 0, 0, nullptr);
    int worst = 0;
    int32_t value = -800;
    for (auto _ : state) {
        const double before = deck.under.deck->getRenderSpeed();
        FDeckPitch(value, 0, 0, nullptr);
        value = -value;
        int blocks = 0;
        while (blocks < 100) {
            deck.under.renderFrames(kBlock, kBlock);
            ++blocks;
            if (std::fabs(deck.under.deck->getRenderSpeed() - before) > 1e-6)
                break;
        }
        worst = std::max(worst, blocks);
    }
    state.counters["blocks_to_speed"] = worst;
}
BENCHMARK(BM_PitchToRender)->Iterations(20)->Setup(bench::withoutStartedProgram);

}  // namespace
