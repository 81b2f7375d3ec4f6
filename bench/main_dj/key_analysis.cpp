// Background key analysis. Targets:
// - trackNeedsAnalysis ≤ 20 µs for an analysed track with its stripe, in a 50,000-track library;
// - queueing 10,000 selected rows ≤ 10 ms of GUI-thread time;
// - one tick over 10,000 already analysed paths ≤ 0.5 s;
// - files analysed per second through the queue within 10 % of calling the job directly
//   (BM_AnalyseThroughTheQueue against BM_AnalyseDirectly).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/DrumsMp3.h"
#include "bench/HeadlessProgram.h"
#include "bench/TaggedMp3.h"
#include "common/ZBAppFolders.h"
#include "common/ZBLogging.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "dsp/analysis/ZBTrackAnalysisJob.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/KeyAnalysisQueue.h"
#include "main_dj/lists/ListControls.h"

namespace fs = std::filesystem;

namespace {

// Times the check that decides whether a track still needs analysis, the queueing of selected
// rows, a queue run over finished tracks, and real analysis both directly and through the queue.
// The benchmarks share process-wide state, namely the ZBDatabase instance, keyAnalysisQueue and
// trackAnalysisJob, so each empties the library before it measures. The finished tracks come from
// analysedRecord and rely on the stripe file that stripesFolder makes, while the two analysis
// benchmarks work on the same generated MP3s so that their rates can be compared.
constexpr char kStripeName[] = "0A-0123ABCD";

// The data folder below the benchmark's temporary folder, with one stripe file every analysed
// record of the benchmarks names.
std::string stripesFolder()
{
    // The initialiser runs on the first call only; later calls return the stored path.
    static const std::string folder = [] {
        // Must precede getStripesFolder, so that the path asked for lies below the temporary
        // folder; the 1 overwrites a value already set.
        setenv("XDG_DATA_HOME", (bench::tempFolder() + "data").c_str(), 1);
        const std::string path = getStripesFolder().toStdString();
        fs::create_directories(fs::path(path) / "0A");
        // kStripeName splits at its dash into folder and file: 0A-0123ABCD becomes 0A/0123ABCD.
        // The stream creates no folders, so 0A has to exist by now.
        std::ofstream(fs::path(path) / "0A" / "0123ABCD") << "stripe";
        return path;
    }();
    return folder;
}

// A record that lacks nothing.
TZBDatabaseTrack analysedRecord(const std::string& path)
{
    TZBDatabaseTrack record;
    record.tag(TAG_FILENAME) = ZBString(path);
    record.bgs.push_back({124.0, 300.0});
    record.tag(TAG_BPM) = ZBString("124.0");
    record.duration_ms = 200000;
    record.pgainValid = true;
    record.pitch_key = 3;
    record.stripe = ZBString(kStripeName);
    return record;
}

// count analysed records named "<prefix><n>$" (tracks without files of their own).
std::vector<ZBString> fillLibrary(int count, const std::string& prefix)
{
    ZBDatabase& library = *ZBDatabase::getInstance();
    // Leftovers of an earlier benchmark would make the library larger than count.
    library.removeAllTracks();
    std::vector<ZBString> paths;
    for (int n = 0; n < count; ++n) {
        TZBDatabaseTrack record = analysedRecord("/music/" + prefix + std::to_string(n) + "$");
        library.addTrack(&record);
        paths.push_back(record.tag(TAG_FILENAME));
    }
    return paths;
}

void BM_TrackNeedsAnalysis(benchmark::State& state)
{
    const ZBString stripes(stripesFolder());
    fillLibrary(50000, "track ");
    const std::string file = bench::tempFolder() + "analysed.mp3";
    // Unlike the 50,000 filler tracks, the measured one has a file on disk.
    std::ofstream(file) << "x";
    TZBDatabaseTrack record = analysedRecord(file);
    ZBDatabase::getInstance()->addTrack(&record);
    const ZBString path(file);
    for (auto _ : state) {
        int32_t id = -1;
        const bool needs = trackNeedsAnalysis(ZBDatabase::getInstance(), stripes, path, id);
        benchmark::DoNotOptimize(needs);
        // A true result would mean that the wrong case is being timed. SkipWithError does not
        // leave the loop by itself, hence the break.
        if (needs) {
            state.SkipWithError("the analysed track needs analysis");
            break;
        }
    }
    ZBDatabase::getInstance()->removeAllTracks();
}
BENCHMARK(BM_TrackNeedsAnalysis)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);

void BM_QueueTenThousandSelectedRows(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    registerNodeClasses();
    ZBMainWindowParams params;
    ZBHeadlessMainWindow window(params);
    mainWindow = &window;
    bindListControls(*window.getSkin());
    ZBList* list = listOfListNode(activeListNode);
    if (!list) {
        state.SkipWithError("no list");
        return;
    }
    ZBDatabase& library = *ZBDatabase::getInstance();
    library.removeAllTracks();
    for (int n = 0; n < 10000; ++n) {
        TZBDatabaseTrack record = analysedRecord("/music/row " + std::to_string(n) + ".mp3");
        // The list item is built from what addTrack returns, so the record enters the library
        // first.
        list->insertItem(ZBListItem(library.addTrack(&record)), -1, false, true);
    }
    list->selectAll(false);
    for (auto _ : state) {
        queueTracksForKeyAnalysis(0, 10, -1, nullptr);
        state.PauseTiming();
        // The count must be exactly 10,000 on every pass, so the queue is emptied before the next
        // one; both steps stay outside the measured time.
        if (keyAnalysisQueue.size() != 10000)
            state.SkipWithError("not every row was queued");
        keyAnalysisQueue.clear();
        state.ResumeTiming();
    }
    list->clear();
    library.removeAllTracks();
    // The window is a local, so the globals let go of it before it closes and is destroyed.
    mainWindow = nullptr;
    activeListNode = nullptr;
    window.close(true);
}
BENCHMARK(BM_QueueTenThousandSelectedRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(bench::withoutStartedProgram);

void BM_TickOverTenThousandAnalysedPaths(benchmark::State& state)
{
    // Called for its effect: the stripe file has to exist before the queue is processed.
    stripesFolder();
    const std::vector<ZBString> paths = fillLibrary(10000, "done ");
    int analysed = 0;
    // Stands in for the real analysis and only counts, so a path that wrongly passes the check
    // shows up as an error after the loop. It captures a local by reference and is therefore reset
    // before the function returns.
    setAnalyzeFileStep([&](ZBTrackAnalysisJob&, const ZBString&, int32_t) { ++analysed; });
    for (auto _ : state) {
        state.PauseTiming();
        // Pushes a copy, made while the clock is stopped, so paths stays whole for the next pass.
        keyAnalysisQueue.push(std::vector<ZBString>(paths));
        state.ResumeTiming();
        processKeyAnalysisQueue();
    }
    if (analysed != 0)
        state.SkipWithError("an analysed path was analysed again");
    setAnalyzeFileStep(nullptr);
    ZBDatabase::getInstance()->removeAllTracks();
}
BENCHMARK(BM_TickOverTenThousandAnalysedPaths)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(bench::withoutStartedProgram);

// Four one-minute MP3s outside the library, so every pass analyses each again.
const std::vector<std::string>& analysisFiles()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 4; ++i) {
            const std::string path = bench::tempFolder() + "queued" + std::to_string(i) + ".mp3";
            // The last argument runs 100, 109, 118, 127, so the files differ. One that cannot be
            // written is left out, and the list is empty only if all four fail.
            if (bench::writeMp3(bench::drumsOverChords(60, 60, 100.0 + 9.0 * i), path))
                out.push_back(path);
        }
        return out;
    }();
    return files;
}

void BM_AnalyseDirectly(benchmark::State& state)
{
    // This first call also generates the files, which keeps that work out of the timed loop.
    if (analysisFiles().empty()) {
        state.SkipWithError("could not make the MP3s (ffmpeg)");
        return;
    }
    ZBDatabase::getInstance()->removeAllTracks();
    std::unique_ptr<ZBTrackAnalysisJob> job(makeTrackAnalysisJob());
    for (auto _ : state)
        for (const std::string& file : analysisFiles())
            job->analyzeFile(ZBString(file));
    // Items are files: 3 iterations over 4 files give 12. Taking the size keeps the rate right
    // when fewer could be written.
    state.SetItemsProcessed(state.iterations() * int64_t(analysisFiles().size()));
}
BENCHMARK(BM_AnalyseDirectly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Setup(bench::withoutStartedProgram);

void BM_AnalyseThroughTheQueue(benchmark::State& state)
{
    if (analysisFiles().empty()) {
        state.SkipWithError("could not make the MP3s (ffmpeg)");
        return;
    }
    stripesFolder();
    ZBDatabase::getInstance()->removeAllTracks();
    for (auto _ : state) {
        for (const std::string& file : analysisFiles())
            keyAnalysisQueue.push(ZBString(file));
        // Runs once per pass, after all the files have been pushed.
        processKeyAnalysisQueue();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(analysisFiles().size()));
    // The job is a global that outlives this function, so the pointer is nulled after the delete
    // to keep later code from using a freed job.
    delete trackAnalysisJob;
    trackAnalysisJob = nullptr;
}
// Same iteration count and wall-clock timing as BM_AnalyseDirectly, which the comparison of the
// two rates depends on.
BENCHMARK(BM_AnalyseThroughTheQueue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Setup(bench::withoutStartedProgram);

}  // namespace
