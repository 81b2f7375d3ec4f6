// The controller script catalogue: scanning 200 generated 4 KB scripts (once per release),
// loading the cache they give against a bare libxml2 parse of the same file, and the catalogue's
// whole start-up with a current cache and 10 user scripts. A cache of 200,000 entries, twenty
// times the cap: read up to the cap within 300 ms, the peak resident memory growing by 50 MB at
// most.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <libxml/parser.h>
#include <unistd.h>

#include "common/ZBLogging.h"
#include "controllers/ZBControllerScriptCatalog.h"
#include "controllers/ZBControllerManager.h"
#include "common/ZBProgramVersion.h"
#include "tests/support/ControllerScripts.h"
#include "tests/support/LargeListFiles.h"
#include "tests/support/ProcessUsage.h"

namespace {

namespace fs = std::filesystem;

// The files that the benchmarks share: 200 program scripts, 10 user scripts and a cache of the
// program scripts. The constructor writes them and the destructor deletes the whole tree.
struct Folders {
    fs::path root;
    std::string program;
    std::string user;
    std::string cache;

    Folders()
    {
        ZBLogging::getInstance()->setDebuggerOutput(false);
        // The process id keeps two runs at the same time out of each other's files.
        root = fs::temp_directory_path() / ("norvik-controller-bench-" + std::to_string(getpid()));
        // The closing slash is needed because file names are appended to these strings directly.
        program = (root / "program").string() + "/";
        user = (root / "user").string() + "/";
        cache = user + "_controllers.xml";
        fs::create_directories(program);
        fs::create_directories(user);
        // Each script gets its own name and pair of numbers: script 5 has 0x1005 and 0x2005, the
        // last one 0x10C7 and 0x20C7. The user scripts start at 0x3000 and 0x4000, so none of them
        // repeats a program script. Each stream is a temporary that closes at the end of its
        // statement, so the files are complete before the scan below.
        for (int i = 0; i < 200; ++i)
            std::ofstream(program + "script" + std::to_string(i) + ".js", std::ios::binary)
                << makeControllerScript("Bench Controller " + std::to_string(i), 0x1000 + i, 0x2000 + i, 4096);
        for (int i = 0; i < 10; ++i)
            std::ofstream(user + "mine" + std::to_string(i) + ".js", std::ios::binary)
                << makeControllerScript("Bench User " + std::to_string(i), 0x3000 + i, 0x4000 + i, 4096);
        // Only the program folder is scanned, so the cache lists 200 scripts and none of the
        // user's ten.
        ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
        catalog.scanFolder(program);
        catalog.saveCache(cache, false);
    }
    ~Folders()
    {
        // With an error code remove_all does not throw for a file it cannot delete, which in a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Folders& folders()
{
    static Folders instance;
    return instance;
}

// A new catalogue for each iteration, so that no scan profits from the one before. The count check
// keeps a partial scan from passing as a fast one.
void BM_ScanProgramFolder(benchmark::State& state)
{
    for (auto _ : state) {
        ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
        if (catalog.scanFolder(folders().program) != 200) {
            state.SkipWithError("not every script was read");
            break;
        }
    }
}
BENCHMARK(BM_ScanProgramFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadCache(benchmark::State& state)
{
    for (auto _ : state) {
        ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
        if (catalog.loadCache(folders().cache, folders().program) != 200) {
            state.SkipWithError("not every entry was read");
            break;
        }
    }
}
BENCHMARK(BM_LoadCache)->Unit(benchmark::kMillisecond);

void BM_LoadCacheOfTwoHundredThousandEntries(benchmark::State& state)
{
    // Kept in a folder of its own so that the 200-entry cache stays as it is for the other
    // benchmarks. It lies under the root, so it is deleted with the rest.
    const std::string cache = (folders().root / "large" / "_controllers.xml").string();
    fs::create_directories(folders().root / "large");
    if (!large_list_files::writeControllerCache(cache, 200000, kZBProgramVersion)) {
        state.SkipWithError("could not write the cache");
        return;
    }
    double peakGrowthMb = 0.0;
    int32_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The peak is reset before each load, so that memory used earlier, such as for writing the
        // large file, does not count towards it.
        process_usage::resetPeakResident();
        const double before = process_usage::residentMb();
        state.ResumeTiming();
        {
            // The block ends the catalogue's life inside the timed part. The peak read afterwards
            // still includes its memory, because a peak does not fall when memory is freed.
            ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
            read = catalog.loadCache(cache, "");
        }
        state.PauseTiming();
        // Keeps the worst of the iterations: 80 MB before and a peak of 110 MB make 30, and a
        // later growth of 25 leaves it at 30.
        peakGrowthMb = std::max(peakGrowthMb, process_usage::peakResidentMb() - before);
        state.ResumeTiming();
    }
    state.counters["entries"] = read;
    state.counters["peak_growth_MB"] = peakGrowthMb;
}
BENCHMARK(BM_LoadCacheOfTwoHundredThousandEntries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The baseline for BM_LoadCache: the same file read into a libxml2 tree and freed, with no
// catalogue built from it. The difference between the two times is the catalogue's own share.
void BM_BareLibxml2Parse(benchmark::State& state)
{
    for (auto _ : state) {
        xmlDocPtr document = xmlReadFile(folders().cache.c_str(), nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(document);
        xmlFreeDoc(document);
    }
}
BENCHMARK(BM_BareLibxml2Parse)->Unit(benchmark::kMillisecond);

void BM_StartUpWithCurrentCache(benchmark::State& state)
{
    for (auto _ : state) {
        ZBControllerScriptCatalog catalog{ZBJavaScriptRegistration()};
        catalog.setScriptFolders({folders().program, folders().user});
        // 200 program scripts and 10 user scripts make 210. The cache knows only the former, so
        // the user's scripts have to come from their folder.
        if (fillControllerScriptCatalog(catalog, folders().program, folders().user) != 210) {
            state.SkipWithError("the catalogue is incomplete");
            break;
        }
    }
}
BENCHMARK(BM_StartUpWithCurrentCache)->Unit(benchmark::kMillisecond);

} // namespace
