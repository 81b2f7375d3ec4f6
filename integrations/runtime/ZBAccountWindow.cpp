/*
 * Runs a service's account window as a loop: build a dialog, fill it, show it modally, read it
 * back, then act on the code it ended with. What the user typed is kept by the caller's callbacks
 * rather than by the dialog, so a failed check can discard the dialog and build a new one from the
 * kept values. runSignInWindow is one such set of callbacks around an e-mail and a password. The
 * helpers at the end look controls up by id and treat a missing one and one of the wrong kind
 * alike, because dynamic_cast gives null for both.
 */
#include "integrations/runtime/ZBAccountWindow.h"

#include <memory>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/hyperlink.h>
#include <wx/textctrl.h>

#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/ZBAccountWindowOwner.h"
#include "integrations/bpmsupreme/ZBBPMSupremeDialog.h"
#include "integrations/kcp/ZBKCPDialog.h"
#include "integrations/runtime/ZBKaraokeBrowserPlugin.h"
#include "integrations/karaokenet/ZBKaraokeNetDialog.h"
#include "integrations/muvika/ZBMuvikaDialog.h"
#include "integrations/runtime/ZBServiceWindowParent.h"

namespace {

std::unique_ptr<ZBServiceAccountDialog> makeDialog(ZBAccountDialogKind kind, ZBAccountWindowOwner* plugin,
                                                   wxWindow* parent, const wxString& title)
{
    // Muvika breaks out to the return below the switch, so a kind outside the enumerators also
    // gets a dialog and no path ends without one.
    switch (kind) {
    case ZBAccountDialogKind::BPMSupreme:
        return std::make_unique<ZBBPMSupremeDialog>(plugin, parent, wxID_ANY, title);
    case ZBAccountDialogKind::KaraokeNet:
        return std::make_unique<ZBKaraokeNetDialog>(plugin, parent, wxID_ANY, title);
    case ZBAccountDialogKind::KCP:
        return std::make_unique<ZBKCPDialog>(plugin, parent, wxID_ANY, title);
    case ZBAccountDialogKind::Muvika:
        break;
    }
    return std::make_unique<ZBMuvikaDialog>(plugin, parent, wxID_ANY, title);
}

} // namespace

int runAccountWindow(ZBAccountDialogKind kind, ZBAccountWindowOwner* plugin, const ZBAccountWindowSteps& steps)
{
    if (!plugin || !plugin->hasAccountService())
        return wxID_NONE;
    // A program without the window toolkit (a run without a display) has no windows.
    if (!wxTheApp) {
        ZBLOG("account window: no window toolkit, nothing shown");
        return wxID_NONE;
    }
    wxWindow* parent = steps.parent ? steps.parent : getServiceWindowParent();
    for (;;) {
        // Starts out passed, so a window without a readBack step goes straight to submit on OK.
        ZBAccountCheck check;
        int code = wxID_CANCEL;
        {
            // The dialog lives only in this block: it is gone before a message box, submit or
            // otherCode runs, so a follow-up window never opens on top of it. Anything needed from
            // its controls must be read in here.
            std::unique_ptr<ZBServiceAccountDialog> dialog = makeDialog(kind, plugin, parent, steps.title.toWxString());
            // Must come before fill, which finds the controls by id. Unlike the other steps,
            // layout is called without a null check, so every caller has to set it.
            steps.layout(dialog.get(), true, true);
            if (steps.fill)
                steps.fill(*dialog);
            dialog->Centre(wxBOTH);
            code = runModal(*dialog);
            if (code == wxID_OK && steps.readBack)
                check = steps.readBack(*dialog);
        }
        if (code == wxID_OK) {
            if (check.passed) {
                if (steps.submit)
                    steps.submit();
                return code;
            }
            if (!check.message.isEmpty())
                showMessageBox(check.message, ZBString(), parent);
            // clearForm is not run here, so the next pass fills the new dialog from what was just
            // read.
            continue;
        }
        if (code == wxID_CANCEL) {
            if (steps.clearForm)
                steps.clearForm();
        } else if (steps.otherCode) {
            steps.otherCode(code);
        }
        return code;
    }
}

void runSignInWindow(ZBAccountDialogKind kind, ZBAccountWindowOwner* plugin, const ZBString& title,
                     wxSizer* (*layout)(wxWindow* parent, bool callFit, bool setSizer),
                     const ZBString& resetPasswordPage, ZBString* keptEmail,
                     const std::function<void(const ZBString& email, const ZBString& password)>& login,
                     const std::function<void()>& createAccount)
{
    // Declared outside the callbacks because it has to outlive the dialog between readBack and
    // submit. Capturing locals by reference works since runAccountWindow returns only after the
    // last callback has run.
    ZBString password;
    ZBAccountWindowSteps steps;
    steps.title = title;
    steps.layout = layout;
    steps.fill = [&](wxDialog& dialog) {
        setAccountLink(&dialog, accountids::kForgotPasswordLink, resetPasswordPage);
        setAccountText(&dialog, accountids::kLoginEmail, *keptEmail);
    };
    steps.readBack = [&](wxDialog& dialog) {
        *keptEmail = getAccountText(&dialog, accountids::kLoginEmail);
        keptEmail->makeLower();
        password = getAccountText(&dialog, accountids::kLoginPassword);
        // With an e-mail but no password this fails, and the window reopens with the e-mail filled
        // in and the password blank, as fill never sets it.
        return ZBAccountCheck{!keptEmail->isEmpty() && !password.isEmpty(), ZBString()};
    };
    // The password reference is good only during this call, since the local is wiped once the
    // window is done.
    steps.submit = [&] { login(*keptEmail, password); };
    steps.clearForm = [&] { *keptEmail = ZBString(); };
    steps.otherCode = [&](int code) {
        if (code == wxID_ADD)
            createAccount();
    };
    runAccountWindow(kind, plugin, steps);
    ZBKaraokeBrowserPlugin::wipe(password);
}

void setAccountText(wxWindow* dialog, int id, const ZBString& text)
{
    // ChangeValue, unlike SetValue, sends no text event, so filling a field does not look like
    // typing to its handlers.
    if (auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id)))
        field->ChangeValue(text.toWxString());
}

ZBString getAccountText(wxWindow* dialog, int id)
{
    auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id));
    return field ? ZBString(field->GetValue()) : ZBString();
}

void selectAccountChoice(wxWindow* dialog, int id, const ZBString& text)
{
    // The match is case-sensitive. A text not found gives wxNOT_FOUND, and SetSelection with that
    // clears the selection.
    if (auto* choice = dynamic_cast<wxChoice*>(dialog->FindWindow(id)))
        choice->SetSelection(choice->FindString(text.toWxString(), true));
}

ZBString getAccountChoice(wxWindow* dialog, int id)
{
    auto* choice = dynamic_cast<wxChoice*>(dialog->FindWindow(id));
    return choice ? ZBString(choice->GetStringSelection()) : ZBString();
}

int getAccountChoiceIndex(wxWindow* dialog, int id)
{
    auto* choice = dynamic_cast<wxChoice*>(dialog->FindWindow(id));
    return choice ? choice->GetSelection() : wxNOT_FOUND;
}

void setAccountLabel(wxWindow* dialog, int id, const ZBString& text)
{
    if (wxWindow* control = dialog->FindWindow(id))
        control->SetLabel(text.toWxString());
}

void setAccountLink(wxWindow* dialog, int id, const ZBString& url)
{
    if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(dialog->FindWindow(id)))
        link->SetURL(url.toWxString());
}

void hideAccountControls(wxWindow* dialog, std::initializer_list<int> ids)
{
    for (int id : ids)
        if (wxWindow* control = dialog->FindWindow(id))
            control->Hide();
}
