// Per-frame cost of doubling the sample rate of a generated 60 s mono signal with our best sinc
// converter, beside libsamplerate's best sinc converter on the same input and block size (one
// thread, processor time). Counters: ns_per_frame, reference_ns_per_frame, ratio (target: 1.3 at most).

#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>

#include "tests/support/GuardedSamples.h"
#include "tests/support/SincDoubling.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 60 * kRate;   // 5,167 blocks and 496 frames
constexpr int kBlock = 512;

// Against a page without access: a converter that read past the input would fault every run.
const GuardedSamples& input()
{
    static GuardedSamples samples(kFrames);
    static const bool filled = [] {
        for (int i = 0; i < kFrames; ++i)
            samples[size_t(i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * i / kRate) +
                                                    0.2 * std::sin(2 * M_PI * 5000.0 * i / kRate));
        return true;
    }();
    (void)filled;
    return samples;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

template <typename Convert>
double nsPerFrame(Convert convert)
{
    const double start = threadCpuSeconds();
    benchmark::DoNotOptimize(convert(input().data(), kFrames, kBlock));
    return (threadCpuSeconds() - start) * 1e9 / kFrames;
}

void BM_SincDoubleBest(benchmark::State& state)
{
    double ours = 0, reference = 0;
    for (auto _ : state) {
        ours += nsPerFrame(sinc_doubling::ours);
        reference += nsPerFrame(sinc_doubling::reference);
    }
    state.counters["ns_per_frame"] = ours / double(state.iterations());
    state.counters["reference_ns_per_frame"] = reference / double(state.iterations());
    state.counters["ratio"] = ours / reference;
}

BENCHMARK(BM_SincDoubleBest)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
