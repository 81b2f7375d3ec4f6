// A render window on a private Xvfb with llvmpipe drawing a generated 300-node skin: the
// render thread's CPU time per frame with the pacing sleep taken out, at two window sizes,
// idle and in learn mode, the time from creating a window to its first presented frame, a
// skin reload on a window whose render thread keeps drawing, an extra screen beside the main
// window, and three windows drawing at once with and without the frame lock.
// Each result is compared with the figure recorded in RenderWindowBaseline.h; one more than
// 20 % slower is flagged and makes the program end with status 1.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "common/ZBLogging.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ExtraScreens.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "platform/GfxDevice.h"
#include "tests/support/MixPictureDrawing.h"
#include "bench/RenderWindowBaseline.h"
#include "bench/SharedMain.h"
#include "bench/ToolkitOnXvfb.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSkinNodes = 300;
constexpr int kPictureSize = 256;

// Skin files of the asked size in a temporary folder: groups of buttons cut from one picture.
struct SkinFiles {
    SkinFiles()
    {
        folder = fs::temp_directory_path() / ("norvik-render-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        image = (folder / "skin.png").string();
        wxImage picture(kPictureSize, kPictureSize);
        for (int y = 0; y < kPictureSize; ++y)
            for (int x = 0; x < kPictureSize; ++x)
                picture.SetRGB(x, y, (unsigned char)x, (unsigned char)y, (unsigned char)(x ^ y));
        picture.SaveFile(image, wxBITMAP_TYPE_PNG);
    }
    // Called once the benchmarks are done: the program leaves through _Exit, which runs no destructor.
    void remove()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // labelled 0: plain buttons; 1 or 2: buttons with captions (a texture each), the two sets
    // with different captions so that a reload from one to the other paints every label anew.
    std::string skinFor(int width, int height, int labelled = 0)
    {
        const std::string path =
            (folder / ("skin" + std::to_string(width) + "_" + std::to_string(labelled) + ".xml")).string();
        if (fs::exists(path))
            return path;
        std::ofstream out(path);
        out << "<skin screenwidth=\"" << width << "\" screenheight=\"" << height << "\">\n<window action=\"w\">\n";
        // The window is the first node; groups of 15 buttons spread over the frame.
        int written = 1;
        for (int group = 0; written < kSkinNodes; ++group) {
            const int left = (group % 5) * (width / 5), top = (group / 5) * (height / 4);
            out << "<group action=\"_g" << group << "\" posx=\"" << left << "\" posy=\"" << top << "\" width=\""
                << width / 5 << "\" height=\"" << height / 4 << "\">\n";
            ++written;
            for (int i = 0; i < 15 && written < kSkinNodes; ++i, ++written) {
                out << "<button action=\"_b" << group << "_" << i << "\" posx=\"" << (i % 5) * 44 << "\" posy=\""
                    << (i / 5) * 44 << "\" width=\"40\" height=\"40\" upx=\"" << (i % 5) * 40 << "\" upy=\"0\""
                    << " overx=\"" << (i % 5) * 40 << "\" overy=\"40\" downx=\"" << (i % 5) * 40
                    << "\" downy=\"80\" hint=\"control " << i << "\"";
                if (labelled > 0)
                    out << " caption=\"" << (labelled == 1 ? "A" : "B") << i << "\" fontsize=\"10\"";
                out << "/>\n";
            }
            out << "</group>\n";
        }
        out << "</window>\n</skin>\n";
        return path;
    }

    fs::path folder;
    std::string image;
};

SkinFiles& files()
{
    static SkinFiles instance;
    static const bool removedAtEnd = (bench::atEnd([] { instance.remove(); }), true);
    (void)removedAtEnd;
    return instance;
}

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Closes a window whose frames this thread drew: its last frame event lets the textures go on
// the thread that made them, then the toolkit destroys it.
void closeWindow(ZBRenderWindow* window)
{
    window->stopRender = true;
    ZBRenderWindow::renderThreadFunc(window);
    window->Close(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ZBRenderWindow::getAllWindows().empty() && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

// Frames drawn on this thread as the render thread draws them, with no pacing sleep; the time
// reported is this thread's CPU time per frame; the wall time and the whole process's CPU time
// (llvmpipe rasterises on threads of its own) go in counters.
void renderFrames(benchmark::State& state, int width, int height, bool learnMode)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    ZBRenderWindow::autoStartRenderThread = false;
    ZBRenderWindow::setPacingSleep([](int) {});
    auto* window = new ZBRenderWindow(1, -1, 0, "bench", -1, false, 0, 0, width, height, {}, {}, nullptr,
                                      nullptr, nullptr);
    if (!window->loadSkinFile(ZBString(files().skinFor(width, height)), ZBString(files().image), width, height, 1,
                              1.0f)) {
        state.SkipWithError("the generated skin did not load");
        closeWindow(window);
        return;
    }
    int clientWidth = 0, clientHeight = 0;
    window->GetClientSize(&clientWidth, &clientHeight);
    if (learnMode) {
        ZBSkin::LockGuard guard(*window->getSkin());
        window->getSkin()->setLearnMode(true);
    }
    // The first frame makes the swap chain and uploads the skin's textures.
    window->renderFrameD3D11(0.0, 0.0);
    window->renderFrameD3D11(1.0 / 30, 1.0 / 30);
    double seconds = 2.0 / 30, wall = 0.0;
    const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const int64_t presentedBefore = window->presentCount.load();
    for (auto _ : state) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        window->renderFrameD3D11(seconds, 1.0 / 30);
        state.SetIterationTime(cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        seconds += 1.0 / 30;
    }
    const int64_t presented = window->presentCount.load() - presentedBefore;
    if (presented != state.iterations())
        state.SkipWithError("not every frame was presented");
    state.counters["wall_ms"] = 1000.0 * wall / double(state.iterations());
    state.counters["process_cpu_ms"] =
        1000.0 * (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart) / double(state.iterations());
    state.counters["client_w"] = clientWidth;
    state.counters["client_h"] = clientHeight;
    closeWindow(window);
    ZBRenderWindow::setPacingSleep({});
    ZBRenderWindow::autoStartRenderThread = true;
}

void BM_FrameCpu1280x720(benchmark::State& state) { renderFrames(state, 1280, 720, false); }
void BM_FrameCpu1920x1080(benchmark::State& state) { renderFrames(state, 1920, 1080, false); }
void BM_FrameCpu1280x720LearnMode(benchmark::State& state) { renderFrames(state, 1280, 720, true); }
void BM_FrameCpu1920x1080LearnMode(benchmark::State& state) { renderFrames(state, 1920, 1080, true); }
BENCHMARK(BM_FrameCpu1280x720)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(120)->Setup(bench::toolkitWithPicturesOnXvfb);
BENCHMARK(BM_FrameCpu1920x1080)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(120)->Setup(bench::toolkitWithPicturesOnXvfb);
BENCHMARK(BM_FrameCpu1280x720LearnMode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(120)->Setup(bench::toolkitWithPicturesOnXvfb);
BENCHMARK(BM_FrameCpu1920x1080LearnMode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(120)->Setup(bench::toolkitWithPicturesOnXvfb);

// What the application does at start: make the main window, load its skin in the start-up
// hook, and wait until the render thread has presented a frame.
std::string startupSkin;
void loadStartupSkin(ZBMainWindow* window, bool)
{
    window->loadSkin(ZBString(startupSkin), ZBString(files().image), 1280, 720, 1, 1.0f);
}

void BM_FirstFrameAfterCreation(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    startupSkin = files().skinFor(1280, 720);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto* window = new ZBRenderWindow(1, -1, 0, "first frame", -1, false, 0, 0, 1280, 720, {}, {},
                                          loadStartupSkin, nullptr, nullptr);
        while (window->presentCount.load() == 0) {
            wxTheApp->ProcessPendingEvents();
            usleep(200);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        window->Close(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ZBRenderWindow::getAllWindows().empty() && std::chrono::steady_clock::now() < deadline) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->Yield(true);
        }
    }
}
BENCHMARK(BM_FirstFrameAfterCreation)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Setup(bench::toolkitWithPicturesOnXvfb);

// A skin reload on a real window while its render thread draws, as the skin choice does it: the
// time loadSkinFile takes (waiting for the frame's skin lock, reading the files, building the
// tree, letting the old nodes go and sizing the window). The time until the render thread has
// presented two frames after it (the new labels uploaded, the old textures gone) is a counter.
// Buttons are real widgets with labels; the node classes are registered here, after the frame
// benchmarks, whose figures were recorded with plain nodes.
void BM_SkinReloadOnDrawnWindow(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    registerNodeClasses();
    const std::string skins[2] = {files().skinFor(1280, 720, 1), files().skinFor(1280, 720, 2)};
    auto* window = new ZBRenderWindow(1, -1, 0, "reload", -1, false, 0, 0, 1280, 720, {}, {}, nullptr, nullptr,
                                      nullptr);
    const auto pumpUntil = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            wxTheApp->ProcessPendingEvents();
            usleep(200);
        }
        return done();
    };
    if (!window->loadSkinFile(ZBString(skins[1]), ZBString(files().image), 1280, 720, 1, 1.0f) ||
        !pumpUntil([&] { return window->presentCount.load() > 2; })) {
        state.SkipWithError("the window did not draw its skin");
    } else {
        int reloads = 0;
        double untilPresented = 0.0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const bool loaded = window->loadSkinFile(ZBString(skins[reloads++ % 2]), ZBString(files().image), 1280,
                                                     720, 1, 1.0f);
            const auto loadedAt = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(loadedAt - start).count());
            const int64_t presented = window->presentCount.load();
            if (!loaded || !pumpUntil([&] { return window->presentCount.load() >= presented + 2; })) {
                state.SkipWithError("a reload failed or was never drawn");
                break;
            }
            untilPresented += std::chrono::duration<double>(std::chrono::steady_clock::now() - loadedAt).count();
        }
        state.counters["then_two_frames_ms"] = 1000.0 * untilPresented / double(std::max<int64_t>(state.iterations(), 1));
    }
    window->Close(true);
    pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); });
}
BENCHMARK(BM_SkinReloadOnDrawnWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30)->Setup(bench::toolkitWithPicturesOnXvfb);

// An extra screen beside the main window: the time from asking for the extra window (made,
// skin loaded, shown) to its first presented frame, and the main window's frame time (drawn on
// this thread as its render thread would) alone and with the extra window drawing on its own
// render thread, in the same run. The reported time is the main frame's CPU time with the extra
// window open; the counters hold the rest and the two ratios.
void BM_MainFrameWithExtraWindow(benchmark::State& state)
{
    constexpr int kFrames = 120;
    ZBLogging::getInstance()->setDebuggerOutput(false);
    ZBRenderWindow::autoStartRenderThread = false;
    ZBRenderWindow::setPacingSleep([](int) {});
    const std::string skin = files().skinFor(1280, 720);
    auto* main = new ZBRenderWindow(1, -1, 0, "main", -1, false, 0, 0, 1280, 720, {}, {}, nullptr, nullptr, nullptr);
    if (!main->loadSkinFile(ZBString(skin), ZBString(files().image), 1280, 720, 1, 1.0f)) {
        state.SkipWithError("the generated skin did not load");
        closeWindow(main);
        return;
    }
    main->renderFrameD3D11(0.0, 0.0);
    main->renderFrameD3D11(1.0 / 30, 1.0 / 30);
    double seconds = 2.0 / 30;
    const auto frames = [&](double& cpu, double& wall) {
        cpu = wall = 0.0;
        for (int n = 0; n < kFrames; ++n) {
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            main->renderFrameD3D11(seconds, 1.0 / 30);
            cpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
            wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            seconds += 1.0 / 30;
            wxTheApp->ProcessPendingEvents();
        }
        cpu = 1000.0 * cpu / kFrames;
        wall = 1000.0 * wall / kFrames;
    };
    for (auto _ : state) {
        double aloneCpu = 0, aloneWall = 0, withCpu = 0, withWall = 0;
        frames(aloneCpu, aloneWall);
        const auto asked = std::chrono::steady_clock::now();
        // The extra window draws on a render thread of its own, as on screen; the main window's
        // frames stay on this thread.
        ZBRenderWindow::autoStartRenderThread = true;
        auto* extra = new ZBRenderWindow(1, -1, ZBSkinWindow::ExtraScreen, "extra", -1, false, 100, 100, 100, 100,
                                         extra_RenderCallback, extra_InputCallback, nullptr, nullptr, main);
        ZBRenderWindow::autoStartRenderThread = false;
        bool drawn = extra->loadSkinFile(ZBString(skin), ZBString(files().image), 1280, 720, 1, 1.0f);
        extra->Show(true);
        const auto deadline = asked + std::chrono::seconds(10);
        while (drawn && extra->presentCount.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            wxTheApp->ProcessPendingEvents();
            usleep(200);
        }
        drawn = drawn && extra->presentCount.load() > 0;
        const double firstFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        frames(withCpu, withWall);
        state.SetIterationTime(withCpu / 1000.0);
        state.counters["extra_first_frame_ms"] = 1000.0 * firstFrame;
        state.counters["alone_cpu_ms"] = aloneCpu;
        state.counters["alone_wall_ms"] = aloneWall;
        state.counters["with_extra_wall_ms"] = withWall;
        state.counters["cpu_ratio"] = withCpu / aloneCpu;
        state.counters["wall_ratio"] = withWall / aloneWall;
        extra->Close(true);
        if (!drawn)
            state.SkipWithError("the extra window presented no frame");
    }
    closeWindow(main);
    ZBRenderWindow::setPacingSleep({});
    ZBRenderWindow::autoStartRenderThread = true;
}
BENCHMARK(BM_MainFrameWithExtraWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Setup(bench::toolkitWithPicturesOnXvfb);

// What the process-wide frame lock costs: the main window (its skin and a stand-in for the
// video mix: many small draws into the shared output and a read-back for the recorder), the
// video window showing that output and an extra screen with the skin, each drawing on its own
// thread for kSeconds, first with the lock and then without it. Every window is held to the
// display's 60 ticks a second, as on screen. The counters hold each window's frames a second
// and mean frame time; the reported time is the main window's frame time with the lock.
struct WindowRates {
    double main = 0, video = 0, extra = 0;
};

WindowRates drawThreeWindows(double seconds, bool locked, std::string& error)
{
    ZBRenderWindow::autoStartRenderThread = false;
    platform::gfx::FrameDrawingLock::bypassForTesting(!locked);
    const std::string skin = files().skinFor(1280, 720);
    auto* main = new ZBRenderWindow(1, -1, 0, "main", -1, false, 0, 0, 1280, 720, {}, {}, nullptr, nullptr, nullptr);
    MixPictureDrawing mix(*main, 400);
    main->openVideoWindow(true, 1300, 0, 480, 270, false);
    auto* extra = new ZBRenderWindow(1, -1, ZBSkinWindow::ExtraScreen, "extra", -1, false, 0, 760, 640, 360,
                                     extra_RenderCallback, extra_InputCallback, nullptr, nullptr, main);
    ZBRenderWindow* windows[3] = {main, main->getVideoRenderWindow(), extra};
    WindowRates rates;
    if (!windows[1] || !main->loadSkinFile(ZBString(skin), ZBString(files().image), 1280, 720, 1, 1.0f) ||
        !extra->loadSkinFile(ZBString(skin), ZBString(files().image), 1280, 720, 1, 0.5f)) {
        error = "a window or its skin did not open";
    } else {
        extra->Show(true);
        std::vector<std::thread> threads;
        for (ZBRenderWindow* window : windows)
            threads.emplace_back([window] { ZBRenderWindow::renderThreadFunc(window); });
        const auto pumpFor = [](const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!done() && std::chrono::steady_clock::now() < deadline) {
                wxTheApp->ProcessPendingEvents();
                usleep(1000);
            }
            return done();
        };
        // Timed once every window drew its first frames (swap chains made, textures uploaded).
        if (!pumpFor([&] { return std::all_of(std::begin(windows), std::end(windows), [](ZBRenderWindow* w) {
                         return w->presentCount.load() >= 3;
                     }); },
                     std::chrono::seconds(60)))
            error = "a window presented no frame";
        int64_t before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = windows[i]->presentCount.load();
        const auto start = std::chrono::steady_clock::now();
        pumpFor([] { return false; }, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(seconds)));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double* perSecond[3] = {&rates.main, &rates.video, &rates.extra};
        for (int i = 0; i < 3; ++i)
            *perSecond[i] = double(windows[i]->presentCount.load() - before[i]) / elapsed;
        for (ZBRenderWindow* window : windows)
            window->stopRender = true;
        for (std::thread& thread : threads)
            thread.join();
    }
    main->Close(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ZBRenderWindow::getAllWindows().empty() && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
    platform::gfx::FrameDrawingLock::bypassForTesting(false);
    ZBRenderWindow::autoStartRenderThread = true;
    return rates;
}

void BM_ThreeWindowsWithAndWithoutTheFrameLock(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    ZBLogging::getInstance()->setDebuggerOutput(false);
    for (auto _ : state) {
        std::string error;
        const WindowRates locked = drawThreeWindows(seconds, true, error);
        const WindowRates unlocked = error.empty() ? drawThreeWindows(seconds, false, error) : WindowRates();
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(locked.main > 0 ? 1.0 / locked.main : 0.0);
        const auto report = [&](const char* name, const WindowRates& rates) {
            const std::string suffix = std::string("_") + name;
            state.counters["main_fps" + suffix] = rates.main;
            state.counters["video_fps" + suffix] = rates.video;
            state.counters["extra_fps" + suffix] = rates.extra;
            state.counters["main_ms" + suffix] = rates.main > 0 ? 1000.0 / rates.main : 0.0;
            state.counters["video_ms" + suffix] = rates.video > 0 ? 1000.0 / rates.video : 0.0;
            state.counters["extra_ms" + suffix] = rates.extra > 0 ? 1000.0 / rates.extra : 0.0;
        };
        report("locked", locked);
        report("unlocked", unlocked);
    }
}
BENCHMARK(BM_ThreeWindowsWithAndWithoutTheFrameLock)->Arg(10)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Setup(bench::toolkitWithPicturesOnXvfb);

// Each timed run of these benchmarks against its recorded figure, beneath the display's report;
// once the benchmarks are done, how many were slower than the baseline allows. A slower one
// makes the program end with status 1, except in a smoke run (NORVIK_BENCH_SMOKE set), which
// judges no figure.
class BaselineCheck {
public:
    void check(const bench::ReportedRun& run, std::ostream& out)
    {
        if (run.error_occurred || run.run_type != bench::ReportedRun::RT_Iteration)
            return;
        const RecordedFigure* figure = recordedFigure(run.run_name.function_name);
        if (!figure)
            return;
        const double measured =
            run.GetAdjustedRealTime() * 1000.0 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        const double change = 100.0 * (measured / figure->milliseconds - 1.0);
        const bool slower = measured > figure->milliseconds * kAllowedSlowdown;
        if (slower)
            ++slowerRuns_;
        char line[256];
        std::snprintf(line, sizeof line, "  %s: %.2f ms against %.2f ms recorded (%+.0f %%)%s\n",
                      figure->benchmark, measured, figure->milliseconds, change,
                      slower ? "  SLOWER THAN THE BASELINE ALLOWS" : "");
        out << line;
    }

    void conclude() const
    {
        if (slowerRuns_ == 0)
            return;
        std::fprintf(stderr, "%d result(s) more than %.0f %% slower than the recorded baseline\n", slowerRuns_,
                     (kAllowedSlowdown - 1.0) * 100.0);
        if (!std::getenv("NORVIK_BENCH_SMOKE"))
            bench::failAtEnd();
    }

private:
    static const RecordedFigure* recordedFigure(const std::string& name)
    {
        for (const RecordedFigure& figure : kRenderWindowBaseline)
            if (name == figure.benchmark && figure.milliseconds > 0.0)
                return &figure;
        return nullptr;
    }

    int slowerRuns_ = 0;
};

[[maybe_unused]] const bool baselineWatched = [] {
    static BaselineCheck baseline;
    bench::watchRuns([](const bench::ReportedRun& run, std::ostream& out) { baseline.check(run, out); });
    bench::atEnd([] { baseline.conclude(); });
    return true;
}();

}  // namespace
