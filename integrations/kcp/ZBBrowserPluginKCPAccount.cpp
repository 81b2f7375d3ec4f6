// The account commands of the Karaoke Cloud Pro plugin and their windows.

#include <string>
#include <utility>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include "common/ZBSystemUtils.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLayoutParts.h"
#include "integrations/runtime/AccountLoginLayout.h"
#include "integrations/kcp/KCPAccountDetailsLayout.h"
#include "integrations/kcp/KCPCreateAccountLayout.h"
#include "integrations/kcp/KCPCreditCardLayout.h"
#include "integrations/kcp/KCPFormLists.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/kcp/ZBBrowserPluginKCP.h"
#include "integrations/runtime/ZBServiceMessages.h"

using namespace accountids;

namespace {

constexpr int kSubscriptionTypeMonthly = 6;

// A failed call's text as the user reads it.
ZBString failureText(const ZBString& message)
{
    return serviceFailureText(ZBBrowserPluginKCP::kServiceName, message);
}

void tell(const char* message)
{
    showMessageBox(ZBString(message), ZBString());
}

bool ask(const char* question)
{
    return showMessageDialog(ZBString(question), ZBString());
}

// The offline and online tests split the states 1 to 4 between them; 0 and numbers outside that
// range are in neither.
bool isOfflineState(int state)
{
    return state == 1 || state == 2;
}

bool isOnlineState(int state)
{
    return state == 3 || state == 4;
}

// A list choice filled with names, the row whose name or code equals kept selected (none when no
// row does).
void fillListChoice(wxWindow* dialog, int id, int count, const char* (*name)(int),
                    int (*find)(std::string_view), const ZBString& kept)
{
    auto* choice = dynamic_cast<wxChoice*>(dialog->FindWindow(id));
    if (!choice)
        return;
    // The rows go in by table order, so a row of the choice is a row of the table, which
    // selectedListCode relies on. When find returns -1, SetSelection takes it as wxNOT_FOUND and
    // selects nothing.
    choice->Clear();
    for (int row = 0; row < count; ++row)
        choice->Append(wxString::FromUTF8(name(row)));
    choice->SetSelection(find(kept.toStdString()));
}

// The code of the selected row, empty without a selection.
ZBString selectedListCode(wxWindow* dialog, int id, const char* (*code)(int))
{
    // The -1 of an empty selection must not reach the code getter, which does not check its index.
    const int row = getAccountChoiceIndex(dialog, id);
    return row >= 0 ? ZBString(code(row)) : ZBString();
}

void fillExpiry(wxWindow* dialog, const ZBKaraokeCloudPro::CreditCard& card)
{
    // The years must be in the choice before one of them can be selected, so the fill comes first.
    if (auto* year = dynamic_cast<wxChoice*>(dialog->FindWindow(kCardYear)))
        fillCardYearChoice(year);
    selectAccountChoice(dialog, kCardYear, card.ExpirationYear);
    selectAccountChoice(dialog, kCardMonth, card.ExpirationMonth);
}

// Name, number, expiry and code of the card fields into card.
void readCardFields(wxWindow* dialog, ZBKaraokeCloudPro::CreditCard* card)
{
    // The address is not read here because the card window, which shares this helper, does not ask
    // for one; the subscribe window reads it itself.
    card->NameOnCard = getAccountText(dialog, kCardName);
    card->CardNumber = getAccountText(dialog, kCardNumber);
    card->ExpirationMonth = getAccountChoice(dialog, kCardMonth);
    card->ExpirationYear = getAccountChoice(dialog, kCardYear);
    card->CVV2 = getAccountText(dialog, kCardCode);
}

// Checks only that something was entered: digits, length and date are not tested, so "1" passes as
// a card number.
bool hasCardFields(const ZBKaraokeCloudPro::CreditCard& card)
{
    return !card.NameOnCard.isEmpty() && !card.CardNumber.isEmpty() && !card.CVV2.isEmpty() &&
           !card.ExpirationMonth.isEmpty() && !card.ExpirationYear.isEmpty();
}

// Address2 is left out, so the second line may stay empty. The state is required outside the US
// and Canada too, where the row "-Non-US/Canada-" with its code "NA" fills it.
bool hasCardAddress(const ZBKaraokeCloudPro::CreditCard& card)
{
    return !card.Address1.isEmpty() && !card.City.isEmpty() && !card.Country.isEmpty() && !card.State.isEmpty() &&
           !card.Zip.isEmpty();
}

} // namespace

// Wraps body twice: guarded drops the answer once the plugin has been shut down, and afterRelease
// puts it off until the browser's lock is free, since the bodies open message boxes and windows
// that wait for the user. Body and message are captured by value because they are used after the
// callback has returned. The int and the double are dropped.
ZBKaraokeCloudPro::ResultCallback ZBBrowserPluginKCP::windowResult(std::function<void(bool, ZBString)> body)
{
    return guarded<int, double, bool, ZBString>([this, body = std::move(body)](int, double, bool ok, ZBString message) {
        afterRelease([body, ok, message] { body(ok, message); });
    });
}

// Lets an answer method be named directly. A member pointer does not convert to the std::function
// of the other overload, so the two cannot be confused.
ZBKaraokeCloudPro::ResultCallback ZBBrowserPluginKCP::windowResult(void (ZBBrowserPluginKCP::*member)(bool, ZBString))
{
    return windowResult([this, member](bool ok, ZBString message) { (this->*member)(ok, message); });
}

ZBString ZBBrowserPluginKCP::getChangePasswordURL() const
{
    return service ? service->getResetPasswordURL() : ZBString();
}

// --- Login and the state switch -----------------------------------------------------------------

void ZBBrowserPluginKCP::internal_showLoginWindow()
{
    if (!service)
        return;
    // Any state but disconnected, the offline ones included, means there is a login to end, so the
    // same menu command asks about logging out instead.
    if (service->getState() != ZBKaraokeCloudPro::kDisconnected) {
        if (showMessageDialog(text("txt_pl_confirm_logout"), ZBString()))
            service->logout(true, windowResult(&ZBBrowserPluginKCP::onLogoutResult), getCallbackQueue());
        return;
    }
    // signInEmail goes in by pointer so that the window can offer the address and store what was
    // typed. It survives a refused login, after which onLoginResult opens this window again.
    runSignInWindow(
        ZBAccountDialogKind::KCP, this, ZBString("Login to Karaoke Cloud Pro"), KCPLoginLayout,
        service->getResetPasswordURL(), &signInEmail,
        [this](const ZBString& email, const ZBString& password) {
            // The window ran the main queue: the client may be gone by now.
            if (service)
                service->login(false, email, password, windowResult(&ZBBrowserPluginKCP::onLoginResult),
                               getCallbackQueue());
        },
        [this] { openAccountForState(); });
}

void ZBBrowserPluginKCP::showAccountDetails()
{
    if (service)
        openAccountForState();
}

// The state is read at this moment because the sign-in window may have been open for a while and
// the automatic login may have ended meanwhile. A state outside 0 to 4 does nothing.
void ZBBrowserPluginKCP::openAccountForState()
{
    const int state = service->getState();
    if (state == ZBKaraokeCloudPro::kDisconnected) {
        resetAccountForm();
        internal_showSubscribeWindow(false);
    } else if (isOfflineState(state)) {
        tell("You are not connected to the server (offline mode).");
    } else if (isOnlineState(state)) {
        loadCreditCard();
    }
}

// Nothing opens yet: the details window comes with the answer, through onCreditCardLoaded, whether
// or not there is a card.
void ZBBrowserPluginKCP::loadCreditCard()
{
    if (service)
        service->getCreditCard(windowResult(&ZBBrowserPluginKCP::onCreditCardLoaded), getCallbackQueue());
}

void ZBBrowserPluginKCP::openResetPasswordPage()
{
    if (service)
        openURL(service->getResetPasswordURL());
}

// --- Account details ------------------------------------------------------------------------------

bool ZBBrowserPluginKCP::internal_showAccountDetailsWindow(int, double, bool hasCard, ZBString message)
{
    if (!service)
        return false;
    // Local copies, because the client's data may change while the window is open and the texts
    // and the button must fit together.
    const ZBKaraokeCloudPro::UserAccount account = service->getUserAccount();
    const ZBKaraokeCloudPro::Subscription subscription = service->getSubscription();
    const ZBKaraokeCloudPro::CreditCard card = service->getCreditCardOnFile();
    // A cancelled subscription can still have days left. With 12 days and not cancelled the button
    // offers to cancel; with 12 days and cancelled the expiry line still shows the 12 days but the
    // button offers to activate. -1 days also offers to activate, while 0 days counts as running.
    const bool cancellable = !subscription.IsCancelled && subscription.DaysLeft >= 0;

    ZBAccountWindowSteps steps;
    steps.title = ZBString("Karaoke Cloud Pro");
    steps.layout = KCPAccountDetailsLayout;
    // fill borrows the locals of this method by reference, so it must run before runAccountWindow
    // returns; otherCode holds copies of what it needs.
    steps.fill = [&](wxDialog& dialog) {
        hideAccountControls(&dialog, {kChangePassword});
        setAccountLabel(&dialog, kSubscriptionAction,
                        ZBString(cancellable ? "Cancel subscription" : "Activate subscription"));
        setAccountLabel(&dialog, kHolderLine,
                        ZBString(account.Email + " " + account.FirstName + " " + account.LastName));
        // Without a subscription the service reports -1 days.
        setAccountLabel(&dialog, kExpiryLine,
                        subscription.DaysLeft >= 0
                            ? ZBString("Your subscription expires in " + std::to_string(subscription.DaysLeft) + " days")
                            : ZBString("You have no active subscription"));
        // hasCard is the success flag of the card request, so without it the card line shows the
        // message that came with the answer.
        if (hasCard) {
            setAccountLabel(&dialog, kAddressLine1, card.Address1);
            setAccountLabel(&dialog, kAddressLine2, card.Address2);
            setAccountLabel(&dialog, kCardLine,
                            ZBString("Credit card ending in ") + card.CardNumber + ZBString(", exp ") +
                                card.ExpirationMonth + ZBString("/") + card.ExpirationYear);
        } else {
            setAccountLabel(&dialog, kAddressLine1, ZBString("n/a"));
            setAccountLabel(&dialog, kAddressLine2, ZBString("n/a"));
            setAccountLabel(&dialog, kCardLine, message);
        }
    };
    // Submitting and clearing have no form to work on in this window, so both only leave a line in
    // the log, as does an unknown button code.
    const auto otherOption = [] { ZBPLUGINLOG("other option (2)"); };
    steps.submit = otherOption;
    steps.clearForm = otherOption;
    steps.otherCode = [this, cancellable, otherOption](int code) {
        switch (code) {
        case wxID_SETUP:
            ZBPLUGINLOG("Create/Cancel Subscription (2)");
            // Uses the same flag as the button's label, so the question matches what the user read
            // even if the subscription has changed since the window opened.
            if (cancellable) {
                if (ask("Are you sure you want to cancel the subscription?"))
                    service->cancelSubscription(windowResult(&ZBBrowserPluginKCP::onSubscriptionCancelled),
                                                getCallbackQueue());
            } else if (ask("Are you sure you want to activate/create the subscription? Your credit card will be "
                           "charged.")) {
                service->setSubscription(kSubscriptionTypeMonthly, windowResult(&ZBBrowserPluginKCP::onSubscribed),
                                         getCallbackQueue());
            }
            return;
        case wxID_RESET:
            ZBPLUGINLOG("Reset Password (2)");
            openURL(service->getResetPasswordURL());
            return;
        case wxID_ADD:
            ZBPLUGINLOG("Add/Change credit card (2)");
            internal_showSubscribeWindow(true);
            return;
        case wxID_REMOVE:
            ZBPLUGINLOG("Remove credit card (2)");
            if (ask("Remove existing credit card?"))
                service->removeCreditCard(windowResult(&ZBBrowserPluginKCP::onCreditCardRemoved), getCallbackQueue());
            return;
        default:
            otherOption();
        }
    };
    runAccountWindow(ZBAccountDialogKind::KCP, this, steps);
    return false;
}

// --- Subscribe and card update ------------------------------------------------------------------------

void ZBBrowserPluginKCP::internal_showSubscribeWindow(bool cardUpdate)
{
    if (!service)
        return;
    // The re-typed password lives only in this call, outside newAccount: readBack writes it by
    // reference, and it is wiped once the window is closed.
    ZBString retyped;
    ZBAccountWindowSteps steps;
    steps.title = ZBString(cardUpdate ? "Add/Update Credit Card (KCP)" : "Subscribe to Karaoke Cloud Pro");
    steps.layout = KCPCreateAccountLayout;
    steps.fill = [this, cardUpdate](wxDialog& dialog) {
        // The layout makes these rows, but neither mode of this window uses them. A card update
        // hides the account rows as well, which leaves address and card.
        hideAccountControls(&dialog, {kCompanyNameLabel, kCompanyName, kCompanyIdLabel, kCompanyId, kPhoneLabel, kPhone,
                                      kChangePasswordLabel, kChangePassword, kSubscriptions});
        if (cardUpdate) {
            hideAccountControls(&dialog, {kEmailLabel, kEmail, kPasswordLabel, kPassword, kRetypePasswordLabel,
                                          kRetypePassword, kFirstNameLabel, kFirstName, kLastNameLabel, kLastName});
            if (wxWindow* email = dialog.FindWindow(kEmail))
                email->Disable();
        }
        setAccountLabel(&dialog, kPriceLine,
                        ZBString(cardUpdate ? "Old data will be overwritten" : "You will be charged $49.99/mo"));
        setAccountLabel(&dialog, wxID_OK, ZBString(cardUpdate ? "Save" : "Subscribe"));

        // The passwords start empty each time, also when the window returns after a failure, while
        // e-mail and names are offered again.
        setAccountText(&dialog, kPassword, ZBString());
        setAccountText(&dialog, kRetypePassword, ZBString());
        setAccountText(&dialog, kEmail, newAccount.Email);
        setAccountText(&dialog, kFirstName, newAccount.FirstName);
        setAccountText(&dialog, kLastName, newAccount.LastName);
        setAccountText(&dialog, kAddress, creditCard.Address1);
        setAccountText(&dialog, kAddress2, creditCard.Address2);
        setAccountText(&dialog, kCity, creditCard.City);
        setAccountText(&dialog, kZip, creditCard.Zip);
        setAccountText(&dialog, kCardName, creditCard.NameOnCard);
        setAccountText(&dialog, kCardNumber, creditCard.CardNumber);
        setAccountText(&dialog, kCardCode, creditCard.CVV2);
        // CardType counts from 1 and the choice from 0: a kept 2 selects row 1. The values -1
        // (form wiped) and 0 (nothing selected at the last read) fall outside the range and leave
        // no selection.
        if (auto* type = dynamic_cast<wxChoice*>(dialog.FindWindow(kCardType)))
            type->SetSelection(creditCard.CardType >= 1 && creditCard.CardType <= int(type->GetCount())
                                   ? creditCard.CardType - 1
                                   : wxNOT_FOUND);
        fillExpiry(&dialog, creditCard);
        // The kept values are codes such as "US" although the choice shows names; the find accepts
        // both.
        fillListChoice(&dialog, kCountry, getKCPCountryCount(), getKCPCountryName, findKCPCountryIndex,
                       creditCard.Country);
        fillListChoice(&dialog, kState, getKCPStateCount(), getKCPStateName, findKCPStateIndex, creditCard.State);
        // Without the hidden rows the window is smaller.
        if (wxSizer* top = dialog.GetSizer())
            top->SetSizeHints(&dialog);
    };
    // Reads everything into the kept forms before the first check, so a refused or failed form can
    // be shown again with what was typed. In a card update the hidden rows are read as well and
    // give back what fill put there.
    steps.readBack = [this, cardUpdate, &retyped](wxDialog& dialog) {
        newAccount.Password = getAccountText(&dialog, kPassword);
        retyped = getAccountText(&dialog, kRetypePassword);
        newAccount.Email = getAccountText(&dialog, kEmail);
        newAccount.Email.makeLower();
        newAccount.FirstName = getAccountText(&dialog, kFirstName);
        newAccount.LastName = getAccountText(&dialog, kLastName);
        creditCard.Address1 = getAccountText(&dialog, kAddress);
        creditCard.Address2 = getAccountText(&dialog, kAddress2);
        creditCard.City = getAccountText(&dialog, kCity);
        creditCard.Zip = getAccountText(&dialog, kZip);
        // No selection is -1 and so becomes 0, which the check below refuses for a new account;
        // the first row becomes 1.
        creditCard.CardType = getAccountChoiceIndex(&dialog, kCardType) + 1;
        creditCard.Country = selectedListCode(&dialog, kCountry, getKCPCountryCode);
        creditCard.State = selectedListCode(&dialog, kState, getKCPStateCode);
        readCardFields(&dialog, &creditCard);

        // The order of the checks decides which text the user sees: missing fields first, then the
        // password's length, then the match.
        const ZBAccountCheck incomplete{false, ZBString("Please fill in all fields")};
        if (!hasCardFields(creditCard) || !hasCardAddress(creditCard))
            return incomplete;
        // The checks below cover the hidden account rows too. The password is empty in a card
        // update, so going on would refuse every one of them.
        if (cardUpdate)
            return ZBAccountCheck{};
        if (newAccount.Email.isEmpty() || newAccount.FirstName.isEmpty() || newAccount.LastName.isEmpty() ||
            !newAccount.Email.contains(ZBString("@")) || creditCard.CardType < 1)
            return incomplete;
        if (newAccount.Password.length() < 4)
            return ZBAccountCheck{false, ZBString("Password should be at least 4 characters long")};
        if (newAccount.Password != retyped)
            return ZBAccountCheck{false, ZBString("Passwords should match")};
        return ZBAccountCheck{};
    };
    steps.submit = [this, cardUpdate] {
        // A card update is sent at once, while a subscription, which costs money, is asked about
        // first. Answering no sends nothing, but the number and code are wiped all the same.
        if (cardUpdate) {
            service->setCreditCard(creditCard, windowResult(&ZBBrowserPluginKCP::onCreditCardUpdated),
                                   getCallbackQueue());
        } else if (ask("Are you sure you want to subscribe?")) {
            service->createAccountAndSubscribe(
                newAccount, creditCard,
                windowResult([this](bool ok, ZBString message) { onCreateAccountResult(false, ok, message); }),
                getCallbackQueue());
        }
        // Has to follow the calls above, which are handed the form with the number and code still
        // in it.
        wipeCardSecrets();
    };
    steps.clearForm = [this] {
        // Clears the account fields and the card's number and code; card name, expiry and address
        // stay in the kept form.
        resetAccountForm();
        wipeCardSecrets();
    };
    steps.otherCode = [this](int) { wipeCardSecrets(); };
    runAccountWindow(ZBAccountDialogKind::KCP, this, steps);
    wipe(retyped);
}

void ZBBrowserPluginKCP::internal_showCreditCardWindow(wxWindow* parent)
{
    if (!service || !parent)
        return;
    // The subscription is picked in a list of the parent window. Without that list there is
    // nothing to pay for, and no card window opens.
    auto* available = dynamic_cast<wxListBox*>(parent->FindWindow(kAvailableSubscriptions));
    if (!available)
        return;
    if (available->GetSelection() == wxNOT_FOUND) {
        tell("Please select one subscription to activate");
        return;
    }
    ZBAccountWindowSteps steps;
    steps.title = ZBString("Credit card details");
    steps.layout = KCPCreditCardLayout;
    steps.parent = parent;
    steps.fill = [this](wxDialog& dialog) {
        setAccountText(&dialog, kCardName, creditCard.NameOnCard);
        setAccountText(&dialog, kCardNumber, creditCard.CardNumber);
        setAccountText(&dialog, kCardCode, creditCard.CVV2);
        fillExpiry(&dialog, creditCard);
    };
    steps.readBack = [this](wxDialog& dialog) {
        readCardFields(&dialog, &creditCard);
        return hasCardFields(creditCard) ? ZBAccountCheck{} : ZBAccountCheck{false, ZBString("Please fill in all fields")};
    };
    // No service call follows this window: the number and code do not stay behind.
    steps.submit = [this] { wipeCardSecrets(); };
    steps.clearForm = [this] { clearCardForm(); };
    steps.otherCode = [this](int) { wipeCardSecrets(); };
    runAccountWindow(ZBAccountDialogKind::KCP, this, steps);
}

void ZBBrowserPluginKCP::confirmRenewSubscription(wxWindow* window)
{
    auto* subscribed = window ? dynamic_cast<wxListBox*>(window->FindWindow(kCurrentSubscriptions)) : nullptr;
    if (subscribed && subscribed->GetSelection() == wxNOT_FOUND)
        tell("Please select one subscription to renew");
}

// --- Forms ------------------------------------------------------------------------------------------------

void ZBBrowserPluginKCP::resetAccountForm()
{
    for (ZBString* field : {&newAccount.Email, &newAccount.Password, &newAccount.FirstName, &newAccount.LastName})
        wipe(*field);
}

void ZBBrowserPluginKCP::clearCardForm()
{
    // The country has to be copied before wipeCardForm, which wipes it with the rest; a reference
    // would be empty by then.
    const ZBString country = creditCard.Country;
    wipeCardForm();
    creditCard.Country = country;
}

// Name, expiry and address stay for the next time a form is shown; only the number and code go.
void ZBBrowserPluginKCP::wipeCardSecrets()
{
    wipe(creditCard.CardNumber);
    wipe(creditCard.CVV2);
}

// --- Answers ------------------------------------------------------------------------------------------------

void ZBBrowserPluginKCP::onLoginResult(bool ok, ZBString message)
{
    // A success shows nothing here. After a refusal the sign-in window comes back with the typed
    // e-mail, and the user ends the round by closing it.
    if (ok)
        return;
    showMessageBox(failureText(message), ZBString());
    internal_showLoginWindow();
}

void ZBBrowserPluginKCP::onLogoutResult(bool ok, ZBString message)
{
    if (!ok)
        showMessageBox(failureText(message), ZBString());
}

void ZBBrowserPluginKCP::onCreateAccountResult(bool cardUpdate, bool ok, ZBString message)
{
    // The form returns with the kept fields, but the passwords and the card's number and code must
    // be typed again: fill empties the former, and submit has wiped the latter.
    if (!ok) {
        showMessageBox(failureText(message), ZBString());
        internal_showSubscribeWindow(cardUpdate);
        return;
    }
    if (service)
        service->login(false, newAccount.Email, newAccount.Password, windowResult(&ZBBrowserPluginKCP::onAccountCreated),
                       getCallbackQueue());
    // The client has its copy; the form needs the password no more.
    wipe(newAccount.Password);
}

void ZBBrowserPluginKCP::onAccountCreated(bool ok, ZBString message)
{
    showMessageBox(ok ? ZBString("Account created OK, please add a subscription") : failureText(message), ZBString());
}

void ZBBrowserPluginKCP::onCreditCardUpdated(bool ok, ZBString message)
{
    showMessageBox(ok ? ZBString("Credit card updated.") : failureText(message), ZBString());
}

void ZBBrowserPluginKCP::onSubscribed(bool ok, ZBString message)
{
    showMessageBox(ok ? ZBString("You are now subscribed!") : failureText(message), ZBString());
}

void ZBBrowserPluginKCP::onSubscriptionCancelled(bool ok, ZBString message)
{
    showMessageBox(ok ? ZBString("Subscription cancelled.") : failureText(message), ZBString());
}

void ZBBrowserPluginKCP::onCreditCardRemoved(bool ok, ZBString message)
{
    showMessageBox(ok ? ZBString("Credit card removed.") : failureText(message), ZBString());
}

void ZBBrowserPluginKCP::onCreditCardLoaded(bool ok, ZBString message)
{
    // A failed request opens the window too: ok becomes hasCard, and the message takes the place
    // of the card line. The 0 and 0.0 are ignored there.
    internal_showAccountDetailsWindow(0, 0.0, ok, message);
}
