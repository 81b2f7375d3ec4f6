#pragma once

// The wall time of an outside command line (`xmllint` and the like), the yardstick some benchmarks
// compare the program's own work with. The tool's start-up is part of the time: it suits work
// that takes far longer than a process start.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "bench/MedianRatio.h"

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

// Reports the program's own times against the command line's ("tool_p50_ms"); see
// reportMedianRatio.
inline bool reportAgainstCommandLine(benchmark::State& state, std::vector<double> own, std::vector<double> tool,
                                     const char* failure)
{
    return reportMedianRatio(state, std::move(own), std::move(tool), "tool_p50_ms", failure);
}

}  // namespace bench
