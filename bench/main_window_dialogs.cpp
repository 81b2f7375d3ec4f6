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

#include "bench/ToolkitOnXvfb.h"
#include "common/ZBAppFolders.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBInfoWindow.h"
#include "main_dj/shell/ImageWindow.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainWindowDialogs.h"
#include "tests/common/TempFolder.h"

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

void BM_SplashShownAndPainted(benchmark::State& state)
{
    for (auto _ : state) {
        wxFrame* splash = showImageWindow(ZBString("Loading..."), ZBString("Loading database and settings. Please wait."),
                                          ZBString("loading.png"), 1, 1);
        state.PauseTiming();
        splash->Destroy();
        wxTheApp->ProcessIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SplashShownAndPainted)->Unit(benchmark::kMillisecond);

void BM_InfoWindowFirstShow(benchmark::State& state)
{
    for (auto _ : state) {
        FShowInfoWindow(-1, -1, -1, nullptr);
        state.PauseTiming();
        getInfoWindow()->Destroy();
        wxTheApp->ProcessIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InfoWindowFirstShow)->Unit(benchmark::kMillisecond);

void BM_InfoWindowShowAgain(benchmark::State& state)
{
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
BENCHMARK(BM_InfoWindowShowAgain)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    XvfbServer server;
    if (!bench::startToolkitOnXvfb(server, "bench_main_window_dialogs"))
        return 1;
    wxInitAllImageHandlers();
    int result = 0;
    {
        TempFolder folder;
        writeProgramFolder(folder);
        setenv("HOME", (folder / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        std::filesystem::create_directories(folder / "home");
        if (!createAppDataFolders(ZBString(folder / "program/norvikdecks"))) {
            std::fprintf(stderr, "the data folders could not be made\n");
            result = 1;
        } else {
            // The info window needs a main window to belong to; a headless one does.
            ZBMainWindowParams params;
            auto window = std::make_unique<ZBHeadlessMainWindow>(params);
            mainWindow = window.get();
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            mainWindow = nullptr;
        }
        resetAppDataFoldersForTesting();
    }
    wxEntryCleanup();
    server.stop();
    std::_Exit(result);
}
