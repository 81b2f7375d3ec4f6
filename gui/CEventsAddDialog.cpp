/*
 * Maps the four button ids onto one table of actions shared by every instance of the dialog:
 * setAction fills an entry, and OnButton runs it and then ends the dialog.
 */
#include "gui/CEventsAddDialog.h"

#include <array>

#include "gui/CCatchEventsDialog.h"

namespace {

constexpr int kFirstId = CEventsAddDialog::kAddFilesId;

std::array<std::function<void()>, 4>& actions()
{
    // Built on first use, so actions can be installed even during static initialisation.
    static std::array<std::function<void()>, 4> table;
    return table;
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CEventsAddDialog, wxDialog)
    EVT_BUTTON(CEventsAddDialog::kAddFilesId, CEventsAddDialog::OnButton)
    EVT_BUTTON(CEventsAddDialog::kAddFolderId, CEventsAddDialog::OnButton)
    EVT_BUTTON(CEventsAddDialog::kImportITunesId, CEventsAddDialog::OnButton)
    EVT_BUTTON(CEventsAddDialog::kImportListId, CEventsAddDialog::OnButton)
wxEND_EVENT_TABLE()
// clang-format on

CEventsAddDialog::CEventsAddDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                                   const wxSize& size, long style, const wxString& name)
    : wxDialog(parent, id, title, position, size, style, name)
{
}

void CEventsAddDialog::setAction(int buttonId, std::function<void()> action)
{
    // The ids are consecutive, so 10106 gives index 2; an id outside 10104 to 10107 is ignored.
    const int index = buttonId - kFirstId;
    if (index >= 0 && index < int(actions().size()))
        actions()[size_t(index)] = std::move(action);
}

void CEventsAddDialog::OnButton(wxCommandEvent& event)
{
    // The event table binds only the four ids, so the index runs from 0 to 3.
    const int index = event.GetId() - kFirstId;
    // A copy: the action may replace the table's entry while it runs.
    const std::function<void()> action = actions()[size_t(index)];
    // The action runs while the dialog is still open; ending it comes last.
    if (action)
        action();
    endDialog(*this, event.GetId());
}
