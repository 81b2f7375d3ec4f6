/*
 * Measures filter throughput on a fixed two-tone signal, from a single biquad stage up to complete
 * stereo filters. Each benchmark sets its filter up once and then runs it repeatedly over one
 * buffer, so filter state carries over between passes. The unit behind the items rate differs from
 * one benchmark to the next, so compare those rates only after converting them.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/effects/ZBBandFilter.h"
#include "dsp/effects/ZBBiquadStage.h"
#include "dsp/effects/ZBStereoCutoffFilter.h"
#include "dsp/effects/ZBVectorOps.h"

namespace {

constexpr int kFrames = 512; // a typical device block

std::vector<float> signal(int n)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(0.5 * std::sin(i * 0.031) + 0.25 * std::sin(i * 0.77));
    return v;
}

// One stage over one mono channel: the recursion alone. items = samples.
void BM_BiquadStageMono(benchmark::State& state)
{
    detectCpuFeatures();
    // Comes after detection so that the benchmark argument has the last word: 1 for the vector
    // path, 0 for the plain one.
    setVectorPathForTesting(static_cast<int32_t>(state.range(0)));
    ZBBiquadStage stage;
    designBiquad(&stage, 1000.0f, 0.0f, 0.707f, kBiquadLowPass);
    std::vector<float> x = signal(kFrames);
    for (auto _ : state) {
        // There is no separate output buffer, so each pass after the first filters the result of
        // the one before.
        stage.process(x.data(), kFrames, 0, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel(state.range(0) ? "vector path" : "plain path");
}
BENCHMARK(BM_BiquadStageMono)->Arg(1)->Arg(0);

// The stereo cutoff filter: four stages per frame. items = biquad samples (4 per frame).
void BM_StereoCutoffFilter(benchmark::State& state)
{
    detectCpuFeatures();
    setVectorPathForTesting(static_cast<int32_t>(state.range(0)));
    auto filter = std::make_unique<ZBStereoCutoffFilter>();
    filter->setParams(1200.0f, 1, 0.707f);
    std::vector<float> x = signal(2 * kFrames);
    for (auto _ : state) {
        filter->process(x.data(), kFrames * 4);
        benchmark::ClobberMemory();
    }
    // 2,048 items per pass; divide the reported rate by 4 to get stereo frames.
    state.SetItemsProcessed(state.iterations() * kFrames * 4);
    state.SetLabel(state.range(0) ? "vector path, items = biquad samples" : "plain path, items = biquad samples");
}
BENCHMARK(BM_StereoCutoffFilter)->Arg(1)->Arg(0);

void BM_ChebyshevBlock8820(benchmark::State& state)
{
    auto filter = std::make_unique<ZBStereoCutoffFilter>();
    filter->setParams(215.0f, 1, 0.5f);
    std::vector<float> x = signal(8820);
    for (auto _ : state) {
        filter->processChebyshev(x.data(), 8820);
        benchmark::ClobberMemory();
    }
    // Here an item is one float of the buffer, not a stereo frame.
    state.SetItemsProcessed(state.iterations() * 8820);
}
BENCHMARK(BM_ChebyshevBlock8820);

void BM_BandFilterMiddle(benchmark::State& state)
{
    ZBBandFilter band;
    band.init(ZBBandFilter::kMiddle);
    std::vector<float> x = signal(2 * kFrames), y(2 * kFrames);
    for (auto _ : state) {
        // Reads x and writes y. The length counts floats, 1,024 for 512 stereo frames, while the
        // items below count frames.
        band.process(x.data(), y.data(), 2 * kFrames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel("items = stereo frames");
}
BENCHMARK(BM_BandFilterMiddle);

} // namespace
