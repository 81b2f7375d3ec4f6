#pragma once

#include <functional>
#include <initializer_list>

#include "common/ZBString.h"
#include "integrations/ZBServiceAccountDialog.h"

class wxWindow;
class ZBAccountWindowOwner;

// Pieces that several services' account windows share: the card form's fields and the hiding of
// rows a window does not use. GUI thread.

// The five texts a card window keeps between openings, wherever the plugin keeps them.
struct ZBCardFormFields {
    ZBString& name;
    ZBString& number;
    ZBString& expiryMonth;
    ZBString& expiryYear;
    ZBString& code;
};

// Fills a card layout from the kept texts: name, number and code; the year choice gets the
// current year and the nine after it; month and year select the kept entries (none when absent).
void fillCardForm(wxWindow* dialog, const ZBCardFormFields& card);
// Reads the layout back into the kept texts (a choice without a selection gives an empty text).
// True when the name, number, code, month and year are all given.
bool readCardForm(wxWindow* dialog, const ZBCardFormFields& card);
// Overwrites the card number and code before emptying them (the rest of the card stays for the
// next opening): done once nothing more needs them.
void wipeCardSecrets(const ZBCardFormFields& card);
// Overwrites and empties all five texts.
void wipeCardForm(const ZBCardFormFields& card);

// Hides the controls under these ids (ids the layout lacks are passed over).
void hideAccountControls(wxWindow* dialog, std::initializer_list<int> ids);
// Disables the control under id, if there is one.
void disableAccountControl(wxWindow* dialog, int id);
// Relabels the default button (wxID_OK), if there is one.
void relabelAccountOK(wxWindow* dialog, const char* label);

// Overwrites a kept secret (a password) before emptying it.
void wipeAccountText(ZBString& text);
// The text lower-cased (e-mail addresses as the services expect them).
ZBString lowerCased(ZBString text);

// Opens a service page in the web browser; an unconfigured service has none, and nothing opens.
void openAccountPage(const ZBString& page);

// The sign-in window of a service (AccountLoginLayout) run the common way: "Forgot your
// password?" leads to resetPage; "Login" with the e-mail (lower-cased) and the password both
// given hands them to signIn, with either empty the window opens again without a word; "Create
// Account" calls createAccount. The password is overwritten once signIn has it. The code the
// window ended with (wxID_NONE when the plugin has no client).
int runLoginWindow(ZBAccountDialogKind kind, ZBAccountWindowOwner* plugin, const ZBString& title,
                   const ZBString& resetPage,
                   const std::function<void(const ZBString& email, const ZBString& password)>& signIn,
                   const std::function<void()>& createAccount);
