// Engine start-up on the headless main window with an empty library and a fake sound card: the
// start-up hook alone, from the first engine object to the frame callback (target: 300 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/AppStartup.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "soundio/ZBStreamBackend.h"
#include "bench/HeadlessProgram.h"
#include "tests/common/TempFolder.h"

namespace {

std::chrono::steady_clock::duration hookTime;

void timedInitApp(ZBMainWindow* window, bool ra)
{
    const auto begin = std::chrono::steady_clock::now();
    initApp(window, ra);
    hookTime = std::chrono::steady_clock::now() - begin;
}

void BM_StartupWithoutLibrary(benchmark::State& state)
{
    ZBDialogAnswerProvider answers;
    ZBFakeStreamBackend backend;
    if (!bench::prepareProgram(answers, backend)) {
        state.SkipWithError("no language file");
        return;
    }

    for (auto _ : state) {
        // A data folder of its own each time: a first start with no settings and no library.
        TempFolder data;
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        loadPreferences();
        auto window = bench::makeMainWindow(timedInitApp);
        window->advanceFrames(1, 1.0f / 30);   // the first frame runs the start-up hook
        state.SetIterationTime(std::chrono::duration<double>(hookTime).count());
        if (!engineInitialized)
            state.SkipWithError("start-up did not finish");
        window->close(true);
        window.reset();
        releaseEngineObjects();
        freeAudioDevices();
        deletePreferences();
        shutdownStarted = false;
    }
    setStreamBackend(nullptr);
    setPreferenceChangeListener(nullptr);
    setDialogHandler(nullptr);
}
BENCHMARK(BM_StartupWithoutLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
