/*
 * Moves account and card data between the controls of a window and texts kept elsewhere, and runs
 * the common login window. Controls are looked up by id, and a layout that lacks one is passed
 * over where a control is hidden, disabled or relabelled. The login run supplies its steps as
 * callbacks, which fill the window, read it back and submit it, and it wipes its own password copy
 * at the end.
 */
#include "integrations/ZBAccountForms.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>

#include "common/ZBSystemUtils.h"
#include "integrations/AccountLoginLayout.h"

#include "integrations/AccountLayoutIds.h"
#include "integrations/AccountLayoutParts.h"
#include "integrations/ZBAccountWindow.h"
#include "integrations/ZBKaraokeBrowserPlugin.h"

void fillCardForm(wxWindow* dialog, const ZBCardFormFields& card)
{
    setAccountText(dialog, accountids::kCardName, card.name);
    setAccountText(dialog, accountids::kCardNumber, card.number);
    setAccountText(dialog, accountids::kCardCode, card.code);
    // The years must be in the choice before one is selected, since the kept year can only be
    // found among existing entries.
    if (auto* years = dynamic_cast<wxChoice*>(dialog->FindWindow(accountids::kCardYear)))
        fillCardYearChoice(years);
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
    // All five fields were read before this test, so an incomplete form still updates the kept
    // texts and the next opening shows what was typed.
    for (const ZBString* field : {&card.name, &card.number, &card.code, &card.expiryMonth, &card.expiryYear})
        if (field->isEmpty())
            return false;
    return true;
}

void wipeCardSecrets(const ZBCardFormFields& card)
{
    // The struct holds references, so the texts can be changed although it is passed as const.
    wipeAccountText(card.number);
    wipeAccountText(card.code);
}

void wipeCardForm(const ZBCardFormFields& card)
{
    for (ZBString* field : {&card.name, &card.number, &card.expiryMonth, &card.expiryYear, &card.code})
        wipeAccountText(*field);
}

void hideAccountControls(wxWindow* dialog, std::initializer_list<int> ids)
{
    for (int id : ids)
        if (wxWindow* control = dialog->FindWindow(id))
            control->Hide();
}

void disableAccountControl(wxWindow* dialog, int id)
{
    if (wxWindow* control = dialog->FindWindow(id))
        control->Disable();
}

void relabelAccountOK(wxWindow* dialog, const char* label)
{
    // The cast gives null both for a missing control and for one that is no button, and either
    // leaves the window as it is. The label must be UTF-8.
    if (auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK)))
        button->SetLabel(wxString::FromUTF8(label));
}

void wipeAccountText(ZBString& text)
{
    ZBKaraokeBrowserPlugin::wipe(text);
}

ZBString lowerCased(ZBString text)
{
    // The parameter is a copy, so the caller's own text keeps its case.
    text.makeLower();
    return text;
}

void openAccountPage(const ZBString& page)
{
    if (!page.isEmpty())
        openURL(page);
}

int runLoginWindow(ZBAccountDialogKind kind, ZBAccountWindowOwner* plugin, const ZBString& title,
                   const ZBString& resetPage,
                   const std::function<void(const ZBString& email, const ZBString& password)>& signIn,
                   const std::function<void()>& createAccount)
{
    // The callbacks below refer to these locals and to the parameters, so they must not be called
    // after this function returns.
    ZBString email;
    ZBString password;
    ZBAccountWindowSteps steps;
    steps.title = title;
    steps.layout = AccountLoginLayout;
    steps.fill = [&resetPage](wxDialog& dialog) {
        if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(dialog.FindWindow(accountids::kForgotPasswordLink)))
            link->SetURL(resetPage.toWxString());
    };
    steps.readBack = [&](wxDialog& dialog) {
        email = lowerCased(getAccountText(&dialog, accountids::kLoginEmail));
        password = getAccountText(&dialog, accountids::kLoginPassword);
        return ZBAccountCheck{!email.isEmpty() && !password.isEmpty(), ZBString()};
    };
    // signIn gets references to the locals; work that outlasts the call needs its own copy, as the
    // password is wiped below.
    steps.submit = [&] { signIn(email, password); };
    steps.otherCode = [&](int code) {
        if (code == wxID_ADD)
            createAccount();
    };
    const int code = runAccountWindow(kind, plugin, steps);
    // Done for every ending code, as a password may have been read back even when the window did
    // not end in a sign-in.
    wipeAccountText(password);
    return code;
}
