#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

// The KaraoQ sign-in window: a dialog that keeps the dispatcher's "main" queue running every
// 100 ms while it is up, so answers posted there arrive while it is shown. "Create Account"
// (15004, or 15032) ends it with kCreateAccountCode; OK and Cancel end it as usual; the close
// box acts as Cancel. The creator destroys it (a modal dialog on the stack is fine). GUI thread.
class ZBKaraoQDialog : public wxDialog {
public:
    static constexpr int kCreateAccountCode = 5118;
    static constexpr int kTimerPeriodMs = 100;

    ZBKaraoQDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style, const wxString& name);
    ~ZBKaraoQDialog() override;

private:
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxTimer* timer = nullptr;

    wxDECLARE_EVENT_TABLE();
};
