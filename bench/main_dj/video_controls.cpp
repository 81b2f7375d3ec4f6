// The karaoke presentation's rebuild on the GUI thread with 50 singers in the rotation: the
// next-singer overlay (title, background and lines, texts rasterised) and the ticker's items
// (target: at most 10 ms), and a video drop-down's change handed to the mix (target: within one
// frame, 16.7 ms at 60 Hz). The shipped skin on a headless main window on a private X server.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/HeadlessProgram.h"
#include "bench/Percentile.h"
#include "bench/ToolkitOnXvfb.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/video/VideoControls.h"
#include "opengl_directx/ZBOverlayGraphicsSimple.h"

namespace {

constexpr int kSingers = 50;

ZBDialogAnswerProvider answers;

void fillRotation(ZBList& list)
{
    for (int n = 0; n < kSingers; ++n) {
        TZBDatabaseTrack record;
        const std::string number = std::to_string(n);
        record.tags[TAG_FILENAME] = ZBString("/karaoke/song " + number + ".mp4");
        record.tags[TAG_ARTIST] = ZBString("Artist with a longer name " + number);
        record.tags[TAG_TITLE] = ZBString("Title of song number " + number);
        ZBListItem item;
        item.id = ZBDatabase::getInstance()->addTrack(&record);
        item.singerName = ZBString("Singer " + number);
        item.currentSinger = n == 0;
        list.insertItem(item, n, false, true);
    }
}

// The video controls of the shipped skin on a headless main window, with a rotation in the side
// list, kept for the file's benchmarks.
struct VideoControlsWindow {
    std::unique_ptr<ZBHeadlessMainWindow> window;
    ZBList* rotation = nullptr;
    ZBNodePlaylist* sidelist = nullptr;
    bool ready = false;

    VideoControlsWindow()
    {
        if (!bench::prepareTextsAndAnswers(answers))
            return;
        ZBMainWindowParams params;
        window = std::make_unique<ZBHeadlessMainWindow>(params);
        mainWindow = window.get();
        const bool loaded =
            window->loadSkin(ZBString(bench::sourceFile("resources/skins/NorvikDecks.xml")),
                             ZBString(bench::sourceFile("resources/skins/NorvikDecks_1280x720.png")), 1280, 720, 1, 1.0f);
        rotation = ZBList::create(ZBString("rotation"), false, 0, 0);
        fillRotation(*rotation);
        if (loaded) {
            ZBSkin::LockGuard guard(*window->getSkin());
            bindControlsFirstPass(*window->getSkin());
            bindControlsSecondPass(*window->getSkin());
            sidelist = dynamic_cast<ZBNodePlaylist*>(findControl(*window->getSkin(), "sidelist", -1));
            if (sidelist)
                sidelist->setList(rotation);
        }
        if (!sidelist)
            return;
        loadPreferences();
        getPreferences()->setInt("BMQSingersNum", 10, false, ZBPreferences::Program);
        getPreferences()->setInt("BMQEnableSingersTicker", 1, false, ZBPreferences::Program);
        ready = true;
    }
    ~VideoControlsWindow()
    {
        if (ready) {
            ZBSkin::LockGuard guard(*window->getSkin());
            sidelist->setList(nullptr);
        }
        releaseVideoControls();
        if (ready)
            deletePreferences();
        // The worker ends before the lists go; the program's later benchmarks find it again.
        ZBDatabase::getInstance()->stopWorker();
        mainWindow = nullptr;
        if (window)
            window->close(true);
        window.reset();
        ZBList::unregister(rotation);
        delete rotation;
        setDialogHandler(nullptr);
        ZBDatabase::getInstance()->resumeWorker();
    }
    VideoControlsWindow(const VideoControlsWindow&) = delete;
    VideoControlsWindow& operator=(const VideoControlsWindow&) = delete;
};

// As the benchmarks' setup: the toolkit on the private display, and the window.
void videoControlsOnXvfb(const benchmark::State& state)
{
    bench::toolkitOnXvfb(state);
    bench::startedProgram<VideoControlsWindow>();
}

bool usable(benchmark::State& state)
{
    if (!bench::startedProgram<VideoControlsWindow>().ready) {
        state.SkipWithError("the shipped skin has no side list");
        return false;
    }
    return true;
}

void BM_KaraokeRebuildWithFiftySingers(benchmark::State& state)
{
    if (!usable(state))
        return;
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        updateKaraokeOverlays();
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        // The render thread takes each committed list before the next rebuild.
        if (karaokeMessageLayer) {
            karaokeMessageLayer->setVisible(false);
            karaokeMessageLayer->render(0, nullptr, 1280, 720);
        }
        state.ResumeTiming();
    }
    state.counters["median_ms"] = percentile(millis, 0.5);
    state.counters["max_ms"] = percentile(millis, 1.0);
}
BENCHMARK(BM_KaraokeRebuildWithFiftySingers)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime()->Setup(videoControlsOnXvfb);

void BM_TransitionChoiceReachesTheMix(benchmark::State& state)
{
    if (!usable(state))
        return;
    int32_t applied = -1;
    videoMixLink().setVideoTransition = [&](int32_t, int32_t transition) { applied = transition; };
    std::vector<double> micros;
    int32_t next = 0;
    for (auto _ : state) {
        next = (next + 1) % 11;
        const auto start = std::chrono::steady_clock::now();
        {
            ZBSkin::LockGuard guard(*mainWindow->getSkin());
            auto* node = dynamic_cast<ZBNodeDropDown*>(findControl(*mainWindow->getSkin(), "dropdown_video_transition", -1));
            node->setSelection(next, true);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (applied != next) {
            state.SkipWithError("the choice did not reach the mix");
            break;
        }
    }
    resetVideoMixLink();
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["max_us"] = percentile(micros, 1.0);
}
BENCHMARK(BM_TransitionChoiceReachesTheMix)->Unit(benchmark::kMicrosecond)->Iterations(100)->UseRealTime()->Setup(videoControlsOnXvfb);

}  // namespace
