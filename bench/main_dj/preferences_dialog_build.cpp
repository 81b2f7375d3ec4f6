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
#include "tests/support/ScopedEnvironment.h"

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

// Data folders of its own with the program's settings loaded, kept for the file's benchmarks.
struct SettingsProgram {
    TempFolder folder;
    ScopedEnvironment data{"XDG_DATA_HOME", (folder / "data").c_str()};
    bool ready = false;

    SettingsProgram()
    {
        loadLanguageFile(ZBString(bench::englishFile().c_str()));
        if (!createAppDataFolders(ZBString(bench::sourceFile("resources/norvikdecks").c_str())))
            return;
        preferencesPath = getSettingsFolder() + "preferences.xml";
        setPreferenceChangeListener(onPreferenceChanged);
        loadPreferences();
        ready = true;
    }
    ~SettingsProgram()
    {
        if (ready) {
            destroyPreferencesDialog();
            deletePreferences();
            setPreferenceChangeListener(nullptr);
        }
        resetAppDataFoldersForTesting();
    }
    SettingsProgram(const SettingsProgram&) = delete;
    SettingsProgram& operator=(const SettingsProgram&) = delete;
};

// As the benchmarks' setup: the toolkit on the private display, and the settings.
void settingsOnXvfb(const benchmark::State& state)
{
    bench::toolkitOnXvfb(state);
    bench::startedProgram<SettingsProgram>();
}

bool usable(benchmark::State& state)
{
    if (!bench::startedProgram<SettingsProgram>().ready) {
        state.SkipWithError("the data folders could not be made");
        return false;
    }
    return true;
}

void BM_BuildPreferencesDialog(benchmark::State& state)
{
    if (!usable(state))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        destroyPreferencesDialog();
        resetSkinsListForTesting();
        state.ResumeTiming();
        buildPreferencesDialog(nullptr, preferencesPath);
    }
}
BENCHMARK(BM_BuildPreferencesDialog)->Unit(benchmark::kMillisecond)->Setup(settingsOnXvfb);

void BM_CfgToShown(benchmark::State& state)
{
    if (!usable(state))
        return;
    ShowOnceHandler handler;
    setDialogHandler(&handler);
    if (!getPreferencesDialog())
        buildPreferencesDialog(nullptr, preferencesPath);
    for (auto _ : state)
        FCfg(-1, -1, -1, nullptr);
    setDialogHandler(nullptr);
}
BENCHMARK(BM_CfgToShown)->Unit(benchmark::kMillisecond)->Setup(settingsOnXvfb);

}  // namespace
