#pragma once

#include <functional>
#include <initializer_list>

#include "common/ZBString.h"
#include "integrations/runtime/ZBServiceAccountDialog.h"

class wxDialog;
class wxSizer;
class wxWindow;
class ZBAccountWindowOwner;

// How a browser plugin runs one of its account windows (sign-in, account, subscriptions, card).
// runAccountWindow:
//   1. opens nothing while the plugin holds no service object, or without the window toolkit;
//   2. makes the dialog of the plugin's service (user data: the plugin; parent: the given window,
//      else the main window; default position and size; caption, system menu and close box;
//      window name "-");
//   3. builds the layout into it, fitted;
//   4. hands it to fill, which finds its controls by id and fills them (a control the layout
//      lacks is left alone);
//   5. centres it and runs it modally through the dialog handler;
//   6. on wxID_OK hands it to readBack, which reads the controls into the plugin's kept form and
//      checks them. A failed check shows its message (when it has one) and opens the window
//      again, refilled from the kept form; when every check passes, submit starts the service
//      call (its result comes back on the "main" queue). On wxID_CANCEL clearForm empties the
//      kept form; any other code goes to otherCode (the next window, a web page);
//   7. destroys the dialog before it returns.
// The code the last run ended with, or wxID_NONE when nothing opened. GUI thread.
struct ZBAccountCheck {
    bool passed = true;
    ZBString message;   // a failed check's message; empty reopens without one
};

struct ZBAccountWindowSteps {
    ZBString title;
    wxSizer* (*layout)(wxWindow* parent, bool callFit, bool setSizer) = nullptr;
    wxWindow* parent = nullptr;
    std::function<void(wxDialog&)> fill;
    std::function<ZBAccountCheck(wxDialog&)> readBack;
    std::function<void()> submit;
    std::function<void()> clearForm;
    std::function<void(int code)> otherCode;
};

int runAccountWindow(ZBAccountDialogKind kind, ZBAccountWindowOwner* plugin, const ZBAccountWindowSteps& steps);

// The sign-in window of a service (layout: AccountLoginLayout or KCPLoginLayout): "Forgot your
// password?" opens resetPasswordPage; OK with both fields filled hands the e-mail, lower-cased,
// and the password to login, either empty opens the window again without a message; "Create
// Account" runs createAccount. The window opens with *keptEmail in its e-mail field and keeps
// the e-mail typed there, so that a refused sign-in opens again with it; Cancel empties it. The
// password is never kept. GUI thread.
void runSignInWindow(ZBAccountDialogKind kind, ZBAccountWindowOwner* plugin, const ZBString& title,
                     wxSizer* (*layout)(wxWindow* parent, bool callFit, bool setSizer),
                     const ZBString& resetPasswordPage, ZBString* keptEmail,
                     const std::function<void(const ZBString& email, const ZBString& password)>& login,
                     const std::function<void()>& createAccount);

// Control helpers for fill and readBack; each does nothing (or answers empty) when the dialog has
// no control of that kind under the id.
void setAccountText(wxWindow* dialog, int id, const ZBString& text);
ZBString getAccountText(wxWindow* dialog, int id);
// Selects the choice entry whose text is text; no selection when none is.
void selectAccountChoice(wxWindow* dialog, int id, const ZBString& text);
// The selected entry's text, empty without a selection.
ZBString getAccountChoice(wxWindow* dialog, int id);
// The selected entry's index, -1 without a selection.
int getAccountChoiceIndex(wxWindow* dialog, int id);
// A label, button caption or check box text.
void setAccountLabel(wxWindow* dialog, int id, const ZBString& text);
// The page a hyperlink opens.
void setAccountLink(wxWindow* dialog, int id, const ZBString& url);
// Hides the controls (the rows a window does not use); refit the dialog afterwards.
void hideAccountControls(wxWindow* dialog, std::initializer_list<int> ids);
