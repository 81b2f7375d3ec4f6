// The BPM Supreme plugin's account windows: sign-in, account, subscriptions and card.

#include <wx/dialog.h>
#include <wx/listbox.h>

#include "common/ZBSystemUtils.h"
#include "database/ZBBrowserHost.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLoginLayout.h"
#include "integrations/runtime/CreateAccountLayout.h"
#include "integrations/runtime/CreditCardLayout.h"
#include "integrations/runtime/SubscriptionsLayout.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/bpmsupreme/ZBBrowserPluginBPMSupreme.h"
#include "integrations/runtime/ZBServiceAccountDialog.h"
#include "integrations/runtime/ZBServiceMessages.h"

namespace {

// The value of getState() that means signed in, the same 1 that onServiceNotification() and
// refreshLists() test for.
constexpr int32_t kConnected = 1;

// Fixes the dialog kind for the account, subscriptions and card windows; the sign-in window passes
// the kind itself.
int runBPMSupremeWindow(ZBBrowserPluginBPMSupreme* plugin, const ZBAccountWindowSteps& steps)
{
    return runAccountWindow(ZBAccountDialogKind::BPMSupreme, plugin, steps);
}

}  // namespace

// Bundles the card strings for the shared form helpers. The helpers read into and wipe the form
// through this temporary, so it has to refer to the strings of cardForm and not to copies. The
// order is positional and every member is a ZBString, so swapping two of them would still compile.
ZBCardFormFields ZBBrowserPluginBPMSupreme::cardFields()
{
    return {cardForm.name, cardForm.number, cardForm.expiryMonth, cardForm.expiryYear, cardForm.code};
}

// --- Sign-in ------------------------------------------------------------------------------------

void ZBBrowserPluginBPMSupreme::internal_showLoginWindow()
{
    // One menu command serves both directions: the client's state decides between signing out and
    // the sign-in window.
    if (!service)
        return;
    if (service->getState() == kConnected) {
        confirmSignOut([this] {
            service->logout(true, resultCallback([this](bool ok, ZBString message) { onLogoutResult(ok, message); }),
                            getCallbackQueue());
        });
        return;
    }
    // signInEmail goes in by address, so the e-mail typed now can be offered again when
    // onLoginResult() reopens the window after a refusal.
    runSignInWindow(
        ZBAccountDialogKind::BPMSupreme, this, ZBString("Login to BPM Supreme"), AccountLoginLayout,
        service->getResetPasswordURL(), &signInEmail,
        [this](const ZBString& email, const ZBString& password) {
            // The window ran the main queue: the client may be gone by now.
            if (!service)
                return;
            // The crate comes along with the sign-in.
            ZBList* crate = browser ? browser->getListBySlot(crateListSlot) : nullptr;
            // False marks typed credentials, where init() passes true for the stored ones. The
            // crate may be null, as it is in init(), when there is no browser or no list in that
            // slot.
            service->login(false, email, password, crate,
                           resultCallback([this](bool ok, ZBString message) { onLoginResult(ok, message); }),
                           getCallbackQueue());
        },
        [this] { openRegisterPage(); });
}

void ZBBrowserPluginBPMSupreme::onLoginResult(bool ok, ZBString message)
{
    // A refusal: its message, then the window again. A sign-in reaches the rows through the
    // connection notification.
    if (!ok)
        tellUser(serviceFailureText(kServiceName, message), [this] { internal_showLoginWindow(); });
}

void ZBBrowserPluginBPMSupreme::onLogoutResult(bool ok, ZBString message)
{
    // Only a failure is told. The rows are not touched here, because they follow the connection
    // notification.
    if (!ok)
        tellUser(serviceFailureText(kServiceName, message));
}

// --- Account ------------------------------------------------------------------------------------

void ZBBrowserPluginBPMSupreme::internal_showAccountDetailsWindow(bool edit)
{
    // One layout serves both uses; edit decides which controls are hidden and whether the e-mail
    // is read back.
    ZBAccountWindowSteps steps;
    steps.title = ZBString(edit ? "Edit Account Details (BPM Supreme)" : "Create New Account (BPM Supreme)");
    steps.layout = CreateAccountLayout;
    steps.fill = [this, edit](wxDialog& dialog) {
        using namespace accountids;
        if (edit) {
            // The account's e-mail and password are changed on the pool's site.
            hideAccountControls(&dialog, {kPasswordLabel, kPassword, kRetypePasswordLabel, kRetypePassword});
            disableAccountControl(&dialog, kEmail);
            setAccountLabel(&dialog, wxID_OK, ZBString("Save"));
        } else {
            // An account still to be created has no password to change and no subscriptions to
            // manage, so those controls go and the password fields stay.
            hideAccountControls(&dialog, {kChangePasswordLabel, kChangePassword, kSubscriptions});
        }
        setAccountText(&dialog, kEmail, accountForm.email);
        setAccountText(&dialog, kFirstName, accountForm.first_name);
        setAccountText(&dialog, kLastName, accountForm.last_name);
        // Comes last, because the size depends on which controls were hidden above.
        refitCreateAccountDialog(&dialog);
    };
    // What was typed stays for the next opening; the passwords are never kept.
    steps.readBack = [this, edit](wxDialog& dialog) {
        // While editing, the e-mail field is disabled and the kept value stands. A new one is
        // stored in lower case, so that different capitals give the same form text.
        if (!edit)
            accountForm.email = lowerCased(getAccountText(&dialog, accountids::kEmail));
        accountForm.first_name = getAccountText(&dialog, accountids::kFirstName);
        accountForm.last_name = getAccountText(&dialog, accountids::kLastName);
        // No field is tested here, whereas the card window returns a result together with a
        // message.
        return ZBAccountCheck{};
    };
    steps.submit = [] { showMessageBox(ZBString(kNotAvailableMessage), ZBString()); };
    steps.clearForm = [this] { clearAccountForm(); };
    // wxID_ADD is the one further code acted on, and it leads to the subscriptions window; other
    // codes are ignored.
    steps.otherCode = [this](int code) {
        if (code == wxID_ADD)
            internal_showSubscriptionsWindow();
    };
    runBPMSupremeWindow(this, steps);
}

// --- Subscriptions and card ---------------------------------------------------------------------

void ZBBrowserPluginBPMSupreme::internal_showSubscriptionsWindow()
{
    ZBAccountWindowSteps steps;
    steps.title = ZBString("Subscriptions (BPM Supreme)");
    steps.layout = SubscriptionsLayout;
    steps.fill = [this](wxDialog& dialog) {
        // The cast gives null when the layout has no such list box, and the step is then skipped.
        if (auto* offers = dynamic_cast<wxListBox*>(dialog.FindWindow(accountids::kAvailableSubscriptions))) {
            offers->Clear();
            // A price of 19.99, the name Standard and the period month give "$19.99 - Standard
            // (month)".
            for (const ZBBPMSupreme::SubscriptionOffer& offer : service->subscriptionOffers)
                offers->Append((ZBString("$") + offer.price + ZBString(" - ") + offer.name + ZBString(" (") +
                                offer.period + ZBString(")"))
                                   .toWxString());
        }
        // Only offers are filled in; the list of current subscriptions is left empty.
        if (auto* subscribed = dynamic_cast<wxListBox*>(dialog.FindWindow(accountids::kCurrentSubscriptions)))
            subscribed->Clear();
    };
    // The window has no OK button: its own buttons do the work, the close box ends it.
    runBPMSupremeWindow(this, steps);
}

// The parent has to be the subscriptions window, because the offers list is looked up in it.
// Without a client, a parent or that list nothing happens; without a selected offer the user is
// told to choose one.
void ZBBrowserPluginBPMSupreme::internal_showCreditCardWindow(wxWindow* parent)
{
    if (!service || !parent)
        return;
    auto* offers = dynamic_cast<wxListBox*>(parent->FindWindow(accountids::kAvailableSubscriptions));
    if (!offers)
        return;
    if (offers->GetSelection() == wxNOT_FOUND) {
        showMessageBox(ZBString("Please select one subscription to activate"), ZBString(), parent);
        return;
    }
    ZBAccountWindowSteps steps;
    steps.title = ZBString("Credit card details");
    steps.layout = CreditCardLayout;
    steps.parent = parent;
    // The kept form goes in first, so a reopened window shows what was entered before, apart from
    // what has been wiped.
    steps.fill = [this](wxDialog& dialog) { fillCardForm(&dialog, cardFields()); };
    steps.readBack = [this](wxDialog& dialog) {
        // Pairs the result of reading the form with the message for an incomplete one.
        return ZBAccountCheck{readCardForm(&dialog, cardFields()), ZBString("Please fill in all fields")};
    };
    // Nothing is sent, so nothing needs the number and code any more.
    steps.submit = [this, parent] {
        // Wiped before the message box opens, so the number and code do not stay in cardForm while
        // it waits for the user.
        wipeCardSecrets(cardFields());
        showMessageBox(ZBString(kNotAvailableMessage), ZBString(), parent);
    };
    // Clears the whole form, where submitting wipes just the card secrets and keeps the rest for
    // the next opening.
    steps.clearForm = [this] { clearCardForm(); };
    runBPMSupremeWindow(this, steps);
}

// Does nothing when the window is not a service account dialog or the client is gone. The flag
// picks the question: false for cancelling here, true for renewing below.
void ZBBrowserPluginBPMSupreme::confirmCancelSubscription(wxWindow* dialog)
{
    if (auto* accountDialog = dynamic_cast<ZBServiceAccountDialog*>(dialog); accountDialog && service)
        accountDialog->askAboutSubscription(false);
}

void ZBBrowserPluginBPMSupreme::confirmRenewSubscription(wxWindow* dialog)
{
    if (auto* accountDialog = dynamic_cast<ZBServiceAccountDialog*>(dialog); accountDialog && service)
        accountDialog->askAboutSubscription(true);
}

// This and cancelSubscription() ignore their arguments, since each call ends in the same message
// whatever was chosen.
void ZBBrowserPluginBPMSupreme::activateSubscription(int)
{
    showMessageBox(ZBString(kNotAvailableMessage), ZBString());
}

void ZBBrowserPluginBPMSupreme::cancelSubscription(int, bool)
{
    showMessageBox(ZBString(kNotAvailableMessage), ZBString());
}

// --- Pages and forms ----------------------------------------------------------------------------

ZBString ZBBrowserPluginBPMSupreme::getChangePasswordURL() const
{
    return service ? service->getRegisterURL() : ZBString();
}

// The address comes from the client, so without one no page is opened; the same holds for the
// reset page.
void ZBBrowserPluginBPMSupreme::openRegisterPage()
{
    if (service)
        openAccountPage(service->getRegisterURL());
}

void ZBBrowserPluginBPMSupreme::openResetPasswordPage()
{
    if (service)
        openAccountPage(service->getResetPasswordURL());
}

// The destructor calls this after the client is gone, so it must not come to depend on service.
void ZBBrowserPluginBPMSupreme::clearCardForm()
{
    wipeCardForm(cardFields());
}

// Assigning a fresh Account resets every field, including those the window does not show, and so
// also covers fields added later.
void ZBBrowserPluginBPMSupreme::clearAccountForm()
{
    accountForm = ZBBPMSupreme::Account{};
}
