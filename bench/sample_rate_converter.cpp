// Per-frame cost of doubling the sample rate of a generated 60 s mono signal with our best sinc
// converter, beside libsamplerate's best sinc converter on the same input and block size (one
// thread, processor time). Counters: ns_per_frame, reference_ns_per_frame, ratio (target: 1.3 at most).

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <time.h>

#include <cmath>
#include <vector>

#include "dsp/effects/ZBSampleRateConverter.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 60 * kRate;
constexpr int kBlock = 512;

const std::vector<float>& input()
{
    // Built on the first call and then shared, so both converters read the same samples.
    static const std::vector<float> samples = [] {
        std::vector<float> v(kFrames);
        for (int i = 0; i < kFrames; ++i)
            v[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * i / kRate) + 0.2 * std::sin(2 * M_PI * 5000.0 * i / kRate));
        return v;
    }();
    return samples;
}

// Counts only processor time spent by the calling thread, so waiting or being preempted does not
// enter the figures.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Carries one converter state through the whole signal, because the sinc filter reaches across
// block borders. Creating and freeing the state stay outside the timed span.
double oursNsPerFrame()
{
    int error = 0;
    zbsrc::SRC_STATE* state = zbsrc::src_new(zbsrc::SRC_SINC_BEST_QUALITY, 1, &error);
    // Room for 1024 frames, what 512 input frames become at ratio 2.0.
    std::vector<float> out(2 * kBlock);
    const double start = threadCpuSeconds();
    for (int done = 0; done < kFrames; done += kBlock) {
        zbsrc::SRC_DATA data;
        data.data_in = input().data() + done;
        data.data_out = out.data();
        data.input_frames = kBlock;
        data.output_frames = 2 * kBlock;
        data.src_ratio = 2.0;
        zbsrc::src_process(state, &data);
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = threadCpuSeconds() - start;
    zbsrc::src_free(state);
    // Per input frame, not per output frame: 0.2646 s over 2,646,000 frames gives 100 ns.
    return seconds * 1e9 / kFrames;
}

// Repeats the loop above with the library in the global namespace. Block size, ratio and timed
// span must change in both together, or the comparison loses its meaning.
double referenceNsPerFrame()
{
    int error = 0;
    ::SRC_STATE* state = ::src_new(SRC_SINC_BEST_QUALITY, 1, &error);
    std::vector<float> out(2 * kBlock);
    const double start = threadCpuSeconds();
    for (int done = 0; done < kFrames; done += kBlock) {
        ::SRC_DATA data{};
        data.data_in = input().data() + done;
        data.data_out = out.data();
        data.input_frames = kBlock;
        data.output_frames = 2 * kBlock;
        data.src_ratio = 2.0;
        ::src_process(state, &data);
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = threadCpuSeconds() - start;
    ::src_delete(state);
    return seconds * 1e9 / kFrames;
}

void BM_SincDoubleBest(benchmark::State& state)
{
    double ours = 0, reference = 0;
    for (auto _ : state) {
        ours += oursNsPerFrame();
        reference += referenceNsPerFrame();
    }
    state.counters["ns_per_frame"] = ours / double(state.iterations());
    state.counters["reference_ns_per_frame"] = reference / double(state.iterations());
    // Both sums cover the same passes, so the count cancels out: 120 + 130 ns against 100 + 100 ns
    // gives 1.25.
    state.counters["ratio"] = ours / reference;
}

// Two passes, each running both converters, so the reported milliseconds cover the pair and only
// the counters tell them apart.
BENCHMARK(BM_SincDoubleBest)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
