// The track analysis job over a library of generated five-minute 192 kbit/s MP3s (drums over
// chords at several tempos), two files per core. Targets:
// - one job per core analyses at least as many tracks per second as `aubio tempo -i` run on the
//   same files with the same parallelism (BM_JobsPerCore against BM_AubioPerCore); the counter
//   lockWaitMs is the jobs' total wait for the decoders' open/close lock;
// - one job on one file no slower than `aubio tempo -i` on it;
// - at most 50 MB of peak memory per job on a 20-minute file (BM_PeakMemoryTwentyMinutes, the
//   rise of the process's peak resident size while the job runs).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/DrumsMp3.h"
#include "common/ZBSystemUtils.h"
#include "dsp/analysis/ZBTrackAnalysisJob.h"
#include "tests/support/ProcessUsage.h"

namespace {

int cores()
{
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// The library: 2 × cores five-minute MP3s, encoded in parallel once per run.
const std::vector<std::string>& library()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> paths(size_t(2 * cores()));
        std::atomic<size_t> next{0};
        std::vector<std::thread> encoders;
        for (int c = 0; c < cores(); ++c)
            encoders.emplace_back([&] {
                for (size_t i = next++; i < paths.size(); i = next++) {
                    const std::string path = bench::tempFolder() + "track" + std::to_string(i) + ".mp3";
                    if (bench::writeMp3(bench::drumsOverChords(300, 300, 90.0 + 7.0 * double(i % 9)), path))
                        paths[i] = path;
                }
            });
        for (std::thread& encoder : encoders)
            encoder.join();
        paths.erase(std::remove(paths.begin(), paths.end(), std::string()), paths.end());
        return paths;
    }();
    return files;
}

bool aubioInstalled()
{
    return access("/usr/bin/aubio", X_OK) == 0;
}

// Runs work(file) over the library on `threads` threads, each taking the next file.
template <typename Work>
void overLibrary(int threads, Work work)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (size_t i = next++; i < library().size(); i = next++)
                work(library()[i]);
        });
    for (std::thread& worker : workers)
        worker.join();
}

void BM_JobsPerCore(benchmark::State& state)
{
    if (library().empty()) {
        state.SkipWithError("could not make the MP3s (ffmpeg)");
        return;
    }
    double lockWait = 0.0;
    for (auto _ : state) {
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        std::vector<double> waits(size_t(cores()), 0.0);
        for (int t = 0; t < cores(); ++t)
            workers.emplace_back([&, t] {
                ZBTrackAnalysisJob job(ZBString(bench::tempFolder().c_str()), false, true);
                for (size_t i = next++; i < library().size(); i = next++)
                    job.analyzeFile(ZBString(library()[i].c_str()));
                waits[size_t(t)] = job.getDecoder().getLockWaitSeconds();
            });
        for (std::thread& worker : workers)
            worker.join();
        for (double wait : waits)
            lockWait += wait;
    }
    state.counters["tracksPerSecond"] =
        benchmark::Counter(double(library().size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["lockWaitMs"] = 1000.0 * lockWait / double(state.iterations());
    state.SetLabel(std::to_string(library().size()) + " files, " + std::to_string(cores()) + " jobs");
}
BENCHMARK(BM_JobsPerCore)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_AubioPerCore(benchmark::State& state)
{
    if (library().empty() || !aubioInstalled()) {
        state.SkipWithError("aubio (aubio-tools) or the MP3s are missing");
        return;
    }
    for (auto _ : state)
        overLibrary(cores(), [](const std::string& file) { runCommand({"/usr/bin/aubio", "tempo", "-i", file}); });
    state.counters["tracksPerSecond"] =
        benchmark::Counter(double(library().size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AubioPerCore)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OneJobOneFile(benchmark::State& state)
{
    if (library().empty()) {
        state.SkipWithError("could not make the MP3s (ffmpeg)");
        return;
    }
    ZBTrackAnalysisJob job(ZBString(bench::tempFolder().c_str()), false, true);
    double ours = 0.0, aubio = 0.0;
    for (auto _ : state) {
        const double start = process_usage::threadCpuSeconds();
        job.analyzeFile(ZBString(library().front().c_str()));
        ours += process_usage::threadCpuSeconds() - start;
        if (aubioInstalled()) {
            state.PauseTiming();
            const double before = process_usage::childrenCpuSeconds();
            runCommand({"/usr/bin/aubio", "tempo", "-i", library().front()});
            aubio += process_usage::childrenCpuSeconds() - before;
            state.ResumeTiming();
        }
    }
    // Processor time, so that the load other programs put on the machine counts for neither.
    state.counters["cpu_s"] = ours / double(state.iterations());
    if (aubio > 0.0) {
        state.counters["aubio_cpu_s"] = aubio / double(state.iterations());
        state.counters["ratio_to_aubio"] = ours / aubio;
    }
}
BENCHMARK(BM_OneJobOneFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_AubioOneFile(benchmark::State& state)
{
    if (library().empty() || !aubioInstalled()) {
        state.SkipWithError("aubio (aubio-tools) or the MP3s are missing");
        return;
    }
    for (auto _ : state)
        runCommand({"/usr/bin/aubio", "tempo", "-i", library().front()});
}
BENCHMARK(BM_AubioOneFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PeakMemoryTwentyMinutes(benchmark::State& state)
{
    const std::string path = bench::tempFolder() + "twenty-minutes.mp3";
    if (!bench::writeMp3(bench::drumsOverChords(1200, 1200, 128.0), path)) {
        state.SkipWithError("could not make the MP3 (ffmpeg)");
        return;
    }
    malloc_trim(0);
    double peakMb = 0.0;
    for (auto _ : state) {
        // The peak measured is the job's.
        process_usage::resetPeakResident();
        const double before = process_usage::residentMb();
        {
            ZBTrackAnalysisJob job(ZBString(bench::tempFolder().c_str()), false, true);
            job.analyzeFile(ZBString(path.c_str()));
        }
        peakMb = std::max(peakMb, process_usage::peakResidentMb() - before);
    }
    state.counters["peakMB"] = peakMb;
}
BENCHMARK(BM_PeakMemoryTwentyMinutes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
