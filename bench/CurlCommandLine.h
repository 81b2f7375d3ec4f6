#pragma once

// The curl command line as the yardstick of the service clients' request routines: one run of
// curl with the given arguments, its wall time from start to exit.

#include <spawn.h>
#include <sys/wait.h>

#include "bench/Percentile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Runs "curl" with words (the arguments after the program name); the milliseconds it took, or a
// negative value when it did not start or did not exit with 0.
inline double curlCommandLineMs(std::vector<std::string> words)
{
    words.insert(words.begin(), "curl");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Puts the medians of the client's and curl's times and their ratio (target at most 1.2) into
// the benchmark's counters; skips it when either side has no sample.
inline void reportAgainstCurl(benchmark::State& state, std::vector<double>& clientMs, std::vector<double>& curlMs)
{
    if (clientMs.empty() || curlMs.empty()) {
        state.SkipWithError("requests failed");
        return;
    }
    const double client50 = percentile(clientMs, 0.5);
    const double curl50 = percentile(curlMs, 0.5);
    state.counters["client_p50_ms"] = client50;
    state.counters["curl_cli_p50_ms"] = curl50;
    state.counters["ratio"] = client50 / curl50;
}

}  // namespace bench
