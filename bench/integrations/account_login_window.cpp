// The sign-in window of the record pool on a private X server: built into its dialog, filled and
// shown until its first paint has happened (target 100 ms).

#include <benchmark/benchmark.h>

#include <chrono>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/hyperlink.h>

#include "bench/ToolkitOnXvfb.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLoginLayout.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/bpmsupreme/ZBBPMSupremeDialog.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_LoginWindowBuiltFilledAndFirstPainted(benchmark::State& state)
{
    for (auto _ : state) {
        auto* dialog = new ZBBPMSupremeDialog(nullptr, nullptr, wxID_ANY, "Login to BPM Supreme");
        bool painted = false;
        dialog->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
            wxPaintDC dc(dialog);
            painted = true;
        });
        AccountLoginLayout(dialog, true, true);
        setAccountText(dialog, accountids::kLoginEmail, ZBString("dj@example.com"));
        if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(dialog->FindWindow(accountids::kForgotPasswordLink)))
            link->SetURL("https://pool.test/reset");
        dialog->Centre(wxBOTH);
        dialog->Show();
        // The paint comes from the display server; a window that never paints ends the wait.
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
        while (!painted && Clock::now() < limit)
            wxTheApp->Yield(true);
        if (!painted)
            state.SkipWithError("the window was never painted");
        state.PauseTiming();
        dialog->Destroy();
        wxTheApp->Yield(true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoginWindowBuiltFilledAndFirstPainted)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

}  // namespace
