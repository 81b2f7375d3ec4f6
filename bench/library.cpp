// The library's hot paths on a 50,000-track synthetic library: word and simple search, sorting
// a list by artist, random row access, and the memory the library takes.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <random>

#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "tests/database/SyntheticLibrary.h"

namespace {

constexpr int kTracks = 50000;

// Counts the bytes in allocated chunks as glibc reports them, so memory already freed is left out.
size_t heapInUse() { return mallinfo2().uordblks; }

// Fills the library once; returns the heap bytes the records, their index and their search
// texts take.
size_t libraryBytes()
{
    // The static initializer runs on the first call, whichever benchmark makes it, and later calls
    // return the stored figure. The other benchmarks call this function just to have the library
    // filled, which keeps them usable when run alone.
    static const size_t bytes = [] {
        ZBDatabase* db = ZBDatabase::getInstance();
        const size_t before = heapInUse();
        // A fixed seed makes the same synthetic tracks on every run, so figures can be compared.
        std::mt19937 random(7);
        for (int i = 0; i < kTracks; ++i) {
            TZBDatabaseTrack rec = synthetic::makeTrack(random, i);
            db->addTrack(&rec);
        }
        // A first word search builds every record's search text: count it as part of the library.
        ZBList* scratch = ZBList::create(ZBString("scratch"), false, 0, 0);
        db->search(ZBString("zzzz"), scratch, nullptr, 10000);
        // The scratch list goes before the second heap reading, so that its own memory is not
        // charged to the library.
        ZBList::unregister(scratch);
        delete scratch;
        return heapInUse() - before;
    }();
    return bytes;
}

// One list shared by both search benchmarks, created on first use and kept until the program ends.
ZBList* resultList()
{
    static ZBList* list = ZBList::create(ZBString("results"), false, 0, 0);
    return list;
}

// Builds entries for ids 0 to 49,999 in ascending order, which presumes that the library has been
// filled first.
std::vector<ZBListItem> allEntries()
{
    std::vector<ZBListItem> entries;
    entries.reserve(kTracks);
    for (int id = 0; id < kTracks; ++id) entries.emplace_back(id);
    return entries;
}

// The time shows the filling only if no earlier benchmark has caused it; the counters are the same
// either way.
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
    // Reflects the last search alone, so it depends on the iteration count: after 6 iterations the
    // last text is index 5 % 4 = 1, "b128".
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
        // Puts the entries back in id order, untimed. Otherwise every iteration after the first
        // would sort a list that is already sorted.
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
        // The remainder keeps the row within 0 to 49,999, the rows set above. Drawing the number
        // is part of the measured time.
        const int row = static_cast<int>(random() % kTracks);
        benchmark::DoNotOptimize(list->getItemAt(row, &item));
    }
    ZBList::unregister(list);
    delete list;
}
BENCHMARK(BM_GetItemAt)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
