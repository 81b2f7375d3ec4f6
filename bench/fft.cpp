/*
 * Times the real-input FFT in both directions and the filling of a 2048-point Hann window. Setup
 * and test signals are finished before each timed loop, so only the transform or window call is
 * measured. The program's main function also comes from here.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/effects/ZBOouraFFT.h"
#include "dsp/effects/ZBWindowFunctions.h"

namespace {

void BM_RealFftForward(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ZBOouraFFT fft;
    fft.setup(n);
    std::vector<float> x(n), re(n / 2 + 1), im(n / 2 + 1);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(i * 0.01) + 0.3 * std::cos(i * 0.37));
    for (auto _ : state) {
        fft.forward(x.data(), re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RealFftForward)->Arg(512)->Arg(2048)->Arg(4096)->Arg(8192);

// The two-lane kernels that processors without AVX2 run.
void BM_RealFftForwardTwoLanes(benchmark::State& state)
{
    // The switch is static and outlives this call: it must be on before the shared body sets up
    // its FFT, and off again afterwards so that later benchmarks do not inherit it.
    ZBOouraFFT::useGenericKernelsForTesting(true);
    BM_RealFftForward(state);
    ZBOouraFFT::useGenericKernelsForTesting(false);
}
BENCHMARK(BM_RealFftForwardTwoLanes)->Arg(2048);

void BM_RealFftInverse(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ZBOouraFFT fft;
    fft.setup(n);
    std::vector<float> x(n), re(n / 2 + 1), im(n / 2 + 1);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(i * 0.01));
    // Gives the inverse a real spectrum to work on; the timed loop then writes its output over x.
    fft.forward(x.data(), re.data(), im.data());
    for (auto _ : state) {
        fft.inverse(x.data(), re.data(), im.data());
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RealFftInverse)->Arg(2048);

void BM_HannWindow2048(benchmark::State& state)
{
    std::vector<float> w(2048);
    for (auto _ : state) {
        generateWindow(w.data(), 2048, kWindowHann);
        benchmark::DoNotOptimize(w.data());
    }
}
BENCHMARK(BM_HannWindow2048);

} // namespace

BENCHMARK_MAIN();
