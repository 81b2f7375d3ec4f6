/*
 * Moves card data between the dialog's controls and the caller's strings, and offers the wipes for
 * those strings. fillCardForm loads the form and readCardForm takes it back; the wipe functions
 * all end in ZBKaraokeBrowserPlugin::wipe. The rest are small helpers for the account windows.
 */
#include "integrations/runtime/ZBAccountForms.h"

#include <wx/choice.h>

#include "common/ZBSystemUtils.h"

#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLayoutParts.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/runtime/ZBKaraokeBrowserPlugin.h"

void fillCardForm(wxWindow* dialog, const ZBCardFormFields& card)
{
    setAccountText(dialog, accountids::kCardName, card.name);
    setAccountText(dialog, accountids::kCardNumber, card.number);
    setAccountText(dialog, accountids::kCardCode, card.code);
    if (auto* years = dynamic_cast<wxChoice*>(dialog->FindWindow(accountids::kCardYear)))
        fillCardYearChoice(years);
    // The year can be selected only now, since the layout leaves its choice empty and the fill
    // clears it.
    selectAccountChoice(dialog, accountids::kCardYear, card.expiryYear);
    selectAccountChoice(dialog, accountids::kCardMonth, card.expiryMonth);
}

bool readCardForm(wxWindow* dialog, const ZBCardFormFields& card)
{
    card.name = getAccountText(dialog, accountids::kCardName);
    card.number = getAccountText(dialog, accountids::kCardNumber);
    card.expiryMonth = getAccountChoice(dialog, accountids::kCardMonth);
    card.expiryYear = getAccountChoice(dialog, accountids::kCardYear);
    card.code = getAccountText(dialog, accountids::kCardCode);
    // All five are read before this test, so on false the caller's strings still hold what was
    // typed and need wiping as well.
    for (const ZBString* field : {&card.name, &card.number, &card.code, &card.expiryMonth, &card.expiryYear})
        if (field->isEmpty())
            return false;
    return true;
}

void wipeCardSecrets(const ZBCardFormFields& card)
{
    wipeAccountText(card.number);
    wipeAccountText(card.code);
}

void wipeCardForm(const ZBCardFormFields& card)
{
    for (ZBString* field : {&card.name, &card.number, &card.expiryMonth, &card.expiryYear, &card.code})
        wipeAccountText(*field);
}

void disableAccountControl(wxWindow* dialog, int id)
{
    // An id that this dialog's layout does not have is passed over.
    if (wxWindow* control = dialog->FindWindow(id))
        control->Disable();
}

void wipeAccountText(ZBString& text)
{
    ZBKaraokeBrowserPlugin::wipe(text);
}

ZBString lowerCased(ZBString text)
{
    text.makeLower();
    return text;
}

void openAccountPage(const ZBString& page)
{
    if (!page.isEmpty())
        openURL(page);
}
