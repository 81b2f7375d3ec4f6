#pragma once

// The wall time of an outside command line (`xmllint` and the like), the yardstick some benchmarks
// compare the program's own work with. The tool's start-up is part of the time: it suits work
// that takes far longer than a process start.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/Percentile.h"

extern char** environ;

namespace bench {

// Runs words[0] (looked up in PATH) with the argument vector; its wall time in ms, or a negative
// value when it could not start or did not exit with 0.
inline double commandLineMs(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (words.empty() || posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Reports the medians of the program's own times and the command line's, and their ratio
// ("client_p50_ms", "tool_p50_ms", "ratio"); skips the benchmark with failure when either
// side has no time. False when skipped.
inline bool reportAgainstCommandLine(benchmark::State& state, std::vector<double> own, std::vector<double> tool,
                                     const char* failure)
{
    if (own.empty() || tool.empty()) {
        state.SkipWithError(failure);
        return false;
    }
    const double own50 = percentile(own, 0.5);
    const double tool50 = percentile(tool, 0.5);
    state.counters["client_p50_ms"] = own50;
    state.counters["tool_p50_ms"] = tool50;
    state.counters["ratio"] = own50 / tool50;
    return true;
}

}  // namespace bench
