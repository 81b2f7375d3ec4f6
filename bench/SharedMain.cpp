// The main of every benchmark program made of a folder's benchmarks: Google Benchmark's own run,
// with the display's runs shown to the benchmarks that watch them, then the end steps of the
// setups the benchmarks started.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "bench/SharedMain.h"

namespace {

// The display Google Benchmark would choose, with the watchers' lines after each report; they go
// to stderr when the display is not the console's table, so JSON and CSV stay whole.
class WatchedDisplay : public benchmark::BenchmarkReporter {
public:
    explicit WatchedDisplay(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        display_->ReportRuns(runs);
        std::ostream& out = isConsole() ? display_->GetOutputStream() : std::cerr;
        for (const Run& run : runs)
            for (const auto& watcher : bench::sharedMainState().runWatchers)
                watcher(run, out);
    }

    void Finalize() override { display_->Finalize(); }

private:
    bool isConsole() const { return dynamic_cast<benchmark::ConsoleReporter*>(display_.get()) != nullptr; }

    std::unique_ptr<benchmark::BenchmarkReporter> display_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    WatchedDisplay display(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&display);
    benchmark::Shutdown();

    bench::SharedMainState& state = bench::sharedMainState();
    while (!state.endSteps.empty()) {
        const auto step = std::move(state.endSteps.back());
        state.endSteps.pop_back();
        step();
    }
    if (state.endAtOnce) {
        std::fflush(nullptr);
        std::cout.flush();
        std::_Exit(state.exitStatus);
    }
    return state.exitStatus;
}
