#pragma once

#include <wx/dialog.h>

class wxTimer;
class wxTimerEvent;
class ZBAccountWindowOwner;

// Which service's account windows a dialog serves: it decides what the buttons and the country
// choice do.
enum class ZBAccountDialogKind { BPMSupreme, KaraokeNet, KCP, Muvika };

// The dialog of every account window of the record-pool and karaoke services. The window builds
// an account layout into it, fills it and runs it modally (see ZBAccountWindow.h).
//
// While it exists, a 100 ms timer runs the dispatcher's "main" queue, so that service results
// keep arriving during its modal loop (and during a window opened over it). Its buttons:
//   "Create Account", "Subscriptions"             end it with wxID_ADD
//   (Karaoke Cloud Pro) "Cancel subscription"     wxID_SETUP
//                       "Reset password"          wxID_RESET
//                       "Change credit card"      wxID_ADD
//                       "Remove credit card"      wxID_REMOVE
//   "Activate New Subscription"                   the plugin's card window over this dialog
//   "Renew Subscription", "Cancel Subscription"   ask for an entry of "You are subscribed to:";
//                                                 Party Tyme Karaoke then asks for a confirmation
//                                                 and has its plugin activate or cancel the kept
//                                                 subscription; BPM Supreme hands them to its
//                                                 plugin without a question
//   "Change password"                             the service's page in the web browser
// The KaraokeNet song shop and Party Tyme Karaoke hand a new Country selection to their plugin.
// Escape closes the dialog as the close box does. Every event then goes on to the toolkit's
// standard handling (OK and Cancel end the dialog; the close box ends a modal dialog with
// wxID_CANCEL and destroys a modeless one).
//
// The user data is the plugin (not owned, may be null); without it, or while it holds no service
// object, the buttons that need the plugin do nothing. GUI thread.
class ZBServiceAccountDialog : public wxDialog {
public:
    static constexpr int kTimerPeriodMs = 100;

    ZBServiceAccountDialog(ZBAccountDialogKind kind, ZBAccountWindowOwner* userData, wxWindow* parent,
                           wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                           const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE,
                           const wxString& name = "-");
    ~ZBServiceAccountDialog() override;

    ZBAccountDialogKind getKind() const { return kind; }
    ZBAccountWindowOwner* getUserData() const { return userData; }

    // What "Renew Subscription" (renew) or "Cancel Subscription" does in this dialog.
    void askAboutSubscription(bool renew);

private:
    void skipEvent(wxEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnChoice(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);

    ZBAccountWindowOwner* owningPlugin() const;
    // The subscribed list's selection: false (after telling the user) when nothing is selected,
    // false without a word when the layout has no such list.
    bool hasSubscriptionSelected(const char* message);

    const ZBAccountDialogKind kind;
    ZBAccountWindowOwner* const userData;
    wxTimer* timer = nullptr;

    wxDECLARE_EVENT_TABLE();
};
