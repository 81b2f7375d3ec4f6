#include "integrations/songrequest/ZBKaraoQDialog.h"

#include "common/ZBGlobalTaskDispatch.h"

namespace {

constexpr int kCreateAccountButtonId = 15004;
constexpr int kCreateAccountOtherButtonId = 15032;

}  // namespace

wxBEGIN_EVENT_TABLE(ZBKaraoQDialog, wxDialog)
    EVT_BUTTON(wxID_ANY, ZBKaraoQDialog::OnButton)
    EVT_CLOSE(ZBKaraoQDialog::OnClose)
    EVT_TIMER(wxID_ANY, ZBKaraoQDialog::OnTimer)
wxEND_EVENT_TABLE()

ZBKaraoQDialog::ZBKaraoQDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style, const wxString& name)
    : wxDialog(parent, id, title, pos, size, style, name)
{
    timer = new wxTimer(this);
    timer->Start(kTimerPeriodMs, wxTIMER_CONTINUOUS);
}

ZBKaraoQDialog::~ZBKaraoQDialog()
{
    timer->Stop();
    delete timer;
    timer = nullptr;
}

void ZBKaraoQDialog::OnButton(wxCommandEvent& event)
{
    if (event.GetId() == kCreateAccountButtonId || event.GetId() == kCreateAccountOtherButtonId)
        EndModal(kCreateAccountCode);
    event.Skip();
}

void ZBKaraoQDialog::OnClose(wxCloseEvent& event)
{
    // Shown modally, the default handling ends the modal loop as Cancel would. Otherwise the window
    // only hides: it belongs to whoever built it, who destroys it once.
    if (IsModal()) {
        event.Skip();
        return;
    }
    Hide();
}

void ZBKaraoQDialog::OnTimer(wxTimerEvent&)
{
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
}
