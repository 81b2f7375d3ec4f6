// Key detection over five minutes of mono audio at 44100 Hz, fed the way the front end feeds it
// (16-bit scale, blocks of one second). Target: at most 0.3 s per five minutes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/analysis/PitchKernelBank.h"
#include "dsp/analysis/ZBKeyDetector.h"

namespace {

std::vector<float> fiveMinutesOfChords()
{
    const int rate = 44100;
    std::vector<float> samples(static_cast<size_t>(rate) * 300);
    const int chords[4][3] = {{-9, -5, -2}, {-4, 0, 3}, {-2, 2, 5}, {-9, -5, -2}};
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto& chord = chords[(i / rate) % 4];
        double value = 0.0;
        for (int note : chord)
            value += std::sin(2.0 * M_PI * 440.0 * std::pow(2.0, note / 12.0) * i / rate);
        samples[i] = static_cast<float>(value * 0.3 * 32768.0);
    }
    return samples;
}

void BM_KeyDetectionFiveMinutes(benchmark::State& state)
{
    const std::vector<float> samples = fiveMinutesOfChords();
    PitchKernelBank::get(22050); // built once per process, not per track
    ZBKeyDetector detector;
    char text[64];
    for (auto _ : state) {
        detector.start(static_cast<int>(samples.size()), 44100);
        for (size_t done = 0; done < samples.size(); done += 44100)
            detector.feed(samples.data() + done, 44100, 1);
        detector.getResult(text, sizeof text, false);
        benchmark::DoNotOptimize(text);
    }
    state.SetLabel(text);
}
BENCHMARK(BM_KeyDetectionFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KernelBankBuild(benchmark::State& state)
{
    for (auto _ : state) {
        PitchKernelBank bank(22050);
        benchmark::DoNotOptimize(bank.value(7, 4096, 11));
    }
}
BENCHMARK(BM_KernelBankBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
