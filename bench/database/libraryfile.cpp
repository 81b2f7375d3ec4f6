// Saving and loading the library file with 50,000 synthetic tracks and a few lists.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <unistd.h>

#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "tests/database/SyntheticLibrary.h"

namespace {

// Times saving and loading a large library through the one ZBDatabase instance and a single XML
// file that both benchmarks share. The load benchmark fills the library and writes the file
// itself, so it works without the save benchmark. It must run last, because it deletes the folder,
// which libraryPath creates just once per process.
constexpr int kTracks = 50000;

std::string libraryPath()
{
    static const std::string path = [] {
        const std::string folder = std::filesystem::temp_directory_path() / ("norvik-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        return folder + "/database.xml";
    }();
    return path;
}

void fillLibrary()
{
    // The static initialiser does the slow fill on the first call and makes later calls free.
    static bool filled = [] {
        synthetic::fillLibrary(ZBDatabase::getInstance(), kTracks, 10, 1000);
        return true;
    }();
    (void)filled;
}

ZBList* dropList(const ZBString&, int, int, void*) { return nullptr; }

void BM_SaveLibrary(benchmark::State& state)
{
    fillLibrary();
    for (auto _ : state) benchmark::DoNotOptimize(ZBDatabase::getInstance()->save(ZBString(libraryPath()), true));
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(libraryPath())) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SaveLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadLibrary(benchmark::State& state)
{
    fillLibrary();
    ZBDatabase::getInstance()->save(ZBString(libraryPath()), true);
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying happens with the clock stopped, so each load starts from no tracks and only the
        // load is timed.
        ZBDatabase::getInstance()->removeAllTracks();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ZBDatabase::getInstance()->load(ZBString(libraryPath()), &dropList, nullptr));
    }
    state.counters["tracks"] = ZBDatabase::getInstance()->getTrackCount();
    std::filesystem::remove_all(std::filesystem::path(libraryPath()).parent_path());
}
BENCHMARK(BM_LoadLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
