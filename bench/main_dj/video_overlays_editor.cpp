// The video overlays editor on the real program (headless main window, the toolkit on a private
// X server, one fake sound card):
// - opening the editor with 50 entries: made, laid out, the entry list filled, entry 0 shown
//   (target 80 ms);
// - one edit, a size slider step of a text entry, applied to the overlay layer (target 5 ms).

#include <benchmark/benchmark.h>

#include <string>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/slider.h>

#include "bench/DecksProgram.h"
#include "bench/ToolkitOnXvfb.h"
#include "gui/VideoOverlaysEditorLayout.h"
#include "main_dj/video/VideoControls.h"
#include "main_dj/video/VideoOverlaysEditor.h"
#include "opengl_directx/ZBOverlayList.h"

namespace {

struct Program : bench::DecksProgram {
    bool ready = false;

    Program()
    {
        ready = running;
        overlayList().clear();
        for (int n = 0; n < 50; ++n) {
            ZBOverlayListEntry& entry = *overlayList().getItem(overlayList().addNewItem(true, -1));
            entry.nametext = ZBString("Welcome to tonight's show, line " + std::to_string(n));
            entry.align = n % 9;
        }
    }
};

// Opens the editor; the script stands for the user's hands while it is open.
void openEditor(Program& program, std::function<int(wxDialog&)> script)
{
    ZBDialogAnswer answer;
    answer.script = std::move(script);
    program.answers.queueAnswer(answer);
    FShowVideoOverlays(-1, -1, -1, nullptr);
}

void BM_OpenEditorWithFiftyEntries(benchmark::State& state)
{
    if (!bench::programIsReady<Program>(state))
        return;
    Program& program = bench::startedProgram<Program>();
    for (auto _ : state)
        openEditor(program, [](wxDialog&) { return int(wxID_OK); });
    wxTheApp->ProcessIdle();
}
BENCHMARK(BM_OpenEditorWithFiftyEntries)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(bench::toolkitOnXvfb);

void BM_SizeStepAppliedToTheLayer(benchmark::State& state)
{
    if (!bench::programIsReady<Program>(state))
        return;
    Program& program = bench::startedProgram<Program>();
    openEditor(program, [&state](wxDialog& dialog) {
        auto* size = dynamic_cast<wxSlider*>(dialog.FindWindow(overlayeditor::kSize));
        int value = 1;
        for (auto _ : state) {
            value = value % 80 + 1;
            size->SetValue(value);
            wxScrollEvent step(wxEVT_SCROLL_CHANGED, overlayeditor::kSize, value);
            step.SetEventObject(size);
            dialog.ProcessWindowEvent(step);
        }
        return int(wxID_OK);
    });
    wxTheApp->ProcessIdle();
}
BENCHMARK(BM_SizeStepAppliedToTheLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Setup(bench::toolkitOnXvfb);

}  // namespace
