// The logger's hot path. Targets: log() from 4 threads at once costs at most 5 us per call at
// the 99th percentile; the "logging" thread keeps up with 10,000 lines per second.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/Percentile.h"
#include "common/ZBLogging.h"

namespace {

using Clock = std::chrono::steady_clock;

// The folder is made once per process, on the first call, and its path is shared by the benchmarks
// below. If mkdtemp fails, the logs go straight into /tmp.
const std::string& benchFolder()
{
    static const std::string folder = [] {
        // A writable array, because mkdtemp replaces the X characters in place.
        char path[] = "/tmp/norvik-bench-log-XXXXXX";
        return std::string(mkdtemp(path) ? path : "/tmp");
    }();
    return folder;
}

// Returns -1 when stat fails, so a file that does not exist yet counts as shorter than expected
// and the polling loops below keep waiting.
long fileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? long(info.st_size) : -1;
}

// Each thread logs lines with a source location, timing every call.
void BM_LogFromThreads(benchmark::State& state)
{
    ZBLogging* logger = ZBLogging::getInstance();
    // One thread sets up the shared logger. The library holds all threads at the start of the loop
    // until each has arrived, so no line is logged before this is done.
    if (state.thread_index() == 0) {
        logger->setDebuggerOutput(state.range(0) != 0);
        logger->setlogToFile(benchFolder().c_str(), "threads", false);
    }
    std::vector<double> micros;
    micros.reserve(1 << 20);
    int n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // The arguments vary with n so that the formatting work does too: n = 30 gives deck 0,
        // position 0.690 s, pitch -3.50%. The pitch runs from -5.00 to +4.95 and repeats every 200
        // lines.
        logger->log(__FILE__, __LINE__, __func__, "deck %d: position %.3f s, pitch %+.2f%%", n & 1,
                    n * 0.023, (n % 200) * 0.05 - 5.0);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ++n;
    }
    // Counters of several threads are summed unless flagged. kAvgThreads divides the sum by the
    // thread count, so four threads with 2, 3, 3 and 4 us report 3, the mean of their own
    // percentiles and not a percentile of the pooled samples.
    state.counters["p50_us"] = benchmark::Counter(percentile(micros, 0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(percentile(micros, 0.99), benchmark::Counter::kAvgThreads);
    state.counters["p999_us"] = benchmark::Counter(percentile(micros, 0.999), benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0)
        logger->setDebuggerOutput(true);
}
// Argument: 0 without the stderr copy, 1 with it (stderr redirected to /dev/null when run).
BENCHMARK(BM_LogFromThreads)->Arg(0)->Threads(1)->Threads(4)->UseRealTime();

// 10,000 lines paced over one second; reports how far the file lags behind the last line.
void BM_WriterKeepsUp(benchmark::State& state)
{
    ZBLogging* logger = ZBLogging::getInstance();
    logger->setDebuggerOutput(false);
    for (auto _ : state) {
        logger->setlogToFile(benchFolder().c_str(), "paced", false);
        const std::string path = logger->getPath();
        const int lines = 10000;
        long expectedBytes = 0;
        const auto start = Clock::now();
        for (int i = 0; i < lines; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(100 * i));
            char message[64];
            const int length = snprintf(message, sizeof message, "paced line %06d of the writer benchmark", i);
            logger->log(nullptr, 0, nullptr, "%s", message);
            // The message is 41 characters, so a line takes 70 bytes and the whole run 700,000. A
            // change to the logger's line layout must be followed here and in BM_WriterBurst.
            expectedBytes += 20 + 8 + length + 1;   // stamp, prefix, message, newline
        }
        const auto lastLogged = Clock::now();
        while (fileSize(path) < expectedBytes && Clock::now() - lastLogged < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double lagMs = std::chrono::duration<double, std::milli>(Clock::now() - lastLogged).count();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["lag_ms"] = lagMs;
        // The time includes the lag, so the rate stays below 10,000 even when the writer keeps up.
        state.counters["lines_per_s"] = double(lines) / seconds;
        // Missing and surplus bytes both give 0.
        state.counters["complete"] = fileSize(path) == expectedBytes ? 1 : 0;
    }
    logger->setDebuggerOutput(true);
}
BENCHMARK(BM_WriterKeepsUp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The writer's capacity: 200,000 lines logged at once, timed until the last is on disk.
void BM_WriterBurst(benchmark::State& state)
{
    ZBLogging* logger = ZBLogging::getInstance();
    logger->setDebuggerOutput(false);
    for (auto _ : state) {
        logger->setlogToFile(benchFolder().c_str(), "burst", false);
        const std::string path = logger->getPath();
        const int lines = 200000;
        long expectedBytes = 0;
        const auto start = Clock::now();
        for (int i = 0; i < lines; ++i) {
            char message[64];
            const int length = snprintf(message, sizeof message, "burst line %06d of the writer benchmark", i);
            logger->log(nullptr, 0, nullptr, "%s", message);
            expectedBytes += 20 + 8 + length + 1;
        }
        // The 30 seconds count from the first line, so they cover logging as well as writing.
        while (fileSize(path) < expectedBytes && Clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // A run that is incomplete at the deadline reports 0, not a misleading rate.
        state.counters["written_lines_per_s"] = fileSize(path) == expectedBytes ? double(lines) / seconds : 0;
    }
    logger->setDebuggerOutput(true);
}
BENCHMARK(BM_WriterBurst)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
