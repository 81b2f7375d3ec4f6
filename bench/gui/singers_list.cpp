// The karaoke singers list: loading a file of 100,000 names (processor time beside
// `xmllint --noout` on the same file), saving 10,000 names through the safe write, and the
// sorted names of 10,000 singers that the name dialog offers.
// Targets: load within 1.5 times xmllint's time; save within 50 ms; names within 20 ms.
// A file of 1,000,000 names, ten times the cap: read up to the cap within 1 s, the peak resident
// memory growing by 100 MB at most.

#include <benchmark/benchmark.h>

#include <wx/arrstr.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gui/ZBSingersList.h"
#include "tests/common/TempFolder.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/SingerNames.h"

namespace {

using namespace process_usage;

TempFolder& folder()
{
    static TempFolder temp;
    return temp;
}

// A file of count names in a random order, in the layout the list writes (so that a list that
// only read it has nothing to write back).
std::string shuffledFile(int count, const std::string& fileName)
{
    std::vector<ZBString> names = singer_names::make(count);
    std::shuffle(names.begin(), names.end(), std::mt19937(11));
    const std::string path = folder().write(fileName, singer_names::fileText(names));
    ZBSingersList(ZBString(path)).saveIfChanged();
    return path;
}

const std::string& largeFile()
{
    static const std::string path = shuffledFile(100000, "singers-100000.xml");
    return path;
}

void BM_LoadHundredThousandSingers(benchmark::State& state)
{
    const std::string& path = largeFile();
    if (path.empty()) {
        state.SkipWithError("could not write the singers file");
        return;
    }
    double ours = 0.0, reference = 0.0;
    size_t singers = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        auto list = std::make_unique<ZBSingersList>(ZBString(path));
        ours += threadCpuSeconds() - start;
        state.PauseTiming();
        singers = list->getEntries().size();
        list.reset();   // unchanged: writes nothing
        reference += xmllintCpuSeconds(path, false);
        state.ResumeTiming();
    }
    state.counters["singers"] = double(singers);
    state.counters["load_cpu_ms"] = ours * 1e3 / double(state.iterations());
    state.counters["xmllint_cpu_ms"] = reference * 1e3 / double(state.iterations());
    state.counters["ratio_to_xmllint"] = reference > 0.0 ? ours / reference : -1.0;
}
BENCHMARK(BM_LoadHundredThousandSingers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveTenThousandSingers(benchmark::State& state)
{
    ZBSingersList list(ZBString(shuffledFile(10000, "singers-10000.xml")));
    const ZBString path(folder() / "saved-10000.xml");
    for (auto _ : state)
        if (!list.saveSingers(path))
            state.SkipWithError("the save failed");
    state.counters["singers"] = double(list.getEntries().size());
}
BENCHMARK(BM_SaveTenThousandSingers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortedNamesOfTenThousandSingers(benchmark::State& state)
{
    const ZBString shuffled(shuffledFile(10000, "singers-names.xml"));
    wxArrayString names;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<ZBSingersList>(shuffled);
        state.ResumeTiming();
        list->getNames(names);
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["names"] = double(names.size());
}
BENCHMARK(BM_SortedNamesOfTenThousandSingers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadAMillionSingers(benchmark::State& state)
{
    const std::string path = folder() / "singers-1000000.xml";
    double peakGrowthMb = 0.0;
    size_t singers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!singer_names::writeFile(path, 1000000)) {
            state.SkipWithError("could not write the singers file");
            return;
        }
        resetPeakResident();
        const double before = residentMb();
        state.ResumeTiming();
        auto list = std::make_unique<ZBSingersList>(ZBString(path));
        state.PauseTiming();
        peakGrowthMb = std::max(peakGrowthMb, peakResidentMb() - before);
        singers = list->getEntries().size();
        list.reset();   // writes what was kept; the whole file was set aside
        state.ResumeTiming();
    }
    state.counters["singers"] = double(singers);
    state.counters["peak_growth_MB"] = peakGrowthMb;
}
BENCHMARK(BM_LoadAMillionSingers)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
