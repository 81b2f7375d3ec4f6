/*
 * Drives the account windows of the KCP and Muvika browser plugins, from login through the account
 * and card forms to subscriptions, with a fake service client behind each plugin. A test scripts
 * the coming windows and answers, triggers a plugin method, then compares the questions asked with
 * the calls the fake recorded. Service results are given by hand and reach the plugin when
 * deliver() runs the test's queue and then the windows that were put off. The shared template also
 * counts windows opened while the browser's lock is held, which several tests expect to be zero.
 * The last fixture shows real modal windows instead of scripted ones.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "common/ZBAppFolders.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBBrowserTree.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/kcp/KCPFormLists.h"
#include "integrations/muvika/MuvikaFormTables.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/kcp/ZBBrowserPluginKCP.h"
#include "integrations/muvika/ZBBrowserPluginMuvikaKaraoke.h"
#include "integrations/kcp/ZBKCPDialog.h"
#include "integrations/muvika/ZBMuvikaDialog.h"
#include "tests/gui/XvfbToolkit.h"
#include "tests/support/BracketedLanguage.h"
#include "tests/support/BrowserPluginGround.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/FakeKaraokeClients.h"
#include "tests/support/ScriptedAccountWindows.h"

namespace {

using namespace accountids;

// Sends the button event straight to the dialog, so the handler has finished when this returns. No
// control with that id has to exist: some tests press kActivateSubscription on a bare dialog that
// holds nothing but a list box.
void click(wxWindow& dialog, int id)
{
    wxCommandEvent press(wxEVT_BUTTON, id);
    press.SetEventObject(&dialog);
    dialog.ProcessWindowEvent(press);
}

// Chooses an entry as the user does: the selection, then the choice's event through the dialog.
void choose(wxWindow& dialog, int id, int entry)
{
    auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(id));
    ASSERT_NE(choice, nullptr);
    // wxChoice::SetSelection sends no event of its own. Without the event sent by hand below, a
    // handler that reacts to the choice, such as the one that refills the states for a country,
    // would not run.
    choice->SetSelection(entry);
    wxCommandEvent picked(wxEVT_CHOICE, id);
    picked.SetEventObject(choice);
    picked.SetInt(entry);
    dialog.ProcessWindowEvent(picked);
}

// A missing control gives "(none)", so a comparison fails with a readable value instead of a null
// access.
std::string label(wxWindow& dialog, int id)
{
    wxWindow* control = dialog.FindWindow(id);
    return control ? std::string(control->GetLabel().utf8_str()) : "(none)";
}

std::string field(wxWindow& dialog, int id)
{
    return getAccountText(&dialog, id).toStdString();
}

// IsShown is the control's own flag and does not ask whether its window is on screen, so it also
// works for scripted windows that are not displayed. A missing control counts as not shown, so
// EXPECT_FALSE(shown(...)) passes for a hidden control and for an absent one alike.
bool shown(wxWindow& dialog, int id)
{
    wxWindow* control = dialog.FindWindow(id);
    return control && control->IsShown();
}

// The entries in the order of the control. A missing control, or one that is not a wxChoice, gives
// an empty list, so a size check catches it.
std::vector<std::string> entries(wxWindow& dialog, int id)
{
    std::vector<std::string> found;
    if (auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(id)))
        for (unsigned i = 0; i < choice->GetCount(); ++i)
            found.emplace_back(choice->GetString(i).utf8_str());
    return found;
}

// A karaoke plugin with its fake client, its windows scripted as a user acts on them: every
// window is a Modal question whose script fills it and returns the button's code; questions are
// answered in turn; message boxes are recorded. Results come back on a test "main" queue.
template <class Plugin, class FakeClient>
class AccountWindows : public XvfbToolkitTest, protected BrowserPluginGround {
protected:
    // Shared with the factory given to the plugin. Once init() has run, it holds the client the
    // plugin made, which is how a test reaches that client from outside.
    std::shared_ptr<typename FakeClient::Made> made = std::make_shared<typename FakeClient::Made>();
    std::unique_ptr<Plugin> plugin;
    // Windows that opened while the browser's lock was held.
    int openedUnderLock = 0;

    void SetUp() override
    {
        XvfbToolkitTest::SetUp();
        // The log-out question is the text the test language file supplies, in brackets. A test
        // that sees "[txt_pl_confirm_logout]" therefore knows the question came from the language
        // file, while other texts are expected in plain English.
        ASSERT_TRUE(loadLanguageFile(ZBString(temp.write("test.xml", bracketedLanguageFile({"txt_pl_confirm_logout"})))));
        setDialogHandler(&dialogs);
        std::filesystem::create_directories(getAppDataFolder().toStdString());
        ZBBrowserItem root;
        root.name = ZBString("Library");
        // The plugin hangs its own node below a root of the browser's tree, so that root has to
        // exist before createRootNode() and init() are called with its id.
        const int32_t browserRoot = host.tree.addNode(root, true, -1, -1);
        plugin = std::make_unique<Plugin>(&host, FakeClient::maker(made));
        // Set before init(), so that results of the calls made during start-up land on the test's
        // queue and wait there until the test runs it.
        plugin->setCallbackQueue(&mainQueue);
        plugin->createRootNode(browserRoot);
        plugin->init(browserRoot);
        ASSERT_NE(made->client, nullptr);
        // Start-up makes calls of its own. Dropping them lets the tests compare the whole call
        // list with exactly what they triggered.
        client().script.calls.clear();
    }
    void TearDown() override
    {
        // The plugin goes first and the queue is run after it, so tasks it had posted are used up
        // here, with the scripted dialogs still installed. The handler is removed after that, so
        // no later question reaches this fixture's provider.
        plugin.reset();
        mainQueue.runPending();
        setDialogHandler(nullptr);
        deletePreferences();
    }
    // Follows the pointer recorded by the factory, so it may be used only after SetUp has checked
    // it. The tests that call deinit() do not use it afterwards.
    FakeClient& client() { return *made->client; }

    // Keeps working on the provider of the base class, which is built before this member, so the
    // reference is valid from the start.
    ScriptedAccountWindows user{dialogs};

    // The next window: act on it, return its end code; windows opened under the browser's lock
    // are counted.
    void window(std::function<int(wxDialog&)> act)
    {
        // The lock depth is read at the moment the window opens, before act runs. Waiting for a
        // person with the browser locked would block whatever else needs the lock, so a test can
        // check that the count stayed at zero.
        user.window([this, act](wxDialog& dialog) {
            if (host.lockDepth > 0)
                ++openedUnderLock;
            return act(dialog);
        });
    }
    // The results posted so far, delivered as the "main" queue does (through the browser's lock).
    void deliver()
    {
        // The order matters: a result callback runs first and may ask for a window, which is put
        // off until runPending() on the dialogs. The other way round, that window would still be
        // waiting when deliver() returns.
        mainQueue.runPending();
        dialogs.runPending();
    }
    // Scripts a form's three windows: a password too short, then, once reopened has checked the
    // window shown again, a password retyped as retyped, then Cancel. fill makes the rest of the
    // form pass, so only the password can be refused.
    void scriptPasswordTries(void (*fill)(wxDialog&), const char* retyped, std::function<void(wxDialog&)> reopened)
    {
        // "abc" has three characters, one short of the minimum of four, and both fields agree, so
        // the length check alone can refuse it. fill runs first because it writes a valid password
        // itself, which the next two lines replace.
        window([fill](wxDialog& dialog) {
            fill(dialog);
            setAccountText(&dialog, kPassword, ZBString("abc"));
            setAccountText(&dialog, kRetypePassword, ZBString("abc"));
            return int(wxID_OK);
        });
        // reopened looks at the window before fill overwrites the fields it wants to check. "abcd"
        // just reaches the minimum length, so a differing retyped value gets as far as the
        // comparison of the two.
        window([fill, retyped, reopened](wxDialog& dialog) {
            reopened(dialog);
            fill(dialog);
            setAccountText(&dialog, kPassword, ZBString("abcd"));
            setAccountText(&dialog, kRetypePassword, ZBString(retyped));
            return int(wxID_OK);
        });
        // The second refusal opens the form once more, and this Cancel is what ends the loop.
        window([](wxDialog&) { return int(wxID_CANCEL); });
    }
    // Both password messages came, in order, and nothing reached the service.
    void expectPasswordsRefused()
    {
        // The whole list is compared, so a third message or a swapped order fails too. The empty
        // call list shows that the checks run before anything is sent.
        EXPECT_EQ(user.asked(ZBDialogQuestion::Box),
                  (std::vector<std::string>{"Password should be at least 4 characters long", "Passwords should match"}));
        EXPECT_TRUE(client().script.calls.empty());
    }
};

// --- Karaoke Cloud Pro ---------------------------------------------------------------------------

class KCPAccountWindows : public AccountWindows<ZBBrowserPluginKCP, FakeKCPClient> {
protected:
    void SetUp() override
    {
        AccountWindows::SetUp();
        // The start-up's catalogue and automatic login are answered before the test begins.
        client().script.answerCall("updateCatalog", true);
        client().script.answerCall("login", false, ZBKaraokeCloudPro::kNoLoginData);
        mainQueue.runPending();
    }
    // A subscribe form that passes every check.
    static void fillSubscribeForm(wxDialog& dialog)
    {
        setAccountText(&dialog, kEmail, ZBString("Host@Venue.test"));
        setAccountText(&dialog, kPassword, ZBString("s3cret"));
        setAccountText(&dialog, kRetypePassword, ZBString("s3cret"));
        setAccountText(&dialog, kFirstName, ZBString("Ann"));
        setAccountText(&dialog, kLastName, ZBString("Lee"));
        fillCardForm(dialog);
    }
    // Kept apart from the account rows because card-update mode hides those and needs only this
    // part.
    static void fillCardForm(wxDialog& dialog)
    {
        setAccountText(&dialog, kAddress, ZBString("1 Main St"));
        setAccountText(&dialog, kCity, ZBString("Springfield"));
        setAccountText(&dialog, kZip, ZBString("12345"));
        setAccountText(&dialog, kCardName, ZBString("ANN LEE"));
        setAccountText(&dialog, kCardNumber, ZBString("4111111111111111"));
        setAccountText(&dialog, kCardCode, ZBString("123"));
        // The selections are positions, not the values sent. Card type entry 0 is sent as 1, month
        // entry 3 as "04" and country entry 0 as "US"; state entry 5 becomes getKCPStateCode(5).
        dynamic_cast<wxChoice*>(dialog.FindWindow(kCardType))->SetSelection(0);
        dynamic_cast<wxChoice*>(dialog.FindWindow(kCardMonth))->SetSelection(3);
        dynamic_cast<wxChoice*>(dialog.FindWindow(kCardYear))->SetSelection(1);
        dynamic_cast<wxChoice*>(dialog.FindWindow(kCountry))->SetSelection(0);
        dynamic_cast<wxChoice*>(dialog.FindWindow(kState))->SetSelection(5);
    }
};

TEST_F(KCPAccountWindows, TheMenuCommandsOpenTheLoginAndTheSubscribeWindowOutsideTheLock)
{
    window([](wxDialog& dialog) {
        EXPECT_NE(dynamic_cast<ZBKCPDialog*>(&dialog), nullptr);
        EXPECT_TRUE(shown(dialog, kLoginEmail));
        return int(wxID_CANCEL);
    });
    window([](wxDialog&) { return int(wxID_CANCEL); });
    // The commands arrive with the browser locked, as in the real menu path, and may only ask for
    // their windows. Nothing has been asked when the lock is released; dialogs.runPending() then
    // opens the two in the order of the commands.
    host.runLocked([&] {
        plugin->onMenuCommand(ZBBrowserPluginKCP::kMenuLoginOrLogout);
        plugin->onMenuCommand(ZBBrowserPluginKCP::kMenuAccountDetails);
    });
    EXPECT_TRUE(dialogs.questions().empty());
    dialogs.runPending();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Modal),
              (std::vector<std::string>{"Login to Karaoke Cloud Pro", "Subscribe to Karaoke Cloud Pro"}));
    EXPECT_EQ(openedUnderLock, 0);
}

TEST_F(KCPAccountWindows, LoginLowerCasesTheEmailReopensSilentlyAndLogsOutWhenConnected)
{
    // The password stays empty, so OK does not log in. Unlike the subscribe form, the login window
    // opens again without a message, which the empty list of boxes further down confirms.
    window([](wxDialog& dialog) {
        setAccountText(&dialog, kLoginEmail, ZBString("DJ@Venue.test"));
        return int(wxID_OK);
    });
    window([](wxDialog& dialog) {
        // What was typed is offered again, lower-cased.
        EXPECT_EQ(field(dialog, kLoginEmail), "dj@venue.test");
        // Typed in capitals again, so the address in the recorded call shows that the second pass
        // lower-cases as well and does not merely reuse the first result.
        setAccountText(&dialog, kLoginEmail, ZBString("DJ@Venue.test"));
        setAccountText(&dialog, kLoginPassword, ZBString("PassWord"));
        return int(wxID_OK);
    });
    plugin->internal_showLoginWindow();
    EXPECT_EQ(client().script.calls, std::vector<std::string>{"login auto=0 user=dj@venue.test"});
    EXPECT_TRUE(user.asked(ZBDialogQuestion::Box).empty());

    // Refused: the message, then the window again.
    window([](wxDialog&) { return int(wxID_CANCEL); });
    client().script.answerCall("login", false, "wrong password");
    deliver();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Karaoke Cloud Pro: wrong password"});
    EXPECT_EQ(user.asked(ZBDialogQuestion::Modal).size(), 3u);
    EXPECT_EQ(openedUnderLock, 0);

    // With a connection, the same command asks to log out instead of opening a window. The agreed
    // log-out is sent with forget=1.
    client().connection.state = ZBKaraokeCloudPro::kConnectedOnline;
    user.answer(true);
    plugin->internal_showLoginWindow();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Message), std::vector<std::string>{"[txt_pl_confirm_logout]"});
    EXPECT_EQ(client().script.calls.back(), "logout forget=1");
}

TEST_F(KCPAccountWindows, TheAccountCommandFollowsTheConnectionState)
{
    // In state 2 the command stops at a message. In state 4 it asks the service for the card and
    // opens no window yet; the window has to wait for that answer.
    client().connection.state = 2;
    plugin->showAccountDetails();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box),
              std::vector<std::string>{"You are not connected to the server (offline mode)."});
    client().connection.state = 4;
    plugin->showAccountDetails();
    EXPECT_EQ(client().script.calls, std::vector<std::string>{"getCreditCard"});
    EXPECT_TRUE(user.asked(ZBDialogQuestion::Modal).empty());

    // The login window's "Create Account" in state 0 opens the subscribe window with a new form.
    client().connection.state = 0;
    // A leftover address, planted so that the empty field in the subscribe window proves the form
    // was reset on the way from the login window.
    plugin->newAccount.Email = ZBString("old@venue.test");
    window([](wxDialog& dialog) {
        // The button's handler leaves its end code in the dialog. Handing back GetReturnCode()
        // tells the plugin which button ended the window, without naming the code in the test.
        click(dialog, kCreateAccount);
        return dialog.GetReturnCode();
    });
    window([](wxDialog& dialog) {
        EXPECT_EQ(field(dialog, kEmail), "");
        return int(wxID_CANCEL);
    });
    plugin->internal_showLoginWindow();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Modal),
              (std::vector<std::string>{"Login to Karaoke Cloud Pro", "Subscribe to Karaoke Cloud Pro"}));
}

TEST_F(KCPAccountWindows, AnEmailWithoutAtIsRefusedAndTheReopenedWindowShowsItLowerCased)
{
    window([](wxDialog& dialog) {
        // The layout has rows that this service does not use; they must be hidden here, while the
        // e-mail row stays visible because this is not card-update mode.
        EXPECT_FALSE(shown(dialog, kCompanyName));
        EXPECT_FALSE(shown(dialog, kPhone));
        EXPECT_FALSE(shown(dialog, kSubscriptions));
        EXPECT_TRUE(shown(dialog, kEmail));
        EXPECT_EQ(label(dialog, kPriceLine), "You will be charged $49.99/mo");
        EXPECT_EQ(label(dialog, wxID_OK), "Subscribe");
        EXPECT_EQ(entries(dialog, kCountry).size(), 231u);
        EXPECT_EQ(entries(dialog, kState).size(), 65u);
        fillSubscribeForm(dialog);
        // Set after the form was filled, so the missing "@" is the one thing wrong. The form
        // answers it with the same message as an empty field.
        setAccountText(&dialog, kEmail, ZBString("Host.Venue.test"));
        return int(wxID_OK);
    });
    window([](wxDialog& dialog) {
        EXPECT_EQ(field(dialog, kEmail), "host.venue.test");
        // The password has to be typed again after a refusal, while the rest of the form comes
        // back as it was entered.
        EXPECT_EQ(field(dialog, kPassword), "");
        // The card as typed, so the user can correct the rest.
        EXPECT_EQ(field(dialog, kCardNumber), "4111111111111111");
        return int(wxID_CANCEL);
    });
    plugin->internal_showSubscribeWindow(false);
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Please fill in all fields"});
    EXPECT_TRUE(client().script.calls.empty());
    // Cancel empties the account form and leaves no card number behind.
    EXPECT_TRUE(plugin->newAccount.Email.isEmpty());
    EXPECT_TRUE(plugin->creditCard.CardNumber.isEmpty());
    EXPECT_TRUE(plugin->creditCard.CVV2.isEmpty());
    // Cancel treats the card form unevenly: the number and the code are dropped, but the address
    // part stays for the next time the window opens.
    EXPECT_EQ(plugin->creditCard.City.toStdString(), "Springfield");
}

TEST_F(KCPAccountWindows, PasswordChecksComeInOrderAfterTheFieldCheck)
{
    // "abce" differs from "abcd" in the last character only and has the same length, so it is the
    // comparison that refuses it.
    scriptPasswordTries(fillSubscribeForm, "abce", [](wxDialog& dialog) {
        EXPECT_EQ(field(dialog, kPassword), "");
        EXPECT_EQ(field(dialog, kRetypePassword), "");
    });
    plugin->internal_showSubscribeWindow(false);
    expectPasswordsRefused();
}

TEST_F(KCPAccountWindows, NoCountryChosenLeavesTheCodeEmptyAndAsksForAllFields)
{
    window([](wxDialog& dialog) {
        fillSubscribeForm(dialog);
        // Clears the selection after everything else is valid. An unselected country must give an
        // empty code, not the first entry, and the empty code is what the field check then
        // refuses.
        dynamic_cast<wxChoice*>(dialog.FindWindow(kCountry))->SetSelection(wxNOT_FOUND);
        return int(wxID_OK);
    });
    plugin->internal_showSubscribeWindow(false);
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Please fill in all fields"});
    EXPECT_TRUE(plugin->creditCard.Country.isEmpty());
    // The state is still taken over from entry 5, so one empty choice does not disturb the others.
    EXPECT_EQ(plugin->creditCard.State.toStdString(), getKCPStateCode(5));
}

TEST_F(KCPAccountWindows, AKeptCountryIsFoundByCodeOrNameAndSurvivesClearCardForm)
{
    // The kept country can be a code or a full name, and both must select entry 0 in the list. A
    // form that knew one of the two spellings would open with no country for the other.
    for (const char* kept : {"US", "United States"}) {
        plugin->creditCard.Country = ZBString(kept);
        plugin->creditCard.CardNumber = ZBString("4111111111111111");
        plugin->creditCard.CardType = 3;
        plugin->clearCardForm();
        EXPECT_EQ(plugin->creditCard.Country.toStdString(), kept);
        EXPECT_TRUE(plugin->creditCard.CardNumber.isEmpty());
        // -1 stands for no card type chosen. The form opened below has to show it as an empty
        // selection and not as the first card type.
        EXPECT_EQ(plugin->creditCard.CardType, -1);
        // -2 is a value no selection gives, since -1 already means none selected. If the window
        // never opened, both variables would still be -2 and the checks would fail.
        int selected = -2, cardType = -2;
        window([&](wxDialog& dialog) {
            selected = getAccountChoiceIndex(&dialog, kCountry);
            cardType = getAccountChoiceIndex(&dialog, kCardType);
            return int(wxID_CANCEL);
        });
        plugin->internal_showSubscribeWindow(false);
        EXPECT_EQ(selected, 0) << kept;
        EXPECT_EQ(cardType, -1) << kept;
    }
}

TEST_F(KCPAccountWindows, CardUpdateModeAcceptsTheHiddenAccountRowsAndPostsTheCardOnce)
{
    window([](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Add/Update Credit Card (KCP)");
        EXPECT_FALSE(shown(dialog, kEmail));
        EXPECT_FALSE(shown(dialog, kPassword));
        EXPECT_FALSE(shown(dialog, kFirstName));
        EXPECT_FALSE(dialog.FindWindow(kEmail)->IsEnabled());
        EXPECT_EQ(label(dialog, kPriceLine), "Old data will be overwritten");
        EXPECT_EQ(label(dialog, wxID_OK), "Save");
        // Just the card part is filled. The account rows are hidden and left empty, so an accepted
        // OK shows that the field and password checks pass over them in this mode.
        fillCardForm(dialog);
        return int(wxID_OK);
    });
    // The window runs inside the capture, so the log holds whatever is written between opening the
    // form and handing the card to the client.
    const std::string log = capturedLog([&] { plugin->internal_showSubscribeWindow(true); });
    EXPECT_EQ(client().script.calls, std::vector<std::string>{"setCreditCard"});
    EXPECT_EQ(client().sentCard.CardNumber.toStdString(), "4111111111111111");
    EXPECT_EQ(client().sentCard.Country.toStdString(), "US");
    // Month entry 3 counts from zero, so it is the fourth month, sent with two digits as "04".
    // Card type entry 0 is sent as 1 in the same way.
    EXPECT_EQ(client().sentCard.ExpirationMonth.toStdString(), "04");
    EXPECT_EQ(client().sentCard.CardType, 1);
    // Handed on: the number and the code leave the kept form, and no log line holds them.
    EXPECT_TRUE(plugin->creditCard.CardNumber.isEmpty());
    EXPECT_TRUE(plugin->creditCard.CVV2.isEmpty());
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos);

    // The success message waits for this answer; until then the card has been handed over but
    // nothing has been reported to the user.
    client().script.answerCall("setCreditCard", true);
    deliver();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Credit card updated."});
}

TEST_F(KCPAccountWindows, SubscribingCreatesTheAccountLogsInAndTellsTheUser)
{
    window([](wxDialog& dialog) {
        fillSubscribeForm(dialog);
        return int(wxID_OK);
    });
    // Answers are used in turn: the scripted window takes the first, and this yes goes to the
    // question that follows a form that passed its checks.
    user.answer(true);
    plugin->showAccountDetails();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Message), std::vector<std::string>{"Are you sure you want to subscribe?"});
    EXPECT_EQ(client().script.calls, std::vector<std::string>{"createAccountAndSubscribe host@venue.test"});
    EXPECT_EQ(client().sentAccount.Password.toStdString(), "s3cret");
    EXPECT_EQ(client().sentCard.CVV2.toStdString(), "123");
    // The client has its own copy of the card by now, so the plugin's form can drop the number
    // before the service has answered.
    EXPECT_TRUE(plugin->creditCard.CardNumber.isEmpty());

    client().script.answerCall("createAccountAndSubscribe", true);
    deliver();
    // The new account is used to log in at once, which is why its password is kept until this
    // point and cleared as soon as the login has been sent.
    EXPECT_EQ(client().script.calls.back(), "login auto=0 user=host@venue.test");
    EXPECT_TRUE(plugin->newAccount.Password.isEmpty());
    // The user hears about the new account only after this login has succeeded, so the single
    // message stands for both steps.
    client().script.answerCall("login", true);
    deliver();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Account created OK, please add a subscription"});
}

TEST_F(KCPAccountWindows, ARefusedSubscriptionShowsTheMessageAndTheWindowAgain)
{
    window([](wxDialog& dialog) {
        fillSubscribeForm(dialog);
        return int(wxID_OK);
    });
    user.answer(true);
    plugin->internal_showSubscribeWindow(false);
    // The account part returns as typed, but the card number is gone, because it left the form
    // when the request was sent. A form refused by the local checks, in contrast, shows the number
    // again.
    window([](wxDialog& dialog) {
        EXPECT_EQ(field(dialog, kEmail), "host@venue.test");
        EXPECT_EQ(field(dialog, kCardNumber), "");
        return int(wxID_CANCEL);
    });
    client().script.answerCall("createAccountAndSubscribe", false, "card declined");
    deliver();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Karaoke Cloud Pro: card declined"});
    EXPECT_EQ(user.asked(ZBDialogQuestion::Modal).size(), 2u);
    EXPECT_EQ(openedUnderLock, 0);
}

// The account-details window for each subscription record: its expiry line and button.
TEST_F(KCPAccountWindows, TheSubscriptionLineAndButtonFollowTheRecord)
{
    struct Case {
        int daysLeft;
        bool cancelled;
        const char* line;
        const char* button;
    };
    // Zero days left still counts as a running subscription, and -1 means there is none. Cancelled
    // with 12 days left is the mixed case: the line still shows the remaining time, while the
    // button already offers to activate.
    const Case cases[] = {
        {26, false, "Your subscription expires in 26 days", "Cancel subscription"},
        {0, false, "Your subscription expires in 0 days", "Cancel subscription"},
        {-1, false, "You have no active subscription", "Activate subscription"},
        {12, true, "Your subscription expires in 12 days", "Activate subscription"},
    };
    for (const Case& test : cases) {
        ZBKaraokeCloudPro::UserAccount account;
        account.Email = "host@venue.test";
        account.FirstName = "Ann";
        account.LastName = "Lee";
        ZBKaraokeCloudPro::Subscription plan;
        plan.DaysLeft = test.daysLeft;
        plan.IsCancelled = test.cancelled;
        ZBKaraokeCloudPro::CreditCard card;
        // The record holds just the end of the number, and the window puts it together with month
        // and year: "1234", "04" and "2027" become "Credit card ending in 1234, exp 04/2027".
        card.CardNumber = ZBString("1234");
        card.ExpirationMonth = ZBString("04");
        card.ExpirationYear = ZBString("2027");
        card.Address1 = ZBString("1 Main St");
        client().setRecords(account, plan, card);
        window([&](wxDialog& dialog) {
            EXPECT_EQ(dialog.GetTitle(), "Karaoke Cloud Pro");
            EXPECT_EQ(label(dialog, kExpiryLine), test.line);
            EXPECT_EQ(label(dialog, kSubscriptionAction), test.button);
            EXPECT_EQ(label(dialog, kHolderLine), "host@venue.test Ann Lee");
            EXPECT_EQ(label(dialog, kAddressLine1), "1 Main St");
            EXPECT_EQ(label(dialog, kCardLine), "Credit card ending in 1234, exp 04/2027");
            EXPECT_FALSE(shown(dialog, kChangePassword));
            return int(wxID_CANCEL);
        });
        // Cancelling the window makes the call return false. The window closes over the loop's
        // current case by reference, which works because it has run by the time this returns.
        EXPECT_FALSE(plugin->internal_showAccountDetailsWindow(0, 0.0, true, ZBString()));
    }
}

TEST_F(KCPAccountWindows, AFailedCardRequestStillOpensTheWindowWithNotAvailable)
{
    // State 4 makes the command ask for the card first, so the window is scripted here and opens
    // from deliver() further down.
    client().connection.state = 4;
    plugin->showAccountDetails();
    window([](wxDialog& dialog) {
        EXPECT_EQ(label(dialog, kAddressLine1), "n/a");
        EXPECT_EQ(label(dialog, kAddressLine2), "n/a");
        // The text of the failed answer ends up in the card line, and no address is known, so
        // those lines read "n/a".
        EXPECT_EQ(label(dialog, kCardLine), "no card on file");
        return int(wxID_CANCEL);
    });
    client().script.answerCall("getCreditCard", false, "no card on file");
    // deliver() runs inside the capture because it is what opens the window. Its Cancel is logged
    // as "other option (2)", the line for an end that is none of the window's buttons.
    EXPECT_TRUE(logContains(capturedLog([&] { deliver(); }), "other option (2)"));
    EXPECT_EQ(user.asked(ZBDialogQuestion::Modal), std::vector<std::string>{"Karaoke Cloud Pro"});
    EXPECT_EQ(openedUnderLock, 0);
}

// Each button of the account-details window: its log line, question and service call.
TEST_F(KCPAccountWindows, TheFourEndCodesLogAskAndCallTheService)
{
    ZBKaraokeCloudPro::Subscription running;
    running.DaysLeft = 10;
    struct Case {
        int button;
        bool cancellable;
        const char* logLine;
        const char* question;
        const char* call;
    };
    // The first two rows press the same button. What it does depends on the record: a running
    // subscription is cancelled, and without one a subscription is set up, with a question that
    // mentions the charge.
    const Case cases[] = {
        {kSubscriptionAction, true, "Create/Cancel Subscription (2)",
         "Are you sure you want to cancel the subscription?", "cancelSubscription"},
        {kSubscriptionAction, false, "Create/Cancel Subscription (2)",
         "Are you sure you want to activate/create the subscription? Your credit card will be charged.",
         "setSubscription 6"},
        {kRemoveCard, true, "Remove credit card (2)", "Remove existing credit card?", "removeCreditCard"},
    };
    for (const Case& test : cases) {
        // The recorded calls are cleared for each case because the whole list is compared. The
        // questions keep adding up over the loop, so the check on them looks at the last one.
        client().script.calls.clear();
        ZBKaraokeCloudPro::Subscription plan;
        // 10 days left makes the button cancel, -1 makes it activate; the cancelled flag keeps its
        // default in both.
        plan.DaysLeft = test.cancellable ? 10 : -1;
        client().setRecords({}, plan, {});
        window([&](wxDialog& dialog) {
            click(dialog, test.button);
            return dialog.GetReturnCode();
        });
        // Queued after the window, since the question comes once the window has ended with the
        // button's code.
        user.answer(true);
        const std::string log = capturedLog([&] { plugin->internal_showAccountDetailsWindow(0, 0.0, false, ZBString()); });
        EXPECT_TRUE(logContains(log, test.logLine)) << log;
        EXPECT_EQ(user.asked(ZBDialogQuestion::Message).back(), test.question);
        EXPECT_EQ(client().script.calls, std::vector<std::string>{test.call});
    }

    // "Change credit card": the subscribe window in card-update mode; "Reset password": the page
    // (none while the service's account site is not configured).
    window([](wxDialog& dialog) {
        click(dialog, kChangeCard);
        return dialog.GetReturnCode();
    });
    // The subscribe window opens after the details window has ended, so it needs a script of its
    // own. Cancelling it leaves the title as the evidence that it came up in card-update mode.
    window([](wxDialog&) { return int(wxID_CANCEL); });
    EXPECT_TRUE(logContains(capturedLog([&] { plugin->internal_showAccountDetailsWindow(0, 0.0, false, ZBString()); }),
                            "Add/Change credit card (2)"));
    EXPECT_EQ(user.asked(ZBDialogQuestion::Modal).back(), "Add/Update Credit Card (KCP)");
    window([](wxDialog& dialog) {
        click(dialog, kResetPassword);
        return dialog.GetReturnCode();
    });
    EXPECT_TRUE(logContains(capturedLog([&] { plugin->internal_showAccountDetailsWindow(0, 0.0, false, ZBString()); }),
                            "Reset Password (2)"));
    // The log line shows that the button was recognised; with no page to open, no address may be
    // handed to the browser.
    EXPECT_TRUE(user.asked(ZBDialogQuestion::Url).empty());
}

TEST_F(KCPAccountWindows, TheCardWindowNeedsASelectedSubscriptionAndKeepsNoNumber)
{
    // A dialog built by hand, without any controls. The card window needs the list of available
    // subscriptions from it, so the first call does nothing, not even a message. It lives on the
    // stack and is gone before TearDown destroys the plugin.
    ZBKCPDialog subscriptions(plugin.get(), nullptr, wxID_ANY, "Subscriptions");
    plugin->internal_showCreditCardWindow(&subscriptions);
    EXPECT_TRUE(dialogs.questions().empty());

    // The parent dialog owns the list box and deletes it. The plugin finds it by its id, so adding
    // it here is enough to change the outcome from silence to a request for a selection.
    auto* available = new wxListBox(&subscriptions, kAvailableSubscriptions);
    available->Append("Monthly");
    click(subscriptions, kActivateSubscription);
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Please select one subscription to activate"});

    available->SetSelection(0);
    // A year that the window does not offer. The first window leaves the year alone, so OK is
    // refused for that field, although the name, the number, the code and the month are filled in.
    plugin->creditCard.ExpirationYear = ZBString("1999");
    window([](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetParent()->GetLabel(), "Subscriptions");
        setAccountText(&dialog, kCardName, ZBString("ANN LEE"));
        setAccountText(&dialog, kCardNumber, ZBString("4111111111111111"));
        setAccountText(&dialog, kCardCode, ZBString("123"));
        dynamic_cast<wxChoice*>(dialog.FindWindow(kCardMonth))->SetSelection(0);
        return int(wxID_OK);
    });
    window([](wxDialog& dialog) {
        // A kept year outside the offered ones selects none; the typed number is still there.
        EXPECT_EQ(getAccountChoiceIndex(&dialog, kCardYear), -1);
        EXPECT_EQ(field(dialog, kCardNumber), "4111111111111111");
        // Choosing a year completes the form, and the second OK is accepted. No third window is
        // needed.
        dynamic_cast<wxChoice*>(dialog.FindWindow(kCardYear))->SetSelection(0);
        return int(wxID_OK);
    });
    click(subscriptions, kActivateSubscription);
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box).back(), "Please fill in all fields");
    // After the accepted form the name stays but the number does not, and the empty call list
    // shows that this window sent nothing to the service.
    EXPECT_EQ(plugin->creditCard.NameOnCard.toStdString(), "ANN LEE");
    EXPECT_TRUE(plugin->creditCard.CardNumber.isEmpty());
    EXPECT_TRUE(client().script.calls.empty());

    // A number put back by hand, to show that Cancel removes it. Cancel goes further than OK here
    // and empties the name as well.
    plugin->creditCard.CardNumber = ZBString("4111111111111111");
    window([](wxDialog&) { return int(wxID_CANCEL); });
    plugin->internal_showCreditCardWindow(&subscriptions);
    EXPECT_TRUE(plugin->creditCard.CardNumber.isEmpty());
    EXPECT_TRUE(plugin->creditCard.NameOnCard.isEmpty());

    // Renew asks for a subscribed entry only when the window has that list.
    plugin->confirmRenewSubscription(&subscriptions);
    new wxListBox(&subscriptions, kCurrentSubscriptions);
    plugin->confirmRenewSubscription(&subscriptions);
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box).back(), "Please select one subscription to renew");
}

TEST_F(KCPAccountWindows, TheCallbacksTellTheServiceAnswer)
{
    using Callback = void (ZBBrowserPluginKCP::*)(bool, ZBString);
    // Each callback is paired with its success text. On failure they share one form: the service's
    // name, a colon and the text of the answer, unchanged.
    const std::pair<Callback, const char*> cases[] = {
        {&ZBBrowserPluginKCP::onAccountCreated, "Account created OK, please add a subscription"},
        {&ZBBrowserPluginKCP::onCreditCardUpdated, "Credit card updated."},
        {&ZBBrowserPluginKCP::onSubscribed, "You are now subscribed!"},
        {&ZBBrowserPluginKCP::onSubscriptionCancelled, "Subscription cancelled."},
        {&ZBBrowserPluginKCP::onCreditCardRemoved, "Credit card removed."},
    };
    for (const auto& [callback, success] : cases) {
        (plugin.get()->*callback)(true, ZBString());
        EXPECT_EQ(user.asked(ZBDialogQuestion::Box).back(), success);
        (plugin.get()->*callback)(false, ZBString("you are not connected online"));
        EXPECT_EQ(user.asked(ZBDialogQuestion::Box).back(), "Karaoke Cloud Pro: you are not connected online");
    }
    // The number of boxes is taken before the silent callbacks, since the loop above has already
    // filled the list. A plain successful login or log-out must not add to it.
    const size_t boxes = user.asked(ZBDialogQuestion::Box).size();
    plugin->onLogoutResult(true, ZBString());
    plugin->onLoginResult(true, ZBString());
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box).size(), boxes);
    // Silence is for success only; a failed log-out is reported like the other failures.
    plugin->onLogoutResult(false, ZBString("not logged in"));
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box).back(), "Karaoke Cloud Pro: not logged in");
}

TEST_F(KCPAccountWindows, WithoutAClientNothingOpensButTheFormsReset)
{
    // Drops the client but keeps the plugin. The commands below have to notice that there is none
    // and return without a question.
    plugin->deinit();
    plugin->newAccount.Email = ZBString("host@venue.test");
    plugin->internal_showLoginWindow();
    plugin->showAccountDetails();
    plugin->internal_showSubscribeWindow(false);
    plugin->loadCreditCard();
    plugin->openResetPasswordPage();
    EXPECT_TRUE(dialogs.questions().empty());
    // The reset touches the plugin's own form and needs no client, so it must still work in this
    // state.
    plugin->resetAccountForm();
    EXPECT_TRUE(plugin->newAccount.Email.isEmpty());
}

// --- Party Tyme Karaoke ---------------------------------------------------------------------------

class MuvikaAccountWindows : public AccountWindows<ZBBrowserPluginMuvikaKaraoke, FakeMuvikaClient> {
protected:
    static void fillAccountForm(wxDialog& dialog)
    {
        setAccountText(&dialog, kEmail, ZBString("Host@Venue.test"));
        setAccountText(&dialog, kPassword, ZBString("s3cret"));
        setAccountText(&dialog, kRetypePassword, ZBString("s3cret"));
        // The text is built from the id, so each field gets a different value and a mix-up between
        // two rows would show. kCompanyName, for example, becomes "x15013", which a later test
        // looks for. The country and the state are left as the form offers them.
        for (int id : {kCompanyName, kCompanyId, kOfficeName, kFirstName, kLastName, kAddress, kCity, kZip, kPhone})
            setAccountText(&dialog, id, ZBString("x" + std::to_string(id)));
    }
    // A record as the service would return it, without a password or a product name. The
    // subscriptions window therefore lists no running subscription for it unless a test adds a
    // product.
    ZBMuvikaKaraoke::AccountDetails keptAccount()
    {
        ZBMuvikaKaraoke::AccountDetails details;
        details.email = ZBString("host@venue.test");
        details.companyName = ZBString("Venue Ltd");
        details.businessId = ZBString("1234567-8");
        details.vatNumber = ZBString("FI12345678");
        details.officeName = ZBString("Main");
        details.firstName = ZBString("Ann");
        details.lastName = ZBString("Lee");
        details.address = ZBString("1 Main St");
        details.city = ZBString("Helsinki");
        details.zip = ZBString("00100");
        details.phone = ZBString("+358 1");
        details.countryCode = ZBString("FI");
        details.stateOrProvinceCode = ZBString("state");
        // Appears again in the calls that activate or cancel the subscription, which shows that
        // they act on the order of the loaded record.
        details.orderId = 4711;
        return details;
    }
};

TEST_F(MuvikaAccountWindows, OfflineTheLoginCommandAsksToLogOutAndTheAccountCommandIsRefused)
{
    // Offline still counts as having a login, so the command offers to log out instead of opening
    // the login window. The account command, which needs the server, is turned down with a
    // message.
    client().connection.state = ZBMuvikaKaraoke::kOffline;
    user.answer(false);
    plugin->internal_showLoginWindow();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Message), std::vector<std::string>{"[txt_pl_confirm_logout]"});
    EXPECT_TRUE(client().script.calls.empty());
    user.answer(true);
    plugin->internal_showLoginWindow();
    EXPECT_EQ(client().script.calls, std::vector<std::string>{"logout forget=1"});
    plugin->showAccountDetails();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"You are not connected to the server"});
    EXPECT_TRUE(user.asked(ZBDialogQuestion::Modal).empty());
}

TEST_F(MuvikaAccountWindows, TheLoginWindowSendsTheLowerCasedEmailWithTheCatalogue)
{
    // An open session without a login is the state in which the login command opens its window.
    client().connection.state = ZBMuvikaKaraoke::kSessionOpen;
    window([](wxDialog& dialog) {
        EXPECT_NE(dynamic_cast<ZBMuvikaDialog*>(&dialog), nullptr);
        setAccountText(&dialog, kLoginEmail, ZBString("DJ@Venue.test"));
        setAccountText(&dialog, kLoginPassword, ZBString("PassWord"));
        return int(wxID_OK);
    });
    host.runLocked([&] { plugin->onMenuCommand(ZBBrowserPluginMuvikaKaraoke::kMenuLoginOrLogout); });
    dialogs.runPending();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Modal), std::vector<std::string>{"Login to Party Tyme Karaoke"});
    EXPECT_EQ(client().script.calls, std::vector<std::string>{"login auto=0 user=dj@venue.test"});
    // The login also names the list that the catalogue goes into. It has to be the browser's list
    // for the plugin's own slot.
    EXPECT_EQ(client().catalogList, host.getListBySlot(plugin->getCatalogListSlot()));

    // Scripted ahead of deliver(), which shows the refusal and then opens the login window again,
    // by now outside the browser's lock.
    window([](wxDialog&) { return int(wxID_CANCEL); });
    client().loginAnswer(false, "unknown user");
    deliver();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Party Tyme Karaoke: unknown user"});
    EXPECT_EQ(user.asked(ZBDialogQuestion::Modal).size(), 2u);
    EXPECT_EQ(openedUnderLock, 0);
}

TEST_F(MuvikaAccountWindows, ANewFormShowsTheUnitedStatesWithNoStateAndIsRefusedUntilOneIsChosen)
{
    client().connection.state = ZBMuvikaKaraoke::kSessionOpen;
    // A Finnish account with a VAT number is put in place first. The new form must not take over
    // any of it: the e-mail is empty, the country is back to the United States and the VAT number
    // is gone.
    plugin->accountDetails = keptAccount();
    window([](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Create New Account (Party Tyme)");
        EXPECT_FALSE(shown(dialog, kChangePassword));
        EXPECT_FALSE(shown(dialog, kSubscriptions));
        EXPECT_TRUE(shown(dialog, kPassword));
        EXPECT_EQ(field(dialog, kEmail), "");
        auto* country = dynamic_cast<wxChoice*>(dialog.FindWindow(kCountry));
        EXPECT_EQ(country->GetStringSelection(), "United States (US)");
        EXPECT_EQ(entries(dialog, kState).size(), 62u);
        // No state is selected for the user, so although the text fields are filled in below, OK
        // is refused. Choosing the first state by default would let a wrong one through unnoticed.
        EXPECT_EQ(getAccountChoiceIndex(&dialog, kState), -1);
        fillAccountForm(dialog);
        return int(wxID_OK);
    });
    plugin->showAccountDetails();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Please fill in all fields"});
    EXPECT_EQ(plugin->accountDetails.language.toStdString(), "english");
    EXPECT_EQ(plugin->accountDetails.countryCode.toStdString(), "US");
    EXPECT_TRUE(plugin->accountDetails.vatNumber.isEmpty());
    EXPECT_TRUE(client().script.calls.empty());
}

TEST_F(MuvikaAccountWindows, ChoosingACountryRefillsTheStatesAndOtherCountriesSendState)
{
    // Starts from the defaults, so the country changes below are the only difference from a fresh
    // form.
    plugin->resetAccountForm();
    window([](wxDialog& dialog) {
        fillAccountForm(dialog);
        choose(dialog, kCountry, findCountryIndex("Canada"));
        // The list is replaced and its selection dropped, because an index from the American list
        // would mean something else among the 13 Canadian entries.
        EXPECT_EQ(entries(dialog, kState).size(), 13u);
        EXPECT_EQ(getAccountChoiceIndex(&dialog, kState), -1);
        choose(dialog, kCountry, findCountryIndex("Finland"));
        // Finland has no states in the form, so the list shrinks to the single entry "state",
        // selected at once. That satisfies the check for a chosen state, and the same word is sent
        // as the code.
        EXPECT_EQ(entries(dialog, kState), std::vector<std::string>{"state"});
        EXPECT_EQ(getAccountChoiceIndex(&dialog, kState), 0);
        return int(wxID_OK);
    });
    plugin->internal_showAccountDetailsWindow(false);
    EXPECT_TRUE(user.asked(ZBDialogQuestion::Box).empty());
    EXPECT_EQ(client().script.calls, std::vector<std::string>{"createAccount host@venue.test"});
    EXPECT_EQ(client().sentForm.countryCode.toStdString(), "FI");
    EXPECT_EQ(client().sentForm.stateOrProvinceCode.toStdString(), "state");
    EXPECT_EQ(client().sentForm.password.toStdString(), "s3cret");

    // Created: the login with the new account, then the message and the subscriptions' details.
    client().answer("createAccount", true);
    deliver();
    // The login uses the password from the form, so the form is emptied only after that call has
    // been made.
    EXPECT_EQ(client().script.calls.back(), "login auto=0 user=host@venue.test");
    EXPECT_TRUE(plugin->accountDetails.password.isEmpty());
    client().loginAnswer(true, "");
    deliver();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Account created OK, please add a subscription"});
    // The successful login leads on to a request for the details, from which the subscriptions can
    // be shown.
    EXPECT_EQ(client().script.calls.back(), "getAccountDetails refresh=0");
}

TEST_F(MuvikaAccountWindows, ACanadianProvinceIsSentByItsCode)
{
    plugin->resetAccountForm();
    window([](wxDialog& dialog) {
        fillAccountForm(dialog);
        // The country comes first: choosing it refills the states and clears their selection, so a
        // province chosen earlier would be lost. Both indexes are looked up in the tables rather
        // than written as numbers.
        choose(dialog, kCountry, findCountryIndex("Canada"));
        choose(dialog, kState, findCanadianProvinceIndex("ON"));
        return int(wxID_OK);
    });
    plugin->internal_showAccountDetailsWindow(false);
    EXPECT_EQ(client().sentForm.countryCode.toStdString(), "CA");
    EXPECT_EQ(client().sentForm.stateOrProvinceCode.toStdString(), "ON");
}

TEST_F(MuvikaAccountWindows, EditModeSendsNoPasswordAndKeepsTheVatNumber)
{
    client().connection.state = ZBMuvikaKaraoke::kLoggedIn;
    // Logged in, the command first fetches the record. The edit window opens when the answer is
    // delivered, which is why its script can still be queued after this call.
    plugin->showAccountDetails();
    EXPECT_EQ(client().script.calls, std::vector<std::string>{"getAccountDetails refresh=0"});
    window([](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Edit Account Details (Party Tyme)");
        EXPECT_FALSE(shown(dialog, kPassword));
        EXPECT_FALSE(shown(dialog, kRetypePassword));
        EXPECT_FALSE(dialog.FindWindow(kEmail)->IsEnabled());
        EXPECT_EQ(label(dialog, wxID_OK), "Save");
        EXPECT_EQ(dynamic_cast<wxChoice*>(dialog.FindWindow(kCountry))->GetStringSelection(), "Finland (FI)");
        EXPECT_EQ(field(dialog, kCompanyId), "1234567-8");
        // One field is changed and the VAT number is left alone, so the sent form must mix the new
        // company id with the VAT number from the loaded record.
        setAccountText(&dialog, kCompanyId, ZBString("7654321-0"));
        // Written from code, since the row is disabled for the user. The address is lower-cased on
        // the way out in edit mode too.
        setAccountText(&dialog, kEmail, ZBString("Host@Venue.TEST"));
        return int(wxID_OK);
    });
    client().detailsAnswer(true, "", keptAccount());
    deliver();
    EXPECT_EQ(client().script.calls.back(), "updateAccountDetails host@venue.test");
    EXPECT_TRUE(client().sentForm.password.isEmpty());
    EXPECT_EQ(client().sentForm.businessId.toStdString(), "7654321-0");
    EXPECT_EQ(client().sentForm.vatNumber.toStdString(), "FI12345678");
    EXPECT_EQ(openedUnderLock, 0);
    client().answer("updateAccountDetails", true);
    deliver();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Account details saved OK"});
}

TEST_F(MuvikaAccountWindows, APasswordRetypedInAnotherCaseDoesNotMatch)
{
    plugin->accountDetails = keptAccount();
    // "abcD" differs from "abcd" in case alone, so a comparison that ignored case would accept it.
    scriptPasswordTries(fillAccountForm, "abcD", [](wxDialog& dialog) {
        // What was typed in the first window is offered again, here the text that fillAccountForm
        // made from the id, while the password is blank.
        EXPECT_EQ(field(dialog, kCompanyName), "x15013");
        EXPECT_EQ(field(dialog, kPassword), "");
    });
    plugin->internal_showAccountDetailsWindow(false);
    expectPasswordsRefused();
    // Cancel: a new form.
    EXPECT_TRUE(plugin->accountDetails.email.isEmpty());
    EXPECT_EQ(plugin->accountDetails.countryCode.toStdString(), "US");
}

TEST_F(MuvikaAccountWindows, TheSubscriptionsWindowListsTheProductsAndTheRunningSubscription)
{
    ZBMuvikaKaraoke::Product monthly;
    monthly.name = ZBString("Monthly");
    monthly.description = ZBString("All songs");
    monthly.price = ZBString("9.99");
    client().setProducts({monthly});
    ZBMuvikaKaraoke::AccountDetails details = keptAccount();
    details.productName = ZBString("Yearly");
    details.productPrice = ZBString("99.00");
    details.recurringStatus = ZBString("active");
    details.notValidAfter = ZBString("2027-01-31");
    // Makes the same service call as showAccountDetails() does when logged in, but the answer
    // opens the subscriptions window here and the edit form there. What happens next depends on
    // which method asked, not on the call.
    plugin->requestAccountDetails();
    window([](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Subscriptions (Party Tyme)");
        auto* available = dynamic_cast<wxListBox*>(dialog.FindWindow(kAvailableSubscriptions));
        auto* subscribed = dynamic_cast<wxListBox*>(dialog.FindWindow(kCurrentSubscriptions));
        // The line is put together as price, name and description: "9.99", "Monthly" and "All
        // songs" give "$9.99 - Monthly (All songs)". The running subscription is built similarly,
        // with its status in capitals.
        EXPECT_EQ(available->GetString(0), "$9.99 - Monthly (All songs)");
        EXPECT_EQ(subscribed->GetString(0), "$99.00 - Yearly (recurring: ACTIVE, expires: 2027-01-31)");
        // Renew and cancel both work on the selected line, so the selection has to be made before
        // the two presses.
        subscribed->SetSelection(0);
        click(dialog, kRenewSubscription);
        click(dialog, kCancelSubscription);
        return int(wxID_CANCEL);
    });
    // Answers are used in the order they were queued: the window first, then one yes for the
    // renewal and one for the cancellation, both asked while the window's script is still running.
    user.answer(true);
    user.answer(true);
    client().detailsAnswer(true, "", details);
    deliver();
    EXPECT_EQ(client().script.calls,
              (std::vector<std::string>{"getAccountDetails refresh=0", "activateSubscription 4711",
                                        "cancelSubscription 4711 now=0"}));
    // Until now the user has seen no result. The two messages follow the two answers, in the same
    // order.
    client().answer("activateSubscription", true);
    client().answer("cancelSubscription", true);
    deliver();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box),
              (std::vector<std::string>{"Subscription has been activated! You may need to restart the app.",
                                        "Subscription has been canceled!"}));
}

TEST_F(MuvikaAccountWindows, WithoutASubscribedLineRenewAndCancelAskForASelection)
{
    // This record has no product name, so the list of running subscriptions stays empty and there
    // is nothing to select.
    plugin->accountDetails = keptAccount();
    window([&](wxDialog& dialog) {
        EXPECT_EQ(dynamic_cast<wxListBox*>(dialog.FindWindow(kCurrentSubscriptions))->GetCount(), 0u);
        // Called directly with the dialog instead of through a button. Each one stops at its own
        // message, before a confirmation or a service call.
        plugin->confirmRenewSubscription(&dialog);
        plugin->confirmCancelSubscription(&dialog);
        return int(wxID_CANCEL);
    });
    plugin->internal_showSubscriptionsWindow();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), (std::vector<std::string>{"Please select one subscription to renew",
                                                                      "Please select one subscription to cancel"}));
    EXPECT_TRUE(client().script.calls.empty());
}

TEST_F(MuvikaAccountWindows, TheCardWindowSubscribesTheSelectedProductAndTheCardIsEmptiedAfter)
{
    ZBMuvikaDialog subscriptions(plugin.get(), nullptr, wxID_ANY, "Subscriptions");
    auto* available = new wxListBox(&subscriptions, kAvailableSubscriptions);
    available->Append("one");
    available->Append("two");
    // The second entry is selected, and its position is what goes to the client: the expected call
    // is "createSubscription 1".
    available->SetSelection(1);
    // The year is not among those offered and selects nothing, while the month "04" is found. The
    // first OK is therefore refused for the missing year alone.
    plugin->creditCard.year = ZBString("1999");
    plugin->creditCard.month = ZBString("04");
    window([](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Credit card details");
        EXPECT_EQ(getAccountChoiceIndex(&dialog, kCardYear), -1);
        EXPECT_EQ(getAccountChoice(&dialog, kCardMonth).toStdString(), "04");
        setAccountText(&dialog, kCardName, ZBString("ANN LEE"));
        setAccountText(&dialog, kCardNumber, ZBString("4111111111111111"));
        setAccountText(&dialog, kCardCode, ZBString("123"));
        return int(wxID_OK);
    });
    window([](wxDialog& dialog) {
        // After a refusal the typed number is offered again; it is dropped once the form has been
        // accepted and sent.
        EXPECT_EQ(field(dialog, kCardNumber), "4111111111111111");
        dynamic_cast<wxChoice*>(dialog.FindWindow(kCardYear))->SetSelection(2);
        return int(wxID_OK);
    });
    click(subscriptions, kActivateSubscription);
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box), std::vector<std::string>{"Please fill in all fields"});
    EXPECT_EQ(client().script.calls, std::vector<std::string>{"createSubscription 1"});
    EXPECT_EQ(client().sentCard.number.toStdString(), "4111111111111111");
    // The card is emptied in two steps. Number and code go as soon as the request is made, while
    // the name and the year stay until the service has confirmed the subscription.
    EXPECT_TRUE(plugin->creditCard.number.isEmpty());
    EXPECT_TRUE(plugin->creditCard.cvc.isEmpty());
    EXPECT_EQ(plugin->creditCard.name.toStdString(), "ANN LEE");

    client().answer("createSubscription", true);
    deliver();
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box).back(), "You are now subscribed!");
    EXPECT_TRUE(plugin->creditCard.name.isEmpty());
    EXPECT_TRUE(plugin->creditCard.year.isEmpty());
}

TEST_F(MuvikaAccountWindows, TheCallbacksTellTheServiceAnswer)
{
    using Callback = void (ZBBrowserPluginMuvikaKaraoke::*)(bool, ZBString);
    // One row for each callback that ends in a plain message. The refused account creation is
    // tested separately below because it also opens a window.
    const std::pair<Callback, const char*> cases[] = {
        {&ZBBrowserPluginMuvikaKaraoke::onAccountSaved, "Account details saved OK"},
        {&ZBBrowserPluginMuvikaKaraoke::onSubscribed, "You are now subscribed!"},
        {&ZBBrowserPluginMuvikaKaraoke::onSubscriptionActivated,
         "Subscription has been activated! You may need to restart the app."},
        {&ZBBrowserPluginMuvikaKaraoke::onSubscriptionCanceled, "Subscription has been canceled!"},
    };
    for (const auto& [callback, success] : cases) {
        (plugin.get()->*callback)(true, ZBString());
        EXPECT_EQ(user.asked(ZBDialogQuestion::Box).back(), success);
        (plugin.get()->*callback)(false, ZBString("service refused"));
        EXPECT_EQ(user.asked(ZBDialogQuestion::Box).back(), "Party Tyme Karaoke: service refused");
    }
    // A refused account creation opens the create form again.
    window([](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Create New Account (Party Tyme)");
        return int(wxID_CANCEL);
    });
    plugin->onCreateAccountResult(false, ZBString("e-mail taken"));
    EXPECT_EQ(user.asked(ZBDialogQuestion::Box).back(), "Party Tyme Karaoke: e-mail taken");
    // Without a record there is nothing to show, so neither failed load opens a window. The one
    // modal window counted is the create form from above.
    plugin->onAccountDetailsLoaded(false, ZBString("no session"), {});
    plugin->onSubscriptionDetailsLoaded(false, ZBString("no session"), {});
    EXPECT_EQ(user.asked(ZBDialogQuestion::Modal).size(), 1u);
}

TEST_F(MuvikaAccountWindows, TheFormResetsWorkWithoutAClient)
{
    // No client from here on. The resets still have to work on the plugin's own fields, and the
    // window calls at the end must stay silent.
    plugin->deinit();
    plugin->accountDetails = keptAccount();
    plugin->accountDetails.language = ZBString("finnish");
    plugin->resetAccountForm();
    EXPECT_TRUE(plugin->accountDetails.vatNumber.isEmpty());
    EXPECT_TRUE(plugin->accountDetails.stateOrProvinceCode.isEmpty());
    EXPECT_EQ(plugin->accountDetails.language.toStdString(), "english");
    EXPECT_EQ(plugin->accountDetails.countryCode.toStdString(), "US");
    // The reset covers the form's fields but not the order number, which keeps the value from the
    // loaded record.
    EXPECT_EQ(plugin->accountDetails.orderId, 4711);
    plugin->internal_showAccountDetailsWindow(false);
    plugin->showAccountDetails();
    EXPECT_TRUE(dialogs.questions().empty());
}

// The real windows on the private display: the subscriptions window, the card window over it,
// both closed with Escape while tasks posted to the "main" queue keep running.
class MuvikaWindowsOnScreen : public AccountWindows<ZBBrowserPluginMuvikaKaraoke, FakeMuvikaClient> {
protected:
    // Runs the windows for real instead of scripting them, and keeps a stack of those that are up,
    // so a task can reach the innermost one.
    struct ScreenDialogs : ZBDialogAnswerProvider {
        std::vector<wxDialog*> open;   // the modal windows, innermost last
        int runModal(wxDialog& dialog) override
        {
            // Blocks until the window ends, and nested windows come through here again from inside
            // this call. That makes push and pop match, and the stored pointer is dropped before
            // the caller can destroy the dialog.
            open.push_back(&dialog);
            const int code = dialog.ShowModal();
            open.pop_back();
            return code;
        }
    };
    void SetUp() override
    {
        // The base installs its scripted provider, which start-up uses; it is replaced afterwards.
        // The base's TearDown removes whichever handler is set, so no TearDown is needed here.
        AccountWindows::SetUp();
        setDialogHandler(&screen);
    }
    static void pressEscape(wxWindow& window)
    {
        // wxDialog handles Escape in its char hook, so this event takes the same path as the key,
        // without depending on which window has the keyboard focus.
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        escape.SetEventObject(&window);
        window.ProcessWindowEvent(escape);
    }
    static std::string title(wxWindow* window) { return std::string(window->GetLabel().utf8_str()); }
    ScreenDialogs screen;
};

TEST_F(MuvikaWindowsOnScreen, TheCardWindowOpensOverTheSubscriptionsWindowAndBothCloseWithEscape)
{
    // These windows are driven through the program's own dispatch and its main queue, not through
    // the queue that deliver() runs, because tasks have to arrive while a modal loop is running.
    ZBGlobalTaskDispatch& dispatch = *ZBGlobalTaskDispatch::getInstance();
    ZBMuvikaKaraoke::Product monthly;
    monthly.name = ZBString("Monthly");
    client().setProducts({monthly});
    std::vector<std::string> seen;
    // A modal loop that nothing ends within a minute is ended rather than hang the test.
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!screen.open.empty())
            screen.open.back()->EndModal(wxID_ABORT);
    });
    guard.StartOnce(60000);
    // The first task runs from the subscriptions window's loop, the second from the card window's.
    ASSERT_TRUE(dispatch.postToMain([&] {
        ASSERT_EQ(screen.open.size(), 1u);
        wxDialog* subscriptions = screen.open.back();
        seen.push_back(title(subscriptions));
        // With nothing selected, the button would end in a message and the card window would not
        // open.
        dynamic_cast<wxListBox*>(subscriptions->FindWindow(kAvailableSubscriptions))->SetSelection(0);
        // Posted before the press, because click() does not return while the card window is up.
        // The card window's own modal loop picks this task up and closes the window; posted after
        // the press, it would come too late.
        dispatch.postToMain([&] {
            ASSERT_EQ(screen.open.size(), 2u);
            wxDialog* card = screen.open.back();
            seen.push_back(title(card) + " over " + title(card->GetParent()));
            pressEscape(*card);
        });
        // Opens the card window and blocks in it until the task above has sent Escape, so "card
        // closed" is noted strictly after the card window's title.
        click(*subscriptions, kActivateSubscription);
        seen.push_back("card closed");
        // Posted rather than done at once, so Escape reaches the subscriptions window from its own
        // loop, after the present task has returned. The size check confirms that the card window
        // has left the stack.
        dispatch.postToMain([&] {
            ASSERT_EQ(screen.open.size(), 1u);
            pressEscape(*screen.open.back());
        });
    }));
    // Returns when both windows have closed. The tasks refer to locals of this test, so they must
    // have run by then, which the check for an empty queue confirms.
    plugin->internal_showSubscriptionsWindow();
    EXPECT_EQ(seen, (std::vector<std::string>{"Subscriptions (Party Tyme)",
                                              "Credit card details over Subscriptions (Party Tyme)", "card closed"}));
    // A product was selected and the card window was open, yet nothing was sent: Escape counts as
    // cancelling in both windows.
    EXPECT_TRUE(client().script.calls.empty());
    EXPECT_TRUE(dispatch.mainQueue.isEmpty());
    EXPECT_TRUE(screen.open.empty());
}

} // namespace
