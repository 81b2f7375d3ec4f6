/*
 * Times the real FFT in both directions and the making of a Hann window. The forward benchmarks
 * share one helper that sets up a transform and fills a fixed test signal before the timed loop,
 * so only the transform is measured. One of them also forces a kernel set for the whole process,
 * which has to be chosen before the helper runs and put back afterwards.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/effects/ZBOouraFFT.h"
#include "dsp/effects/ZBWindowFunctions.h"

namespace {

void runForward(benchmark::State& state, int n, ZBOouraFFT::Precision precision = ZBOouraFFT::Precision::Double)
{
    ZBOouraFFT fft;
    fft.setup(n, precision);
    // A real input of n points has n / 2 + 1 distinct bins, from zero frequency to half the sample
    // rate: 1,025 for 2,048 points.
    std::vector<float> x(n), re(n / 2 + 1), im(n / 2 + 1);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(i * 0.01) + 0.3 * std::cos(i * 0.37));
    for (auto _ : state) {
        fft.forward(x.data(), re.data(), im.data());
        // These two calls make the compiler treat the results as used, so it cannot drop the
        // transform or move it out of the loop.
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
}

void BM_RealFftForward(benchmark::State& state)
{
    runForward(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_RealFftForward)->Arg(512)->Arg(2048)->Arg(4096)->Arg(8192);

// 2048 points with each kernel set this processor runs: two lanes (processors without AVX2),
// AVX2 and AVX-512; in double precision (second argument 0) and in single precision (1).
void BM_RealFftForwardKernelSet(benchmark::State& state)
{
    const auto set = static_cast<ZBOouraFFT::KernelSet>(state.range(0));
    const bool single = state.range(1) != 0;
    // Checked before the switch, so a skipped run leaves the kernel set as it was.
    if (!ZBOouraFFT::kernelSetRunsHere(set)) {
        state.SkipWithError("this processor does not run the kernel set");
        return;
    }
    // Selected before runForward creates and sets up its FFT, so setup and transform both happen
    // under the same set.
    ZBOouraFFT::useKernelSetForTesting(set);
    state.SetLabel(std::string(set == ZBOouraFFT::KernelSet::TwoLanes ? "two lanes"
                               : set == ZBOouraFFT::KernelSet::Avx2   ? "AVX2"
                                                                      : "AVX-512") +
                   (single ? ", single precision" : ", double precision"));
    runForward(state, 2048, single ? ZBOouraFFT::Precision::Single : ZBOouraFFT::Precision::Double);
    // The choice is static, not tied to one FFT object, so without this the benchmarks that follow
    // would run on the forced set.
    ZBOouraFFT::useKernelSetForTesting(ZBOouraFFT::KernelSet::Widest);
}
// Three sets times two precisions give six runs.
BENCHMARK(BM_RealFftForwardKernelSet)
    ->ArgsProduct({{static_cast<int>(ZBOouraFFT::KernelSet::TwoLanes), static_cast<int>(ZBOouraFFT::KernelSet::Avx2),
                    static_cast<int>(ZBOouraFFT::KernelSet::Avx512)},
                   {0, 1}});

void BM_RealFftInverse(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ZBOouraFFT fft;
    fft.setup(n);
    std::vector<float> x(n), re(n / 2 + 1), im(n / 2 + 1);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(i * 0.01));
    // One forward transform outside the loop supplies a real spectrum to invert, so the timing
    // holds the inverse alone.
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
