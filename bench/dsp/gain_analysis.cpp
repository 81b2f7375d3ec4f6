#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "dsp/analysis/ZBLevelEnvelope.h"
#include "dsp/effects/ZBGainAnalysis.h"

namespace {

// Ten seconds of mono material at 16-bit scale, fed in blocks of 44100 frames as the detection
// front end feeds it. The "realtime" counter is seconds of audio analysed per second of CPU time.
// Argument 1: the level envelope's low band filter runs in the same loop, as the analysis runs
// them (its cost is then what the two take together over what loudness alone takes).
void BM_TitleGainMono44100(benchmark::State& state)
{
    constexpr int kRate = 44100, kSeconds = 10;
    std::vector<float> samples(kRate * kSeconds);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 3000.0f);
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = noise(rng) + 8000.0f * static_cast<float>(std::sin(n * 0.05));
    auto analysis = std::make_unique<ZBGainAnalysis>();
    ZBLevelEnvelope levels(kRate, true, true, true, true, true);
    const bool lowBandAlongside = state.range(0) != 0;
    for (auto _ : state) {
        gainInit(analysis.get(), kRate);
        for (size_t done = 0; done < samples.size(); done += kRate) {
            const ZBSectionCascadeJob lowBand = levels.lowBandJob(samples.data() + done);
            gainAnalyzeSamples(analysis.get(), samples.data() + done, nullptr, kRate, 1,
                               lowBandAlongside ? &lowBand : nullptr);
        }
        benchmark::DoNotOptimize(gainGetTitleGain(analysis.get()));
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TitleGainMono44100)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
