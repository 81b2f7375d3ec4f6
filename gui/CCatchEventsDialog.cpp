/*
 * Routes the control events of such dialogs to handlers kept in one table for the whole process.
 * The event table catches each kind under any id, and the member functions pass most of them to
 * runRows, which picks handlers by kind and id. Handlers get the dialog as an argument, because
 * rows are not tied to an instance. Two plain pointers record the open dialog and the beat-grid
 * editor; closing or destroying a dialog clears them. Nothing here locks, so rows and pointers
 * belong to the GUI thread.
 */
#include "gui/CCatchEventsDialog.h"

#include <vector>

#include <wx/checklst.h>
#include <wx/clrpicker.h>
#include <wx/fontpicker.h>
#include <wx/timer.h>

#include "common/ZBGlobalTaskDispatch.h"

namespace {

struct Row {
    CCatchEventsDialog::EventKind kind;
    int id;
    CCatchEventsDialog::Handler handler;
};

// The table is created on first use, so rows can be added even during static initialisation.
std::vector<Row>& rows()
{
    static std::vector<Row> table;
    return table;
}

// Neither pointer owns its dialog.
CCatchEventsDialog* openDialog = nullptr;
CCatchEventsDialog* beatGridEditor = nullptr;

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CCatchEventsDialog, wxDialog)
    EVT_COMMAND_SCROLL(wxID_ANY, CCatchEventsDialog::OnSlider)
    EVT_BUTTON(wxID_ANY, CCatchEventsDialog::OnCommand)
    EVT_RADIOBUTTON(wxID_ANY, CCatchEventsDialog::OnOverlayItemEdited)
    EVT_FONTPICKER_CHANGED(wxID_ANY, CCatchEventsDialog::OnFontChanged)
    EVT_COLOURPICKER_CHANGED(wxID_ANY, CCatchEventsDialog::OnColourChanged)
    EVT_CHECKLISTBOX(wxID_ANY, CCatchEventsDialog::OnCheckListBox)
    EVT_LISTBOX(wxID_ANY, CCatchEventsDialog::OnListBox)
    EVT_LISTBOX_DCLICK(wxID_ANY, CCatchEventsDialog::OnListBoxDoubleClick)
    EVT_CHOICE(wxID_ANY, CCatchEventsDialog::OnChoice)
    EVT_RADIOBOX(wxID_ANY, CCatchEventsDialog::OnRadioBox)
    EVT_CHECKBOX(wxID_ANY, CCatchEventsDialog::OnCheckBox)
    EVT_CLOSE(CCatchEventsDialog::OnClose)
    EVT_TIMER(wxID_ANY, CCatchEventsDialog::OnTimer)
wxEND_EVENT_TABLE()
// clang-format on

CCatchEventsDialog::CCatchEventsDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                       const wxPoint& position, const wxSize& size, long style, const wxString& name)
    : wxDialog(parent, id, title, position, size, style, name)
{
}

CCatchEventsDialog::~CCatchEventsDialog()
{
    // Whatever closed the dialog, nothing may reach it through the pointers any more.
    if (openDialog == this)
        openDialog = nullptr;
    if (beatGridEditor == this)
        beatGridEditor = nullptr;
}

// Ends a dialog however it was started. EndModal is valid only for a modal one; otherwise the code
// is stored before Close, whose handler may schedule the dialog's destruction.
void endDialog(wxDialog& dialog, int code)
{
    if (dialog.IsModal()) {
        dialog.EndModal(code);
        return;
    }
    dialog.SetReturnCode(code);
    if (dialog.IsShown())
        dialog.Close();
}

// Keeps one row for each pair of kind and id: adding the pair again replaces its handler in place,
// so it never runs twice.
void CCatchEventsDialog::addRow(EventKind kind, int id, Handler handler)
{
    for (Row& row : rows())
        if (row.kind == kind && row.id == id) {
            row.handler = std::move(handler);
            return;
        }
    rows().push_back({kind, id, std::move(handler)});
}

void CCatchEventsDialog::removeRow(EventKind kind, int id)
{
    std::erase_if(rows(), [&](const Row& row) { return row.kind == kind && row.id == id; });
}

bool CCatchEventsDialog::runRows(EventKind kind, wxCommandEvent& event)
{
    // A copy: a handler may add or remove rows (a dialog opened from a button installs its own).
    const std::vector<Row> table = rows();
    bool consumed = false;
    // The handler stands left of the ||, so every matching row runs even after one has consumed
    // the event. A row for wxID_ANY matches all ids, and a row removed by an earlier handler still
    // runs from the copy.
    for (const Row& row : table)
        if (row.kind == kind && (row.id == event.GetId() || row.id == wxID_ANY) && row.handler)
            consumed = row.handler(*this, event) || consumed;
    return consumed;
}

void CCatchEventsDialog::OnSlider(wxScrollEvent& event)
{
    runRows(EventKind::Slider, event);
    event.Skip();
}

// An unconsumed click is skipped on to wxDialog, which gives OK and Cancel their standard
// behaviour; a handler returning true suppresses that.
void CCatchEventsDialog::OnCommand(wxCommandEvent& event)
{
    if (!runRows(EventKind::Button, event))
        event.Skip();
}

void CCatchEventsDialog::OnOverlayItemEdited(wxCommandEvent& event)
{
    runRows(EventKind::RadioButton, event);
}

void CCatchEventsDialog::OnFontChanged(wxFontPickerEvent& event)
{
    runRows(EventKind::FontPicker, event);
    event.Skip();
}

void CCatchEventsDialog::OnColourChanged(wxColourPickerEvent& event)
{
    runRows(EventKind::ColourPicker, event);
    event.Skip();
}

void CCatchEventsDialog::OnCheckListBox(wxCommandEvent& event)
{
    runRows(EventKind::CheckList, event);
    event.Skip();
}

void CCatchEventsDialog::OnListBox(wxCommandEvent& event)
{
    runRows(EventKind::ListSelect, event);
    event.Skip();
}

// Double clicks reach no row and simply pass on.
void CCatchEventsDialog::OnListBoxDoubleClick(wxCommandEvent& event)
{
    event.Skip();
}

void CCatchEventsDialog::OnChoice(wxCommandEvent& event)
{
    runRows(EventKind::Choice, event);
    event.Skip();
}

// With no Skip the event counts as handled and goes no further; the same holds for check boxes.
void CCatchEventsDialog::OnRadioBox(wxCommandEvent&) {}

void CCatchEventsDialog::OnCheckBox(wxCommandEvent&) {}

void CCatchEventsDialog::OnClose(wxCloseEvent& event)
{
    if (openDialog == this)
        openDialog = nullptr;
    // A dialog run by a test's script is not on screen and belongs to its caller like a modal one.
    if (IsModal() || !IsShown()) {
        // The default handling ends a modal dialog, and its caller still owns the object, so it
        // must not be destroyed here.
        event.Skip();
        return;
    }
    if (beatGridEditor == this)
        beatGridEditor = nullptr;
    // Destroy delays the deletion until pending events are done, so the handlers still on the
    // stack can return.
    Destroy();
}

// Each tick of any timer owned by the dialog runs the tasks queued for the main thread.
void CCatchEventsDialog::OnTimer(wxTimerEvent&)
{
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
}

CCatchEventsDialog* getOpenDialog()
{
    return openDialog;
}

void setOpenDialog(CCatchEventsDialog* dialog)
{
    openDialog = dialog;
}

CCatchEventsDialog* getBeatGridEditor()
{
    return beatGridEditor;
}

void setBeatGridEditor(CCatchEventsDialog* dialog)
{
    beatGridEditor = dialog;
}
