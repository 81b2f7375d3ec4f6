// The main window's small windows on a private X server: the splash from the call until it is
// painted (target 50 ms), the info window's first show (made, picture read, centred, shown:
// target 50 ms) and a later show of the kept window (target 5 ms).

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/HeadlessProgram.h"
#include "bench/ToolkitOnXvfb.h"
#include "common/ZBAppFolders.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBInfoWindow.h"
#include "main_dj/shell/ImageWindow.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainWindowDialogs.h"
#include "tests/common/TempFolder.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

// A program folder with the two pictures at the sizes the program ships.
void writeProgramFolder(const TempFolder& folder)
{
    std::filesystem::create_directories(folder / "program/languages");
    std::filesystem::create_directories(folder / "program/images");
    wxImage splash(360, 120);
    splash.SetRGB(wxRect(0, 0, 360, 120), 40, 40, 48);
    splash.SaveFile(folder / "program/images/loading.png", wxBITMAP_TYPE_PNG);
    wxImage info(400, 240);
    info.SetRGB(wxRect(0, 0, 400, 240), 26, 158, 219);
    info.SaveFile(folder / "program/images/info.png", wxBITMAP_TYPE_PNG);
}

// A program folder and data folders of its own (with the home that holds them) and a headless
// main window, which the info window needs to belong to; kept for the file's benchmarks.
struct WindowsProgram {
    TempFolder folder;
    ScopedEnvironment home{"HOME", (folder / "home").c_str()};
    ScopedEnvironment data{"XDG_DATA_HOME", (folder / "data").c_str()};
    std::unique_ptr<ZBHeadlessMainWindow> window;

    WindowsProgram()
    {
        writeProgramFolder(folder);
        std::filesystem::create_directories(folder / "home");
        if (!createAppDataFolders(ZBString(folder / "program/norvikdecks")))
            return;
        ZBMainWindowParams params;
        window = std::make_unique<ZBHeadlessMainWindow>(params);
        mainWindow = window.get();
    }
    ~WindowsProgram()
    {
        mainWindow = nullptr;
        window.reset();
        resetAppDataFoldersForTesting();
    }
    WindowsProgram(const WindowsProgram&) = delete;
    WindowsProgram& operator=(const WindowsProgram&) = delete;
};

// As the benchmarks' setup: the toolkit on the private display, and the folders and window.
void windowsOnXvfb(const benchmark::State& state)
{
    bench::toolkitWithPicturesOnXvfb(state);
    bench::startedProgram<WindowsProgram>();
}

bool usable(benchmark::State& state)
{
    if (!bench::startedProgram<WindowsProgram>().window) {
        state.SkipWithError("the data folders could not be made");
        return false;
    }
    return true;
}

void BM_SplashShownAndPainted(benchmark::State& state)
{
    if (!usable(state))
        return;
    for (auto _ : state) {
        wxFrame* splash = showImageWindow(ZBString("Loading..."), ZBString("Loading database and settings. Please wait."),
                                          ZBString("loading.png"), 1, 1);
        state.PauseTiming();
        splash->Destroy();
        wxTheApp->ProcessIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SplashShownAndPainted)->Unit(benchmark::kMillisecond)->Setup(windowsOnXvfb);

void BM_InfoWindowFirstShow(benchmark::State& state)
{
    if (!usable(state))
        return;
    for (auto _ : state) {
        FShowInfoWindow(-1, -1, -1, nullptr);
        state.PauseTiming();
        getInfoWindow()->Destroy();
        wxTheApp->ProcessIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InfoWindowFirstShow)->Unit(benchmark::kMillisecond)->Setup(windowsOnXvfb);

void BM_InfoWindowShowAgain(benchmark::State& state)
{
    if (!usable(state))
        return;
    FShowInfoWindow(-1, -1, -1, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        getInfoWindow()->Hide();
        state.ResumeTiming();
        FShowInfoWindow(-1, -1, -1, nullptr);
    }
    getInfoWindow()->Destroy();
    wxTheApp->ProcessIdle();
}
BENCHMARK(BM_InfoWindowShowAgain)->Unit(benchmark::kMillisecond)->Setup(windowsOnXvfb);

} // namespace
