// The library's hot paths on a 50,000-track synthetic library: loading its file (peak resident
// memory, and the time beside `xmllint --stream` reading the same file), word and simple search,
// sorting a list by artist, random row access, and the memory the library takes.
// Targets: the load peaks at 80 MB resident at most and takes at most 3 times xmllint's time.
// The program links only the project code these reach, and the shared libraries that code
// names (cmake/NorvikTargets.cmake), so the resident size before the load is a library's own
// start, not that of every toolkit and web engine the other programs carry.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "tests/database/SyntheticLibrary.h"
#include "tests/support/ProcessUsage.h"

namespace {

using namespace process_usage;

constexpr int kTracks = 50000;

size_t heapInUse() { return mallinfo2().uordblks; }

ZBList* dropList(const ZBString&, int, int, void*) { return nullptr; }

// The library file of kTracks records and ten lists of 1,000 entries, written by a child process
// so that this one starts its load as the program starts: with nothing in memory.
std::string writeLibraryFile(const std::string& folder)
{
    const std::string path = folder + "/database.xml";
    const pid_t child = fork();
    if (child == 0) {
        ZBDatabase* db = ZBDatabase::getInstance();
        synthetic::fillLibrary(db, kTracks, 10, 1000);
        _exit(db->save(ZBString(path), true) ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string();
    return path;
}

// Runs first, while the process holds nothing else: the peak resident size of the first load
// is what a program holding only the library would reach (before_MB: what the process held
// before it). Times are processor time, for both.
void BM_LoadLibraryFile(benchmark::State& state)
{
    const std::string folder = std::filesystem::temp_directory_path() / ("norvik-bench-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = writeLibraryFile(folder);
    if (path.empty()) {
        state.SkipWithError("could not write the library file");
        std::filesystem::remove_all(folder);
        return;
    }
    ZBDatabase* db = ZBDatabase::getInstance();
    malloc_trim(0);
    const double startMb = residentMb();
    resetPeakResident();
    double ours = 0.0, reference = 0.0;
    double peakMb = 0.0, afterMb = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        db->removeAllTracks();
        state.ResumeTiming();
        const double start = threadCpuSeconds();
        benchmark::DoNotOptimize(db->load(ZBString(path), &dropList, nullptr));
        ours += threadCpuSeconds() - start;
        // The first load is the one a start of the program makes.
        if (peakMb == 0.0) {
            peakMb = peakResidentMb();
            afterMb = residentMb();
        }
        state.PauseTiming();
        reference += xmllintCpuSeconds(path, true);
        state.ResumeTiming();
    }
    state.counters["tracks"] = db->getTrackCount();
    state.counters["peak_MB"] = peakMb;
    state.counters["before_MB"] = startMb;
    state.counters["after_MB"] = afterMb;
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    state.counters["load_cpu_s"] = ours / double(state.iterations());
    state.counters["xmllint_cpu_s"] = reference / double(state.iterations());
    state.counters["ratio_to_xmllint"] = reference > 0.0 ? ours / reference : -1.0;
    db->removeAllTracks();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadLibraryFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// Fills the library once; returns the heap bytes the records, their index and their search
// texts take.
size_t libraryBytes()
{
    static const size_t bytes = [] {
        ZBDatabase* db = ZBDatabase::getInstance();
        const size_t before = heapInUse();
        std::mt19937 random(7);
        for (int i = 0; i < kTracks; ++i) {
            TZBDatabaseTrack rec = synthetic::makeTrack(random, i);
            db->addTrack(&rec);
        }
        // A first word search builds every record's search text: count it as part of the library.
        ZBList* scratch = ZBList::create(ZBString("scratch"), false, 0, 0);
        db->search(ZBString("zzzz"), scratch, nullptr, 10000);
        ZBList::unregister(scratch);
        delete scratch;
        return heapInUse() - before;
    }();
    return bytes;
}

ZBList* resultList()
{
    static ZBList* list = ZBList::create(ZBString("results"), false, 0, 0);
    return list;
}

std::vector<ZBListItem> allEntries()
{
    std::vector<ZBListItem> entries;
    entries.reserve(kTracks);
    for (int id = 0; id < kTracks; ++id) entries.emplace_back(id);
    return entries;
}

void BM_LibraryMemory(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(libraryBytes());
    state.counters["library_MB"] = static_cast<double>(libraryBytes()) / (1024.0 * 1024.0);
    state.counters["bytes_per_track"] = static_cast<double>(libraryBytes()) / kTracks;
}
BENCHMARK(BM_LibraryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WordSearch(benchmark::State& state)
{
    libraryBytes();
    ZBDatabase* db = ZBDatabase::getInstance();
    const char* texts[] = {"night dr", "b128", "böhm ka", "moon river y19"};
    size_t next = 0;
    for (auto _ : state) db->search(ZBString(texts[next++ % 4]), resultList(), nullptr, 10000);
    state.counters["results"] = resultList()->getCount();
}
BENCHMARK(BM_WordSearch)->Unit(benchmark::kMillisecond);

void BM_SimpleSearch(benchmark::State& state)
{
    libraryBytes();
    ZBDatabase* db = ZBDatabase::getInstance();
    const char* texts[] = {"moon", "DAFT", "straße", "night drive"};
    size_t next = 0;
    for (auto _ : state) db->searchSimple(ZBString(texts[next++ % 4]), resultList(), nullptr, 10000);
}
BENCHMARK(BM_SimpleSearch)->Unit(benchmark::kMillisecond);

void BM_SortByArtist(benchmark::State& state)
{
    libraryBytes();
    ZBList* list = ZBList::create(ZBString("collection"), false, 0, 0);
    const std::vector<ZBListItem> entries = allEntries();
    for (auto _ : state) {
        state.PauseTiming();
        list->setItems(entries);
        state.ResumeTiming();
        list->sort(TAG_ARTIST, true);
    }
    ZBList::unregister(list);
    delete list;
}
BENCHMARK(BM_SortByArtist)->Unit(benchmark::kMillisecond);

void BM_GetItemAt(benchmark::State& state)
{
    libraryBytes();
    ZBList* list = ZBList::create(ZBString("collection"), false, 0, 0);
    list->setItems(allEntries());
    std::mt19937 random(3);
    ZBListItem item;
    for (auto _ : state) {
        const int row = static_cast<int>(random() % kTracks);
        benchmark::DoNotOptimize(list->getItemAt(row, &item));
    }
    ZBList::unregister(list);
    delete list;
}
BENCHMARK(BM_GetItemAt)->Unit(benchmark::kNanosecond);

}  // namespace
