// Per-frame cost of each effect on one generated 60 s stereo input, beside the cost of a
// comparable filter of sox or ffmpeg on the same input (the tool's time with the filter minus its
// time without, one thread; processor time on both sides). Counters: ns_per_frame (ours), tool_ns_per_frame, ratio. Needs sox
// and ffmpeg; without them the ratio is left out.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBSystemUtils.h"
#include "dsp/effects/CEffectAmplitudes.h"
#include "dsp/effects/CEffectBitCrusher.h"
#include "dsp/effects/CEffectCutoffFilter.h"
#include "dsp/effects/CEffectDynamics.h"
#include "dsp/effects/CEffectEqualizerIIR.h"
#include "dsp/effects/CEffectFlangers.h"
#include "dsp/effects/CEffectPhaser.h"
#include "dsp/effects/CEffectPlateReverb.h"
#include "dsp/effects/CEffectReverbs.h"
#include "dsp/effects/ZBVectorOps.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "tests/support/AllocationCounter.h"

namespace {

constexpr int kRate = 44100;
// 2,646,000 frames, or 5,292,000 interleaved floats.
constexpr int kFrames = 60 * kRate;
constexpr int kBlock = 512;

// Two tones and some noise, loud enough to make the limiter work now and then.
const std::vector<float>& input()
{
    static const std::vector<float> samples = [] {
        std::vector<float> v(2 * static_cast<size_t>(kFrames));
        uint32_t noise = 1;
        for (int i = 0; i < kFrames; ++i) {
            // A linear congruential generator with a fixed seed; unsigned overflow wraps, so the
            // noise is the same in each run and our effects and the tools get equal input.
            noise = noise * 1664525u + 1013904223u;
            const double t = double(i) / kRate;
            // Reading the 32 bits as signed and dividing by 2^31 gives about -1 to 1. At a weight
            // of 0.2 the left channel can reach about 1.1, above full scale, and the right about
            // 0.7.
            const float n = static_cast<float>(static_cast<int32_t>(noise)) / 2147483648.0f;
            v[2 * i] = static_cast<float>(0.6 * std::sin(2 * 3.14159265 * 110 * t) + 0.3 * std::sin(2 * 3.14159265 * 3000 * t)) + 0.2f * n;
            v[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * 3.14159265 * 220 * t)) + 0.2f * n;
        }
        return v;
    }();
    return samples;
}

// Writes the lowest byte first whatever the host's byte order: 44100 (0xAC44) in four bytes
// becomes 44 AC 00 00.
void putLittleEndian(std::FILE* file, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc(static_cast<int>((value >> (8 * i)) & 0xff), file);
}

// The input as a 32-bit float WAV file, written once.
const std::string& inputFile()
{
    // The first call in a process writes the file anew, replacing one left by an earlier run. A
    // failed open yields an empty path, which toolNsPerFrame turns into 0.
    static const std::string path = [] {
        const std::string file = std::filesystem::temp_directory_path() / "norvik-bench-effects-60s.wav";
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr)
            return std::string();
        const uint32_t dataBytes = static_cast<uint32_t>(input().size() * sizeof(float));
        std::fputs("RIFF", out);
        // The RIFF size leaves out its own first 8 bytes: the 44-byte header less 8 is 36, plus
        // 21,168,000 bytes of samples.
        putLittleEndian(out, 36 + dataBytes, 4);
        std::fputs("WAVEfmt ", out);
        putLittleEndian(out, 16, 4);
        putLittleEndian(out, 3, 2); // IEEE float
        putLittleEndian(out, 2, 2);
        putLittleEndian(out, kRate, 4);
        // Bytes per second: two channels of 4 bytes make 8 bytes per frame, the value written
        // next, so 352,800 here.
        putLittleEndian(out, kRate * 8, 4);
        putLittleEndian(out, 8, 2);
        putLittleEndian(out, 32, 2);
        std::fputs("data", out);
        putLittleEndian(out, dataBytes, 4);
        std::fwrite(input().data(), sizeof(float), input().size(), out);
        std::fclose(out);
        return file;
    }();
    return path;
}

// User plus system time of the child processes that have ended and been waited for. It is a
// running total, so callers take the difference of two readings around a command.
double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Processor time (not wall time, so other work on the machine counts less), best of five runs.
double secondsToRun(const std::vector<std::string>& arguments)
{
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const double before = childCpuSeconds();
        runCommand(arguments);
        best = std::min(best, childCpuSeconds() - before);
    }
    return best;
}

// Counts the calling thread only, so work an effect handed to another thread would not show.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Nanoseconds per frame the tool spends in the given filter (empty: none), or 0 when the tool
// is missing.
double toolNsPerFrame(const std::string& tool, const std::vector<std::string>& filter)
{
    if (inputFile().empty())
        return 0;
    std::vector<std::string> plain;
    // Both command lines decode the same file and discard the output, so start-up and reading
    // cancel out when the plain run is subtracted.
    if (tool == "sox")
        plain = {"sox", "-q", "--single-threaded", inputFile(), "-t", "null", "-"};
    else
        plain = {"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-filter_threads", "1",
                 "-i", inputFile(), "-f", "null", "-"};
    std::vector<std::string> filtered = plain;
    if (tool == "sox") {
        // sox takes its effects after the output, so they go at the end, one argument per list
        // element.
        filtered.insert(filtered.end(), filter.begin(), filter.end());
    } else {
        // ffmpeg options must stand before the output they apply to. The last three arguments are
        // "-f null -", so both inserts land just before them, giving for example "-af alimiter -f
        // null -". Only the first list element is used, so a whole ffmpeg filter must be one
        // string.
        filtered.insert(filtered.end() - 3, "-af");
        filtered.insert(filtered.end() - 3, filter.front());
    }
    const double with = secondsToRun(filtered);
    const double without = secondsToRun(plain);
    // Clamped because timing noise can make the plain run the slower one. A difference of 0.05 s
    // comes to about 19 ns per frame.
    return std::max(0.0, with - without) * 1e9 / kFrames;
}

using Setup = std::function<std::unique_ptr<CEffect>()>;

// Runs the effect over the whole input in blocks and times only the processing with the thread's
// processor clock. The benchmark's own time also covers setup and copying, so ns_per_frame is the
// figure to compare.
void runEffect(benchmark::State& state, const Setup& setup, const std::string& tool, const std::vector<std::string>& filter)
{
    detectCpuFeatures();
    std::vector<float> work(input().size());
    double seconds = 0;
    int64_t allocations = 0;
    for (auto _ : state) {
        // A new effect and a fresh copy of the input for each iteration: processing overwrites the
        // buffer, and state kept from one pass would colour the next.
        std::unique_ptr<CEffect> effect = setup();
        std::copy(input().begin(), input().end(), work.begin());
        // Created after setup and the copy, so the allocations counter covers the processing and
        // not the building of the effect.
        const AllocationCounter counter;
        const double start = threadCpuSeconds();
        for (int done = 0; done < kFrames; done += kBlock) {
            // The last block is short: 5,167 full blocks leave 496 frames.
            const int frames = std::min(kBlock, kFrames - done);
            float* block = work.data() + 2 * done;
            if (effect->hasDryWet())
                effect->processMix(block, frames, 124.0f);
            else
                effect->processByAmount(block, frames, 124.0f);
        }
        seconds += threadCpuSeconds() - start;
        allocations += counter.allocations();
        benchmark::DoNotOptimize(work.data());
    }
    // Our figure is the mean over the iterations, while the tool's comes from its best runs.
    const double ours = seconds * 1e9 / (double(kFrames) * double(state.iterations()));
    state.counters["ns_per_frame"] = ours;
    state.counters["allocations"] = double(allocations);
    if (!tool.empty()) {
        const double reference = toolNsPerFrame(tool, filter);
        state.counters["tool_ns_per_frame"] = reference;
        // A reference of 0 means no usable tool time, so the ratio is left out and nothing is
        // divided by zero.
        if (reference > 0)
            state.counters["ratio"] = ours / reference;
    }
}

// Builds an effect with null for both constructor arguments, applies the {index, value} pairs in
// list order and sets the mix last.
template <typename Effect>
std::unique_ptr<CEffect> make(std::initializer_list<std::pair<int, int>> parameters, float mix = 1.0f)
{
    auto effect = std::make_unique<Effect>(nullptr, nullptr);
    for (const auto& [index, value] : parameters)
        effect->setParameter(index, value);
    effect->setMix(mix);
    return effect;
}

void BM_Cutoff(benchmark::State& state)
{
    runEffect(state, [] { return make<CEffectCutoffFilter>({{10, 1}, {0, 400}}); }, "sox", {"lowpass", "1000"});
}
void BM_BitCrusher(benchmark::State& state)
{
    runEffect(state, [] { return make<CEffectBitCrusher>({{0, 500}}); }, "ffmpeg", {"acrusher=bits=8"});
}
void BM_Equalizer(benchmark::State& state)
{
    // The three sox filters run as one chain in one process, so the reference covers all three
    // together, with the same -6, 3 and -3 as our parameters.
    runEffect(state, [] { return make<CEffectEqualizerIIR>({{1, -6}, {2, 3}, {3, -3}}); }, "sox",
              {"bass", "-6", "equalizer", "1000", "1q", "3", "treble", "-3"});
}
void BM_Limiter(benchmark::State& state)
{
    runEffect(state, [] {
        auto limiter = make<CEffectDynamics>({});
        // Called inside the setup function, so it stays outside the timed part.
        limiter->start();
        return limiter;
    }, "ffmpeg", {"alimiter"});
}
// Uses the same class as the auto pan below; the two differ only in the value of parameter 0.
void BM_Tremolo(benchmark::State& state)
{
    runEffect(state, [] { return make<CEffectAmplitudes>({{0, 0}, {1, 500}}); }, "sox", {"tremolo", "8", "100"});
}
void BM_AutoPan(benchmark::State& state)
{
    runEffect(state, [] { return make<CEffectAmplitudes>({{0, 1}, {1, 500}}); }, "ffmpeg", {"apulsator=hz=0.5"});
}
void BM_Flanger(benchmark::State& state)
{
    runEffect(state, [] { return make<CEffectFlangers>({{0, 0}}); }, "sox", {"flanger"});
}
void BM_Phaser(benchmark::State& state)
{
    runEffect(state, [] { return make<CEffectPhaser>({{0, 167}}); }, "ffmpeg", {"aphaser"});
}
// The empty tool name skips the comparison. Compare ns_per_frame with BM_Flanger, which has the
// same parameters at full mix.
void BM_HalfMixedFlanger(benchmark::State& state)
{
    runEffect(state, [] { return make<CEffectFlangers>({{0, 0}}, 0.5f); }, "", {});
}

void BM_PlateReverb(benchmark::State& state)
{
    runEffect(state, [] { return make<CEffectPlateReverb>({{0, 0}}); }, "sox", {"reverb"});
}
// Same setup as BM_EchoVsFfmpeg, so only the reference differs and ns_per_frame should come out
// about equal in both.
void BM_EchoVsSox(benchmark::State& state)
{
    runEffect(state, [] { return make<CEffectReverbs>({{0, 1}, {1, 500}}); }, "sox", {"echo", "0.8", "0.88", "500", "0.6"});
}
void BM_EchoVsFfmpeg(benchmark::State& state)
{
    runEffect(state, [] { return make<CEffectReverbs>({{0, 1}, {1, 500}}); }, "ffmpeg", {"aecho=0.8:0.88:500:0.6"});
}
// The same class as the echo with parameter 0 at 0; the sox side has three delay and decay pairs.
void BM_Room(benchmark::State& state)
{
    runEffect(state, [] { return make<CEffectReverbs>({{0, 0}, {1, 0}}); }, "sox",
              {"echos", "0.8", "0.7", "30", "0.6", "40", "0.4", "50", "0.2"});
}
// Bytes a mixer channel's effects ask for when the channel is built (target: 2.5 MB at most).
void BM_ChannelEffectMemory(benchmark::State& state)
{
    int64_t bytes = 0;
    for (auto _ : state) {
        // Must come before the channel is built, and bytes is read while the channel still exists.
        const AllocationCounter counter;
        auto channel = std::make_unique<ZBMixerChannel>(nullptr, nullptr, false);
        bytes = counter.bytes();
        benchmark::DoNotOptimize(channel.get());
    }
    state.counters["megabytes"] = double(bytes) / (1024.0 * 1024.0);
}

// The iteration count is fixed because each one processes the full 60 s. The tool is timed once
// after the loop, at a cost of ten commands: five with the filter and five without.
BENCHMARK(BM_Cutoff)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BitCrusher)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Equalizer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Limiter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Tremolo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AutoPan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Flanger)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Phaser)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HalfMixedFlanger)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlateReverb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EchoVsSox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EchoVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Room)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChannelEffectMemory)->Iterations(1);

} // namespace
