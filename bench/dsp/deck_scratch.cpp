// Scratch response: how long the render takes to reach the speed a pointer move commands.
// Reported in milliseconds of audio (counter "response_ms"), rendered in 64-frame blocks.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "codecs/ZBCodecBase.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBDeckTrackSource.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 64;

class SilentTrack : public ZBDeckTrackSource {
public:
    bool open(ZBCodecParams& request) override
    {
        request.format.frames = 30 * kRate;
        return true;
    }
    int read(float* dst, int n, int) override
    {
        std::fill(dst, dst + 2 * n, 0.0f);
        return n;
    }
    void close() override {}
};

void scratchResponse(benchmark::State& state, int move)
{
    CSoundSource deck(0, ZBString("/tmp"), std::make_unique<SilentTrack>());
    ZBCodecParams request;
    request.path = ZBString("silent");
    deck.loadTrack(request);
    while (deck.getLoadEvent() != CSoundSource::kLoadComplete)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<float> block(2 * kBlock);
    double frames = 0.0;
    for (auto _ : state) {
        deck.seek(10 * kRate);
        deck.render(block.data(), kBlock);
        deck.startScratch(0, true);
        deck.scratchMove(move);
        const double commanded = deck.getSpeed();
        // The first block takes the stopped deck's speed to 0; the ramp starts from there.
        int rendered = 0;
        do {
            deck.render(block.data(), kBlock);
            rendered += kBlock;
        } while (std::fabs(deck.getRenderSpeed() - commanded) > 1e-9 && rendered < 10 * kRate);
        deck.stopScratch();
        frames = rendered;
    }
    state.counters["response_ms"] = frames * 1000.0 / kRate;
}

void BM_ScratchResponseSmallMove(benchmark::State& state) { scratchResponse(state, 441); }
void BM_ScratchResponseLargeMove(benchmark::State& state) { scratchResponse(state, 4410); }

}  // namespace

BENCHMARK(BM_ScratchResponseSmallMove);
BENCHMARK(BM_ScratchResponseLargeMove);
