// The default skin in a render window on a private Xvfb with llvmpipe: loading it (parse, picture
// decode and the first frame's textures) and one skin-viewer frame with both decks playing, as the
// render thread's CPU time with the pacing sleep taken out.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/init.h>

#include "common/ZBLogging.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "bench/ToolkitOnXvfb.h"
#include "tools/skinviewer/SkinViewer.h"

namespace {

const std::string kSkinFolder = NORVIK_SOURCE_DIR "/resources/skins";
const std::string kSkinFile = kSkinFolder + "/NorvikDecks.xml";
const std::string kPicture = kSkinFolder + "/NorvikDecks_1280x720.png";

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Ends a window whose frames this thread drew: the last frame event lets the textures go on the
// thread that made them.
void stopDrawing(ZBRenderWindow* window)
{
    window->stopRender = true;
    ZBRenderWindow::renderThreadFunc(window);
}

void waitForNoWindows()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ZBRenderWindow::getAllWindows().empty() && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

// The viewer draws from its render thread while the toolkit runs: Xlib must know of threads
// before its first call.
void threadedToolkitOnXvfb(const benchmark::State& state)
{
    static const bool threaded = XInitThreads() != 0;
    (void)threaded;
    bench::toolkitOnXvfb(state);
}

// Wall time of loadSkinFile and of the first frame after it, which makes the skin's textures.
void BM_LoadDefaultSkin(benchmark::State& state)
{
    registerNodeClasses();
    ZBRenderWindow::autoStartRenderThread = false;
    ZBRenderWindow::setPacingSleep([](int) {});
    auto* window = new ZBRenderWindow(1, -1, 0, "load bench", -1, false, 0, 0, 1280, 720, {}, {}, nullptr, nullptr,
                                      nullptr);
    double seconds = 0, loading = 0, firstFrame = 0, cpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        if (!window->loadSkinFile(ZBString(kSkinFile), ZBString(kPicture), 1280, 720, 1, 1.0f)) {
            state.SkipWithError("the default skin did not load");
            break;
        }
        const auto loaded = std::chrono::steady_clock::now();
        window->renderFrameD3D11(seconds, 1.0 / 30);
        const auto end = std::chrono::steady_clock::now();
        cpu += threadCpuSeconds() - cpuStart;
        loading += std::chrono::duration<double>(loaded - start).count();
        firstFrame += std::chrono::duration<double>(end - loaded).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        seconds += 1.0 / 30;
    }
    // Parse and picture decode, then the frame that makes the textures; this thread's CPU time.
    const double iterations = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["load_ms"] = 1000.0 * loading / iterations;
    state.counters["first_frame_ms"] = 1000.0 * firstFrame / iterations;
    state.counters["thread_cpu_ms"] = 1000.0 * cpu / iterations;
    stopDrawing(window);
    window->Close(true);
    waitForNoWindows();
    ZBRenderWindow::setPacingSleep({});
    ZBRenderWindow::autoStartRenderThread = true;
}
BENCHMARK(BM_LoadDefaultSkin)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Setup(threadedToolkitOnXvfb);

// One viewer frame: the frame tick moves both decks (times, positions, clock; not timed), then
// the frame is drawn and presented on this thread.
void BM_ViewerFrameBothDecksPlaying(benchmark::State& state)
{
    ZBRenderWindow::autoStartRenderThread = false;
    ZBRenderWindow::setPacingSleep([](int) {});
    SkinViewer::Options options;
    options.skinFile = kSkinFile;
    options.log = [](const std::string&) {};
    std::string error;
    std::unique_ptr<SkinViewer> viewer = SkinViewer::open(options, error);
    if (!viewer) {
        state.SkipWithError(error.c_str());
        return;
    }
    ZBRenderWindow* window = viewer->getWindow();
    ZBSkin& skin = *window->getSkin();
    {
        ZBSkin::LockGuard guard(skin);
        dynamic_cast<ZBNodeButton*>(skin.getControl(getActionId("deck_play_pause"), 0))->setSwitchState(true, false);
    }
    window->renderFrameD3D11(0.0, 0.0);
    double seconds = 1.0 / 30;
    for (auto _ : state) {
        {
            ZBSkin::LockGuard guard(skin);
            viewer->tick(1.0 / 30);
        }
        const double start = threadCpuSeconds();
        window->renderFrameD3D11(seconds, 1.0 / 30);
        state.SetIterationTime(threadCpuSeconds() - start);
        seconds += 1.0 / 30;
    }
    if (!viewer->getDecks().deck(0).playing || !viewer->getDecks().deck(1).playing)
        state.SkipWithError("a deck stopped playing");
    stopDrawing(window);
    viewer.reset();
    waitForNoWindows();
    ZBRenderWindow::setPacingSleep({});
    ZBRenderWindow::autoStartRenderThread = true;
}
BENCHMARK(BM_ViewerFrameBothDecksPlaying)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(150)->Setup(threadedToolkitOnXvfb);

}  // namespace
