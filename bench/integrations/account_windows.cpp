// The account windows of the record-pool and karaoke services, on a private X server:
// - the Karaoke Cloud Pro subscribe form built into its dialog and fitted (target 20 ms);
// - how long a task posted to the "main" queue waits while an account window runs modally: the
//   dialog's 100 ms timer runs the queue (target p99 150 ms);
// - a find in the Karaoke Cloud Pro country list, the longest one: no row matches (target 5 µs);
// - the Karaoke Cloud Pro subscribe window as its plugin opens it: built, filled with the 231
//   countries and 65 states, shown and painted, then closed (target 150 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <wx/app.h>

#include "bench/ToolkitOnXvfb.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/runtime/AccountLoginLayout.h"
#include "integrations/kcp/KCPCreateAccountLayout.h"
#include "integrations/kcp/KCPFormLists.h"
#include "integrations/kcp/ZBKCPDialog.h"
#include "integrations/muvika/ZBMuvikaDialog.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/FakeKaraokeClients.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_KCPCreateAccountLayoutBuiltAndFitted(benchmark::State& state)
{
    for (auto _ : state) {
        auto* dialog = new ZBKCPDialog(nullptr, nullptr, wxID_ANY, "Subscribe");
        benchmark::DoNotOptimize(KCPCreateAccountLayout(dialog, true, true));
        // Destroying the dialog is not part of the build.
        state.PauseTiming();
        delete dialog;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KCPCreateAccountLayoutBuiltAndFitted)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

// One modal window; tasks are posted one at a time from the event loop (never from inside the
// queue, which would run them at once), each timed from its post to its run.
void BM_MainQueueLatencyInAModalWindow(benchmark::State& state)
{
    constexpr int kSamples = 60;
    ZBGlobalTaskDispatch& dispatch = *ZBGlobalTaskDispatch::getInstance();
    std::vector<double> waits;
    for (auto _ : state) {
        ZBMuvikaDialog dialog(nullptr, nullptr, wxID_ANY, "Sign in");
        AccountLoginLayout(&dialog, true, true);
        waits.clear();
        std::function<void()> postOne = [&] {
            const Clock::time_point posted = Clock::now();
            dispatch.postToMain([&, posted] {
                waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
                if (int(waits.size()) == kSamples)
                    dialog.EndModal(wxID_OK);
                else
                    wxTheApp->CallAfter(postOne);
            });
        };
        wxTheApp->CallAfter(postOne);
        dialog.ShowModal();
    }
    std::sort(waits.begin(), waits.end());
    state.counters["p50_ms"] = waits[waits.size() / 2];
    state.counters["p99_ms"] = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
    state.counters["max_ms"] = waits.back();
}
BENCHMARK(BM_MainQueueLatencyInAModalWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

void BM_KCPCountryFindWithoutMatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(findKCPCountryIndex("Zanzibar"));
}
BENCHMARK(BM_KCPCountryFindWithoutMatch)->Unit(benchmark::kMicrosecond)->Setup(bench::toolkitOnXvfb);

// Shows each window, lets the toolkit paint it and closes it.
struct PaintAndClose : ZBDialogAnswerProvider {
    int runModal(wxDialog& dialog) override
    {
        dialog.Show();
        dialog.Update();
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        dialog.Hide();
        return wxID_CANCEL;
    }
};

void BM_KCPSubscribeWindowBuiltFilledAndPainted(benchmark::State& state)
{
    TempFolder temp;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", temp / "data"};
    RecordingBrowserHost host;
    ZBDispatchQueueSimple results{"bench-results", false};
    PaintAndClose screen;
    setDialogHandler(&screen);
    auto made = std::make_shared<FakeKCPClient::Made>();
    ZBBrowserPluginKCP plugin(&host, FakeKCPClient::maker(made));
    plugin.setCallbackQueue(&results);
    ZBBrowserItem root;
    const int32_t rootId = host.tree.addNode(root, true, -1, -1);
    plugin.createRootNode(rootId);
    plugin.init(rootId);
    // The last rows of both lists, so every search walks them whole.
    plugin.creditCard.Country = ZBString("ZW");
    plugin.creditCard.State = ZBString("YT");
    for (auto _ : state)
        plugin.internal_showSubscribeWindow(false);
    plugin.deinit();
    results.runPending();
    setDialogHandler(nullptr);
}
BENCHMARK(BM_KCPSubscribeWindowBuiltFilledAndPainted)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

} // namespace
