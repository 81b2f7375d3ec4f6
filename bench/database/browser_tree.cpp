// The browser tree at library size (5,000 rows under 50 folders): the worst-case find, an add
// to a full folder, clearing a 100-row folder, memory over many add/remove cycles; and the
// cached plugin logo the browser asks for on every frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "bench/Percentile.h"
#include "database/ZBBrowserPlugin.h"
#include "tests/support/BrowserTreeRows.h"

namespace {

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The slowest single calls, next to the mean that the library reports. On a loaded machine the
// very worst is a preemption, so the 99.9th percentile is given beside it.
struct CallTimes {
    std::vector<double> us;
    void add(Clock::time_point start) { us.push_back(microsecondsSince(start)); }
    void report(benchmark::State& state)
    {
        if (us.empty())
            return;
        state.counters["worst_us"] = *std::max_element(us.begin(), us.end());
        state.counters["p999_us"] = percentile(us, 0.999);
        state.counters["p99_us"] = percentile(us, 0.99);
    }
};

void BM_BrowserTreeFindLastRow(benchmark::State& state)
{
    ZBBrowserTree tree;
    const BrowserTreeRows made = addBrowserTreeRows(tree, 50, 100);
    const int32_t last = made.rows.back();   // the last node a pre-order search reaches
    CallTimes times;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(tree.findNode(last));
        times.add(start);
    }
    times.report(state);
}

void BM_BrowserTreeFindUnknownId(benchmark::State& state)
{
    ZBBrowserTree tree;
    addBrowserTreeRows(tree, 50, 100);
    CallTimes times;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(tree.findNode(999999));
        times.add(start);
    }
    times.report(state);
}

// Appending below the last folder: the parent is the last found, and its 100 children are
// walked to the end. The row is taken away again outside the measurement.
void BM_BrowserTreeAddToLastFolder(benchmark::State& state)
{
    ZBBrowserTree tree;
    const BrowserTreeRows made = addBrowserTreeRows(tree, 50, 100);
    CallTimes times;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int32_t id = tree.addNode(browserRowItem("playlist", false), false, made.folders.back(), -1);
        times.add(start);
        state.PauseTiming();
        tree.removeNode(id);
        state.ResumeTiming();
    }
    times.report(state);
}

void BM_BrowserTreeRemoveChildrenOf100RowFolder(benchmark::State& state)
{
    ZBBrowserTree tree;
    const BrowserTreeRows made = addBrowserTreeRows(tree, 50, 100);
    const int32_t folder = made.folders.back();
    CallTimes times;
    for (auto _ : state) {
        const auto start = Clock::now();
        tree.removeChildren(folder);
        times.add(start);
        state.PauseTiming();
        for (int row = 0; row < 100; ++row)
            tree.addNode(browserRowItem("playlist", false), false, folder, -1);
        state.ResumeTiming();
    }
    times.report(state);
}

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// A folder refilled 1,000 times with 500 rows: resident memory must not grow with the cycles.
void BM_BrowserTreeRefillCycles(benchmark::State& state)
{
    ZBBrowserTree tree;
    const BrowserTreeRows made = addBrowserTreeRows(tree, 50, 100);
    const int32_t folder = made.folders.front();
    auto cycle = [&] {
        for (int row = 0; row < 500; ++row)
            tree.addNode(browserRowItem("playlist", false), false, folder, -1);
        tree.removeChildren(folder);
    };
    for (int warm = 0; warm < 10; ++warm)
        cycle();
    long grownKb = 0;
    for (auto _ : state) {
        const long before = residentKb();
        for (int n = 0; n < 1000; ++n)
            cycle();
        grownKb = std::max(grownKb, residentKb() - before);
    }
    state.counters["rss_growth_kb"] = double(grownKb);
}

// A plugin whose logo is cached at the row height.
class LogoPlugin : public ZBBrowserPlugin {
public:
    LogoPlugin() : ZBBrowserPlugin(nullptr) {}
    ZBString getDescription() override { return ZBString("logo plugin"); }
    bool supportsSearch() override { return false; }
    void search(ZBString) override {}
    void createRootNode(int32_t) override {}
    void onNodeActivated(int32_t, bool, float, float) override {}
    const char* getLogoFileName() override { return "bench-logo.png"; }
    bool ownsTrackUrl(const ZBString&) override { return false; }
    bool resolvesTrackUrls() override { return false; }
    bool prepareTracks(const std::list<ZBString>&, bool) override { return true; }
};

bool solidDecoder(const uint8_t*, size_t, int32_t width, int32_t height, bool, std::vector<uint8_t>& pixels)
{
    pixels.assign(size_t(width) * size_t(height) * 4, 0x80);
    return true;
}

void BM_BrowserPluginCachedLogo(benchmark::State& state)
{
    // A program folder of our own, as start-up finds it.
    char pattern[] = "/tmp/bench-logo-XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "";
    if (folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::filesystem::create_directories(folder + "/program/languages");
    std::filesystem::create_directories(folder + "/program/images");
    std::filesystem::create_directories(folder + "/home");
    std::ofstream(folder + "/program/images/bench-logo.png") << "stands for a picture";
    setenv("HOME", (folder + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/home/.local/share").c_str(), 1);
    if (!createAppDataFolders(ZBString(folder + "/program/norvikdecks"))) {
        state.SkipWithError("cannot set up the program folder");
        return;
    }
    setBrowserLogoDecoder(solidDecoder);
    {
        LogoPlugin plugin;
        if (!plugin.getLogo(28, 28, false, -1))
            state.SkipWithError("the logo did not load");
        for (auto _ : state)
            benchmark::DoNotOptimize(plugin.getLogo(28, 28, false, -1));
    }
    setBrowserLogoDecoder(nullptr);
    resetAppDataFoldersForTesting();
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_BrowserTreeFindLastRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserTreeFindUnknownId)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserTreeAddToLastFolder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserTreeRemoveChildrenOf100RowFolder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserTreeRefillCycles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BrowserPluginCachedLogo)->Unit(benchmark::kNanosecond);
