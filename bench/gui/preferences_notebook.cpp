// The preferences notebook with all seven pages built into a dialog on a private X server, as
// start-up builds it (target 60 ms), and the heap the built dialog's windows and sizers hold
// (target 2 MB), read from the C library's allocator before the build and after it.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <wx/app.h>
#include <wx/dialog.h>

#include <cstdio>
#include <cstdlib>

#include "bench/ToolkitOnXvfb.h"
#include "gui/PreferencesAudioRoutingPageLayout.h"
#include "gui/PreferencesBroadcastPageLayout.h"
#include "gui/PreferencesControlPageLayout.h"
#include "gui/PreferencesGeneralPageLayout.h"
#include "gui/PreferencesKaraokePageLayout.h"
#include "gui/PreferencesNotebookLayout.h"
#include "gui/PreferencesThirdPartyServicesPageLayout.h"
#include "gui/PreferencesVideoPageLayout.h"

namespace {

wxDialog* makeDialog()
{
    return new wxDialog(nullptr, wxID_ANY, "Preferences", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
                        "-");
}

void destroy(wxDialog* dialog)
{
    dialog->Destroy();
    wxTheApp->ProcessIdle();
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_PreferencesNotebookLayout(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        wxDialog* dialog = makeDialog();
        state.ResumeTiming();
        PreferencesNotebookLayout(dialog, true, true);
        state.PauseTiming();
        destroy(dialog);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PreferencesNotebookLayout)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

// One page alone, built as the notebook builds it (no fitting), to show where the time goes.
void BM_PreferencesPageLayout(benchmark::State& state)
{
    using PageLayout = wxSizer* (*)(wxWindow*, bool, bool);
    const PageLayout pages[] = {PreferencesGeneralPageLayout,  PreferencesAudioRoutingPageLayout,
                                PreferencesVideoPageLayout,    PreferencesKaraokePageLayout,
                                PreferencesControlPageLayout,  PreferencesBroadcastPageLayout,
                                PreferencesThirdPartyServicesPageLayout};
    const PageLayout layout = pages[state.range(0)];
    for (auto _ : state) {
        state.PauseTiming();
        wxDialog* dialog = makeDialog();
        state.ResumeTiming();
        layout(dialog, false, true);
        state.PauseTiming();
        destroy(dialog);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PreferencesPageLayout)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

// The heap growth while one built dialog lives, after a first build has filled the toolkit's
// caches (themes, fonts), which the program pays once whatever it builds.
void BM_PreferencesDialogHeap(benchmark::State& state)
{
    wxDialog* first = makeDialog();
    PreferencesNotebookLayout(first, true, true);
    destroy(first);
    double bytes = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        wxDialog* dialog = makeDialog();
        PreferencesNotebookLayout(dialog, true, true);
        const size_t after = heapInUse();
        bytes = after > before ? double(after - before) : 0.0;
        state.PauseTiming();
        destroy(dialog);
        state.ResumeTiming();
    }
    state.counters["heap_bytes"] = bytes;
    state.counters["heap_MB"] = bytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_PreferencesDialogHeap)->Unit(benchmark::kMillisecond)->Iterations(5)->Setup(bench::toolkitOnXvfb);

} // namespace
