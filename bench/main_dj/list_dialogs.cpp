// The list dialogs on a private X server: the tag editor from the control's release until it is
// shown, built and filled (target 30 ms), and 1,000 files chosen in the add dialog's file chooser
// handed to the library worker (target 5 ms of GUI-thread time). The chooser and the editor are
// answered at once by the test answers, so only the program's own work is timed.
#include <benchmark/benchmark.h>

#include <wx/dialog.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/HeadlessProgram.h"
#include "bench/ListNotifications.h"
#include "bench/Percentile.h"
#include "bench/TaggedMp3.h"
#include "bench/ToolkitOnXvfb.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/lists/ListDialogs.h"

namespace {

constexpr int kChosenFiles = 1000;

ZBDialogAnswerProvider answers;

ZBList* currentList()
{
    return listOfListNode(activeListNode);
}

// The list dialogs on a headless main window whose list controls are bound, kept for the file's
// benchmarks.
struct ListWindow {
    std::unique_ptr<ZBHeadlessMainWindow> window;
    bool ready = false;

    ListWindow()
    {
        if (!bench::prepareTextsAndAnswers(answers))
            return;
        // A program that ran before in this process ended the library worker when it closed.
        ZBDatabase::getInstance()->resumeWorker();
        ZBMainWindowParams params;
        window = std::make_unique<ZBHeadlessMainWindow>(params);
        mainWindow = window.get();
        bindListControls(*window->getSkin());
        ready = currentList() != nullptr;
    }
    ~ListWindow()
    {
        // The worker ends before the lists go; the program's later benchmarks find it again.
        ZBDatabase::getInstance()->stopWorker();
        mainWindow = nullptr;
        activeListNode = nullptr;
        if (window)
            window->close(true);
        window.reset();
        setDialogHandler(nullptr);
        ZBDatabase::getInstance()->resumeWorker();
    }
    ListWindow(const ListWindow&) = delete;
    ListWindow& operator=(const ListWindow&) = delete;
};

// As the benchmarks' setup: the toolkit on the private display, and the window.
void listWindowOnXvfb(const benchmark::State& state)
{
    bench::toolkitOnXvfb(state);
    bench::startedProgram<ListWindow>();
}

bool usable(benchmark::State& state)
{
    if (!bench::startedProgram<ListWindow>().ready) {
        state.SkipWithError("no list to work on");
        return false;
    }
    return true;
}

void BM_TagEditorShown(benchmark::State& state)
{
    if (!usable(state))
        return;
    ZBList* list = currentList();
    TZBDatabaseTrack rec;
    rec.tags[TAG_FILENAME] = ZBString(bench::tempFolder() + "edited.mp3");
    rec.tags[TAG_TITLE] = ZBString("Night Drive");
    rec.tags[TAG_ARTIST] = ZBString("Artist");
    rec.tags[TAG_COMMENT] = ZBString("A comment over\ntwo lines");
    rec.pitch_key = 14;
    ZBListItem item;
    item.id = ZBDatabase::getInstance()->addTrack(&rec);
    list->insertItem(item, -1, true, true);
    list->setCursor(list->getCount() - 1, false);
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ZBDialogAnswer answer;
        answer.script = [&](wxDialog&) {
            millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            return int(kDialogCodeCancel);
        };
        answers.queueAnswer(answer);
        FListTagEdit(0, -1, -1, nullptr);
    }
    state.counters["median_ms"] = percentile(millis, 0.5);
    state.counters["max_ms"] = percentile(millis, 1.0);
}
BENCHMARK(BM_TagEditorShown)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime()->Setup(listWindowOnXvfb);

void BM_ThousandChosenFilesHandedOver(benchmark::State& state)
{
    if (!usable(state))
        return;
    const std::string folder = bench::tempFolder() + "chosen/";
    std::filesystem::create_directories(folder);
    ZBDialogAnswer chosen;
    chosen.ok = true;
    for (int i = 0; i < kChosenFiles; ++i) {
        const std::string path = folder + "track " + std::to_string(i) + ".mp3";
        std::ofstream(path) << "x";
        chosen.files.push_back(path);
    }
    ZBList* list = currentList();
    bench::NotificationCounter counter(list);
    std::vector<double> micros;
    int64_t handedOver = 0;
    for (auto _ : state) {
        answers.queueAnswer(chosen);
        const auto start = std::chrono::steady_clock::now();
        addFilesWithDialog();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        // The worker finishes one choice before the next, as between a user's choices.
        handedOver += kChosenFiles;
        if (!counter.waitFor(handedOver)) {
            state.SkipWithError("the worker did not take the files");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["max_us"] = percentile(micros, 1.0);
}
BENCHMARK(BM_ThousandChosenFilesHandedOver)->Unit(benchmark::kMicrosecond)->Iterations(10)->UseRealTime()->Setup(listWindowOnXvfb);

} // namespace
