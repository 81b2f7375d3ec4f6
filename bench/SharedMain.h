#pragma once

// What the shared main of the benchmark programs (bench/SharedMain.cpp) offers the benchmarks of
// one folder, which run in one process: setups started lazily by the benchmarks that need them
// are undone after the last benchmark, in the reverse order.

#include <benchmark/benchmark.h>

#include <functional>
#include <ostream>
#include <vector>

namespace bench {

using ReportedRun = benchmark::BenchmarkReporter::Run;

struct SharedMainState {
    std::vector<std::function<void()>> endSteps;
    std::vector<std::function<void(const ReportedRun&, std::ostream&)>> runWatchers;
    bool endAtOnce = false;
    int exitStatus = 0;
};

inline SharedMainState& sharedMainState()
{
    static SharedMainState state;
    return state;
}

// Runs once the benchmarks are done; steps added later run first.
inline void atEnd(std::function<void()> step)
{
    sharedMainState().endSteps.push_back(std::move(step));
}

// After the end steps the process leaves through _Exit: graphics devices kept alive must not talk
// to the stopped X server on the way out.
inline void endAtOnce()
{
    sharedMainState().endAtOnce = true;
}

// Called with every run the display has shown, for lines of a benchmark's own beneath it.
inline void watchRuns(std::function<void(const ReportedRun&, std::ostream&)> watcher)
{
    sharedMainState().runWatchers.push_back(std::move(watcher));
}

// The program ends with status 1 however the benchmarks went.
inline void failAtEnd()
{
    sharedMainState().exitStatus = 1;
}

}  // namespace bench
