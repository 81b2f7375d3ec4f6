// Building the options window as start-up does, on a private X server: the layout, the pruning,
// the lists and the binding, then the store brought up and announced. Targets: the build within
// 150 ms; the "cfg" button's work until the window shows within 30 ms.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <wx/dialog.h>

#include "bench/HeadlessProgram.h"
#include "bench/ToolkitOnXvfb.h"
#include "common/ZBAppFolders.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "gui/ZBPreferencesDialog.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "main_dj/preferences/PreferencesBringUp.h"
#include "main_dj/preferences/PreferencesDialogActions.h"
#include "main_dj/preferences/PreferencesDialogLists.h"
#include "tests/common/TempFolder.h"

namespace {

ZBString preferencesPath;

// Shows the window as the screen's modal run does, and takes it down again at once.
class ShowOnceHandler : public ZBDialogAnswerProvider {
public:
    int runModal(wxDialog& dialog) override
    {
        dialog.Show();
        dialog.Update();
        dialog.Hide();
        return kDialogCodeCancel;
    }
};

void BM_BuildPreferencesDialog(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        destroyPreferencesDialog();
        resetSkinsListForTesting();
        state.ResumeTiming();
        buildPreferencesDialog(nullptr, preferencesPath);
    }
}
BENCHMARK(BM_BuildPreferencesDialog)->Unit(benchmark::kMillisecond);

void BM_CfgToShown(benchmark::State& state)
{
    ShowOnceHandler handler;
    setDialogHandler(&handler);
    if (!getPreferencesDialog())
        buildPreferencesDialog(nullptr, preferencesPath);
    for (auto _ : state)
        FCfg(-1, -1, -1, nullptr);
    setDialogHandler(nullptr);
}
BENCHMARK(BM_CfgToShown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    XvfbServer server;
    if (!bench::startToolkitOnXvfb(server, "bench_preferences_dialog_build"))
        return 1;
    {
        TempFolder folder;
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        loadLanguageFile(ZBString(bench::englishFile().c_str()));
        if (!createAppDataFolders(ZBString(bench::sourceFile("resources/norvikdecks").c_str())))
            return 1;
        preferencesPath = getSettingsFolder() + "preferences.xml";
        setPreferenceChangeListener(onPreferenceChanged);
        loadPreferences();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        destroyPreferencesDialog();
        deletePreferences();
        setPreferenceChangeListener(nullptr);
    }
    wxEntryCleanup();
    server.stop();
    std::_Exit(0);
}
