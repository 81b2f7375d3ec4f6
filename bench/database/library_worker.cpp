// The library worker: scanning a folder of 1,000 tagged files against a bare TagLib loop over the
// same files (and the regular-file checks that walk makes, on their own), adding 200 30-second
// MP3 files against ffprobe asking each for its length (target: at most half its time), queueing
// a 10,000-line playlist, writing 50,000 entries as CSV and as JSON, and stopping the worker while
// it reads a huge file.

#include <benchmark/benchmark.h>

#include <cjson/cJSON.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "bench/SharedMain.h"
#include "common/ZBFileSystem.h"
#include "tests/support/OpenFiles.h"
#include "tests/support/OwnedList.h"
#include "tests/support/RunQuietly.h"
#include "bench/TaggedMp3.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "tests/database/SyntheticLibrary.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr int kLongFiles = 200;
constexpr int kPlaylistLines = 10000;
constexpr int kExportEntries = 50000;

const std::string& folder() { return bench::tempFolder(); }

// kFiles copies of one tagged tone in folder() + "music/"; empty when ffmpeg failed.
const std::vector<std::string>& musicFiles()
{
    static const std::vector<std::string> paths = bench::taggedMp3Copies("music", kFiles);
    return paths;
}

// Lets the benchmark wait until a list holds a number of entries.
class CountWaiter : public ZBNotifyListRefresh {
public:
    explicit CountWaiter(ZBList* watched) : list(watched) { list->addObserver(this); }
    ~CountWaiter() override { list->removeObserver(this); }
    void notify(int) override
    {
        std::lock_guard guard(mutex);
        changed.notify_all();
    }
    bool waitForCount(int n)
    {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(120), [&] { return list->getCount() >= n; });
    }

private:
    ZBList* list;
    std::mutex mutex;
    std::condition_variable changed;
};

// Seconds for a bare FileRef loop reading what a scan stores: the tag texts and the properties.
double scanWithTagLib()
{
    const auto start = std::chrono::steady_clock::now();
    for (const auto& entry : fs::directory_iterator(folder() + "music")) {
        TagLib::FileRef ref(entry.path().c_str());
        if (TagLib::Tag* tag = ref.tag()) {
            benchmark::DoNotOptimize(tag->artist().to8Bit(true));
            benchmark::DoNotOptimize(tag->title().to8Bit(true));
            benchmark::DoNotOptimize(tag->album().to8Bit(true));
            benchmark::DoNotOptimize(tag->genre().to8Bit(true));
            benchmark::DoNotOptimize(tag->comment().to8Bit(true));
            benchmark::DoNotOptimize(tag->year());
            benchmark::DoNotOptimize(tag->track());
        }
        if (TagLib::AudioProperties* props = ref.audioProperties()) {
            benchmark::DoNotOptimize(props->sampleRate());
            benchmark::DoNotOptimize(props->lengthInMilliseconds());
        }
        benchmark::DoNotOptimize(entry.file_size());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The worker ends once the benchmarks are done, before the library and the temporary folder go.
void stopWorkerAtEnd(const benchmark::State&)
{
    static const bool registered = (bench::atEnd([] { ZBDatabase::getInstance()->stopWorker(); }), true);
    (void)registered;
}

// Both in one run, alternating; each scan starts from an empty library.
void BM_WorkerScanVersusTagLib(benchmark::State& state)
{
    if (musicFiles().size() != kFiles) {
        state.SkipWithError("ffmpeg could not make the tagged file");
        return;
    }
    ZBDatabase* db = ZBDatabase::getInstance();
    OwnedList owned("scan");
    CountWaiter waiter(owned.list);
    scanWithTagLib();   // warms the page cache
    double worker = 0, plain = 0;
    for (auto _ : state) {
        owned.list->clear();
        db->removeAllTracks();
        const auto start = std::chrono::steady_clock::now();
        owned.list->addFolder(ZBString(folder() + "music"), false);
        if (!waiter.waitForCount(kFiles)) {
            state.SkipWithError("the scan did not finish");
            return;
        }
        worker += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        plain += scanWithTagLib();
    }
    state.counters["worker_files_per_s"] = kFiles * state.iterations() / worker;
    state.counters["taglib_files_per_s"] = kFiles * state.iterations() / plain;
    state.counters["ratio"] = plain / worker;   // worker speed relative to the bare loop
}
BENCHMARK(BM_WorkerScanVersusTagLib)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(stopWorkerAtEnd);

// What the walk of the same 1,000 files now does beyond it: each file's regular-file check and
// the checked opening of its tags. Against BM_WorkerScanVersusTagLib's time per file, the cost
// of refusing pipes and devices (target: the walk within 1.05 times its time without them).
void BM_RegularFileChecksOf1000Files(benchmark::State& state)
{
    if (musicFiles().size() != kFiles) {
        state.SkipWithError("ffmpeg could not make the tagged file");
        return;
    }
    for (auto _ : state) {
        for (const std::string& path : musicFiles()) {
            benchmark::DoNotOptimize(isRegularFile(path.c_str(), "track"));
            const int fd = openRegularFile(path.c_str(), O_RDWR, "tag file");
            if (fd >= 0)
                close(fd);
        }
    }
    state.counters["seconds_per_file"] =
        benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RegularFileChecksOf1000Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(stopWorkerAtEnd);

// How soon a stop returns while the worker reads a file that would take minutes to read through
// (target: 250 ms). The worker is resumed after each stop, as a fresh start would have it.
void BM_StopWhileTheWorkerReadsAHugeFile(benchmark::State& state)
{
    const std::string big = folder() + "zeros.mp3";
    if (!makeHugeZeroTrack(big)) {
        state.SkipWithError("no sparse file could be made");
        return;
    }
    OwnedList owned("huge");
    for (auto _ : state) {
        ZBDatabase::getInstance()->resumeWorker();
        owned.list->addFile(ZBString(big));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!processHoldsOpen(big) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (!processHoldsOpen(big)) {
            state.SkipWithError("the worker never opened the file");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        ZBDatabase::getInstance()->stopWorker();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    ZBDatabase::getInstance()->resumeWorker();
    std::filesystem::remove(big);
}
BENCHMARK(BM_StopWhileTheWorkerReadsAHugeFile)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond)->Setup(stopWorkerAtEnd);

// kLongFiles copies of a 30-second untagged tone named "Band - Song n.mp3"; empty when ffmpeg failed.
const std::vector<std::string>& longMp3Files()
{
    static const std::vector<std::string> paths = [] {
        const std::string sub = folder() + "long/";
        std::filesystem::create_directories(sub);
        const std::string source = folder() + "long-source.mp3";
        std::vector<std::string> out;
        if (!bench::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=30", "-b:a", "192k", source}))
            return out;
        for (int i = 0; i < kLongFiles; ++i) {
            out.push_back(sub + "Band - Song " + std::to_string(i) + ".mp3");
            fs::copy_file(source, out.back());
        }
        return out;
    }();
    return paths;
}

// Seconds for ffprobe to print the length of every file, one run per file as a user's script would.
double probeWithFfprobe()
{
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : longMp3Files())
        runQuietly({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both in one run, alternating; each add starts from an empty library.
void BM_Worker200Mp3VersusFfprobe(benchmark::State& state)
{
    if (longMp3Files().size() != kLongFiles) {
        state.SkipWithError("ffmpeg could not make the 30-second file");
        return;
    }
    ZBDatabase* db = ZBDatabase::getInstance();
    OwnedList owned("long");
    CountWaiter waiter(owned.list);
    probeWithFfprobe();   // warms the page cache
    double worker = 0, probe = 0;
    for (auto _ : state) {
        owned.list->clear();
        db->removeAllTracks();
        const auto start = std::chrono::steady_clock::now();
        owned.list->addFolder(ZBString(folder() + "long"), false);
        if (!waiter.waitForCount(kLongFiles)) {
            state.SkipWithError("the worker did not add the files");
            return;
        }
        worker += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        probe += probeWithFfprobe();
    }
    state.counters["worker_s"] = worker / state.iterations();
    state.counters["ffprobe_s"] = probe / state.iterations();
    state.counters["ratio"] = worker / probe;   // target: at most 0.5
}
BENCHMARK(BM_Worker200Mp3VersusFfprobe)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(stopWorkerAtEnd);

// Timed: reading the playlist and queueing its files. The worker adding them is not timed.
void BM_ImportM3u(benchmark::State& state)
{
    if (musicFiles().size() != kFiles) {
        state.SkipWithError("ffmpeg could not make the tagged file");
        return;
    }
    const std::string playlist = folder() + "big.m3u";
    {
        std::ofstream out(playlist);
        out << "#EXTM3U\n";
        for (int i = 0; i < kPlaylistLines; ++i) out << "music/" << (i % kFiles) << ".mp3\n";
    }
    OwnedList owned("import");
    CountWaiter waiter(owned.list);
    for (auto _ : state) {
        owned.list->importList(ZBString(playlist), true);
        state.PauseTiming();
        if (!waiter.waitForCount(kPlaylistLines)) {
            state.SkipWithError("the worker did not add the playlist");
            return;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportM3u)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(stopWorkerAtEnd);

// A list of kExportEntries synthetic tracks, made once.
ZBList* exportList()
{
    static OwnedList owned("export");
    static const bool filled = [] {
        ZBDatabase* db = ZBDatabase::getInstance();
        std::mt19937 random(11);
        std::vector<ZBListItem> entries;
        for (int i = 0; i < kExportEntries; ++i) {
            TZBDatabaseTrack rec = synthetic::makeTrack(random, i);
            entries.emplace_back(db->addTrack(&rec));
        }
        owned.list->setItems(entries);
        return true;
    }();
    (void)filled;
    return owned.list;
}

void BM_ExportCsv(benchmark::State& state)
{
    ZBList* list = exportList();
    const ZBString path(folder() + "export.csv");
    for (auto _ : state) benchmark::DoNotOptimize(list->exportCsv(path));
    state.counters["entries"] = list->getCount();
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(stopWorkerAtEnd);

// The array and its text, as a caller sending it somewhere needs both.
void BM_ExportJson(benchmark::State& state)
{
    ZBList* list = exportList();
    for (auto _ : state) {
        cJSON* array = ZBList::exportJson(list, 0);
        char* text = cJSON_PrintUnformatted(array);
        benchmark::DoNotOptimize(text);
        cJSON_free(text);
        cJSON_Delete(array);
    }
    state.counters["entries"] = list->getCount();
}
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(stopWorkerAtEnd);

}  // namespace
