// The BMQ client's heartbeat and songbook. Targets: building the heartbeat form for 200 queue
// entries takes at most 1 ms; turning 100,000 library tracks into the songbook document takes at
// most 300 ms and 100 MB of extra memory (shown beside ZBList::exportJson alone on the same list).

#include <benchmark/benchmark.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "bench/Percentile.h"
#include "common/ZBAppFolders.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "integrations/songrequest/ZBSongbookUpload.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BmqProbe.h"
#include "tests/support/ProcessUsage.h"

namespace {

using Clock = std::chrono::steady_clock;
using Entry = ZBKaraokeRequestBase::QueueEntry;

// Times two pieces of work that need no server: building a heartbeat form from a filled queue, and
// turning a large track list into one document. Each benchmark prepares its data once, outside the
// timed loop, then collects wall time and thread CPU time side by side, which tells slow code from
// a thread that was kept waiting. The form is built on the client's queue thread, the songbook on
// the benchmark's own. The songbook run also tracks peak resident memory.
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_BmqHeartbeatFormFor200Entries(benchmark::State& state)
{
    TempFolder temp;
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    std::filesystem::create_directories(getAppDataFolder().toStdString());
    // No service address: the client sends nothing; only its form is built.
    ZBServiceConfig config;
    config.clientName = "BMQ";
    // One day, 86,400,000 ms, far longer than the run.
    config.heartbeatMs = 24 * 3600 * 1000;
    BmqProbe client(nullptr, nullptr, config);
    std::list<Entry> queue;
    // Entries repeat in patterns: n % 40 gives 40 singers with five entries each, and the key runs
    // from -2 to 2. Entry 47 gets singer 7, key 0 and disc SC8047.
    for (int n = 0; n < 200; ++n) {
        Entry entry;
        entry.trackId = n;
        entry.singer = "Singer number " + std::to_string(n % 40);
        entry.filenameId = "/home/dj/Karaoke/Disc " + std::to_string(n) + "/Artist - Title " + std::to_string(n) + ".cdg";
        entry.keyAdjust = float(n % 5) - 2.0f;
        entry.artist = "Artist " + std::to_string(n);
        entry.title = "A song title of ordinary length " + std::to_string(n);
        entry.discId = "SC" + std::to_string(8000 + n);
        queue.push_back(entry);
    }
    client.updateQueue(queue);

    std::vector<double> buildMs;
    std::vector<double> buildCpuMs;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        client.runOnQueue([&] {
            // The 200 rounds in a single iteration supply the samples for the percentiles.
            for (int round = 0; round < 200; ++round) {
                BmqProbe::TakenEntries taken;
                // Read inside the queued task, because the figure belongs to the calling thread;
                // on the benchmark thread it would show only waiting.
                const double cpuStart = process_usage::threadCpuSeconds();
                const auto start = Clock::now();
                // The form lives until the end of the round, so freeing it falls after both clocks
                // are read.
                const BmqProbe::Fields form = client.buildHeartbeatForm(&taken);
                buildMs.push_back(millisecondsSince(start));
                buildCpuMs.push_back((process_usage::threadCpuSeconds() - cpuStart) * 1000);
                benchmark::DoNotOptimize(form);
            }
            done.store(true);
            done.notify_one();
        });
        done.wait(false);
    }
    state.counters["form_p50_ms"] = percentile(buildMs, 0.5);
    state.counters["form_cpu_p50_ms"] = percentile(buildCpuMs, 0.5);
    state.counters["form_max_ms"] = percentile(buildMs, 1.0);
    state.counters["target_ms"] = 1;
}
BENCHMARK(BM_BmqHeartbeatFormFor200Entries)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BmqSongbookOf100000Tracks(benchmark::State& state)
{
    constexpr int kTracks = 100000;
    ZBDatabase* library = ZBDatabase::getInstance();
    std::vector<ZBListItem> items;
    items.reserve(kTracks);
    // Twenty tracks share a disc and album, and 3,000 artists repeat. Track 45 is on Disc 2 with
    // album SC2, and track 3001 is by Artist 1. The number in the file name keeps each path
    // unique.
    for (int n = 0; n < kTracks; ++n) {
        TZBDatabaseTrack record;
        record.tags[TAG_FILENAME] = ZBString("/bench/songbook/Disc " + std::to_string(n / 20) + "/Track " +
                                             std::to_string(n) + ".cdg");
        record.tags[TAG_ARTIST] = ZBString("Artist " + std::to_string(n % 3000));
        record.tags[TAG_TITLE] = ZBString("Title of karaoke song " + std::to_string(n));
        record.tags[TAG_ALBUM] = ZBString("SC" + std::to_string(n / 20));
        record.tags[TAG_YEAR] = ZBString("1999");
        TZBGridSection section;
        // Tempos run from 90 to 149: track 75 gets 90 + 15 = 105.
        section.bpm = 90.0 + n % 60;
        record.bgs.push_back(section);
        items.emplace_back(library->addTrack(&record));
    }
    ZBList* list = ZBList::create(ZBString("bench songbook"), false, 1, -1);
    list->setItems(items);

    std::vector<double> exportMs;
    std::vector<double> exportCpuMs;
    std::vector<double> songbookMs;
    std::vector<double> songbookCpuMs;
    double extraMb = 0;
    for (auto _ : state) {
        double cpuStart = process_usage::threadCpuSeconds();
        auto start = Clock::now();
        cJSON* exported = ZBList::exportJson(list, kSongbookMaxTracks);
        exportMs.push_back(millisecondsSince(start));
        exportCpuMs.push_back((process_usage::threadCpuSeconds() - cpuStart) * 1000);
        // Freed before the memory baseline is read, so the exported tree is not still held while
        // the songbook is measured.
        cJSON_Delete(exported);

        const double before = process_usage::residentMb();
        // Reset after the export, whose own peak would otherwise be charged to the songbook.
        process_usage::resetPeakResident();
        cpuStart = process_usage::threadCpuSeconds();
        start = Clock::now();
        cJSON* songs = collectSongbookSongs({list}, kSongbookMaxTracks);
        // The song tree stays alive while the text is made from it, so the peak covers both at
        // once.
        const std::string document = songbookDocument(ZBString("Bench venue"), songs);
        songbookMs.push_back(millisecondsSince(start));
        songbookCpuMs.push_back((process_usage::threadCpuSeconds() - cpuStart) * 1000);
        // Keeps the worst of the five iterations, while the times are reported as medians.
        extraMb = std::max(extraMb, process_usage::peakResidentMb() - before);
        benchmark::DoNotOptimize(document.data());
        cJSON_Delete(songs);
    }
    // The list is taken out of the registry before it is deleted, so the registry is not left
    // pointing at freed memory.
    ZBList::unregister(list);
    delete list;
    state.counters["export_json_p50_ms"] = percentile(exportMs, 0.5);
    state.counters["export_json_cpu_p50_ms"] = percentile(exportCpuMs, 0.5);
    state.counters["songbook_p50_ms"] = percentile(songbookMs, 0.5);
    state.counters["songbook_cpu_p50_ms"] = percentile(songbookCpuMs, 0.5);
    state.counters["songbook_extra_mb"] = extraMb;
    state.counters["target_ms"] = 300;
    state.counters["target_mb"] = 100;
}
BENCHMARK(BM_BmqSongbookOf100000Tracks)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
