// Files dropped on the window: how long a drop of 1,000 names holds the GUI thread (target 1 ms).
// The library worker takes them on its own thread; it finishes one drop before the next, as
// between a user's drops.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench/ListNotifications.h"
#include "bench/Percentile.h"
#include "bench/TaggedMp3.h"
#include "common/ZBLogging.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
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
    ZBList* target = listOfListNode(activeListNode);
    if (!target) {
        state.SkipWithError("no list to drop on");
        return;
    }
    bench::NotificationCounter counter(target);
    std::vector<double> micros;
    int64_t dropped = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        onFilesDropped(10, 10, names);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        dropped += kNames;
        if (!counter.waitFor(dropped)) {
            state.SkipWithError("the worker did not take the names");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["max_us"] = percentile(micros, 1.0);
    // The worker ends before the lists and the files go.
    ZBDatabase::getInstance()->stopWorker();
    mainWindow = nullptr;
    activeListNode = nullptr;
    window.close(true);
}
BENCHMARK(BM_DropThousandNames)->Unit(benchmark::kMicrosecond)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
