// The BPM dialog and the beat-grid editor on the real program (headless main window, the toolkit
// on a private X server, a 120 BPM click track made with sox on deck 0, one fake sound card the
// benchmark pumps):
// - the editor's first show: made, laid out, filled with the deck's sections, shown (target 60 ms);
// - a later show of the kept editor (target 5 ms);
// - the section texts of a track with 64 sections, to the skin's drop-down and the editor (target
//   2 ms);
// - OK in the BPM dialog to the new grid in the deck's next 128-frame block (target: that block).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/textctrl.h>

#include "bench/DecksProgram.h"
#include "bench/TaggedMp3.h"
#include "bench/ToolkitOnXvfb.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/BpmTapLayout.h"
#include "gui/CCatchEventsDialog.h"
#include "gui/ZBSkin.h"
#include "main_dj/deck/BeatGridControls.h"
#include "main_dj/deck/BeatGridWindows.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/deck/ZBBeatGridDialogs.h"
#include "tests/support/RunQuietly.h"

namespace {

struct Program : bench::DecksProgram {
    bool ready = false;

    Program()
    {
        if (!running)
            return;
        // 56 s: room for 64 sections at 240 BPM.
        const std::string clicks = bench::tempFolder() + "clicks 120.wav";
        ready = runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", clicks, "synth", "0.01", "sine", "1000",
                            "pad", "0", "0.49", "repeat", "111"}) &&
                load(0, clicks);
        if (ready)
            deckPlayers[0]->playPause(0);
    }

    void moveTo(double seconds)
    {
        deckPlayers[0]->seek(seconds * 44100.0);
        pump(1);
    }
};

Program& program()
{
    return bench::startedProgram<Program>();
}

bool usable(benchmark::State& state)
{
    if (!program().ready)
        state.SkipWithError("the program or its click track did not start");
    return program().ready;
}

void closeEditor()
{
    if (CCatchEventsDialog* editor = getBeatGridEditor())
        editor->Close();
    wxTheApp->ProcessIdle();
}

void BM_EditorFirstShow(benchmark::State& state)
{
    if (!usable(state))
        return;
    closeEditor();
    for (auto _ : state) {
        beatGridDialogs().openBeatGridEditor(0);
        state.PauseTiming();
        closeEditor();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorFirstShow)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

void BM_EditorShowAgain(benchmark::State& state)
{
    if (!usable(state))
        return;
    beatGridDialogs().openBeatGridEditor(0);
    for (auto _ : state) {
        state.PauseTiming();
        getBeatGridEditor()->Hide();
        state.ResumeTiming();
        beatGridDialogs().openBeatGridEditor(1);
    }
    closeEditor();
}
BENCHMARK(BM_EditorShowAgain)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

void BM_SectionTexts64(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& p = program();
    p.moveTo(0.0);
    deckPlayers[0]->setFirstBeatAt(-1.0);
    onBeatGridBpmText(0, ZBString("240"));
    for (int section = 1; section < 64; ++section) {
        p.moveTo(0.2 + 0.85 * section);
        deckPlayers[0]->addGridSection();
    }
    if (deckPlayers[0]->getGridSectionCount() != 64) {
        state.SkipWithError("the track did not take 64 sections");
        return;
    }
    // Arg 1: with the editor shown for the deck; 0: the skin's drop-down alone.
    if (state.range(0))
        beatGridDialogs().openBeatGridEditor(0);
    for (auto _ : state)
        updateBeatGridText(0);
    state.counters["sections"] = double(deckPlayers[0]->getGridSectionCount());
    closeEditor();
}
BENCHMARK(BM_SectionTexts64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

// The editor's choice refilled with texts that all differ from the ones it holds (a section was
// added or removed: every " Grid i/n " changes), 63 and 64 sections in turn.
void BM_SectionChoiceRewritten(benchmark::State& state)
{
    if (!usable(state))
        return;
    std::vector<ZBString> lists[2];
    for (int count : {63, 64})
        for (int section = 1; section <= count; ++section)
            lists[count - 63].push_back(ZBString((" Grid " + std::to_string(section) + "/" + std::to_string(count) + " ").c_str()));
    beatGridDialogs().openBeatGridEditor(0);
    int round = 0;
    for (auto _ : state)
        beatGridDialogs().setSectionEntries(lists[round++ % 2]);
    closeEditor();
}
BENCHMARK(BM_SectionChoiceRewritten)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

// From the click on OK until the deck's next block has rendered; counts the blocks after which
// the grid still had the old tempo (target 0).
void BM_OkToTheNextBlock(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& p = program();
    p.moveTo(10.0);
    long late = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const char* typed = round++ % 2 ? "100" : "130";
        beatGridDialogs().openBpmDialog(0, ZBString("0.000"));
        CCatchEventsDialog* dialog = getOpenDialog();
        auto* field = dialog ? dynamic_cast<wxTextCtrl*>(dialog->FindWindow(kBpmTextId)) : nullptr;
        if (!field) {
            state.SkipWithError("the BPM dialog did not open");
            return;
        }
        field->ChangeValue(typed);
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(dialog->FindWindow(wxID_OK));
        state.ResumeTiming();
        dialog->ProcessWindowEvent(click);
        p.pump(1);
        state.PauseTiming();
        late += deckPlayers[0]->getBpm() != std::stod(typed);
        wxTheApp->ProcessIdle();
        state.ResumeTiming();
    }
    state.counters["late_blocks"] = double(late);
}
BENCHMARK(BM_OkToTheNextBlock)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

}  // namespace
