/*
 * Drives the account windows of several services with one dialog class. A button click is looked
 * up by control id and dialog kind in a table, and the action found there either ends the dialog
 * with a return code or calls the window's owner. Before a button calls the owner, owningPlugin
 * checks that it exists and still has its account service. A timer keeps the main queue running
 * for as long as the dialog exists, so results posted there arrive during a modal loop too.
 */
#include "integrations/runtime/ZBServiceAccountDialog.h"

#include <wx/clrpicker.h>
#include <wx/fontpicker.h>
#include <wx/listbox.h>
#include <wx/timer.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBSystemUtils.h"
#include "gui/CCatchEventsDialog.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/ZBAccountWindowOwner.h"

namespace {

// What a button does in the dialogs of one service.
enum class ButtonAction {
    // Also the answer for a control id that has no rule. The click is then just passed on.
    Ignored,
    // The four End actions close the dialog; endCodeOf turns each into the return code.
    EndAdd,
    EndSetup,
    EndReset,
    EndRemove,
    CardWindow,
    PasswordPage,
    CheckSelection,           // the selection check alone
    CheckAndCallPlugin,       // the check, then the plugin (which tells what it can do), no question
    CheckAskAndCallService,   // the check, the question, and on yes the plugin's service call
};

// One row per button, one column per dialog kind. The kind's integer value is the column index, so
// the order of the columns must follow the order of the enum.
struct ButtonRule {
    int id;
    // Indexed by ZBAccountDialogKind: BPM Supreme, KaraokeNet, Karaoke Cloud Pro, Party Tyme Karaoke.
    ButtonAction actions[4];
};

using enum ButtonAction;
// For example, kChangeCard in a dialog whose kind has the value 2 reads the third column, EndAdd,
// and ends the dialog with wxID_ADD; in the other three columns the same button is ignored. The
// three Check actions stand only in the renew and cancel rows, which OnButton relies on.
const ButtonRule kButtonRules[] = {
    {accountids::kCreateAccount, {EndAdd, EndAdd, EndAdd, EndAdd}},
    {accountids::kSubscriptions, {EndAdd, EndAdd, Ignored, EndAdd}},
    {accountids::kSubscriptionAction, {Ignored, Ignored, EndSetup, Ignored}},
    {accountids::kResetPassword, {Ignored, Ignored, EndReset, Ignored}},
    {accountids::kChangeCard, {Ignored, Ignored, EndAdd, Ignored}},
    {accountids::kRemoveCard, {Ignored, Ignored, EndRemove, Ignored}},
    {accountids::kActivateSubscription, {CardWindow, Ignored, CardWindow, CardWindow}},
    {accountids::kRenewSubscription, {CheckAndCallPlugin, Ignored, CheckSelection, CheckAskAndCallService}},
    {accountids::kCancelSubscription, {CheckAndCallPlugin, Ignored, Ignored, CheckAskAndCallService}},
    {accountids::kChangePassword, {PasswordPage, PasswordPage, PasswordPage, PasswordPage}},
};

// The first row with the id wins, so a second row for the same id would have no effect.
ButtonAction actionFor(int id, ZBAccountDialogKind kind)
{
    for (const ButtonRule& rule : kButtonRules)
        if (rule.id == id)
            return rule.actions[int(kind)];
    return Ignored;
}

// The default branch serves EndAdd. OnButton calls this only for the four End actions, so the
// others never reach it. A new End action needs a case of its own here, or it would end the dialog
// with wxID_ADD.
int endCodeOf(ButtonAction action)
{
    switch (action) {
    case EndSetup:
        return wxID_SETUP;
    case EndReset:
        return wxID_RESET;
    case EndRemove:
        return wxID_REMOVE;
    default:
        return wxID_ADD;
    }
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ZBServiceAccountDialog, wxDialog)
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_SCROLL_TOP, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_SCROLL_BOTTOM, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_SCROLL_LINEUP, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_SCROLL_LINEDOWN, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_SCROLL_PAGEUP, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_SCROLL_PAGEDOWN, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_SCROLL_THUMBTRACK, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_SCROLL_THUMBRELEASE, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_SCROLL_CHANGED, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_BUTTON, wxID_ANY, wxID_ANY, wxCommandEventHandler(ZBServiceAccountDialog::OnButton), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_TEXT, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_RADIOBUTTON, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_RADIOBOX, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_CHECKBOX, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_FONTPICKER_CHANGED, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_COLOURPICKER_CHANGED, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_CHECKLISTBOX, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_LISTBOX, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_LISTBOX_DCLICK, wxID_ANY, wxID_ANY, wxEventHandler(ZBServiceAccountDialog::skipEvent), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_CHOICE, wxID_ANY, wxID_ANY, wxCommandEventHandler(ZBServiceAccountDialog::OnChoice), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_CLOSE_WINDOW, wxID_ANY, wxID_ANY, wxCloseEventHandler(ZBServiceAccountDialog::OnClose), nullptr),
    wxDECLARE_EVENT_TABLE_ENTRY(wxEVT_TIMER, wxID_ANY, wxID_ANY, wxTimerEventHandler(ZBServiceAccountDialog::OnTimer), nullptr),
wxEND_EVENT_TABLE()
// clang-format on

ZBServiceAccountDialog::ZBServiceAccountDialog(ZBAccountDialogKind kind, ZBAccountWindowOwner* userData,
                                               wxWindow* parent, wxWindowID id, const wxString& title,
                                               const wxPoint& pos, const wxSize& size, long style,
                                               const wxString& name)
    : kind(kind), userData(userData)
{
    // The window is created in the body, after kind and userData have been set, so a handler that
    // runs during creation finds both in place.
    Create(parent, id, title, pos, size, style, name);
    // Escape closes every account window as its close box does, also those without a Cancel
    // button (the toolkit's own Escape handling needs one).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& key) {
        // Escape together with a modifier key is passed on like any other key. Without Skip the
        // hook would swallow the key and the dialog's controls would get no typing.
        if (key.GetKeyCode() == WXK_ESCAPE && !key.HasAnyModifiers())
            Close();
        else
            key.Skip();
    });
    // The dialog is the timer's event handler, so each tick arrives in OnTimer through the event
    // table.
    timer = new wxTimer(this, wxID_ANY);
    timer->Start(kTimerPeriodMs, wxTIMER_CONTINUOUS);
}

ZBServiceAccountDialog::~ZBServiceAccountDialog()
{
    // First of all: a tick after this point would run the queue into a dialog being torn down.
    timer->Stop();
    delete timer;
    timer = nullptr;
}

// Marks the event as not consumed, so the toolkit goes on to its other handlers and its default
// processing.
void ZBServiceAccountDialog::skipEvent(wxEvent& event)
{
    event.Skip();
}

// Null stands both for no owner and for an owner without an account service, so callers need one
// test. Ask again for each use and do not keep the pointer, because the answer can change while
// the dialog is open.
ZBAccountWindowOwner* ZBServiceAccountDialog::owningPlugin() const
{
    return userData && userData->hasAccountService() ? userData : nullptr;
}

// Fails silently when the window has no list box with that id, and with the message when the list
// has no selected row. The first row counts as a selection: its index is 0, while wxNOT_FOUND is
// -1.
bool ZBServiceAccountDialog::hasSubscriptionSelected(const char* message)
{
    auto* subscribed = dynamic_cast<wxListBox*>(FindWindow(accountids::kCurrentSubscriptions));
    if (!subscribed)
        return false;
    if (subscribed->GetSelection() == wxNOT_FOUND) {
        showMessageBox(ZBString(message), ZBString(), this);
        return false;
    }
    return true;
}

// Takes up to three steps: the selection check, the question, the owner's call. Renewing shows how
// the columns differ: the first goes from the check straight to activateSubscription, the third
// stops after the check, and the fourth asks first and calls only on yes.
void ZBServiceAccountDialog::askAboutSubscription(bool renew)
{
    if (!hasSubscriptionSelected(renew ? "Please select one subscription to renew"
                                       : "Please select one subscription to cancel"))
        return;
    // Looked up again from renew and kind, so this method and OnButton follow the same table.
    const ButtonAction action =
        actionFor(renew ? accountids::kRenewSubscription : accountids::kCancelSubscription, kind);
    if (action == CheckSelection)
        return;
    // A question is asked only where the answer starts something.
    if (action == CheckAskAndCallService &&
        !showMessageDialog(ZBString(renew ? "Are you sure you want to activate this subscription?"
                                          : "Are you sure you want to cancel this subscription?"),
                           ZBString(), this))
        return;
    // The plugin may have lost its service while the question was up.
    ZBAccountWindowOwner* plugin = owningPlugin();
    if (!plugin)
        return;
    // The order id is read from the owner only now, after the question has been answered.
    if (renew)
        plugin->activateSubscription(plugin->getSubscriptionOrderId());
    else
        plugin->cancelSubscription(plugin->getSubscriptionOrderId(), false);
}

// Every path reaches the Skip at the end, so the toolkit's own button handling also runs, for
// buttons with a rule as well as for those without.
void ZBServiceAccountDialog::OnButton(wxCommandEvent& event)
{
    const int id = event.GetId();
    const ButtonAction action = actionFor(id, kind);
    switch (action) {
    case Ignored:
        break;
    case EndAdd:
    case EndSetup:
    case EndReset:
    case EndRemove:
        // Setup, reset and remove have codes of their own. Creating an account, opening the
        // subscriptions and changing the card all end with wxID_ADD, so the code alone does not
        // tell those three apart.
        endDialog(*this, endCodeOf(action));
        break;
    case CardWindow:
        // Without a usable owner the click does nothing and the dialog stays open. The same holds
        // for the password page below.
        if (ZBAccountWindowOwner* plugin = owningPlugin())
            plugin->openCardWindow(this);
        break;
    case PasswordPage:
        if (ZBAccountWindowOwner* plugin = owningPlugin()) {
            // An unconfigured service has no page; nothing to open.
            const ZBString page = plugin->getChangePasswordURL();
            if (!page.isEmpty())
                openURL(page);
        }
        break;
    case CheckSelection:
    case CheckAndCallPlugin:
    case CheckAskAndCallService:
        // Only the renew and cancel rows lead here, so an id other than renew means cancel.
        askAboutSubscription(id == accountids::kRenewSubscription);
        break;
    }
    event.Skip();
}

void ZBServiceAccountDialog::OnChoice(wxCommandEvent& event)
{
    // Only these two kinds tell the owner about a new country. The owner is used directly and not
    // through owningPlugin, so the change is passed on even when it has no account service. GetInt
    // is the index of the chosen entry.
    const bool handsOverCountry = kind == ZBAccountDialogKind::KaraokeNet || kind == ZBAccountDialogKind::Muvika;
    if (handsOverCountry && event.GetId() == accountids::kCountry && userData)
        userData->onCountryChanged(this, event.GetInt());
    event.Skip();
}

void ZBServiceAccountDialog::OnClose(wxCloseEvent& event)
{
    // Modal: the toolkit's own handling ends the loop with wxID_CANCEL.
    if (IsModal()) {
        event.Skip();
        return;
    }
    // Nothing would end a modeless window otherwise, as the toolkit's default for dialogs only
    // hides it. Destroy puts off the deletion until pending events have been handled, so it may be
    // called from this handler; delete may not.
    Destroy();
}

// There is no check for visibility, so the queue is also run while the dialog exists but is
// hidden. Tasks run here on the GUI thread, inside the timer event.
void ZBServiceAccountDialog::OnTimer(wxTimerEvent&)
{
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
}
