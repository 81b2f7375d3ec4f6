// The song shop's account windows: sign-in, a new account and the card an order is paid with.

#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/dialog.h>

#include "common/ZBSystemUtils.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLoginLayout.h"
#include "integrations/runtime/CreateAccountLayout.h"
#include "integrations/runtime/CreditCardLayout.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/karaokenet/ZBBrowserPluginKaraokeNet.h"
#include "integrations/runtime/ZBServiceMessages.h"

namespace {

constexpr const char* kAlreadyConnected = "You are already connected to the server";
// Compared byte for byte with the service's country names, so it must be spelled exactly as the
// service spells it.
constexpr const char* kStatesCountry = "United States";

// A failed call's text as the user reads it.
ZBString failureText(const ZBString& message)
{
    return serviceFailureText(ZBBrowserPluginKaraokeNet::kShopName, message);
}

// Adds no blanks of its own, so callers bring them: "Login to " ends in one, while "Create New
// Account (" and ")" put the shop's name in brackets.
ZBString withShopName(const char* before, const char* after = "")
{
    return ZBString(std::string(before) + ZBBrowserPluginKaraokeNet::kShopName + after);
}

}  // namespace

// Gives the form helpers access to creditCard's own fields, so what they read back or wipe changes
// the kept card. The five are matched by position; keep their order.
ZBCardFormFields ZBBrowserPluginKaraokeNet::cardFields()
{
    return {creditCard.name, creditCard.number, creditCard.expiryMonth, creditCard.expiryYear, creditCard.cvv};
}

// --- Sign-in ------------------------------------------------------------------------------------

void ZBBrowserPluginKaraokeNet::internal_showLoginWindow()
{
    if (!service)
        return;
    // One menu command serves both directions, and the state at this moment picks which. Any state
    // other than kLoggedIn leads to the sign-in window.
    if (service->getState() == ZBKaraokeNet::kLoggedIn) {
        confirmSignOut([this] {
            service->logout(true, resultCallback([this](bool ok, ZBString message) { onLogoutResult(ok, message); }),
                            getCallbackQueue());
        });
        return;
    }
    // The e-mail goes in by address, so it outlives the window and is offered again after a
    // refusal. The password is only handed on to login and not kept in the plugin. Login's first
    // argument is false for typed credentials; the start-up login passes true with empty texts.
    runSignInWindow(
        ZBAccountDialogKind::KaraokeNet, this, withShopName("Login to "), AccountLoginLayout,
        service->getResetPasswordURL(), &signInEmail,
        [this](const ZBString& email, const ZBString& password) {
            // The window ran the main queue: the client may be gone by now.
            if (service)
                service->login(false, email, password,
                               resultCallback([this](bool ok, ZBString message) { onLoginResult(ok, message); }),
                               getCallbackQueue());
        },
        [this] { showAccountDetails(); });
}

void ZBBrowserPluginKaraokeNet::onLoginResult(bool ok, ZBString message)
{
    // A refusal: its message, then the window again. A login reaches the root row through the
    // state notification.
    if (!ok)
        tellUser(failureText(message), [this] { internal_showLoginWindow(); });
}

// Success needs no message here; only a refusal is told, and no window opens again.
void ZBBrowserPluginKaraokeNet::onLogoutResult(bool ok, ZBString message)
{
    if (!ok)
        tellUser(failureText(message));
}

// --- Account ------------------------------------------------------------------------------------

void ZBBrowserPluginKaraokeNet::showAccountDetails()
{
    if (!service)
        return;
    // Stricter than the sign-in command: any state but kDisconnected, not just kLoggedIn, refuses
    // a new account.
    if (service->getState() != ZBKaraokeNet::kDisconnected) {
        showMessageBox(ZBString(kAlreadyConnected), ZBString());
        return;
    }
    // Only this way in starts from an empty form. After a refused creation the window is opened
    // directly, so the user's entries are still there.
    resetAccountForm();
    internal_showAccountDetailsWindow(false);
}

void ZBBrowserPluginKaraokeNet::internal_showAccountDetailsWindow(bool edit)
{
    if (!service)
        return;
    // Shared between readBack, which fills it by reference, and the wipe at the end. It can be a
    // local because runAccountWindow returns only when the window is finished with.
    ZBString retyped;
    ZBAccountWindowSteps steps;
    steps.title = withShopName(edit ? "Edit Account Details (" : "Create New Account (", ")");
    steps.layout = CreateAccountLayout;
    steps.fill = [this, edit](wxDialog& dialog) {
        using namespace accountids;
        // The shop keeps no business id, office, address or phone, and sells no subscriptions.
        hideAccountControls(&dialog, {kCompanyIdLabel, kCompanyId, kOfficeNameLabel, kOfficeName, kAddressLabel,
                                      kAddress, kCityLabel, kCity, kZipLabel, kZip, kPhoneLabel, kPhone,
                                      kSubscriptions});
        if (edit) {
            hideAccountControls(&dialog, {kPasswordLabel, kPassword, kRetypePasswordLabel, kRetypePassword});
            disableAccountControl(&dialog, kEmail);
            setAccountLabel(&dialog, wxID_OK, ZBString("Save"));
        } else {
            hideAccountControls(&dialog, {kChangePasswordLabel, kChangePassword});
        }
        // The password fields always start empty.
        setAccountText(&dialog, kPassword, ZBString());
        setAccountText(&dialog, kRetypePassword, ZBString());
        setAccountText(&dialog, kEmail, newAccount.email);
        setAccountText(&dialog, kCompanyName, newAccount.companyName);
        setAccountText(&dialog, kFirstName, newAccount.firstName);
        setAccountText(&dialog, kLastName, newAccount.lastName);

        // Stays wxNOT_FOUND (-1) when no country is kept or the kept one is not listed: the choice
        // then shows no selection, and onCountryChanged treats it as a country without states.
        int countryEntry = wxNOT_FOUND;
        if (auto* countries = dynamic_cast<wxChoice*>(dialog.FindWindow(kCountry))) {
            countries->Clear();
            const std::string kept = newAccount.country.toStdString();
            const std::vector<std::string> names = service->getCountries();
            // Every name is appended in order and none is skipped, so an index into names is also
            // the index in the choice. onCountryChanged relies on this when it turns the entry
            // back into a name.
            for (size_t entry = 0; entry < names.size(); ++entry) {
                countries->Append(wxString::FromUTF8(names[entry]));
                if (!kept.empty() && names[entry] == kept)
                    countryEntry = int(entry);
            }
            countries->SetSelection(countryEntry);
        }
        if (auto* states = dynamic_cast<wxChoice*>(dialog.FindWindow(kState))) {
            states->Clear();
            for (const std::string& name : service->getStates())
                states->Append(wxString::FromUTF8(name));
        }
        // Has to come after the states were filled in, since it returns early on an empty choice.
        // It also makes the first selection there, as the loop above only appends.
        onCountryChanged(&dialog, countryEntry, newAccount.state.toStdString().c_str());
        refitCreateAccountDialog(&dialog);
    };
    steps.readBack = [this, edit, &retyped](wxDialog& dialog) {
        using namespace accountids;
        // All fields are copied before the first check, so a refused form still keeps what was
        // typed.
        newAccount.password = getAccountText(&dialog, kPassword);
        retyped = getAccountText(&dialog, kRetypePassword);
        // Lower-cased once here, so creating the account and the login that follows use the same
        // spelling.
        newAccount.email = lowerCased(getAccountText(&dialog, kEmail));
        newAccount.companyName = getAccountText(&dialog, kCompanyName);
        newAccount.firstName = getAccountText(&dialog, kFirstName);
        newAccount.lastName = getAccountText(&dialog, kLastName);
        newAccount.country = getAccountChoice(&dialog, kCountry);
        newAccount.state = getAccountChoice(&dialog, kState);
        // The state is required whatever the country. The passwords are not in this list because
        // editing hides their fields; they are checked further down, for a new account only.
        for (const ZBString* field : {&newAccount.email, &newAccount.companyName, &newAccount.firstName,
                                      &newAccount.lastName, &newAccount.country, &newAccount.state})
            if (field->isEmpty())
                return ZBAccountCheck{false, ZBString("Please fill in all fields")};
        if (newAccount.email.toStdString().find('@') == std::string::npos)
            return ZBAccountCheck{false, ZBString("Please fill in all fields")};
        // Editing is refused after the form is complete (submit says so).
        if (edit)
            return ZBAccountCheck{};
        // "abc" is refused and "abcd" passes. Length is tested before equality, so a short pair
        // that also differs gets this message.
        if (newAccount.password.length() < 4)
            return ZBAccountCheck{false, ZBString("Password should be at least 4 characters long")};
        if (newAccount.password != retyped)
            return ZBAccountCheck{false, ZBString("Passwords should match")};
        return ZBAccountCheck{};
    };
    steps.submit = [this, edit] {
        if (edit) {
            showMessageBox(ZBString("error: account details cannot be edited (no such functionality)"), ZBString());
            return;
        }
        if (service)
            service->createAccount(newAccount, resultCallback([this](bool ok, ZBString message) {
                                       onCreateAccountResult(false, ok, message);
                                   }),
                                   getCallbackQueue());
    };
    steps.clearForm = [this] { resetAccountForm(); };
    runAccountWindow(ZBAccountDialogKind::KaraokeNet, this, steps);
    // Only the second copy goes here. newAccount.password must stay, because onCreateAccountResult
    // still needs it to log the new account in.
    wipeAccountText(retyped);
}

void ZBBrowserPluginKaraokeNet::onCountryChanged(wxWindow* window, int countryEntry, const char* stateName)
{
    if (!service || !window)
        return;
    auto* states = dynamic_cast<wxChoice*>(window->FindWindow(accountids::kState));
    if (!states || states->IsEmpty())
        return;
    // The first entry is the fallback for each case below: another country, no state name, or a
    // name not in the list.
    int selected = 0;
    const std::vector<std::string> countries = service->getCountries();
    // The sign is tested before the cast, as -1 would turn into a huge size_t. The upper bound
    // guards the index because the country list is fetched anew and need not be the one the choice
    // was filled from.
    const bool inStates = countryEntry >= 0 && size_t(countryEntry) < countries.size() &&
                          countries[size_t(countryEntry)] == kStatesCountry;
    // When the user picks a country in the dialog, stateName is null, so the first entry is
    // selected even for the United States. A name comes only from the window's fill step.
    if (inStates && stateName && *stateName) {
        // The choice holds the service's state list: the first equal entry, byte for byte.
        const std::vector<std::string> names = service->getStates();
        // Bounded by both lengths, so a freshly fetched list longer than the choice cannot yield
        // an entry the choice lacks.
        for (size_t entry = 0; entry < names.size() && entry < states->GetCount(); ++entry)
            if (names[entry] == stateName) {
                selected = int(entry);
                break;
            }
    }
    states->SetSelection(selected);
}

void ZBBrowserPluginKaraokeNet::onCreateAccountResult(bool edit, bool ok, ZBString message)
{
    // The account window reopens in the same mode with the kept fields; its password fields are
    // empty and must be typed again.
    if (!ok) {
        tellUser(failureText(message), [this, edit] { internal_showAccountDetailsWindow(edit); });
        return;
    }
    // The new account logs in at once, so the cart can be bought.
    if (service)
        service->login(false, newAccount.email, newAccount.password,
                       resultCallback([this](bool done, ZBString text) { onAccountCreated(done, text); }),
                       getCallbackQueue());
    // Must stay after the login call, which takes the password from this field.
    wipeAccountText(newAccount.password);
}

// A failure here is the login's, not the creation's: the account already exists, so the account
// window is not opened again.
void ZBBrowserPluginKaraokeNet::onAccountCreated(bool ok, ZBString message)
{
    tellUser(ok ? ZBString("Account created OK, you can now purchase karaoke tracks") : failureText(message));
}

// --- Card ---------------------------------------------------------------------------------------

bool ZBBrowserPluginKaraokeNet::internal_showCreditCardWindow(wxWindow* parent, const ZBString& title)
{
    ZBAccountWindowSteps steps;
    steps.title = title;
    steps.layout = CreditCardLayout;
    steps.parent = parent;
    steps.fill = [this](wxDialog& dialog) {
        setAccountLabel(&dialog, wxID_OK, ZBString("OK"));
        fillCardForm(&dialog, cardFields());
    };
    steps.readBack = [this](wxDialog& dialog) {
        return ZBAccountCheck{readCardForm(&dialog, cardFields()), ZBString("Please fill in all fields")};
    };
    steps.clearForm = [this] { clearCardForm(); };
    // No order follows: the number and code go.
    steps.otherCode = [this](int) { wipeCardSecrets(cardFields()); };
    // After wxID_OK the number and code are still in creditCard. The caller has to wipe them once
    // the order has its copy, as orderShoppingCart does.
    return runAccountWindow(ZBAccountDialogKind::KaraokeNet, this, steps) == wxID_OK;
}

// --- Pages and forms ----------------------------------------------------------------------------

ZBString ZBBrowserPluginKaraokeNet::getChangePasswordURL() const
{
    return service ? service->getResetPasswordURL() : ZBString();
}

void ZBBrowserPluginKaraokeNet::openResetPasswordPage()
{
    if (service)
        openAccountPage(service->getResetPasswordURL());
}

void ZBBrowserPluginKaraokeNet::resetAccountForm()
{
    // Wiped before the assignment below, which on its own gives no promise that the old characters
    // are overwritten.
    wipeAccountText(newAccount.password);
    newAccount = ZBKaraokeNet::NewAccount{};
}

void ZBBrowserPluginKaraokeNet::clearCardForm()
{
    wipeCardForm(cardFields());
}
