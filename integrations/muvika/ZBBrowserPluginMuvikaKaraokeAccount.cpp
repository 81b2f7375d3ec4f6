// The account commands of the Party Tyme Karaoke plugin and their windows.

#include <string>
#include <utility>
#include <vector>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>

#include "common/ZBSystemUtils.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLayoutParts.h"
#include "integrations/runtime/AccountLoginLayout.h"
#include "integrations/runtime/CreateAccountLayout.h"
#include "integrations/runtime/CreditCardLayout.h"
#include "integrations/muvika/MuvikaFormTables.h"
#include "integrations/runtime/SubscriptionsLayout.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/muvika/ZBBrowserPluginMuvikaKaraoke.h"
#include "integrations/runtime/ZBServiceMessages.h"

using namespace accountids;

namespace {

// A failed call's text as the user reads it.
ZBString failureText(const ZBString& message)
{
    return serviceFailureText(ZBBrowserPluginMuvikaKaraoke::kServiceName, message);
}

// For texts fixed in the code; a message that came from the service goes through failureText and
// showMessageBox instead.
void tell(const char* message)
{
    showMessageBox(ZBString(message), ZBString());
}

// The numbers are compared with what getState returns, so renumbering the client's state constants
// would silently change which states ask for the account details.
bool isLoggedInState(int state)
{
    return state == 3 || state == 4;
}

// "Name (CODE)".
ZBString entryOf(const std::string& name, const std::string& code)
{
    return ZBString(name + " (" + code + ")");
}

// A code table's rows as entries of choice, the row found for code (when given) selected.
void fillCodeChoice(wxChoice* choice, int count, std::string (*name)(int), std::string (*code)(int),
                    int (*find)(std::string_view), const ZBString* selected)
{
    // Entries are appended in table order, so an entry's index is also its table row; selectedCode
    // relies on this. The rows are added to whatever the choice already holds, so callers clear it
    // first.
    for (int row = 0; row < count; ++row)
        choice->Append(entryOf(name(row), code(row)).toWxString());
    // The row that find returns is used as the selection as it is, which again needs entry and row
    // to agree. A null selected leaves nothing chosen.
    choice->SetSelection(selected ? find(selected->toStdString()) : wxNOT_FOUND);
}

// The code of the selected row of a table with count rows; empty without a selection.
ZBString selectedCode(wxWindow* dialog, int id, int count, std::string (*code)(int))
{
    // Row 0 is a valid choice, so the test is against negative values, not against zero. The upper
    // bound keeps a list that doesn't match the table from reading past its last row.
    const int row = getAccountChoiceIndex(dialog, id);
    return row >= 0 && row < count ? ZBString(code(row)) : ZBString();
}

} // namespace

// Turns a member function into a callback for the client. The handler doesn't run inside the
// callback: it is handed to afterRelease, with ok and message captured by value, so the delayed
// call doesn't depend on the callback's own arguments. This matters because handlers such as
// onLoginResult open further windows.
ZBMuvikaKaraoke::ResultCallback ZBBrowserPluginMuvikaKaraoke::windowResult(
    void (ZBBrowserPluginMuvikaKaraoke::*member)(bool, ZBString))
{
    return guarded<bool, ZBString>([this, member](bool ok, ZBString message) {
        afterRelease([this, member, ok, message] { (this->*member)(ok, message); });
    });
}

// The same detour as windowResult, for answers that carry account details. The details are copied
// into the delayed call and again into the handler's parameter, so the handler may move from what
// it receives.
ZBMuvikaKaraoke::AccountCallback ZBBrowserPluginMuvikaKaraoke::windowDetails(
    void (ZBBrowserPluginMuvikaKaraoke::*member)(bool, ZBString, ZBMuvikaKaraoke::AccountDetails))
{
    return guarded<bool, ZBString, ZBMuvikaKaraoke::AccountDetails>(
        [this, member](bool ok, ZBString message, ZBMuvikaKaraoke::AccountDetails details) {
            afterRelease([this, member, ok, message, details] { (this->*member)(ok, message, details); });
        });
}

// Looked up anew for each login instead of being kept, and null when there is no browser.
ZBList* ZBBrowserPluginMuvikaKaraoke::catalogList() const
{
    return browser ? browser->getListBySlot(catalogListSlot) : nullptr;
}

// Empty when there is no client to ask.
ZBString ZBBrowserPluginMuvikaKaraoke::getChangePasswordURL() const
{
    return service ? service->getResetPasswordURL() : ZBString();
}

// --- Login and the state switch -----------------------------------------------------------------

void ZBBrowserPluginMuvikaKaraoke::internal_showLoginWindow()
{
    if (!service)
        return;
    const int state = service->getState();
    // The login command doubles as logout: in a state other than these two, which includes
    // offline, the user is asked to confirm a logout. The return below applies whatever the
    // answer, so the login window doesn't open in the same call.
    if (state != ZBMuvikaKaraoke::kClosed && state != ZBMuvikaKaraoke::kSessionOpen) {
        if (showMessageDialog(text("txt_pl_confirm_logout"), ZBString()))
            service->logout(true, windowResult(&ZBBrowserPluginMuvikaKaraoke::onLogoutResult), getCallbackQueue());
        return;
    }
    // The password isn't judged here: onLoginResult gets the answer and opens this window again on
    // failure. signInEmail is passed by address and lives outside this call, so it is still there
    // for that next round. The last callback goes to openAccountForState, which offers a new
    // account form while a session is open without a login.
    runSignInWindow(
        ZBAccountDialogKind::Muvika, this, ZBString("Login to Party Tyme Karaoke"), AccountLoginLayout,
        service->getResetPasswordURL(), &signInEmail,
        [this](const ZBString& email, const ZBString& password) {
            // The window ran the main queue: the client may be gone by now.
            if (service)
                service->login(false, email, password, catalogList(),
                               windowResult(&ZBBrowserPluginMuvikaKaraoke::onLoginResult), getCallbackQueue());
        },
        [this] { openAccountForState(); });
}

void ZBBrowserPluginMuvikaKaraoke::showAccountDetails()
{
    if (service)
        openAccountForState();
}

// Chooses the account window by state. Without a login, but with a session, the empty form for a
// new account opens at once. With a login, the details are requested first and the form opens
// later, in onAccountDetailsLoaded. A state outside these cases does nothing.
void ZBBrowserPluginMuvikaKaraoke::openAccountForState()
{
    const int state = service->getState();
    // Tested first, so an offline login doesn't reach the request for details below, whatever
    // isLoggedInState says of it.
    if (state == ZBMuvikaKaraoke::kClosed || state == ZBMuvikaKaraoke::kOffline) {
        tell("You are not connected to the server");
    } else if (state == ZBMuvikaKaraoke::kSessionOpen) {
        // Clears what an earlier account left in the shared form before it is shown as a new one.
        resetAccountForm();
        internal_showAccountDetailsWindow(false);
    } else if (isLoggedInState(state)) {
        service->getAccountDetails(false, windowDetails(&ZBBrowserPluginMuvikaKaraoke::onAccountDetailsLoaded),
                                   getCallbackQueue());
    }
}

// Sends the same request as openAccountForState but with another handler, so the answer leads to
// the subscriptions window instead of the account form. The account form and onAccountCreated both
// come this way, and so the window shows freshly loaded details.
void ZBBrowserPluginMuvikaKaraoke::requestAccountDetails()
{
    if (service)
        service->getAccountDetails(false, windowDetails(&ZBBrowserPluginMuvikaKaraoke::onSubscriptionDetailsLoaded),
                                   getCallbackQueue());
}

void ZBBrowserPluginMuvikaKaraoke::openResetPasswordPage()
{
    if (service)
        openURL(service->getResetPasswordURL());
}

// --- Account form -----------------------------------------------------------------------------------

void ZBBrowserPluginMuvikaKaraoke::internal_showAccountDetailsWindow(bool editing)
{
    if (!service)
        return;
    // The form is the member itself, not a copy. What the user typed therefore outlives the
    // window, and onCreateAccountResult can open it again with the entries still in place.
    ZBMuvikaKaraoke::AccountDetails& form = accountDetails;
    // The steps hold a reference to this local, so they must not be used after this function
    // returns.
    ZBString retyped;
    ZBAccountWindowSteps steps;
    steps.title = ZBString(editing ? "Edit Account Details (Party Tyme)" : "Create New Account (Party Tyme)");
    steps.layout = CreateAccountLayout;
    steps.fill = [this, editing, &form](wxDialog& dialog) {
        if (editing) {
            // An existing account can't change its password in this form, so those boxes are
            // hidden and readBack skips the password checks. The email is shown but locked;
            // readBack still reads it and requires it.
            hideAccountControls(&dialog, {kPasswordLabel, kPassword, kRetypePasswordLabel, kRetypePassword});
            if (wxWindow* email = dialog.FindWindow(kEmail))
                email->Disable();
            setAccountLabel(&dialog, wxID_OK, ZBString("Save"));
        } else {
            // Changing the password and managing subscriptions need an account that exists
            // already.
            hideAccountControls(&dialog, {kChangePasswordLabel, kChangePassword, kSubscriptions});
        }
        // Both password boxes start empty even when the form comes back after a refused creation,
        // so the user has to type the password twice again.
        setAccountText(&dialog, kPassword, ZBString());
        setAccountText(&dialog, kRetypePassword, ZBString());
        setAccountText(&dialog, kEmail, form.email);
        setAccountText(&dialog, kCompanyName, form.companyName);
        setAccountText(&dialog, kCompanyId, form.businessId);
        setAccountText(&dialog, kOfficeName, form.officeName);
        setAccountText(&dialog, kFirstName, form.firstName);
        setAccountText(&dialog, kLastName, form.lastName);
        setAccountText(&dialog, kAddress, form.address);
        setAccountText(&dialog, kCity, form.city);
        setAccountText(&dialog, kZip, form.zip);
        setAccountText(&dialog, kPhone, form.phone);
        // Stays at wxNOT_FOUND if the dialog has no country choice; fillStateChoice then offers
        // its single placeholder entry.
        int country = wxNOT_FOUND;
        if (auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(kCountry))) {
            choice->Clear();
            fillCodeChoice(choice, getCountryCount(), getCountryName, getCountryCode, findCountryIndex,
                           &form.countryCode);
            country = choice->GetSelection();
        }
        // Must follow the country selection, because the country's row decides which table fills
        // the state list.
        fillStateChoice(&dialog, country, &form.stateOrProvinceCode);
        // Comes last, once controls have been hidden and the lists filled, as both can change the
        // room the dialog needs.
        refitCreateAccountDialog(&dialog);
    };
    // Stores every entry in the form before checking any of them, so a refused check loses
    // nothing. The checks run from missing fields to password length to the retyped password, and
    // the first that fails supplies the message.
    steps.readBack = [editing, &form, &retyped](wxDialog& dialog) {
        form.password = getAccountText(&dialog, kPassword);
        retyped = getAccountText(&dialog, kRetypePassword);
        form.email = getAccountText(&dialog, kEmail);
        // The stored form is the one sent both to createAccount and to the login that follows it,
        // so the two calls use the same spelling.
        form.email.makeLower();
        form.companyName = getAccountText(&dialog, kCompanyName);
        // The VAT number stays as the service sent it: only the business ID is typed here.
        form.businessId = getAccountText(&dialog, kCompanyId);
        form.officeName = getAccountText(&dialog, kOfficeName);
        form.firstName = getAccountText(&dialog, kFirstName);
        form.lastName = getAccountText(&dialog, kLastName);
        form.address = getAccountText(&dialog, kAddress);
        form.city = getAccountText(&dialog, kCity);
        form.zip = getAccountText(&dialog, kZip);
        form.phone = getAccountText(&dialog, kPhone);

        const int country = getAccountChoiceIndex(&dialog, kCountry);
        form.countryCode = selectedCode(&dialog, kCountry, getCountryCount(), getCountryCode);
        const bool stateChosen = getAccountChoiceIndex(&dialog, kState) >= 0;
        // The test for a negative index comes first, so that a missing selection can't match a
        // lookup that also gave -1. findCountryIndex is given a name here, but a code when
        // fillCodeChoice uses it, so it has to find a row by either.
        if (country >= 0 && country == findCountryIndex("United States"))
            form.stateOrProvinceCode = selectedCode(&dialog, kState, getUSStateCount(), getUSStateCode);
        else if (country >= 0 && country == findCountryIndex("Canada"))
            form.stateOrProvinceCode =
                selectedCode(&dialog, kState, getCanadianProvinceCount(), getCanadianProvinceCode);
        else
            form.stateOrProvinceCode = stateChosen ? ZBString("state") : ZBString();

        // An "@" is the one thing asked of the email's shape. For countries without a state table
        // the placeholder counts as a chosen state, as fillStateChoice selects it.
        bool complete = form.email.contains(ZBString("@")) && stateChosen && country >= 0;
        // The password isn't in this list: it is empty when editing, and for a new account it has
        // its own check with its own message.
        for (const ZBString* field : {&form.email, &form.companyName, &form.businessId, &form.officeName,
                                      &form.firstName, &form.lastName, &form.address, &form.city, &form.zip,
                                      &form.phone})
            complete = complete && !field->isEmpty();
        if (!complete)
            return ZBAccountCheck{false, ZBString("Please fill in all fields")};
        // Three characters are refused and four pass.
        if (!editing && form.password.length() < 4)
            return ZBAccountCheck{false, ZBString("Password should be at least 4 characters long")};
        if (!editing && form.password != retyped)
            return ZBAccountCheck{false, ZBString("Passwords should match")};
        // A default check means that the entries are accepted.
        return ZBAccountCheck{};
    };
    steps.submit = [this, editing, &form] {
        if (editing)
            service->updateAccountDetails(form, windowResult(&ZBBrowserPluginMuvikaKaraoke::onAccountSaved),
                                          getCallbackQueue());
        else
            service->createAccount(form, windowResult(&ZBBrowserPluginMuvikaKaraoke::onCreateAccountResult),
                                   getCallbackQueue());
    };
    steps.clearForm = [this] { resetAccountForm(); };
    // Closing with wxID_ADD leads to the subscriptions window. The answer to that request replaces
    // accountDetails, so edits that were not saved are dropped on the way.
    steps.otherCode = [this](int code) {
        if (code == wxID_ADD)
            requestAccountDetails();
    };
    runAccountWindow(ZBAccountDialogKind::Muvika, this, steps);
    // Clears the second copy of the password. The one in the form must stay for now:
    // onCreateAccountResult logs in with it and wipes it afterwards.
    wipe(retyped);
}

// countryIndex is a row of the country table, negative for none. A null stateCode fills the list
// of the United States or Canada without selecting an entry.
void ZBBrowserPluginMuvikaKaraoke::fillStateChoice(wxWindow* dialog, int countryIndex, const ZBString* stateCode)
{
    auto* choice = dialog ? dynamic_cast<wxChoice*>(dialog->FindWindow(kState)) : nullptr;
    if (!choice)
        return;
    // The rows are looked up by name, so the country table can be reordered without touching this
    // code.
    const int unitedStates = findCountryIndex("United States");
    const int canada = findCountryIndex("Canada");
    choice->Clear();
    if (countryIndex >= 0 && countryIndex == unitedStates) {
        fillCodeChoice(choice, getUSStateCount(), getUSStateName, getUSStateCode, findUSStateIndex, stateCode);
    } else if (countryIndex >= 0 && countryIndex == canada) {
        fillCodeChoice(choice, getCanadianProvinceCount(), getCanadianProvinceName, getCanadianProvinceCode,
                       findCanadianProvinceIndex, stateCode);
    } else {
        // Selected at once, so that the form counts as complete for a country without a state
        // table; readBack then stores "state" as the code.
        choice->Append("state");
        choice->SetSelection(0);
    }
}

// --- Subscriptions and card ----------------------------------------------------------------------------

void ZBBrowserPluginMuvikaKaraoke::internal_showSubscriptionsWindow()
{
    if (!service)
        return;
    // No readBack or submit is set, as this window has no form to send. Its selections are read by
    // selectedProduct, confirmRenewSubscription and confirmCancelSubscription.
    ZBAccountWindowSteps steps;
    steps.title = ZBString("Subscriptions (Party Tyme)");
    steps.layout = SubscriptionsLayout;
    steps.fill = [this](wxDialog& dialog) {
        if (auto* available = dynamic_cast<wxListBox*>(dialog.FindWindow(kAvailableSubscriptions))) {
            available->Clear();
            // The list must keep the order of getProductList: selectedProduct returns the row, and
            // that number goes to createSubscription as the product. A product named "Monthly"
            // with price "9.99" and description "all songs" reads "$9.99 - Monthly (all songs)".
            for (const ZBMuvikaKaraoke::Product& product : service->getProductList())
                available->Append((ZBString("$") + product.price + ZBString(" - ") + product.name + ZBString(" (") +
                                   product.description + ZBString(")"))
                                      .toWxString());
        }
        if (auto* subscribed = dynamic_cast<wxListBox*>(dialog.FindWindow(kCurrentSubscriptions))) {
            subscribed->Clear();
            // An empty product name means no subscription, and the list stays empty. Otherwise it
            // gets exactly one row.
            if (!accountDetails.productName.isEmpty()) {
                // A copy is put in capitals, so accountDetails keeps the status as the service
                // sent it.
                ZBString recurring = accountDetails.recurringStatus;
                recurring.makeUpper();
                subscribed->Append((ZBString("$") + accountDetails.productPrice + ZBString(" - ") +
                                    accountDetails.productName + ZBString(" (recurring: ") + recurring +
                                    ZBString(", expires: ") + accountDetails.notValidAfter + ZBString(")"))
                                       .toWxString());
            }
        }
    };
    runAccountWindow(ZBAccountDialogKind::Muvika, this, steps);
}

// Gives the selected row, wxNOT_FOUND (-1) after telling the user to select one, or -2 without a
// message when the window or its list isn't there. Callers need only test for a negative value.
int ZBBrowserPluginMuvikaKaraoke::selectedProduct(wxWindow* subscriptionsWindow) const
{
    auto* available =
        subscriptionsWindow ? dynamic_cast<wxListBox*>(subscriptionsWindow->FindWindow(kAvailableSubscriptions)) : nullptr;
    if (!available)
        return -2;
    const int product = available->GetSelection();
    if (product == wxNOT_FOUND)
        tell("Please select one subscription to activate");
    return product;
}

void ZBBrowserPluginMuvikaKaraoke::internal_showCreditCardWindow(wxWindow* parent)
{
    // Checked before the card form opens, so the user doesn't fill it in without a product to pay
    // for. selectedProduct has already shown the message if nothing was selected.
    if (!service || selectedProduct(parent) < 0)
        return;
    ZBAccountWindowSteps steps;
    steps.title = ZBString("Credit card details");
    steps.layout = CreditCardLayout;
    steps.parent = parent;
    steps.fill = [this](wxDialog& dialog) {
        // After an attempt that failed, the name and expiry are still here to be shown again,
        // while number and code were wiped by submit.
        setAccountText(&dialog, kCardName, creditCard.name);
        setAccountText(&dialog, kCardNumber, creditCard.number);
        setAccountText(&dialog, kCardCode, creditCard.cvc);
        if (auto* year = dynamic_cast<wxChoice*>(dialog.FindWindow(kCardYear)))
            fillCardYearChoice(year);
        // The years must be in the list before one can be selected.
        selectAccountChoice(&dialog, kCardYear, creditCard.year);
        selectAccountChoice(&dialog, kCardMonth, creditCard.month);
    };
    steps.readBack = [this](wxDialog& dialog) {
        creditCard.name = getAccountText(&dialog, kCardName);
        creditCard.number = getAccountText(&dialog, kCardNumber);
        creditCard.month = getAccountChoice(&dialog, kCardMonth);
        creditCard.year = getAccountChoice(&dialog, kCardYear);
        creditCard.cvc = getAccountText(&dialog, kCardCode);
        // Tests for empty fields alone; the form of the number, code and expiry isn't checked
        // here.
        const bool complete = !creditCard.name.isEmpty() && !creditCard.number.isEmpty() &&
                              !creditCard.cvc.isEmpty() && !creditCard.month.isEmpty() && !creditCard.year.isEmpty();
        return complete ? ZBAccountCheck{} : ZBAccountCheck{false, ZBString("Please fill in all fields")};
    };
    steps.submit = [this, parent] {
        // The selection is read again: the window may have been reopened since.
        const int product = selectedProduct(parent);
        if (product >= 0)
            service->createSubscription(product, creditCard,
                                        windowResult(&ZBBrowserPluginMuvikaKaraoke::onSubscribed), getCallbackQueue());
        // Wiped after the call, which needs both values, and also when no product was selected and
        // nothing was sent.
        wipe(creditCard.number);
        wipe(creditCard.cvc);
    };
    steps.clearForm = [this] { clearCardForm(); };
    // Leaving the window in another way drops the number and code too, but keeps name and expiry
    // for the next time.
    steps.otherCode = [this](int) {
        wipe(creditCard.number);
        wipe(creditCard.cvc);
    };
    runAccountWindow(ZBAccountDialogKind::Muvika, this, steps);
}

// Needs a selected row but doesn't use its index: the list holds at most one subscription, and its
// order number is in accountDetails, loaded before the window opened.
void ZBBrowserPluginMuvikaKaraoke::confirmRenewSubscription(wxWindow* dialog)
{
    auto* subscribed = dialog ? dynamic_cast<wxListBox*>(dialog->FindWindow(kCurrentSubscriptions)) : nullptr;
    if (!subscribed)
        return;
    if (subscribed->GetSelection() == wxNOT_FOUND)
        tell("Please select one subscription to renew");
    else if (showMessageDialog(ZBString("Are you sure you want to activate this subscription?"), ZBString()))
        activateSubscription(accountDetails.orderId);
}

// Takes the order from accountDetails in the same way as confirmRenewSubscription. It passes false
// for expireNow, so immediate expiry isn't requested.
void ZBBrowserPluginMuvikaKaraoke::confirmCancelSubscription(wxWindow* dialog)
{
    auto* subscribed = dialog ? dynamic_cast<wxListBox*>(dialog->FindWindow(kCurrentSubscriptions)) : nullptr;
    if (!subscribed)
        return;
    if (subscribed->GetSelection() == wxNOT_FOUND)
        tell("Please select one subscription to cancel");
    else if (showMessageDialog(ZBString("Are you sure you want to cancel this subscription?"), ZBString()))
        cancelSubscription(accountDetails.orderId, false);
}

void ZBBrowserPluginMuvikaKaraoke::activateSubscription(int orderId)
{
    // Tested here, after the confirmation has been answered, and not before it was shown.
    if (service)
        service->activateSubscription(orderId, windowResult(&ZBBrowserPluginMuvikaKaraoke::onSubscriptionActivated),
                                      getCallbackQueue());
}

void ZBBrowserPluginMuvikaKaraoke::cancelSubscription(int orderId, bool expireNow)
{
    if (service)
        service->cancelSubscription(orderId, expireNow,
                                    windowResult(&ZBBrowserPluginMuvikaKaraoke::onSubscriptionCanceled),
                                    getCallbackQueue());
}

// --- Forms ------------------------------------------------------------------------------------------------

void ZBBrowserPluginMuvikaKaraoke::resetAccountForm()
{
    ZBMuvikaKaraoke::AccountDetails& form = accountDetails;
    // Covers the VAT number too, which the form doesn't show and which would otherwise pass from
    // one account to the next. The account's order and product fields are left alone.
    for (ZBString* field : {&form.email, &form.password, &form.companyName, &form.businessId, &form.vatNumber,
                            &form.officeName, &form.firstName, &form.lastName, &form.address, &form.city, &form.zip,
                            &form.phone, &form.stateOrProvinceCode})
        wipe(*field);
    form.language = ZBString("english");
    // Makes the form open with the United States selected and its states listed, as fill looks
    // this code up in the country table.
    form.countryCode = ZBString("US");
}

void ZBBrowserPluginMuvikaKaraoke::clearCardForm()
{
    wipeCardForm();
}

// --- Answers ------------------------------------------------------------------------------------------------

void ZBBrowserPluginMuvikaKaraoke::onLoginResult(bool ok, ZBString message)
{
    // Success needs no message. On failure the message comes first and then the window again, and
    // this repeats until a login succeeds or the user gives up.
    if (ok)
        return;
    showMessageBox(failureText(message), ZBString());
    internal_showLoginWindow();
}

void ZBBrowserPluginMuvikaKaraoke::onLogoutResult(bool ok, ZBString message)
{
    if (!ok)
        showMessageBox(failureText(message), ZBString());
}

void ZBBrowserPluginMuvikaKaraoke::onAccountDetailsLoaded(bool ok, ZBString message,
                                                          ZBMuvikaKaraoke::AccountDetails details)
{
    // On failure no form opens and accountDetails keeps its earlier content.
    if (!ok) {
        showMessageBox(failureText(message), ZBString());
        return;
    }
    // Must be stored before the window opens, because the form fills itself from accountDetails.
    accountDetails = std::move(details);
    internal_showAccountDetailsWindow(true);
}

void ZBBrowserPluginMuvikaKaraoke::onSubscriptionDetailsLoaded(bool ok, ZBString message,
                                                               ZBMuvikaKaraoke::AccountDetails details)
{
    if (!ok) {
        showMessageBox(failureText(message), ZBString());
        return;
    }
    // Also the source of the order number that renewing and cancelling send, so it has to be in
    // place before the window opens.
    accountDetails = std::move(details);
    internal_showSubscriptionsWindow();
}

void ZBBrowserPluginMuvikaKaraoke::onCreateAccountResult(bool ok, ZBString message)
{
    if (!ok) {
        showMessageBox(failureText(message), ZBString());
        // The form isn't reset first, so the entries are shown again apart from the passwords.
        internal_showAccountDetailsWindow(false);
        return;
    }
    // Creating an account doesn't log in to it, so a login with the same email and password
    // follows. Its answer goes to onAccountCreated, not to onLoginResult.
    if (service)
        service->login(false, accountDetails.email, accountDetails.password, catalogList(),
                       windowResult(&ZBBrowserPluginMuvikaKaraoke::onAccountCreated), getCallbackQueue());
    // The client has its copy; the form needs the password no more.
    wipe(accountDetails.password);
}

void ZBBrowserPluginMuvikaKaraoke::onAccountCreated(bool ok, ZBString message)
{
    // The account exists by now even though the login failed, so the creation form isn't offered
    // again.
    if (!ok) {
        showMessageBox(failureText(message), ZBString());
        return;
    }
    showMessageBox(ZBString("Account created OK, please add a subscription"), ZBString());
    requestAccountDetails();
}

void ZBBrowserPluginMuvikaKaraoke::onAccountSaved(bool ok, ZBString message)
{
    // A failed save is reported without opening the form again.
    showMessageBox(ok ? ZBString("Account details saved OK") : failureText(message), ZBString());
}

void ZBBrowserPluginMuvikaKaraoke::onSubscribed(bool ok, ZBString message)
{
    // On failure the name and expiry stay, so the next attempt needs just the number and code.
    if (ok)
        clearCardForm();
    showMessageBox(ok ? ZBString("You are now subscribed!") : failureText(message), ZBString());
}

void ZBBrowserPluginMuvikaKaraoke::onSubscriptionActivated(bool ok, ZBString message)
{
    // accountDetails isn't changed here; the new status shows once requestAccountDetails has
    // loaded it again.
    showMessageBox(
        ok ? ZBString("Subscription has been activated! You may need to restart the app.") : failureText(message),
        ZBString());
}

void ZBBrowserPluginMuvikaKaraoke::onSubscriptionCanceled(bool ok, ZBString message)
{
    showMessageBox(ok ? ZBString("Subscription has been canceled!") : failureText(message), ZBString());
}
