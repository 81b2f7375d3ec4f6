#include "main_dj/deck/BeatGridWindows.h"

#include <functional>
#include <vector>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "common/ZBLanguage.h"
#include "common/ZBSystemUtils.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/BeatGridEditorLayout.h"
#include "gui/BpmTapLayout.h"
#include "gui/CCatchEventsDialog.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/deck/BeatGridControls.h"
#include "main_dj/shell/EngineGlobals.h"

namespace {

using Kind = CCatchEventsDialog::EventKind;

constexpr int kBpmTextLength = 7;   // "240.000"
constexpr long kEditorStyle = wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP;

ZBBeatGridWindows windows;

wxString toWx(const ZBString& text)
{
    return wxString::FromUTF8(text.toStdString().c_str());
}

ZBString fromWx(const wxString& text)
{
    return ZBString(text.utf8_string().c_str());
}

bool toolkitReady()
{
    return mainWindow && wxTheApp;
}

// Windows run nested event loops of the toolkit and take the skin lock to fill their choices: asked
// for inside a control event, they open once it has returned.
void openOutsideEvents(std::function<void()> open)
{
    if (ZBNodeCallbackScope::isActive() || ZBSkin::anyLockHeldByThisThread())
        runAfterEvent(std::move(open));
    else
        open();
}

CSoundSource* gridPlayer(int32_t deck)
{
    return deck == 0 || deck == 1 ? deckPlayers[deck] : nullptr;
}

void relabel(wxWindow& dialog, int id, const char* textName)
{
    const ZBString text = languageText(textName);
    wxWindow* control = dialog.FindWindow(id);
    if (control && !text.toStdString().empty())
        control->SetLabel(toWx(text));
}

wxChoice* sectionChoice()
{
    CCatchEventsDialog* editor = getBeatGridEditor();
    return editor ? dynamic_cast<wxChoice*>(editor->FindWindow(kGridSectionChoiceId)) : nullptr;
}

void createBpmDialog(int32_t deck, const ZBString& bpmText)
{
    if (!toolkitReady())
        return;
    if (CCatchEventsDialog* existing = getOpenDialog()) {
        if (existing->IsActive())
            return;
        existing->Close();   // the new dialog replaces it
    }
    auto* dialog = new CCatchEventsDialog(mainWindow->getToolkitWindow(), wxID_ANY, "BPM", wxDefaultPosition,
                                          wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
    BpmTapLayout(dialog, true, true);
    dialog->CentreOnParent(wxBOTH);
    relabel(*dialog, kBpmTapValueLabelId, "txt_bpm_value");
    relabel(*dialog, kBpmTapButtonId, "txt_bpm_tap_beat");
    if (auto* text = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(kBpmTextId))) {
        text->SetMaxLength(kBpmTextLength);
        text->ChangeValue(toWx(bpmText));
    }
    dialog->deck = deck;
    setOpenDialog(dialog);
    dialog->Show();
}

void showEditor(int32_t deck)
{
    if (!toolkitReady())
        return;
    CCatchEventsDialog* editor = getBeatGridEditor();
    if (!editor) {
        editor = new CCatchEventsDialog(mainWindow->getToolkitWindow(), wxID_ANY, "Edit Beat-Grid and BPM",
                                        wxDefaultPosition, wxDefaultSize, kEditorStyle, "-");
        BeatGridEditorLayout(editor, true, true);
        if (auto* choice = dynamic_cast<wxChoice*>(editor->FindWindow(kGridSectionChoiceId))) {
            choice->Clear();
            choice->Append("Grid 001/001");
        }
        editor->CentreOnParent(wxBOTH);
        setBeatGridEditor(editor);
    }
    editor->deck = deck;
    // The field starts at the deck's tempo; set without a text event, so nothing is applied.
    if (auto* field = dynamic_cast<wxTextCtrl*>(editor->FindWindow(kBpmTextId)))
        field->ChangeValue(toWx(deckBpmText(deck)));
    if (!editor->IsShown())
        editor->Show();
    updateBeatGridText(deck);
}

// The rows of the hosted dialogs that reach the deck controls.

// OK and Yes of the BPM dialog apply its text to the deck and close it, Cancel and No close it.
// Every hosted layout has an OK, so this row listens to all buttons (the rows that other dialogs
// keep for their own OK stay theirs) and acts only in the open dialog.
bool answerBpmDialog(CCatchEventsDialog& dialog, wxCommandEvent& event)
{
    const int id = event.GetId();
    const bool confirm = id == wxID_OK || id == wxID_YES;
    if (&dialog != getOpenDialog() || !(confirm || id == wxID_CANCEL || id == wxID_NO))
        return false;
    if (confirm)
        onBeatGridBpmText(dialog.deck, dialogBpmText(dialog));
    dialog.endDialog(id);
    return true;
}

// A deck control called as a dialog's button calls it: value -1, tag -1, the dialog's deck.
CCatchEventsDialog::Handler callbackRow(void (*callback)(int32_t, int32_t, int32_t, ZBDrawNode*))
{
    return [callback](CCatchEventsDialog& dialog, wxCommandEvent&) {
        callback(-1, -1, dialog.deck, nullptr);
        return false;
    };
}

bool setDownbeat(CCatchEventsDialog& dialog, wxCommandEvent&)
{
    if (CSoundSource* player = gridPlayer(dialog.deck))
        player->setFirstBeatAt(-1.0);
    return false;
}

bool setTypedBpm(CCatchEventsDialog& dialog, wxCommandEvent&)
{
    onBeatGridBpmText(dialog.deck, dialogBpmText(dialog));
    return false;
}

bool chooseSection(CCatchEventsDialog& dialog, wxCommandEvent& event)
{
    CSoundSource* player = gridPlayer(dialog.deck);
    if (player && event.GetSelection() != wxNOT_FOUND)
        player->jumpToGridSection(event.GetSelection());
    return false;
}

struct ButtonRow {
    int id;
    CCatchEventsDialog::Handler handler;
};

const std::vector<ButtonRow>& buttonRows()
{
    static const std::vector<ButtonRow> rows = {
        {wxID_ANY, answerBpmDialog},
        {kGridAddSectionId, callbackRow(FDeckEditBpmAddGrid)},
        {kGridRemoveSectionId, callbackRow(FDeckEditBpmRemoveGrid)},
        {kGridMoveLeftId, callbackRow(FDeckEditBpmMoveL)},
        {kGridMoveRightId, callbackRow(FDeckEditBpmMoveR)},
        {kGridDoubleBpmId, callbackRow(FDeckEditBpmDouble)},
        {kGridMoreBpmId, callbackRow(FDeckEditBpmMore)},
        {kGridLessBpmId, callbackRow(FDeckEditBpmLess)},
        {kGridHalveBpmId, callbackRow(FDeckEditBpmHalf)},
        {kGridDownbeatId, setDownbeat},
        {kGridTapBeatId, callbackRow(FDeckEditBpmTapBeat)},
        {kBpmTapButtonId, callbackRow(FDeckEditBpmTapBeat)},
        {kGridSetBpmId, setTypedBpm},
    };
    return rows;
}

} // namespace

void ZBBeatGridWindows::openBpmDialog(int32_t deck, const ZBString& bpmText)
{
    openOutsideEvents([deck, bpmText] { createBpmDialog(deck, bpmText); });
}

void ZBBeatGridWindows::openBeatGridEditor(int32_t deck)
{
    openOutsideEvents([deck] { showEditor(deck); });
}

ZBBeatGridDialogs::OpenWindow ZBBeatGridWindows::openWindow() const
{
    if (CCatchEventsDialog* editor = getBeatGridEditor(); editor && editor->IsShown())
        return {true, true, editor->deck};
    if (CCatchEventsDialog* dialog = getOpenDialog())
        return {true, false, dialog->deck};
    return {};
}

void ZBBeatGridWindows::setBpmText(const ZBString& text)
{
    CCatchEventsDialog* target = getOpenDialog();
    if (!target)
        target = getBeatGridEditor();
    auto* field = target ? dynamic_cast<wxTextCtrl*>(target->FindWindow(kBpmTextId)) : nullptr;
    if (!field)
        return;
    // Set without a text event: a typed text waits for OK or Set, so a half-typed number never
    // moves the grid; a text set here is a whole one and applies now.
    field->ChangeValue(toWx(text));
    onBeatGridBpmText(target->deck, text);
}

void ZBBeatGridWindows::setSectionEntries(const std::vector<ZBString>& entries)
{
    wxChoice* choice = sectionChoice();
    if (!choice)
        return;
    // Rewritten in place: each change of a row costs the toolkit far more than the comparison, and
    // most refills (reopening, another deck with as many sections) change few rows or none.
    const unsigned count = unsigned(entries.size());
    while (choice->GetCount() > count)
        choice->Delete(choice->GetCount() - 1);
    for (unsigned row = 0; row < count; ++row) {
        const wxString text = toWx(entries[row]);
        if (row >= choice->GetCount())
            choice->Append(text);
        else if (choice->GetString(row) != text)
            choice->SetString(row, text);
    }
    choice->SetSelection(wxNOT_FOUND);
}

void ZBBeatGridWindows::selectSection(int32_t index)
{
    wxChoice* choice = sectionChoice();
    if (choice && index >= 0 && index < int32_t(choice->GetCount()))
        choice->SetSelection(index);
}

ZBString dialogBpmText(CCatchEventsDialog& dialog)
{
    auto* field = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(kBpmTextId));
    return field ? fromWx(field->GetValue()) : ZBString();
}

void installBeatGridWindows()
{
    for (const ButtonRow& row : buttonRows())
        CCatchEventsDialog::addRow(Kind::Button, row.id, row.handler);
    CCatchEventsDialog::addRow(Kind::Choice, kGridSectionChoiceId, chooseSection);
    setBeatGridDialogs(&windows);
}

void removeBeatGridWindows()
{
    setBeatGridDialogs(nullptr);
    for (const ButtonRow& row : buttonRows())
        CCatchEventsDialog::removeRow(Kind::Button, row.id);
    CCatchEventsDialog::removeRow(Kind::Choice, kGridSectionChoiceId);
    // The pointers go now; the windows themselves once the toolkit is idle.
    for (CCatchEventsDialog* dialog : {getOpenDialog(), getBeatGridEditor()})
        if (dialog)
            dialog->Destroy();
    setOpenDialog(nullptr);
    setBeatGridEditor(nullptr);
}
