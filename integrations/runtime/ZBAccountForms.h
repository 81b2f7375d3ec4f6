#pragma once

#include "common/ZBString.h"

class wxWindow;

// Pieces that several services' account windows share: the card form's fields, kept secrets and
// service pages. GUI thread.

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

// Disables the control under id, if there is one.
void disableAccountControl(wxWindow* dialog, int id);

// Overwrites a kept secret (a password) before emptying it.
void wipeAccountText(ZBString& text);
// The text lower-cased (e-mail addresses as the services expect them).
ZBString lowerCased(ZBString text);

// Opens a service page in the web browser; an unconfigured service has none, and nothing opens.
void openAccountPage(const ZBString& page);
