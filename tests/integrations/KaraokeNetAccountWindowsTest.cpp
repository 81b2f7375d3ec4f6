/*
 * Runs the song shop plugin's account, sign-in and credit card windows with real wxWidgets dialogs
 * and a fake client. A test queues one script per expected window; when the plugin opens a dialog,
 * the next script fills or reads its controls and returns the code the dialog closes with. What
 * the plugin asked is read back by kind, and what it sent is read from the fake client's calls.
 * Client results arrive in two steps, answerCall and then mainQueue.runPending, so a script for a
 * window that a result opens has to be queued before them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/choice.h>
#include <wx/dialog.h>

#include "codecs/TagField.h"
#include "common/ZBAppFolders.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/karaokenet/ZBBrowserPluginKaraokeNet.h"
#include "integrations/karaokenet/ZBKaraokeNetDialog.h"
#include "tests/gui/XvfbToolkit.h"
#include "tests/support/FakeKaraokeClients.h"
#include "tests/support/ScriptedAccountWindows.h"
#include "tests/support/ServicePluginFixture.h"

namespace {

using namespace accountids;

// Tests pick entries by position: Canada 0, United States 1, Norway 2.
const std::vector<std::string> kCountries = {"Canada", "United States", "Norway"};
// Alabama is 0 and Texas 2; Ohio is left out and serves as the unknown state.
const std::vector<std::string> kStates = {"Alabama", "Alaska", "Texas"};
const char* const kFillAll = "Please fill in all fields";

int selectionOf(wxWindow& dialog, int id)
{
    // -2 tells a missing or different control from a choice with nothing selected, which gives
    // wxNOT_FOUND, that is -1.
    auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(id));
    return choice ? choice->GetSelection() : -2;
}

void selectEntry(wxWindow& dialog, int id, int entry)
{
    // The control must exist and be a choice, for the cast is not checked.
    static_cast<wxChoice*>(dialog.FindWindow(id))->SetSelection(entry);
}

// The account form as a user fills it: e-mail, both passwords, company and names, a country and
// a state.
struct Typed {
    // Mixed case, so that the lower-casing shows in the address the client receives.
    const char* email = "Host@Venue.test";
    const char* password = "s3cret";
    const char* retyped = "s3cret";
    // Norway, and Alabama below. Both reach the client, as a state is sent even when the country
    // is not the United States.
    int country = 2;
    int state = 0;
};

void type(wxWindow& dialog, const Typed& typed)
{
    // The controls are filled by id whether shown or not, so this helper also completes the hidden
    // password fields of the edit window.
    setAccountText(&dialog, kEmail, ZBString(typed.email));
    setAccountText(&dialog, kPassword, ZBString(typed.password));
    setAccountText(&dialog, kRetypePassword, ZBString(typed.retyped));
    setAccountText(&dialog, kCompanyName, ZBString("Venue Ltd"));
    setAccountText(&dialog, kFirstName, ZBString("Kim"));
    setAccountText(&dialog, kLastName, ZBString("Host"));
    selectEntry(dialog, kCountry, typed.country);
    selectEntry(dialog, kState, typed.state);
}

void typeCard(wxWindow& dialog, bool withYear)
{
    setAccountText(&dialog, kCardName, ZBString("Kim Host"));
    setAccountText(&dialog, kCardNumber, ZBString("4111111111111111"));
    setAccountText(&dialog, kCardCode, ZBString("123"));
    // Entries count from 0, so 4 is the fifth month, which the plugin keeps as "05".
    selectEntry(dialog, kCardMonth, 4);
    // Without a year the card is incomplete and the plugin opens the window again.
    if (withYear)
        selectEntry(dialog, kCardYear, 2);
}

// The song shop's plugin with a scripted client whose shop lists countries and states; its
// windows run from a script that acts on each built dialog as the user would.
class KaraokeNetAccountWindows : public ServicePluginFixture {
protected:
    // Shared with the maker: the plugin's client appears in made->client once the plugin has
    // created it.
    std::shared_ptr<FakeKaraokeNetClient::Made> made = std::make_shared<FakeKaraokeNetClient::Made>();
    std::unique_ptr<ZBBrowserPluginKaraokeNet> plugin;
    ScriptedAccountWindows user{dialogs};

    void SetUp() override
    {
        // An empty string means that the toolkit is up. The dialogs depend on it, so this comes
        // before the rest.
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
        ServicePluginFixture::SetUp();
        std::filesystem::create_directories(getAppDataFolder().toStdString());
        ZBDatabase::getInstance()->removeAllTracks();
        plugin = std::make_unique<ZBBrowserPluginKaraokeNet>(&host, FakeKaraokeNetClient::maker(made));
        start(*plugin);
        // client() dereferences this pointer, so a missing client must end the set-up here.
        ASSERT_NE(made->client, nullptr);
        client().countries = kCountries;
        client().states = kStates;
        // Calls made while the plugin started are dropped, so tests can compare the whole list.
        client().script.calls.clear();
    }
    void TearDown() override
    {
        // The plugin was given a pointer to the fixture's host, so it goes before the fixture is
        // torn down.
        plugin.reset();
        ServicePluginFixture::TearDown();
    }
    FakeKaraokeNetClient& client() { return *made->client; }

    // The act's result becomes the dialog's return code: wxID_OK confirms, wxID_CANCEL gives up.
    void script(std::function<int(wxDialog&)> act) { user.window(std::move(act)); }
    void answer(bool ok) { user.answer(ok); }
    std::vector<std::string> asked(ZBDialogQuestion::Kind kind) const { return user.asked(kind); }
    // A shop song in the library and in the cart.
    void songInCart(const std::string& songId, float price)
    {
        TZBDatabaseTrack record;
        record.tags[TAG_FILENAME] = ZBString("karnet://track/" + songId);
        // As after a catalogue import, the album tag holds the shop's song id.
        record.tags[TAG_ALBUM] = ZBString(songId);
        record.shopPrice = price;
        record.ostatus = ZBBrowserPluginKaraokeNet::kInCart;
        const int32_t id = ZBDatabase::getInstance()->addTrack(&record);
        // The cart row refers to the library track by its id, so the track has to be added first.
        host.getListBySlot(plugin->getCartListSlot())->insertItem(ZBListItem(id), -1, true, true);
    }
};

TEST_F(KaraokeNetAccountWindows, TheStateChoiceKeepsAStateOnlyForTheUnitedStates)
{
    // "United States" with "Texas" gives entries 1 and 2. An unknown or empty state falls back to
    // 0, and so does Texas under Canada or without a country; an empty country selects nothing.
    struct Case {
        const char* country;
        const char* state;
        int countryEntry, stateEntry;
    };
    const Case cases[] = {
        {"Canada", "Texas", 0, 0},
        {"United States", "Texas", 1, 2},
        {"United States", "", 1, 0},
        {"United States", "Ohio", 1, 0},
        {"", "Texas", wxNOT_FOUND, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.country) + " / " + test.state);
        plugin->newAccount.country = ZBString(test.country);
        plugin->newAccount.state = ZBString(test.state);
        script([&](wxDialog& dialog) {
            EXPECT_EQ(selectionOf(dialog, kCountry), test.countryEntry);
            EXPECT_EQ(selectionOf(dialog, kState), test.stateEntry);
            // The counts show that the lists hold the shop's entries alone, with no blank line
            // added.
            EXPECT_EQ(static_cast<wxChoice*>(dialog.FindWindow(kCountry))->GetCount(), kCountries.size());
            EXPECT_EQ(static_cast<wxChoice*>(dialog.FindWindow(kState))->GetCount(), kStates.size());
            return int(wxID_CANCEL);
        });
        plugin->internal_showAccountDetailsWindow(false);
    }
    // Cancel resets the kept form.
    EXPECT_TRUE(plugin->newAccount.country.isEmpty());
    EXPECT_TRUE(plugin->newAccount.state.isEmpty());
}

TEST_F(KaraokeNetAccountWindows, ANewCountryMovesTheStateBackToItsFirstEntry)
{
    plugin->newAccount.country = ZBString("United States");
    plugin->newAccount.state = ZBString("Texas");
    int before = -1, after = -1;
    script([&](wxDialog& dialog) {
        EXPECT_NE(dynamic_cast<ZBKaraokeNetDialog*>(&dialog), nullptr);
        before = selectionOf(dialog, kState);
        // Entry 1 is the United States, which the form already has. The state still goes from
        // Texas to entry 0, so it is the event that resets it, not a different country.
        selectEntry(dialog, kCountry, 1);
        // SetSelection raises no event, so the one a user's choice would cause is built and sent
        // by hand.
        wxCommandEvent chosen(wxEVT_CHOICE, kCountry);
        chosen.SetInt(1);
        chosen.SetEventObject(dialog.FindWindow(kCountry));
        dialog.ProcessWindowEvent(chosen);
        after = selectionOf(dialog, kState);
        return int(wxID_CANCEL);
    });
    plugin->internal_showAccountDetailsWindow(false);
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 0);
}

TEST_F(KaraokeNetAccountWindows, ChecksRunInOrderThenTheNewAccountLogsInAndIsWelcomed)
{
    std::vector<std::string> reopened;
    // Four scripts serve four windows: the first three fail one check after another, in the order
    // the plugin makes them, and bring the window back; the fourth passes.
    script([](wxDialog& dialog) {
        for (int id : {kCompanyId, kOfficeName, kAddress, kCity, kZip, kPhone, kSubscriptions, kChangePassword})
            EXPECT_FALSE(dialog.FindWindow(id)->IsShown()) << id;
        for (int id : {kPassword, kRetypePassword, kCompanyName, kFirstName, kLastName, kCountry, kState})
            EXPECT_TRUE(dialog.FindWindow(id)->IsShown()) << id;
        // An address without an @ gets the same message as an empty field.
        Typed noAt;
        noAt.email = "host.venue.test";
        type(dialog, noAt);
        return int(wxID_OK);
    });
    script([&](wxDialog& dialog) {
        // The window that comes back keeps the e-mail and the country but clears the password.
        reopened = {getAccountText(&dialog, kEmail).toStdString(), getAccountText(&dialog, kPassword).toStdString(),
                    std::to_string(selectionOf(dialog, kCountry))};
        Typed shortPassword;
        // Three characters, one below the minimum. Both fields agree, so the length check is the
        // one that fails.
        shortPassword.password = shortPassword.retyped = "abc";
        type(dialog, shortPassword);
        return int(wxID_OK);
    });
    script([](wxDialog& dialog) {
        Typed mismatch;
        // The last letter differs in case alone, so the comparison must be case-sensitive.
        mismatch.retyped = "s3creT";
        type(dialog, mismatch);
        return int(wxID_OK);
    });
    script([](wxDialog& dialog) {
        type(dialog, Typed{});
        return int(wxID_OK);
    });
    plugin->showAccountDetails();

    const std::string title = "Create New Account (Party Tyme karaoke song store)";
    EXPECT_EQ(asked(ZBDialogQuestion::Modal), std::vector<std::string>(4, title));
    EXPECT_EQ(asked(ZBDialogQuestion::Box),
              (std::vector<std::string>{kFillAll, "Password should be at least 4 characters long",
                                        "Passwords should match"}));
    EXPECT_EQ(reopened, (std::vector<std::string>{"host.venue.test", "", "2"}));
    ASSERT_EQ(client().script.calls, std::vector<std::string>{"createAccount host@venue.test"});
    const ZBKaraokeNet::NewAccount& sent = client().createdAccount;
    EXPECT_EQ(sent.password.toStdString(), "s3cret");
    EXPECT_EQ(sent.companyName.toStdString(), "Venue Ltd");
    EXPECT_EQ(sent.firstName.toStdString() + " " + sent.lastName.toStdString(), "Kim Host");
    EXPECT_EQ(sent.country.toStdString(), "Norway");
    EXPECT_EQ(sent.state.toStdString(), "Alabama");

    // A created account is not yet signed in: the plugin follows up with a login that uses the
    // address and password just typed, and the welcome waits for that login's success.
    ASSERT_TRUE(client().script.answerCall("createAccount", true));
    mainQueue.runPending();
    EXPECT_EQ(client().script.calls.back(), "login auto=0 user=host@venue.test");
    EXPECT_EQ(client().lastPassword, "s3cret");
    ASSERT_TRUE(client().script.answerCall("login", true));
    mainQueue.runPending();
    EXPECT_EQ(asked(ZBDialogQuestion::Box).back(), "Account created OK, you can now purchase karaoke tracks");
}

TEST_F(KaraokeNetAccountWindows, AFailedCreationShowsTheMessageAndTheWindowAgain)
{
    plugin->newAccount.email = ZBString("host@venue.test");
    script([](wxDialog& dialog) {
        type(dialog, Typed{});
        return int(wxID_OK);
    });
    plugin->internal_showAccountDetailsWindow(false);
    std::string email;
    // Queued before the answer, because delivering the failure opens the window again.
    script([&](wxDialog& dialog) {
        email = getAccountText(&dialog, kEmail).toStdString();
        return int(wxID_CANCEL);
    });
    ASSERT_TRUE(client().script.answerCall("createAccount", false, "e-mail already registered"));
    mainQueue.runPending();
    EXPECT_EQ(asked(ZBDialogQuestion::Box),
              std::vector<std::string>{"Party Tyme karaoke song store: e-mail already registered"});
    EXPECT_EQ(asked(ZBDialogQuestion::Modal).size(), 2u);
    EXPECT_EQ(email, "host@venue.test");
}

TEST_F(KaraokeNetAccountWindows, EditingIsRefusedOnceTheFormIsComplete)
{
    script([](wxDialog& dialog) {
        for (int id : {kPasswordLabel, kPassword, kRetypePasswordLabel, kRetypePassword})
            EXPECT_FALSE(dialog.FindWindow(id)->IsShown()) << id;
        EXPECT_TRUE(dialog.FindWindow(kChangePassword)->IsShown());
        EXPECT_FALSE(dialog.FindWindow(kEmail)->IsEnabled());
        EXPECT_EQ(dialog.FindWindow(wxID_OK)->GetLabel(), "Save");
        // Complete input takes the form past its checks, so the refusal itself is what the message
        // box shows.
        type(dialog, Typed{});
        return int(wxID_OK);
    });
    plugin->internal_showAccountDetailsWindow(true);
    EXPECT_EQ(asked(ZBDialogQuestion::Modal),
              std::vector<std::string>{"Edit Account Details (Party Tyme karaoke song store)"});
    EXPECT_EQ(asked(ZBDialogQuestion::Box),
              std::vector<std::string>{"error: account details cannot be edited (no such functionality)"});
    EXPECT_TRUE(client().script.calls.empty());
}

TEST_F(KaraokeNetAccountWindows, ACardWithoutAYearReopensAndTheConfirmedSecondWindowAnswersTheFirstCall)
{
    script([](wxDialog& dialog) {
        EXPECT_EQ(dialog.FindWindow(wxID_OK)->GetLabel(), "OK");
        typeCard(dialog, false);
        return int(wxID_OK);
    });
    std::string keptNumber;
    script([&](wxDialog& dialog) {
        // The card number survives the reopening, so adding the year is enough to complete the
        // card.
        keptNumber = getAccountText(&dialog, kCardNumber).toStdString();
        selectEntry(dialog, kCardYear, 2);
        return int(wxID_OK);
    });
    // The first window is refused and the second confirmed, yet a single call returns true: the
    // answer of the reopened window becomes its result.
    EXPECT_TRUE(plugin->internal_showCreditCardWindow(nullptr, ZBString("Credit card details (total: $1.99)")));
    EXPECT_EQ(asked(ZBDialogQuestion::Modal), std::vector<std::string>(2, "Credit card details (total: $1.99)"));
    EXPECT_EQ(asked(ZBDialogQuestion::Box), std::vector<std::string>{kFillAll});
    EXPECT_EQ(keptNumber, "4111111111111111");
    EXPECT_EQ(plugin->creditCard.expiryMonth.toStdString(), "05");
    EXPECT_FALSE(plugin->creditCard.expiryYear.isEmpty());
}

TEST_F(KaraokeNetAccountWindows, ACancelledCardEndsTheOrderAndTheNextOneStartsEmpty)
{
    client().connection.state = ZBKaraokeNet::kLoggedIn;
    songInCart("501", 1.99f);
    // A card left from before, so the empty fields of the second order show that cancelling
    // cleared it.
    plugin->creditCard = {ZBString("Kim Host"), ZBString("4111111111111111"), ZBString("05"), ZBString("2031"),
                          ZBString("123")};
    // Confirms the question about ordering; the card window comes after it.
    answer(true);
    script([](wxDialog&) { return int(wxID_CANCEL); });
    plugin->onMenuCommand(ZBBrowserPluginKaraokeNet::kMenuOrderTracks);
    dialogs.runPending();
    EXPECT_TRUE(client().script.calls.empty());
    EXPECT_EQ(host.getListBySlot(plugin->getCartListSlot())->getCount(), 1);

    std::vector<std::string> shown;
    answer(true);
    script([&](wxDialog& dialog) {
        for (int id : {kCardName, kCardNumber, kCardCode})
            shown.push_back(getAccountText(&dialog, id).toStdString());
        shown.push_back(std::to_string(selectionOf(dialog, kCardMonth)));
        return int(wxID_CANCEL);
    });
    plugin->onMenuCommand(ZBBrowserPluginKaraokeNet::kMenuOrderTracks);
    dialogs.runPending();
    // wxNOT_FOUND here means that no month is selected either.
    EXPECT_EQ(shown, (std::vector<std::string>{"", "", "", std::to_string(wxNOT_FOUND)}));
}

TEST_F(KaraokeNetAccountWindows, AnOrderBuysBothCartSongsWithTheCardAndEmptiesTheCart)
{
    client().connection.state = ZBKaraokeNet::kLoggedIn;
    songInCart("501", 1.99f);
    songInCart("502", 2.49f);
    answer(true);
    script([](wxDialog& dialog) {
        typeCard(dialog, true);
        return int(wxID_OK);
    });
    plugin->onMenuCommand(ZBBrowserPluginKaraokeNet::kMenuOrderTracks);
    dialogs.runPending();

    // 1.99 + 2.49 = 4.48; the question and the title of the card window show the same total.
    EXPECT_EQ(asked(ZBDialogQuestion::Message),
              std::vector<std::string>{"Are you sure you want to order 2 tracks for $4.48 ?"});
    EXPECT_EQ(asked(ZBDialogQuestion::Modal), std::vector<std::string>{"Credit card details (total: $4.48)"});
    ASSERT_EQ(client().script.calls, std::vector<std::string>{"purchaseTracks 501 502"});
    EXPECT_EQ(client().paidWith.number.toStdString(), "4111111111111111");
    EXPECT_EQ(client().paidWith.cvv.toStdString(), "123");
    EXPECT_EQ(client().purchasedTo, host.getListBySlot(plugin->getPurchasedListSlot()));
    // The order has its copy: the kept card loses its number and code.
    EXPECT_TRUE(plugin->creditCard.number.isEmpty());
    EXPECT_TRUE(plugin->creditCard.cvv.isEmpty());
    EXPECT_EQ(plugin->creditCard.name.toStdString(), "Kim Host");

    ASSERT_TRUE(client().script.answerCall("purchaseTracks", true));
    mainQueue.runPending();
    dialogs.runPending();
    EXPECT_EQ(host.getListBySlot(plugin->getCartListSlot())->getCount(), 0);
    EXPECT_EQ(asked(ZBDialogQuestion::Box).size(), 1u);
}

TEST_F(KaraokeNetAccountWindows, TheLoginCommandSignsInOrOutOrLeadsToANewAccount)
{
    // Signed out: the e-mail goes lower-cased; a refusal shows its message and the window again.
    script([](wxDialog& dialog) {
        setAccountText(&dialog, kLoginEmail, ZBString("Host@Venue.TEST"));
        setAccountText(&dialog, kLoginPassword, ZBString("PaSs"));
        return int(wxID_OK);
    });
    plugin->onMenuCommand(ZBBrowserPluginKaraokeNet::kMenuLoginOrLogout);
    dialogs.runPending();
    EXPECT_EQ(asked(ZBDialogQuestion::Modal), std::vector<std::string>{"Login to Party Tyme karaoke song store"});
    ASSERT_EQ(client().script.calls, std::vector<std::string>{"login auto=0 user=host@venue.test"});
    EXPECT_EQ(client().lastPassword, "PaSs");
    script([](wxDialog& dialog) {
        // The sign-in window again, with the e-mail typed; then "Create Account": the account
        // window, empty.
        EXPECT_EQ(getAccountText(&dialog, kLoginEmail).toStdString(), "host@venue.test");
        EXPECT_EQ(getAccountText(&dialog, kLoginPassword).toStdString(), "");
        wxCommandEvent press(wxEVT_BUTTON, kCreateAccount);
        press.SetEventObject(&dialog);
        dialog.ProcessWindowEvent(press);
        // The script passes on the return code the button's handler left, so the plugin learns
        // that a new account was chosen.
        return dialog.GetReturnCode();
    });
    // "unset" tells a window that did not open from one whose e-mail field was empty.
    std::string accountEmail = "unset";
    script([&](wxDialog& dialog) {
        accountEmail = getAccountText(&dialog, kEmail).toStdString();
        return int(wxID_CANCEL);
    });
    // An address left in the kept form; the account window must still open empty.
    plugin->newAccount.email = ZBString("old@venue.test");
    // Delivering this one failure runs both queued scripts: the sign-in window and then the
    // account window.
    ASSERT_TRUE(client().script.answerCall("login", false, "wrong password"));
    mainQueue.runPending();
    EXPECT_EQ(asked(ZBDialogQuestion::Box), std::vector<std::string>{"Party Tyme karaoke song store: wrong password"});
    EXPECT_EQ(asked(ZBDialogQuestion::Modal).size(), 3u);
    EXPECT_EQ(accountEmail, "");

    // Signed in: the question, then the logout that forgets the stored login.
    client().connection.state = ZBKaraokeNet::kLoggedIn;
    answer(true);
    plugin->onMenuCommand(ZBBrowserPluginKaraokeNet::kMenuLoginOrLogout);
    dialogs.runPending();
    EXPECT_EQ(client().script.calls.back(), "logout forget=1");
    // The client still reports a login, so the account form is refused with a box and the number
    // of windows stays at three.
    plugin->showAccountDetails();
    EXPECT_EQ(asked(ZBDialogQuestion::Box).back(), "You are already connected to the server");
    EXPECT_EQ(asked(ZBDialogQuestion::Modal).size(), 3u);
}

}  // namespace
