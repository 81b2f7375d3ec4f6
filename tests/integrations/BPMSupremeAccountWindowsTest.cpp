/*
 * Drives the account windows of the BPM Supreme plugin the way a user would: scripts queued
 * beforehand fill and close each window, and the tests then check the questions asked, the calls
 * the scripted client recorded and the form data the plugin kept. A script must be queued before
 * the step that opens its window. Windows picked from the menu open in the dialog handler's
 * runPending, while the client's answers take effect in mainQueue.runPending. The last test
 * replaces the scripted handler with TypingUser, which runs a real modal loop and types through
 * xdotool.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/timer.h>

#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/SubscriptionsLayout.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/bpmsupreme/ZBBPMSupremeDialog.h"
#include "integrations/bpmsupreme/ZBBrowserPluginBPMSupreme.h"
#include "tests/gui/XvfbToolkit.h"
#include "tests/support/FakeServiceClients.h"
#include "tests/support/ScriptedAccountWindows.h"
#include "tests/support/ServicePluginFixture.h"

namespace {

using namespace accountids;

const char* const kNotAvailable = ZBBrowserPluginBPMSupreme::kNotAvailableMessage;

// Sends the button's event straight to the dialog instead of pressing the control, so it works
// without a visible window. The handler runs inside this call: a window it opens has been answered
// and closed by the time click returns.
void click(wxWindow& dialog, int id)
{
    wxCommandEvent press(wxEVT_BUTTON, id);
    press.SetEventObject(&dialog);
    dialog.ProcessWindowEvent(press);
}

// A control that does not exist counts as not shown. IsShown looks at the control's own flag only,
// so the answer does not depend on the dialog being on the screen.
bool shown(wxWindow& dialog, int id)
{
    wxWindow* control = dialog.FindWindow(id);
    return control && control->IsShown();
}

// Gives the text of the selected entry, and an empty string when nothing is selected.
std::string choiceText(wxWindow& dialog, int id)
{
    return getAccountChoice(&dialog, id).toStdString();
}

// Uses local time; tm_year counts from 1900, so 126 becomes 2026.
int currentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// The record pool's plugin with a scripted client; its windows run from a script that acts on
// each built dialog as the user would.
class BPMSupremeAccountWindows : public ServicePluginFixture {
protected:
    // Shared with the maker handed to the plugin, so the test can reach the client that the plugin
    // creates for itself.
    std::shared_ptr<FakeMade<FakeBPMSupremeClient>> made = std::make_shared<FakeMade<FakeBPMSupremeClient>>();
    std::unique_ptr<ZBBrowserPluginBPMSupreme> plugin;
    ScriptedAccountWindows user{dialogs};

    void SetUp() override
    {
        // The class already derives from the plugin fixture, so the display is started by hand
        // here; without it no window could be built.
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
        ServicePluginFixture::SetUp();
        plugin = std::make_unique<ZBBrowserPluginBPMSupreme>(&host, FakeBPMSupremeClient::maker(made));
        start(*plugin);
        // Every test reaches the client through this pointer, so a start that made none has to
        // stop the test here.
        ASSERT_NE(made->client, nullptr);
        // Drops whatever start() recorded, so a test sees only the calls it caused itself.
        client().calls.clear();
    }
    void TearDown() override
    {
        // The plugin was given a pointer to the host, so it has to go before the base fixture
        // takes its parts down.
        plugin.reset();
        ServicePluginFixture::TearDown();
    }
    FakeBPMSupremeClient& client() { return *made->client; }

    // A menu pick, run once the menu's event has returned.
    void menu(int32_t value)
    {
        // The command only queues the window; it opens, and its script runs, in the runPending
        // that follows.
        plugin->onMenuCommand(value);
        dialogs.runPending();
    }
    void script(std::function<int(wxDialog&)> act) { user.window(std::move(act)); }
    void answer(bool ok) { user.answer(ok); }
    std::vector<std::string> asked(ZBDialogQuestion::Kind kind) const { return user.asked(kind); }
    // The sign-in window filled and confirmed.
    void signInWith(const char* email, const char* password)
    {
        // Runs later than this call, so the arguments are captured by value. Only the pointers are
        // copied: the texts must live on until the window has opened, as string literals do.
        script([=](wxDialog& dialog) {
            setAccountText(&dialog, kLoginEmail, ZBString(email));
            setAccountText(&dialog, kLoginPassword, ZBString(password));
            return int(wxID_OK);
        });
    }
};

TEST_F(BPMSupremeAccountWindows, SignInSendsTheEMailLowerCasedThePasswordAsTypedAndTheCrate)
{
    std::string link;
    // Capturing by reference is fine because menu() below runs the script while the local
    // variables still exist.
    script([&](wxDialog& dialog) {
        EXPECT_NE(dynamic_cast<ZBBPMSupremeDialog*>(&dialog), nullptr);
        if (auto* forgot = dynamic_cast<wxHyperlinkCtrl*>(dialog.FindWindow(kForgotPasswordLink)))
            link = std::string(forgot->GetURL().utf8_str());
        setAccountText(&dialog, kLoginEmail, ZBString("DJ@Example.com"));
        setAccountText(&dialog, kLoginPassword, ZBString("MiXed-Pass"));
        return int(wxID_OK);
    });
    menu(ZBBrowserPluginBPMSupreme::kMenuLoginOrLogout);

    EXPECT_EQ(asked(ZBDialogQuestion::Modal), std::vector<std::string>{"Login to BPM Supreme"});
    EXPECT_EQ(link, "https://pool.test/reset");
    EXPECT_EQ(client().calls, std::vector<std::string>{"login manual 'dj@example.com'"});
    EXPECT_EQ(client().lastPassword, "MiXed-Pass");
    // The login also carries the list behind the plugin's crate slot.
    EXPECT_EQ(client().loginList, host.getListBySlot(plugin->getCrateListSlot()));
    EXPECT_TRUE(asked(ZBDialogQuestion::Box).empty());
}

TEST_F(BPMSupremeAccountWindows, AnEmptyFieldReopensTheWindowWithoutAWord)
{
    // Both scripts are queued up front, since the second window opens within the same menu() call,
    // right after the first is confirmed with an empty password.
    signInWith("dj@example.com", "");
    script([](wxDialog& dialog) {
        // The window comes back empty of the password.
        EXPECT_EQ(getAccountText(&dialog, kLoginPassword).toStdString(), "");
        return int(wxID_CANCEL);
    });
    menu(ZBBrowserPluginBPMSupreme::kMenuLoginOrLogout);
    // Two windows, no message box and no call to the client: the empty field is caught before
    // anything is sent.
    EXPECT_EQ(asked(ZBDialogQuestion::Modal).size(), 2u);
    EXPECT_TRUE(asked(ZBDialogQuestion::Box).empty());
    EXPECT_TRUE(client().calls.empty());
}

TEST_F(BPMSupremeAccountWindows, ARefusedSignInShowsTheMessageThenTheWindowAgain)
{
    signInWith("dj@example.com", "wrong");
    menu(ZBBrowserPluginBPMSupreme::kMenuLoginOrLogout);
    ASSERT_EQ(client().calls.size(), 1u);

    // Queued before the answer, because the message and the reopened window both come up while
    // mainQueue runs.
    script([](wxDialog&) { return int(wxID_CANCEL); });
    client().answerLogin(false, "invalid credentials");
    mainQueue.runPending();
    // An error text the plugin has no wording of its own for is shown as it came, with the
    // service's name in front.
    EXPECT_EQ(asked(ZBDialogQuestion::Box), std::vector<std::string>{"BPM Supreme: invalid credentials"});
    EXPECT_EQ(asked(ZBDialogQuestion::Modal).size(), 2u);

    // A successful one changes nothing here.
    signInWith("dj@example.com", "right");
    menu(ZBBrowserPluginBPMSupreme::kMenuLoginOrLogout);
    client().answerLogin(true, "");
    mainQueue.runPending();
    // Only the newly opened window adds to the count, 2 + 1 = 3, and the number of boxes stays at
    // 1: success neither reopens the window nor shows a message.
    EXPECT_EQ(asked(ZBDialogQuestion::Modal).size(), 3u);
    EXPECT_EQ(asked(ZBDialogQuestion::Box).size(), 1u);
}

TEST_F(BPMSupremeAccountWindows, AFailedSignInNamesTheServiceAndReopensWithTheTypedEMail)
{
    struct Case {
        const char* clientError;
        const char* saying;   // what the box must say besides the service's name
    };
    // The first two client errors are put into other words for the user, the third keeps its word.
    // Only a part of each message is checked, so the rest of the sentence may change.
    const Case cases[] = {
        {"no Internet or server not responding", "cannot reach its server"},
        {"unauthorized", "signed out"},
        {"forbidden", "forbidden"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.clientError);
        // The questions pile up over the cases, so each case counts from where the previous one
        // stopped and expects exactly one more box.
        const size_t boxesBefore = asked(ZBDialogQuestion::Box).size();
        client().calls.clear();
        signInWith("DJ@Example.com", "secret");
        menu(ZBBrowserPluginBPMSupreme::kMenuLoginOrLogout);
        ASSERT_EQ(client().calls.size(), 1u);

        std::string offeredEmail, offeredPassword;
        script([&](wxDialog& dialog) {
            offeredEmail = getAccountText(&dialog, kLoginEmail).toStdString();
            offeredPassword = getAccountText(&dialog, kLoginPassword).toStdString();
            return int(wxID_CANCEL);
        });
        client().answerLogin(false, entry.clientError);
        mainQueue.runPending();
        const std::vector<std::string> boxes = asked(ZBDialogQuestion::Box);
        ASSERT_EQ(boxes.size(), boxesBefore + 1);
        EXPECT_NE(boxes.back().find("BPM Supreme"), std::string::npos) << boxes.back();
        EXPECT_NE(boxes.back().find(entry.saying), std::string::npos) << boxes.back();
        // What comes back is the lower-cased address and not what was typed; the password is never
        // offered again.
        EXPECT_EQ(offeredEmail, "dj@example.com");
        EXPECT_EQ(offeredPassword, "");
    }

    // Cancel forgets the e-mail: the next window opens empty.
    std::string offeredEmail = "(not opened)";
    script([&](wxDialog& dialog) {
        offeredEmail = getAccountText(&dialog, kLoginEmail).toStdString();
        return int(wxID_CANCEL);
    });
    menu(ZBBrowserPluginBPMSupreme::kMenuLoginOrLogout);
    EXPECT_EQ(offeredEmail, "");
}

TEST_F(BPMSupremeAccountWindows, SignedInTheCommandAsksToSignOutAndForgetsTheLogin)
{
    // State 1 makes the plugin treat the client as signed in, so the same menu command now leads
    // to signing out.
    client().state = 1;
    answer(false);
    menu(ZBBrowserPluginBPMSupreme::kMenuLoginOrLogout);
    EXPECT_EQ(asked(ZBDialogQuestion::Message), std::vector<std::string>{"[txt_pl_confirm_logout]"});
    // Answering no must leave the client untouched; only the yes below sends the logout, and it
    // also drops the stored login.
    EXPECT_TRUE(client().calls.empty());

    answer(true);
    menu(ZBBrowserPluginBPMSupreme::kMenuLoginOrLogout);
    EXPECT_EQ(client().calls, std::vector<std::string>{"logout forget"});
    EXPECT_TRUE(asked(ZBDialogQuestion::Modal).empty());
    client().answerLogout(false, "not signed in");
    mainQueue.runPending();
    // A failed logout is reported in a box just like a failed login, but no sign-in window
    // follows.
    EXPECT_EQ(asked(ZBDialogQuestion::Box), std::vector<std::string>{"BPM Supreme: not signed in"});
}

TEST_F(BPMSupremeAccountWindows, CreateAccountOpensTheRegisterPageAndEachPageIsItsOwn)
{
    script([](wxDialog& dialog) {
        click(dialog, kCreateAccount);
        // Hands back whatever code the click left in the dialog, so the plugin sees the result of
        // its own button and not one chosen by the script.
        return dialog.GetReturnCode();
    });
    menu(ZBBrowserPluginBPMSupreme::kMenuLoginOrLogout);
    plugin->openResetPasswordPage();
    plugin->openRegisterPage();
    // The first address comes from the button in the sign-in window, the other two from the direct
    // calls, in that order.
    EXPECT_EQ(asked(ZBDialogQuestion::Url), (std::vector<std::string>{"https://pool.test/register",
                                                                      "https://pool.test/reset",
                                                                      "https://pool.test/register"}));
    EXPECT_TRUE(client().calls.empty());
}

TEST_F(BPMSupremeAccountWindows, TheAccountWindowHidesWhatItsModeDoesNotUseAndSendsNothing)
{
    struct Case {
        int state;
        const char* title;
        std::vector<int> hidden, kept;
        bool emailEnabled;
        const char* okLabel;
    };
    // Editing hides the password fields (15007 to 15010) and locks the e-mail. Creating hides the
    // Change password row (15011, 15012) and the Subscriptions button (15032) and leaves the
    // e-mail open.
    const Case cases[] = {
        {1, "Edit Account Details (BPM Supreme)", {15007, 15008, 15009, 15010}, {15011, 15012, 15032, 15006},
         false, "Save"},
        {0, "Create New Account (BPM Supreme)", {15011, 15012, 15032}, {15007, 15008, 15009, 15010, 15006}, true,
         "Create"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        // Each case gets its own handler, so the questions counted below belong to this case
        // alone.
        ZBDialogAnswerProvider fresh;
        setDialogHandler(&fresh);
        client().state = test.state;
        // Set before the window opens, because the window is filled from this form; the script
        // checks that both values arrive.
        plugin->accountForm.email = ZBString("dj@example.com");
        plugin->accountForm.first_name = ZBString("Ada");
        ZBDialogAnswer confirm;
        confirm.script = [&](wxDialog& dialog) {
            for (int id : test.hidden)
                EXPECT_FALSE(shown(dialog, id)) << id;
            for (int id : test.kept)
                EXPECT_TRUE(shown(dialog, id)) << id;
            EXPECT_EQ(dialog.FindWindow(kEmail)->IsEnabled(), test.emailEnabled);
            EXPECT_EQ(dialog.FindWindow(wxID_OK)->GetLabel(), test.okLabel);
            EXPECT_EQ(getAccountText(&dialog, kEmail).toStdString(), "dj@example.com");
            EXPECT_EQ(getAccountText(&dialog, kFirstName).toStdString(), "Ada");
            setAccountText(&dialog, kLastName, ZBString("Lovelace"));
            return int(wxID_OK);
        };
        // The answer must be queued before the command, and the window opens only in runPending
        // after it.
        fresh.queueAnswer(confirm);
        plugin->onMenuCommand(ZBBrowserPluginBPMSupreme::kMenuAccountDetails);
        fresh.runPending();

        const auto windows = fresh.questions(ZBDialogQuestion::Modal);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].caption, test.title);
        const auto boxes = fresh.questions(ZBDialogQuestion::Box);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].message, kNotAvailable);
        // What was typed stays for the next opening; nothing went to the pool.
        EXPECT_EQ(plugin->accountForm.last_name.toStdString(), "Lovelace");
        EXPECT_TRUE(client().calls.empty());
        EXPECT_EQ(client().requests.size(), 0u);
    }
    // The handlers of the loop are gone by now, so the fixture's own must be put back before
    // another window opens; script() below also queues its answer there.
    setDialogHandler(&dialogs);
    script([](wxDialog&) { return int(wxID_CANCEL); });
    plugin->internal_showAccountDetailsWindow(false);
    // Cancelling resets the whole form: the id returns to -1 and the values kept from the loop are
    // dropped.
    EXPECT_EQ(plugin->accountForm.id, -1);
    EXPECT_TRUE(plugin->accountForm.email.isEmpty());
    EXPECT_TRUE(plugin->accountForm.last_name.isEmpty());
}

TEST_F(BPMSupremeAccountWindows, SubscriptionsListTheOffersAndNoSelectionOpensNoCardWindow)
{
    std::vector<std::string> lines;
    script([&](wxDialog& dialog) {
        auto* offers = dynamic_cast<wxListBox*>(dialog.FindWindow(kAvailableSubscriptions));
        // Testing the pointer in the loop condition turns a list that was not found into no lines
        // at all instead of a crash inside the script.
        for (unsigned line = 0; offers && line < offers->GetCount(); ++line)
            lines.push_back(std::string(offers->GetString(line).utf8_str()));
        // Nothing is selected, so each click ends in a message naming its own action, and no card
        // window opens.
        click(dialog, kActivateSubscription);
        click(dialog, kRenewSubscription);
        return int(wxID_CANCEL);
    });
    plugin->internal_showSubscriptionsWindow();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(asked(ZBDialogQuestion::Modal), std::vector<std::string>{"Subscriptions (BPM Supreme)"});
    EXPECT_EQ(asked(ZBDialogQuestion::Box), (std::vector<std::string>{"Please select one subscription to activate",
                                                                      "Please select one subscription to renew"}));

    // An offer holds id, name, period and price, but its line starts with the price: {1, Premium,
    // monthly, 19.99} becomes "$19.99 - Premium (monthly)".
    client().subscriptionOffers = {{1, ZBString("Premium"), ZBString("monthly"), ZBString("19.99")},
                                   {2, ZBString("Video"), ZBString("yearly"), ZBString("199.00")}};
    script([&](wxDialog& dialog) {
        auto* offers = dynamic_cast<wxListBox*>(dialog.FindWindow(kAvailableSubscriptions));
        for (unsigned line = 0; offers && line < offers->GetCount(); ++line)
            lines.push_back(std::string(offers->GetString(line).utf8_str()));
        return int(wxID_CANCEL);
    });
    plugin->internal_showSubscriptionsWindow();
    EXPECT_EQ(lines, (std::vector<std::string>{"$19.99 - Premium (monthly)", "$199.00 - Video (yearly)"}));
}

TEST_F(BPMSupremeAccountWindows, CardSaveWithoutAYearReopensWithTheTypedValuesThenSaysItIsNotAvailable)
{
    client().subscriptionOffers = {{1, ZBString("Premium"), ZBString("monthly"), ZBString("19.99")}};
    wxWindow* subscriptions = nullptr;
    wxWindow* cardParent = nullptr;
    // Three scripts are queued in the order their windows open: subscriptions, card, card again.
    // The first is still running when its click opens the card window, so the other two run nested
    // inside it.
    script([&](wxDialog& dialog) {
        subscriptions = &dialog;
        static_cast<wxListBox*>(dialog.FindWindow(kAvailableSubscriptions))->SetSelection(0);
        click(dialog, kActivateSubscription);
        return int(wxID_CANCEL);
    });
    script([&](wxDialog& dialog) {
        cardParent = dialog.GetParent();
        setAccountText(&dialog, kCardName, ZBString("A Dj"));
        setAccountText(&dialog, kCardNumber, ZBString("4111111111111111"));
        setAccountText(&dialog, kCardCode, ZBString("123"));
        // Index 11 is the twelfth month, "12". The year is left unselected on purpose, which makes
        // the confirmation fail and the window reopen.
        static_cast<wxChoice*>(dialog.FindWindow(kCardMonth))->SetSelection(11);
        return int(wxID_OK);
    });
    std::vector<std::string> refilled;
    script([&](wxDialog& dialog) {
        for (int id : {kCardName, kCardNumber, kCardCode})
            refilled.push_back(getAccountText(&dialog, id).toStdString());
        refilled.push_back(choiceText(dialog, kCardMonth));
        auto* years = static_cast<wxChoice*>(dialog.FindWindow(kCardYear));
        EXPECT_EQ(years->GetCount(), 10u);
        EXPECT_EQ(years->GetString(0), wxString::Format("%d", currentYear()));
        EXPECT_EQ(years->GetSelection(), wxNOT_FOUND);
        // The list starts at the current year, so index 3 is the current year plus 3, the value
        // checked in the form at the end.
        years->SetSelection(3);
        return int(wxID_OK);
    });
    plugin->internal_showSubscriptionsWindow();

    // Only the addresses are compared; the dialogs themselves may be gone by now and must not be
    // used.
    EXPECT_EQ(cardParent, subscriptions);
    EXPECT_EQ(refilled, (std::vector<std::string>{"A Dj", "4111111111111111", "123", "12"}));
    EXPECT_EQ(asked(ZBDialogQuestion::Modal), (std::vector<std::string>{"Subscriptions (BPM Supreme)",
                                                                        "Credit card details",
                                                                        "Credit card details"}));
    EXPECT_EQ(asked(ZBDialogQuestion::Box), (std::vector<std::string>{"Please fill in all fields", kNotAvailable}));
    // Nothing was sent: the number and code are gone, the rest stays for the next opening.
    EXPECT_EQ(plugin->cardForm.name.toStdString(), "A Dj");
    EXPECT_EQ(plugin->cardForm.expiryMonth.toStdString(), "12");
    EXPECT_EQ(plugin->cardForm.expiryYear.toStdString(), std::to_string(currentYear() + 3));
    EXPECT_TRUE(plugin->cardForm.number.isEmpty());
    EXPECT_TRUE(plugin->cardForm.code.isEmpty());
    EXPECT_EQ(client().requests.size(), 0u);
}

TEST_F(BPMSupremeAccountWindows, ACancelledCardWindowOpensEmptyNextTime)
{
    // The order is name, number, month, year and code, as the checks in the card test above bear
    // out.
    plugin->cardForm = {ZBString("A Dj"), ZBString("4111111111111111"), ZBString("12"), ZBString("2031"),
                        ZBString("123")};
    // The subscriptions window is built here and not by the plugin, so the card window can be
    // opened on its own, twice in a row.
    auto subscriptions = std::make_unique<ZBBPMSupremeDialog>(plugin.get(), nullptr, wxID_ANY, "Subscriptions");
    SubscriptionsLayout(subscriptions.get(), true, true);
    auto* offers = static_cast<wxListBox*>(subscriptions->FindWindow(kAvailableSubscriptions));
    offers->Append("$19.99 - Premium (monthly)");
    // Activating needs a selected line; without one a message appears in place of the card window.
    offers->SetSelection(0);
    script([](wxDialog& dialog) {
        EXPECT_EQ(getAccountText(&dialog, kCardName).toStdString(), "A Dj");
        return int(wxID_CANCEL);
    });
    script([](wxDialog& dialog) {
        for (int id : {kCardName, kCardNumber, kCardCode})
            EXPECT_EQ(getAccountText(&dialog, id).toStdString(), "");
        EXPECT_EQ(choiceText(dialog, kCardMonth), "");
        return int(wxID_CANCEL);
    });
    // The first call shows the prepared values and is cancelled, which clears the form; the second
    // must therefore find every field blank.
    plugin->internal_showCreditCardWindow(subscriptions.get());
    plugin->internal_showCreditCardWindow(subscriptions.get());
    EXPECT_EQ(asked(ZBDialogQuestion::Modal).size(), 2u);
}

TEST_F(BPMSupremeAccountWindows, RenewAndCancelCheckTheSelectionThenSayTheyAreNotAvailableWithoutAQuestion)
{
    auto subscriptions = std::make_unique<ZBBPMSupremeDialog>(plugin.get(), nullptr, wxID_ANY, "Subscriptions");
    SubscriptionsLayout(subscriptions.get(), true, true);
    // Nothing is selected yet, so these two calls account for the first two messages; the two
    // after the selection give the "not available" ones.
    plugin->confirmRenewSubscription(subscriptions.get());
    plugin->confirmCancelSubscription(subscriptions.get());
    auto* subscribed = static_cast<wxListBox*>(subscriptions->FindWindow(kCurrentSubscriptions));
    subscribed->Append("Premium, renews 2027-01-15");
    subscribed->SetSelection(0);
    plugin->confirmRenewSubscription(subscriptions.get());
    // Cancelling goes through the button's event this time, so the dialog's wiring is covered
    // along with the plugin's method.
    click(*subscriptions, kCancelSubscription);

    EXPECT_EQ(asked(ZBDialogQuestion::Box),
              (std::vector<std::string>{"Please select one subscription to renew",
                                        "Please select one subscription to cancel", kNotAvailable, kNotAvailable}));
    // Message is the kind that asks for a yes or no, as signing out does; none may appear before
    // something that cannot be carried out.
    EXPECT_TRUE(asked(ZBDialogQuestion::Message).empty());
}

TEST_F(BPMSupremeAccountWindows, WithoutItsClientNoWindowOpens)
{
    // After deinit the plugin has no client, and all four ways in must return without asking
    // anything. Only the dialog handler is looked at afterwards, since the client may no longer
    // exist.
    plugin->deinit();
    menu(ZBBrowserPluginBPMSupreme::kMenuLoginOrLogout);
    menu(ZBBrowserPluginBPMSupreme::kMenuAccountDetails);
    plugin->internal_showSubscriptionsWindow();
    plugin->openRegisterPage();
    EXPECT_TRUE(dialogs.questions().empty());
}

// The dialogs on the test's display in a real modal loop, with a user at the keyboard: once the
// sign-in window shows, a click into each field, what the user types, then Enter.
class TypingUser : public ZBDialogAnswerProvider {
public:
    // Returned when the guard ends the dialog, so that a timeout differs from both OK and Cancel.
    static constexpr int kStuck = -7;

    int runModal(wxDialog& dialog) override
    {
        // Runs once the modal loop below is turning, when the controls have their final places.
        // Positions and title are read here, on the GUI thread, and the typing thread gets plain
        // copies, so it never touches a window.
        wxTheApp->CallAfter([this, &dialog] {
            const wxPoint email = centreOf(dialog, kLoginEmail);
            const wxPoint password = centreOf(dialog, kLoginPassword);
            const std::string title(dialog.GetTitle().utf8_str());
            // The typing needs its own thread: std::system blocks until xdotool is done, and
            // meanwhile the GUI thread must stay free to handle the clicks and keys.
            user = std::thread([this, email, password, title] {
                // The chain stops at the first command that fails and leaves typed false. The
                // search waits until a window with exactly this title is visible. The title is
                // used as a pattern inside single quotes, so it must not contain a quote itself.
                typed = run("search --sync --onlyvisible --name '^" + title + "$'") &&
                        click(email) && run("type --delay 30 'DJ@Example.com'") && click(password) &&
                        run("type --delay 30 'Crate-Digger'") && run("key Return");
            });
        });
        // A window nobody ends within a minute ends itself rather than hang the test.
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog.EndModal(kStuck); });
        guard.StartOnce(60000);
        const int code = dialog.ShowModal();
        // The thread writes typed and uses this object, so it must have ended before the caller
        // goes on. If the loop ended before the thread was started, there is nothing to join.
        if (user.joinable())
            user.join();
        return code;
    }
    bool typed = false;

private:
    static wxPoint centreOf(wxDialog& dialog, int id)
    {
        // Screen coordinates are needed because xdotool moves the pointer over the whole display,
        // not within the dialog.
        const wxRect field = dialog.FindWindow(id)->GetScreenRect();
        return {field.x + field.width / 2, field.y + field.height / 2};
    }
    static bool run(const std::string& arguments)
    {
        // Succeeds only if the command exits with 0; a missing xdotool therefore counts as a
        // failure too.
        return std::system(("xdotool " + arguments + " >/dev/null").c_str()) == 0;
    }
    static bool click(const wxPoint& at)
    {
        // Waiting for the move to finish keeps the click from landing where the pointer was
        // before.
        return run("mousemove --sync " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    }
    std::thread user;
};

TEST_F(BPMSupremeAccountWindows, TypedIntoTheRealSignInDialogTheEMailReachesTheClientLowerCased)
{
    TypingUser keyboard;
    setDialogHandler(&keyboard);
    // Called directly, so it returns only after the real modal loop has ended and the typing is
    // over.
    plugin->internal_showLoginWindow();
    // The keyboard handler is local to this test, so the fixture's handler is put back before it
    // goes out of scope.
    setDialogHandler(&dialogs);
    // Checked first, so that trouble with the tool is not mistaken for a wrong login.
    EXPECT_TRUE(keyboard.typed) << "xdotool could not type into the window";
    EXPECT_EQ(client().calls, std::vector<std::string>{"login manual 'dj@example.com'"});
    EXPECT_EQ(client().lastPassword, "Crate-Digger");
}

}  // namespace
