// Files dropped on the window: how long a drop of 1,000 names holds the GUI thread (target 1 ms).
// The library worker adds them later, on its own thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Percentile.h"
#include "bench/TaggedMp3.h"
#include "common/ZBLogging.h"
#include "database/ZBDatabase.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/ControlBinding.h"
#include "main_dj/EngineGlobals.h"
#include "main_dj/ListControls.h"

namespace {

constexpr int kNames = 1000;

void BM_DropThousandNames(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    registerNodeClasses();
    const std::string folder = bench::tempFolder() + "dropped/";
    std::filesystem::create_directories(folder);
    std::vector<ZBString> names;
    for (int i = 0; i < kNames; ++i) {
        const std::string path = folder + "track " + std::to_string(i) + ".mp3";
        std::ofstream(path) << "x";
        names.emplace_back(path);
    }
    ZBMainWindowParams params;
    ZBHeadlessMainWindow window(params);
    mainWindow = &window;
    bindListControls(*window.getSkin());
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        onFilesDropped(10, 10, names);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["max_us"] = percentile(micros, 1.0);
    // The worker ends before the lists and the files go.
    ZBDatabase::getInstance()->stopWorker();
    mainWindow = nullptr;
    activeListNode = nullptr;
    window.close(true);
}
BENCHMARK(BM_DropThousandNames)->Unit(benchmark::kMicrosecond)->Iterations(50)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
