// Render cost of one deck per 512-frame block, with and without key lock.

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

// A track source without a file: each sample is computed from its position alone, so a seek or a
// loop wrap needs no state and the same position gives the same sound.
class GeneratedTrack : public ZBDeckTrackSource {
public:
    explicit GeneratedTrack(int frames) : frames(frames) {}
    bool open(ZBCodecParams& request) override
    {
        // The length goes back to the caller through the request; with 60 * kRate that is
        // 2,646,000 frames.
        request.format.frames = frames;
        return true;
    }
    int read(float* dst, int n, int position) override
    {
        // n counts stereo frames, so dst must hold 2 * n floats. The right channel is the left one
        // inverted, and the peak stays within 0.6.
        for (int i = 0; i < n; ++i) {
            const double t = double(position + i) / kRate;
            const float v = float(0.4 * std::sin(2 * M_PI * 440.0 * t) + 0.2 * std::sin(2 * M_PI * 97.0 * t));
            dst[2 * i] = v;
            dst[2 * i + 1] = -v;
        }
        return n;
    }
    void close() override {}

private:
    int frames;
};

// Returns only after the load has completed, so the timed loop does not include loading.
std::unique_ptr<CSoundSource> loadedDeck()
{
    auto deck = std::make_unique<CSoundSource>(0, ZBString("/tmp"), std::make_unique<GeneratedTrack>(60 * kRate));
    ZBCodecParams request;
    request.path = ZBString("generated");
    deck->loadTrack(request);
    while (deck->getLoadEvent() != CSoundSource::kLoadComplete)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return deck;
}

void renderBlocks(benchmark::State& state, bool keyLock, int pitch, int loopFrames = 0)
{
    auto deck = loadedDeck();
    deck->setKeyLock(keyLock ? 1 : 0);
    deck->setPitch(pitch);
    if (loopFrames > 0) {
        // The end is given as the loop's last frame: 1,378 frames from 441,000 end at 442,377.
        deck->setSavedLoop(0, 10 * kRate, 10 * kRate + loopFrames - 1);
        deck->recallSavedLoop(0);   // also starts playback
    }
    deck->playPause(1);
    std::vector<float> block(2 * 512);
    for (auto _ : state) {
        deck->render(block.data(), 512);
        benchmark::DoNotOptimize(block.data());
        // Jumps from 50 s back to 1 s, well before the 60 s track ends, so playback does not run
        // out however many iterations are chosen. At one track frame per output frame this happens
        // about once in 4,220 blocks.
        if (deck->getPosition() > 50.0 * kRate)
            deck->seek(kRate);
    }
}

void BM_DeckRender512(benchmark::State& state) { renderBlocks(state, false, 0); }
void BM_DeckRender512Pitched(benchmark::State& state) { renderBlocks(state, false, 800); }
// Same pitch as the benchmark above, so the difference between the two is the cost of key lock.
void BM_DeckRender512KeyLock(benchmark::State& state) { renderBlocks(state, true, 800); }
// A 1/16-beat loop at 120 BPM (1,378 frames) with key lock: the loop wraps every frame check.
void BM_DeckRender512KeyLockShortLoop(benchmark::State& state) { renderBlocks(state, true, 800, 1378); }

}  // namespace

BENCHMARK(BM_DeckRender512);
BENCHMARK(BM_DeckRender512Pitched);
BENCHMARK(BM_DeckRender512KeyLock);
BENCHMARK(BM_DeckRender512KeyLockShortLoop);
