#pragma once

// How a benchmark reports its own work against a yardstick doing the same work.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/Percentile.h"

namespace bench {

// Reports the medians of the program's own times ("client_p50_ms") and the yardstick's (under
// yardstickCounter), and their ratio ("ratio"); skips the benchmark with failure when either side
// has no time. False when skipped.
inline bool reportMedianRatio(benchmark::State& state, std::vector<double> own, std::vector<double> yardstick,
                              const char* yardstickCounter, const char* failure)
{
    if (own.empty() || yardstick.empty()) {
        state.SkipWithError(failure);
        return false;
    }
    const double own50 = percentile(own, 0.5);
    const double yardstick50 = percentile(yardstick, 0.5);
    state.counters["client_p50_ms"] = own50;
    state.counters[yardstickCounter] = yardstick50;
    state.counters["ratio"] = own50 / yardstick50;
    return true;
}

}  // namespace bench
