// Files dropped on the window: how long a drop of 1,000 names holds the GUI thread (target 1 ms).
// The library worker takes them on its own thread; it finishes one drop before the next, as
// between a user's drops.
// A keystroke in the search field until the playlist shows the narrowed 20,000-track library
// (target 33 ms, two frames at 60 Hz), and a list command on the current list (target 1 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench/HeadlessProgram.h"
#include "bench/ListNotifications.h"
#include "bench/Percentile.h"
#include "bench/TaggedMp3.h"
#include "common/ZBLogging.h"
#include "common/ZBVocabulary.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/ListControls.h"

namespace {

constexpr int kNames = 1000;

// No other program beside the lists, and the library worker running: a program that ran before in
// this process ended it when it closed.
void withWorkerRunning(const benchmark::State& state)
{
    bench::withoutStartedProgram(state);
    ZBDatabase::getInstance()->resumeWorker();
}

void BM_DropThousandNames(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    registerNodeClasses();
    const std::string folder = bench::tempFolder() + "dropped/";
    std::filesystem::create_directories(folder);
    std::vector<ZBString> names;
    for (int i = 0; i < kNames; ++i) {
        const std::string path = folder + "track " + std::to_string(i) + ".mp3";
        std::ofstream(path) << "x";
        names.emplace_back(path);
    }
    ZBMainWindowParams params;
    ZBHeadlessMainWindow window(params);
    mainWindow = &window;
    bindListControls(*window.getSkin());
    ZBList* target = listOfListNode(activeListNode);
    if (!target) {
        state.SkipWithError("no list to drop on");
        return;
    }
    bench::NotificationCounter counter(target);
    std::vector<double> micros;
    int64_t dropped = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        onFilesDropped(10, 10, names);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        dropped += kNames;
        if (!counter.waitFor(dropped)) {
            state.SkipWithError("the worker did not take the names");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["max_us"] = percentile(micros, 1.0);
    // The worker ends before the lists and the files go.
    ZBDatabase::getInstance()->stopWorker();
    mainWindow = nullptr;
    activeListNode = nullptr;
    window.close(true);
}
BENCHMARK(BM_DropThousandNames)->Unit(benchmark::kMicrosecond)->Iterations(20)->UseRealTime()->Setup(withWorkerRunning);

constexpr int kLibraryTracks = 20000;

// A headless window whose list controls are bound, with the collection holding a library of
// made-up tracks (no files: the search reads the tags only).
struct SearchableLibrary {
    ZBMainWindowParams params;
    ZBHeadlessMainWindow window{params};
    ZBNodeBrowser* browser = nullptr;
    ZBNodePlaylist* playlist = nullptr;
    ZBNodeEditText* field = nullptr;
    ZBList* collection = nullptr;

    SearchableLibrary()
    {
        mainWindow = &window;
        ZBSkin& skin = *window.getSkin();
        bindListControls(skin);
        ZBSkin::LockGuard guard(skin);
        browser = dynamic_cast<ZBNodeBrowser*>(skin.getControl(getActionId("browser"), -1));
        playlist = dynamic_cast<ZBNodePlaylist*>(skin.getControl(getActionId("playlist"), -1));
        field = dynamic_cast<ZBNodeEditText*>(skin.getControl(getActionId("et_search"), -1));
        if (!browser || !playlist || !field)
            return;
        collection = browser->getSpecialList(ZBNodeBrowser::Collection);
        std::vector<ZBListItem> items;
        for (int i = 0; i < kLibraryTracks; ++i) {
            TZBDatabaseTrack record;
            record.tags[TAG_FILENAME] = ZBString(("/music/bench/track " + std::to_string(i) + ".mp3").c_str());
            record.tags[TAG_TITLE] = ZBString(("Title " + std::to_string(i)).c_str());
            record.tags[TAG_ARTIST] = ZBString(("Artist" + std::to_string(i % 97)).c_str());
            items.emplace_back(ZBDatabase::getInstance()->addTrack(&record));
        }
        collection->setItems(items);
        playlist->setList(collection);
    }
    ~SearchableLibrary()
    {
        ZBDatabase::getInstance()->removeAllTracks();
        mainWindow = nullptr;
        activeListNode = nullptr;
        window.close(true);
    }
    bool ready() const { return collection != nullptr; }
};

void BM_SearchKeystrokeToShownList(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    registerNodeClasses();
    SearchableLibrary library;
    if (!library.ready()) {
        state.SkipWithError("no search field or lists");
        return;
    }
    ZBSkin& skin = *library.window.getSkin();
    std::vector<double> millis;
    int round = 0;
    for (auto _ : state) {
        // Each keystroke narrows to another artist, so no result is reused.
        const ZBString text(("Artist" + std::to_string(round++ % 97)).c_str());
        const auto start = std::chrono::steady_clock::now();
        {
            ZBSkin::LockGuard guard(skin);
            library.field->setText(text);
            FSearch(1, 0, -1, library.field);
            library.browser->update();
        }
        ZBList* shown = listOfListNode(library.playlist);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!shown || shown == library.collection || shown->getCount() == 0) {
            state.SkipWithError("the search did not show its results");
            break;
        }
    }
    state.counters["median_ms"] = percentile(millis, 0.5);
    state.counters["max_ms"] = percentile(millis, 1.0);
}
BENCHMARK(BM_SearchKeystrokeToShownList)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime()->Setup(withWorkerRunning);

void BM_ListCommandOnCurrentList(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    registerNodeClasses();
    SearchableLibrary library;
    if (!library.ready()) {
        state.SkipWithError("no lists");
        return;
    }
    ZBSkin& skin = *library.window.getSkin();
    library.collection->setCursor(kLibraryTracks / 2, false);
    std::vector<double> micros;
    bool down = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            ZBSkin::LockGuard guard(skin);
            if (down)
                FDragDown(1, 0, -1, nullptr);
            else
                FDragUp(1, 0, -1, nullptr);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        down = !down;
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["max_us"] = percentile(micros, 1.0);
}
BENCHMARK(BM_ListCommandOnCurrentList)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime()->Setup(withWorkerRunning);

}  // namespace
