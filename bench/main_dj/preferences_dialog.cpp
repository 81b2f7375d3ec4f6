// The options window on a private X server, bound to a store with every setting the program
// knows. Targets: a change shown in its control plus its value label within 20 us on the GUI
// thread; announcing the whole store with the dialog present within 30 ms (it runs inside
// start-up). The store's listener is the program's own, without an engine: what is measured is
// the dialog's share of a change, not the engine's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/HeadlessProgram.h"
#include "bench/ToolkitOnXvfb.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferenceCatalogue.h"
#include "common/ZBPreferences.h"
#include "gui/ZBPreferencesDialog.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "main_dj/preferences/PreferencesDialogLink.h"
#include "tests/common/TempFolder.h"

namespace {

ZBPreferences* benchStore = nullptr;
ZBPreferencesDialog* benchDialog = nullptr;
// The same settings without a listener, for writing a value without showing it.
ZBPreferences* quietStore = nullptr;

// The dialog bound to a store with every setting's default, and a quiet store beside it, kept for
// the file's benchmarks.
struct OptionsWindow {
    TempFolder folder;
    std::unique_ptr<ZBPreferences> store;
    std::unique_ptr<ZBPreferences> quiet;

    OptionsWindow()
    {
        loadLanguageFile(ZBString(bench::englishFile().c_str()));
        store = std::make_unique<ZBPreferences>((folder / "preferences.xml").c_str(), onPreferenceChanged);
        insertPreferenceDefaults(*store, ZBString(), ZBString("NorvikDecks"));
        quiet = std::make_unique<ZBPreferences>((folder / "quiet.xml").c_str(), nullptr);
        insertPreferenceDefaults(*quiet, ZBString(), ZBString("NorvikDecks"));
        benchStore = store.get();
        quietStore = quiet.get();
        benchDialog = makePreferencesDialog(nullptr, store.get());
        setPreferencesDialog(benchDialog);
    }
    ~OptionsWindow()
    {
        setPreferencesDialog(nullptr);
        delete benchDialog;
        benchDialog = nullptr;
        benchStore = nullptr;
        quietStore = nullptr;
        store.reset();
    }
    OptionsWindow(const OptionsWindow&) = delete;
    OptionsWindow& operator=(const OptionsWindow&) = delete;
};

// As the benchmarks' setup: the toolkit on the private display, and the dialog.
void optionsWindowOnXvfb(const benchmark::State& state)
{
    bench::toolkitOnXvfb(state);
    bench::startedProgram<OptionsWindow>();
}

void BM_ChangeShownWithItsLabel(benchmark::State& state)
{
    int32_t value = 10;
    for (auto _ : state) {
        benchStore->setInt("AutoMixFadeTime", value, false, ZBPreferences::Program);
        value = value == 200 ? 10 : value + 1;
    }
}
BENCHMARK(BM_ChangeShownWithItsLabel)->Unit(benchmark::kMicrosecond)->Setup(optionsWindowOnXvfb);

// The dialog's part alone, for a value that changes every time: the slider, the skin link and
// the label. The value is written while the listener looks away.
void BM_PreferenceHasChangedAndLabel(benchmark::State& state)
{
    benchDialog->setPreferences(quietStore);
    int32_t value = 10;
    for (auto _ : state) {
        state.PauseTiming();
        quietStore->setInt("AutoMixFadeTime", value, false, ZBPreferences::Program);
        value = value == 200 ? 10 : value + 1;
        state.ResumeTiming();
        benchDialog->preferenceHasChanged("AutoMixFadeTime", ZBPreferences::Program);
        showPreferenceLabel("AutoMixFadeTime");
    }
    benchDialog->setPreferences(benchStore);
}
BENCHMARK(BM_PreferenceHasChangedAndLabel)->Unit(benchmark::kMicrosecond)->Setup(optionsWindowOnXvfb);

void BM_PreferenceHasChangedOnly(benchmark::State& state)
{
    benchDialog->setPreferences(quietStore);
    int32_t value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        quietStore->setInt("AutoMixLimitTrack", value, false, ZBPreferences::Program);
        value = value == 100 ? 0 : value + 1;
        state.ResumeTiming();
        benchDialog->preferenceHasChanged("AutoMixLimitTrack", ZBPreferences::Program);
    }
    benchDialog->setPreferences(benchStore);
}
BENCHMARK(BM_PreferenceHasChangedOnly)->Unit(benchmark::kMicrosecond)->Setup(optionsWindowOnXvfb);

void BM_NotifyAllWithTheDialog(benchmark::State& state)
{
    for (auto _ : state)
        benchStore->notifyAll();
}
BENCHMARK(BM_NotifyAllWithTheDialog)->Unit(benchmark::kMillisecond)->Setup(optionsWindowOnXvfb);

}  // namespace
