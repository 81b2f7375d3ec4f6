// Zip extraction, one run each, wall-clock time. Targets: a 100 MB compressible single entry
// through unzipToFolder at no less than 0.8 times the speed of Debian's `unzip -o` on the same
// archive (counter speedVsUnzip = unzip's time / ours); 10,000 entries of 4 KiB at 2,000 entries/s
// or more; zipContainsCdg over 10,000 entries (none of them graphics, so all are read) under
// 50 ms. The zip log's debugger output is switched off, so the table of contents costs its
// formatting only.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/ZBLogging.h"
#include "common/zipExtraction.h"
#include "tests/support/RunQuietly.h"
#include "tests/support/ZipFixture.h"

namespace fs = std::filesystem;

namespace {

// 100 * 1,048,576 = 104,857,600 bytes.
constexpr size_t kLargeEntryBytes = 100u << 20;
constexpr int kManyEntries = 10000;
constexpr size_t kSmallEntryBytes = 4096;

// The folder is made once, on the first call, under TMPDIR if that is set and not empty, otherwise
// under /tmp. Without it there is nowhere to put the archives, so failure ends the program.
std::string benchFolder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvikdecks-bench-zip-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { fs::remove_all(benchFolder()); });
        return pattern;
    }();
    return folder;
}

// Text-like bytes: words of a small vocabulary, which deflate shrinks about threefold (well within
// the extraction's expansion limit).
std::string compressibleText(size_t size, unsigned seed)
{
    // The standard fixes the numbers mt19937 gives for a seed, and they are used through plain
    // remainders, so the same size and seed give the same text on every run.
    std::mt19937 random(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 2000; ++i) {
        std::string word;
        // Words have 3 to 9 letters.
        for (int letters = 3 + int(random() % 7); letters > 0; --letters)
            word += char('a' + random() % 26);
        words.push_back(word);
    }
    std::string text;
    // The last pass can start one byte short and add a nine-letter word and a separator, so the
    // text grows to at most size + 9 before it is cut back. For 4096 bytes that is 4105, within
    // the reserved 4112.
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random() % words.size()];
        text += (random() % 12) ? ' ' : '\n';
    }
    text.resize(size);
    return text;
}

// Built on the first call and reused after that. The benchmarks call it before their timed loop,
// so generating and packing the text is not measured.
const std::string& largeArchive()
{
    static const std::string path = [] {
        const std::string archive = benchFolder() + "/large.zip";
        if (!writeZipFixture(archive, {{"catalog.txt", compressibleText(kLargeEntryBytes, 1)}}))
            std::abort();
        return archive;
    }();
    return path;
}

// The entries are spread over 100 folders, and each is seeded with its own number so that the
// contents differ: entry 1234 is songs/34/song1234.txt with seed 1234.
const std::string& manyEntriesArchive()
{
    static const std::string path = [] {
        std::vector<ZipFixtureEntry> entries;
        for (int i = 0; i < kManyEntries; ++i)
            entries.push_back({"songs/" + std::to_string(i % 100) + "/song" + std::to_string(i) + ".txt",
                               compressibleText(kSmallEntryBytes, unsigned(i))});
        const std::string archive = benchFolder() + "/many.zip";
        if (!writeZipFixture(archive, entries))
            std::abort();
        return archive;
    }();
    return path;
}

// Seconds that unzip took, keyed by "large" or "many". BM_Unzip fills it and BM_UnzipToFolder
// reads it, so for each archive the unzip benchmark has to run first.
std::map<std::string, double>& unzipSeconds()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Deletes what an earlier run left, so that an extraction starts in an empty folder and does not
// pay for replacing files.
std::string freshFolder(const std::string& name)
{
    const std::string folder = benchFolder() + "/" + name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Debian's unzip on the same archive, overwriting, into a folder of its own.
void BM_Unzip(benchmark::State& state, const std::string& which)
{
    const std::string& archive = which == "large" ? largeArchive() : manyEntriesArchive();
    double seconds = 0;
    for (auto _ : state) {
        // Preparing the folder is kept out of the benchmark's own time, and the separate stopwatch
        // below starts only after it.
        state.PauseTiming();
        const std::string folder = freshFolder("unzip-" + which);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!runQuietly({"unzip", "-o", "-qq", archive, "-d", folder}))
            state.SkipWithError("unzip failed or is not installed (Debian package unzip)");
        seconds = secondsSince(start);
    }
    unzipSeconds()[which] = seconds;
    state.counters["seconds"] = seconds;
    fs::remove_all(benchFolder() + "/unzip-" + which);
}

// Takes the same steps as BM_Unzip on the same archive, so that the two times can be divided by
// each other.
void BM_UnzipToFolder(benchmark::State& state, const std::string& which)
{
    const std::string& archive = which == "large" ? largeArchive() : manyEntriesArchive();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = freshFolder("ours-" + which);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // Any result other than 1 counts as a failure.
        if (unzipToFolder(archive.c_str(), folder.c_str(), 1) != 1)
            state.SkipWithError("unzipToFolder failed");
        seconds = secondsSince(start);
    }
    state.counters["seconds"] = seconds;
    // For example, 10,000 entries in 4 s are 2,500 entries per second, and the 100 MB entry in 0.5
    // s is 200 MB per second.
    if (which == "many")
        state.counters["entriesPerSecond"] = kManyEntries / seconds;
    else
        state.counters["MBPerSecond"] = double(kLargeEntryBytes) / (1 << 20) / seconds;
    // Left out when unzip was not timed, as when a filter selects only this benchmark. Checking
    // first matters, because operator[] would insert a zero and report a speed of 0. With unzip at
    // 0.9 s and this at 1.0 s the counter is 0.9, which meets the target of 0.8.
    if (unzipSeconds().count(which))
        state.counters["speedVsUnzip"] = unzipSeconds()[which] / seconds;
    fs::remove_all(benchFolder() + "/ours-" + which);
}

void BM_ZipContainsCdg(benchmark::State& state)
{
    const std::string& archive = manyEntriesArchive();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The archive holds only .txt entries, so true is the wrong answer here.
        if (zipContainsCdg(archive.c_str()))
            state.SkipWithError("the archive holds no graphics entry");
        seconds = secondsSince(start);
    }
    state.counters["ms"] = seconds * 1000;
}

// The log stays quiet while the archives are extracted.
void quietLog(const benchmark::State&)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
}

void registerAll()
{
    // Wall-clock time is needed because unzip works in a process of its own, whose CPU time is not
    // counted for the benchmark's thread.
    const auto once = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(quietLog);
    };
    // Benchmarks run in the order of registration by default, so each Tool entry must stay ahead
    // of the Ours entry that compares itself with it.
    once(benchmark::RegisterBenchmark("Tool/unzip_100MB_single_entry", BM_Unzip, std::string("large")));
    once(benchmark::RegisterBenchmark("Ours/unzipToFolder_100MB_single_entry", BM_UnzipToFolder, std::string("large")));
    once(benchmark::RegisterBenchmark("Tool/unzip_10000_entries_4KiB", BM_Unzip, std::string("many")));
    once(benchmark::RegisterBenchmark("Ours/unzipToFolder_10000_entries_4KiB", BM_UnzipToFolder, std::string("many")));
    once(benchmark::RegisterBenchmark("Ours/zipContainsCdg_10000_entries", BM_ZipContainsCdg));
}

// Initialising this constant runs registerAll before main, which is how these benchmarks get
// registered without the BENCHMARK macro.
[[maybe_unused]] const bool registered = (registerAll(), true);

}  // namespace
