#include <gtest/gtest.h>

#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBPreferences.h"
#include "integrations/runtime/ZBOAuth2LoginDialog.h"
#include "integrations/runtime/ZBWebPage.h"
#include "integrations/runtime/ZBWebSiteData.h"
#include "tests/gui/XvfbToolkit.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/RecordingOAuth2Owner.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/WebEngineForTests.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kRedirect = "znd-test://cb";
const char* const kRedirectURL = "znd-test://cb?code=abc&state=S";
const char* const kUpgradeText = "You need to upgrade your subscription to SoundCloud Go+";

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The dialog closes two seconds after its result, not at once. A busy machine can only make that
// later, so only the lower bound is the dialog's behaviour.
void expectNotBeforeTwoSeconds(double seconds)
{
    EXPECT_GE(seconds, 1.7);
}

// Ends a modal loop that ran too long, so a failing test cannot hang.
class ModalWatchdog : public wxTimer {
public:
    ModalWatchdog(wxDialog& dialog, int ms) : dialog(dialog) { StartOnce(ms); }
    void Notify() override
    {
        if (dialog.IsModal())
            dialog.EndModal(wxID_ABORT);
    }

private:
    wxDialog& dialog;
};

class OAuth2LoginDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
        allowWebEngineInContainer();
        ZBGlobalTaskDispatch::renewIfStopped();
        freshAnswers();
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
    }
    void TearDown() override
    {
        dialogs.clear();
        // Stopping drops the close tasks still pending for this test's dialogs; the tests after
        // this one find a dispatcher that runs again.
        ZBGlobalTaskDispatch::getInstance()->stop(false);
        ZBGlobalTaskDispatch::renewIfStopped();
        setDialogHandler(nullptr);
        server.stop();
        ZBOAuth2LoginDialog::setWebBackendForTesting(nullptr);
        setWebModuleForTesting(nullptr);
    }

    std::string page(const std::string& path) const { return server.baseUrl() + path; }

    // A dialog for the scheme "znd-test" as a streaming plugin makes it: position (10, 10),
    // 900 x 700, the "main" queue for results, openNow false; redirect and pages of the server.
    ZBOAuth2LoginDialog* makeDialog(std::shared_ptr<ZBOAuth2> owner, bool openNow = false)
    {
        auto dialog = std::make_unique<ZBOAuth2LoginDialog>(std::move(owner), "znd-test", nullptr, "Sign in",
                                                            wxPoint(10, 10), wxSize(900, 700),
                                                            &ZBGlobalTaskDispatch::getInstance()->mainQueue, openNow);
        dialog->setRedirectUri(kRedirect);
        dialog->setAllowedPageHosts({"127.0.0.1:" + std::to_string(server.port())});
        dialogs.push_back(std::move(dialog));
        return dialogs.back().get();
    }

    std::shared_ptr<RecordingOAuth2Owner> makeOwner(const std::string& authorizePath, const char* name = "owner")
    {
        auto owner = std::make_shared<RecordingOAuth2Owner>(name, &journal);
        owner->authorizeURL = page(authorizePath);
        return owner;
    }

    bool serverSaw(const std::string& path) const
    {
        for (const RecordedRequest& request : server.requests())
            if (request.path == path)
                return true;
        return false;
    }

    // Loads a page of the server after whatever the view is doing and waits until it is shown:
    // everything the engine did before has reached the dialog by then.
    void settle(ZBOAuth2LoginDialog& dialog, const std::string& marker = "/settled")
    {
        server.route("GET", marker, ServiceAnswer::text(200, "<html>settled</html>", "text/html"));
        WebViewLoads loads(dialog.webPage());
        dialog.changeURL(ZBString(page(marker)));
        ASSERT_TRUE(pumpToolkitUntil([&] { return loads.sawLoadOf(page(marker)); })) << "the marker page never loaded";
    }

    // A new answer provider in place of the last, which forgets what was asked.
    void freshAnswers()
    {
        auto next = std::make_unique<ZBDialogAnswerProvider>();
        setDialogHandler(next.get());
        answers = std::move(next);
    }

    std::vector<ZBDialogQuestion> messageBoxes() const
    { return answers->questions(ZBDialogQuestion::Box); }

    ServiceTestServer server;
    std::unique_ptr<ZBDialogAnswerProvider> answers;
    std::vector<std::string> journal;
    std::vector<std::unique_ptr<ZBOAuth2LoginDialog>> dialogs;
};

TEST_F(OAuth2LoginDialogTest, TheRedirectReachesTheOwnerOnceAndNothingIsShownForIt)
{
    struct Case {
        const char* name;
        ServiceAnswer authorizePage;
        std::vector<std::string> expected;   // what redeemAuthCode receives
    };
    const std::string planted =
        "<html><script>location.href='znd-test://cb.elsewhere?code=theirs&state=S'</script></html>";
    const std::string other = "<html><script>location.href='znd-test://other?code=theirs&state=S'</script></html>";
    const Case cases[] = {
        {"a server redirect", ServiceAnswer::redirect(kRedirectURL), {kRedirectURL}},
        {"a script navigation",
         ServiceAnswer::text(200, std::string("<html><script>location.href='") + kRedirectURL + "'</script></html>",
                             "text/html"),
         {kRedirectURL}},
        // An image of the page asks for the redirect address itself: it reaches the scheme handler.
        {"an image request",
         ServiceAnswer::text(200, std::string("<html><img src='") + kRedirectURL + "'></html>", "text/html"),
         {kRedirectURL}},
        {"a look-alike address", ServiceAnswer::text(200, planted, "text/html"), {}},
        {"another address of the scheme", ServiceAnswer::text(200, other, "text/html"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/authorize", c.authorizePage);
        auto owner = makeOwner("/authorize");
        owner->answer = false;
        ZBOAuth2LoginDialog* dialog = makeDialog(owner);
        dialog->Show();
        WebViewLoads shown(dialog->webPage());
        const std::string log = capturedLog([&] {
            dialog->openAuthorizeURL(ZBString("*"));
            if (!c.expected.empty()) {
                ASSERT_TRUE(pumpToolkitUntil([&] { return !owner->redeemed.empty(); }));
            } else {
                // The page's navigation went to the engine, whose request the handler answered.
                ASSERT_TRUE(pumpToolkitUntil([&] {
                    const std::vector<std::string>& failed = shown.failedUrls();
                    return std::any_of(failed.begin(), failed.end(),
                                       [](const std::string& url) { return url.rfind("znd-test:", 0) == 0; });
                })) << "the page never tried its address";
            }
            settle(*dialog);
        });
        EXPECT_EQ(owner->scopes, std::vector<std::string>{"*"});
        EXPECT_EQ(owner->redeemed, c.expected);
        // Neither a page nor an error page of the engine was shown for an address of the scheme.
        for (const std::vector<std::string>* urls : {&shown.urls(), &shown.committedUrls()})
            for (const std::string& url : *urls)
                EXPECT_EQ(url.find("znd-test"), std::string::npos) << url;
        // The redirect holds the code: it never reaches a log line.
        EXPECT_EQ(log.find("code="), std::string::npos) << log;
        dialogs.clear();
    }
}

TEST_F(OAuth2LoginDialogTest, AResultClosesTheModalDialogTwoSecondsLater)
{
    struct Case {
        const char* name;
        bool ok;
        const char* message;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"success", true, "", {}},
        {"a plain failure", false, "boom", {"boom"}},
    };
    server.route("GET", "/authorize", ServiceAnswer::redirect(kRedirectURL));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = makeOwner("/authorize");
        owner->ok = c.ok;
        owner->message = c.message;
        ZBOAuth2LoginDialog* dialog = makeDialog(owner);
        bool answeredWhileModal = false;
        owner->onAnswer = [&] { answeredWhileModal = dialog->IsModal(); };
        dialog->CentreOnParent(wxBOTH);
        dialog->openAuthorizeURL(ZBString("*"));
        ModalWatchdog watchdog(*dialog, 30000);
        const int code = dialog->ShowModal();
        const Clock::time_point ended = Clock::now();

        EXPECT_EQ(code, wxID_OK);
        ASSERT_EQ(owner->answers, 1);
        EXPECT_TRUE(answeredWhileModal) << "the dialog's timer runs the main queue while it is modal";
        expectNotBeforeTwoSeconds(secondsBetween(owner->answeredAt, ended));
        std::vector<std::string> shown;
        for (const ZBDialogQuestion& box : messageBoxes()) {
            EXPECT_EQ(box.caption, "Message");
            shown.push_back(box.message);
        }
        EXPECT_EQ(shown, c.boxes);
        dialogs.clear();
        freshAnswers();
    }
}

TEST_F(OAuth2LoginDialogTest, AnUpgradePageOnTheListStaysOpenWithTheUpgradeMessage)
{
    server.route("GET", "/authorize", ServiceAnswer::redirect(kRedirectURL));
    server.route("GET", "/upgrade", ServiceAnswer::text(200, "<html>upgrade</html>", "text/html"));
    auto owner = makeOwner("/authorize");
    owner->ok = false;
    owner->message = page("/upgrade");
    ZBOAuth2LoginDialog* dialog = makeDialog(owner);
    WebViewLoads loads(dialog->webPage());
    // Had the result scheduled a close, it would end the loop with OK two seconds after it.
    owner->onAnswer = [dialog] {
        ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
        dispatch->async_timeout(
            [dialog] {
                if (dialog->IsModal())
                    dialog->EndModal(wxID_CANCEL);
                return true;
            },
            &dispatch->mainQueue, 27000000);
    };
    dialog->openAuthorizeURL(ZBString("*"));
    ModalWatchdog watchdog(*dialog, 30000);
    const std::string log = capturedLog([&] { EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL); });

    EXPECT_NE(log.find("redemption error, redirecting to '" + page("/upgrade") + "'"), std::string::npos) << log;
    ASSERT_EQ(messageBoxes().size(), 1u);
    EXPECT_EQ(messageBoxes()[0].message, kUpgradeText);
    EXPECT_EQ(messageBoxes()[0].caption, "Message");
    ASSERT_TRUE(pumpToolkitUntil([&] { return loads.sawLoadOf(page("/upgrade")); }));
    EXPECT_EQ(dialog->webPage()->currentURL(), page("/upgrade"));
}

TEST_F(OAuth2LoginDialogTest, AFailureNamingAnyOtherPageIsAPlainError)
{
    server.route("GET", "/upgrade", ServiceAnswer::text(200, "<html>upgrade</html>", "text/html"));
    const std::string port = std::to_string(server.port());
    const std::string texts[] = {
        "http://127.0.0.2:" + port + "/upgrade",           // a host off the list
        "http://127.0.0.1:1/upgrade",                      // the listed host on another port
        "HTTP://127.0.0.1:" + port + "/upgrade",           // capitals are no address
        "http://127.0.0.1:" + port + "@127.0.0.3/upgrade", // the host is what follows the "@"
        "httpd is down",
    };
    auto owner = makeOwner("/authorize");
    ZBOAuth2LoginDialog* dialog = makeDialog(owner);
    dialog->Show();
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        freshAnswers();
        dialog->Show();
        const Clock::time_point start = Clock::now();
        const std::string log = capturedLog([&] { EXPECT_TRUE(dialog->onRedeemResult(false, ZBString(text))); });
        EXPECT_NE(log.find("redemption error '" + text + "'"), std::string::npos) << log;
        ASSERT_EQ(messageBoxes().size(), 1u);
        EXPECT_EQ(messageBoxes()[0].message, text);
        // Not modal: the delayed close closes the window.
        ASSERT_TRUE(pumpToolkitUntil([&] { return !dialog->IsShown(); })) << "the window never closed";
        expectNotBeforeTwoSeconds(secondsBetween(start, Clock::now()));
    }
    settle(*dialog);
    EXPECT_FALSE(serverSaw("/upgrade"));
}

TEST_F(OAuth2LoginDialogTest, WithBothOwnersTheSecondOpensThePageAndBothRedeemOwnerFirst)
{
    server.route("GET", "/first", ServiceAnswer::text(200, "<html>first</html>", "text/html"));
    server.route("GET", "/second", ServiceAnswer::redirect(kRedirectURL));
    auto owner = makeOwner("/first", "owner");
    owner->answer = false;
    RecordingOAuth2Owner second("second", &journal);
    second.authorizeURL = page("/second");
    second.answer = false;
    ZBOAuth2LoginDialog* dialog = makeDialog(owner);
    dialog->secondOwner = &second;
    dialog->Show();
    dialog->openAuthorizeURL(ZBString("*"));
    ASSERT_TRUE(pumpToolkitUntil([&] { return journal.size() >= 2; }));
    settle(*dialog);

    EXPECT_EQ(journal, (std::vector<std::string>{std::string("owner:") + kRedirectURL,
                                                 std::string("second:") + kRedirectURL}));
    EXPECT_TRUE(owner->scopes.empty());
    EXPECT_EQ(second.scopes, std::vector<std::string>{"*"});
    EXPECT_FALSE(serverSaw("/first"));
}

TEST_F(OAuth2LoginDialogTest, NothingReachesADialogDestroyedBeforeItsResultOrItsClose)
{
    server.route("GET", "/authorize", ServiceAnswer::redirect(kRedirectURL));
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();

    // The close task is pending when the dialog goes.
    auto answered = makeOwner("/authorize");
    answered->message = "boom";
    answered->ok = false;
    ZBOAuth2LoginDialog* dialog = makeDialog(answered);
    dialog->Show();
    dialog->openAuthorizeURL(ZBString("*"));
    ASSERT_TRUE(pumpToolkitUntil([&] { return answered->answers == 1; }));
    dialogs.clear();
    bool closeTaskDue = false;
    dispatch->async_timeout([&closeTaskDue] { return closeTaskDue = true; }, &dispatch->mainQueue, 22000000);
    ASSERT_TRUE(pumpToolkitUntil([&] {
        dispatch->runMainQueue();
        return closeTaskDue;
    }));

    // The result arrives after the dialog went.
    auto late = makeOwner("/authorize");
    late->answer = false;
    dialog = makeDialog(late);
    dialog->Show();
    dialog->openAuthorizeURL(ZBString("*"));
    ASSERT_TRUE(pumpToolkitUntil([&] { return late->held != nullptr; }));
    dialogs.clear();
    freshAnswers();
    EXPECT_TRUE(late->held(0, 0.0, false, ZBString("boom")));
    EXPECT_TRUE(messageBoxes().empty());
}

TEST_F(OAuth2LoginDialogTest, ADialogMadeAgainForTheSameSchemeCatchesItsRedirect)
{
    // The image reaches the scheme handler, which the first dialog registered with the engine.
    server.route("GET", "/authorize",
                 ServiceAnswer::text(200, std::string("<html><img src='") + kRedirectURL + "'></html>", "text/html"));
    auto first = makeOwner("/authorize", "first");
    first->answer = false;
    ZBOAuth2LoginDialog* dialog = makeDialog(first);
    dialog->Show();
    dialog->openAuthorizeURL(ZBString("*"));
    ASSERT_TRUE(pumpToolkitUntil([&] { return !first->redeemed.empty(); }));
    dialogs.clear();
    journal.clear();

    auto again = makeOwner("/authorize", "again");
    again->answer = false;
    dialog = makeDialog(again);
    dialog->Show();
    dialog->openAuthorizeURL(ZBString("*"));
    ASSERT_TRUE(pumpToolkitUntil([&] { return !again->redeemed.empty(); }));
    settle(*dialog);
    EXPECT_EQ(journal, std::vector<std::string>{std::string("again:") + kRedirectURL});
}

TEST_F(OAuth2LoginDialogTest, ClearingCookiesRemovesTheListedHostsOnlyForBeatlink)
{
    server.route("GET", "/login", ServiceAnswer::text(200, "<html>in</html>", "text/html").withCookie("harness=1; Path=/"));
    server.route("GET", "/check", ServiceAnswer::text(200, "<html>check</html>", "text/html"));
    auto owner = makeOwner("/login");
    ZBOAuth2LoginDialog* dialog = makeDialog(owner);
    dialog->Show();
    WebViewLoads loads(dialog->webPage());
    auto cookieOfNextCheck = [&] {
        server.clearRequests();
        const size_t before = loads.urls().size();
        dialog->changeURL(ZBString(page("/check")));
        EXPECT_TRUE(pumpToolkitUntil([&] { return loads.urls().size() > before && serverSaw("/check"); }));
        for (const RecordedRequest& request : server.requests())
            if (request.path == "/check")
                return request.header("Cookie");
        return std::string("(no request)");
    };
    dialog->openAuthorizeURL(ZBString("*"));
    ASSERT_TRUE(pumpToolkitUntil([&] { return loads.sawLoadOf(page("/login")); }));
    ASSERT_EQ(cookieOfNextCheck(), "harness=1");

    dialog->clearCookies("other");
    EXPECT_EQ(cookieOfNextCheck(), "harness=1");

    loadPreferences();
    getPreferences()->setString("ServiceBeatLinkCookieHosts", "beatport.invalid, 127.0.0.1", false,
                                ZBPreferences::Program);
    const std::string log = capturedLog([&] {
        dialog->clearCookies("beatlink");
        EXPECT_TRUE(pumpToolkitUntil([&] {
            const std::vector<std::string> sites = webCookieSites(dialog->webPage());
            return std::find(sites.begin(), sites.end(), "127.0.0.1") == sites.end();
        }));
    });
    deletePreferences();
    EXPECT_NE(log.find("removing the cookies and cached pages of 1 sites"), std::string::npos) << log;
    EXPECT_EQ(cookieOfNextCheck(), "");
}

TEST_F(OAuth2LoginDialogTest, ChangeURLFromAWorkerThreadLoadsThePage)
{
    server.route("GET", "/worker", ServiceAnswer::text(200, "<html>worker</html>", "text/html"));
    ZBOAuth2LoginDialog* dialog = makeDialog(nullptr);
    WebViewLoads loads(dialog->webPage());
    std::thread worker([&] { dialog->changeURL(ZBString(page("/worker"))); });
    worker.join();
    ASSERT_TRUE(pumpToolkitUntil([&] { return loads.sawLoadOf(page("/worker")); }));
    EXPECT_EQ(dialog->webPage()->currentURL(), page("/worker"));
}

TEST_F(OAuth2LoginDialogTest, WithoutAWebBackEndTheUserIsToldAndTheDialogCancels)
{
    struct Case {
        const char* name;
        const char* backend;    // null: the default
        const char* module;     // null: the real web module
        const char* logged;     // the reason in the log
    };
    const Case cases[] = {
        {"no such back end", "no such engine", nullptr, "no web back end (no such engine)"},
        {"no web module", nullptr, "libnorvik_no_such_module.so", "libnorvik_no_such_module.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBOAuth2LoginDialog::setWebBackendForTesting(c.backend);
        setWebModuleForTesting(c.module);
        ZBOAuth2LoginDialog* dialog = nullptr;
        // The web page is made when first needed, not with the dialog (which the program builds at
        // start for a configured service).
        const std::string built = capturedLog([&] { dialog = makeDialog(makeOwner("/authorize"), true); });
        EXPECT_EQ(built.find(c.logged), std::string::npos) << built;
        int code = 0;
        const std::string shown = capturedLog([&] { code = dialog->ShowModal(); });
        EXPECT_EQ(code, wxID_CANCEL);
        EXPECT_EQ(dialog->webPage(), nullptr);
        EXPECT_NE(shown.find(c.logged), std::string::npos) << shown;
        EXPECT_NE(shown.find("cannot show its page: no web back end"), std::string::npos) << shown;
        ASSERT_EQ(messageBoxes().size(), 1u);
        EXPECT_EQ(messageBoxes()[0].caption, "Message");
        EXPECT_FALSE(dialog->IsShown());
        dialogs.clear();
        freshAnswers();
    }
}

TEST_F(OAuth2LoginDialogTest, WhenThePageProcessEndsTheModalDialogCancelsAndSaysSo)
{
    server.route("GET", "/authorize", ServiceAnswer::text(200, "<html>sign in</html>", "text/html"));
    ZBOAuth2LoginDialog* dialog = makeDialog(makeOwner("/authorize"), true);
    WebViewLoads loads(dialog->webPage());
    ASSERT_TRUE(pumpToolkitUntil([&] { return loads.sawLoadOf(page("/authorize")); }));
    ZBWebPage* web = dialog->webPage();
    ZBGlobalTaskDispatch::getInstance()->postToMain([web] { web->endPageProcessForTesting(); });
    ModalWatchdog watchdog(*dialog, 30000);
    const std::string log = capturedLog([&] { EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL); });
    EXPECT_NE(log.find("page process of 'znd-test' ended"), std::string::npos) << log;
    ASSERT_EQ(messageBoxes().size(), 1u);
    EXPECT_EQ(messageBoxes()[0].caption, "Message");
}

TEST(WebHosts, AddressesSplitIntoHostAndPort)
{
    struct Case {
        const char* address;
        bool bare;
        bool ok;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"https://API.Example.com/v4/", false, true, "api.example.com", ""},
        {"http://127.0.0.1:8080/upgrade?x=1", false, true, "127.0.0.1", "8080"},
        {"http://user:pw@127.0.0.3/", false, true, "127.0.0.3", ""},
        {"http://[::1]:99/", false, true, "::1", "99"},
        {"127.0.0.1:8080", true, true, "127.0.0.1", "8080"},
        {"127.0.0.1:8080", false, false, "", ""},
        {"http://host:port/", false, false, "", ""},
        {"http:///path", false, false, "", ""},
        // A web view reads a backslash as a slash in web addresses: the host is what it will visit.
        {"http://evil.test\\@account.tidal.test/upgrade", false, true, "evil.test", ""},
        {"https://evil.test:8443\\x@account.tidal.test/", false, true, "evil.test", "8443"},
        {"http://a@evil.test\\@account.tidal.test/", false, true, "evil.test", ""},
        {"http://evil.test?@account.tidal.test/", false, true, "evil.test", ""},
        {"http://evil.test#@account.tidal.test/", false, true, "evil.test", ""},
        {"http://account.tidal.test@evil.test\\x", false, true, "evil.test", ""},
        {"http://\\evil.test/", false, false, "", ""},
        {"evil.test\\@account.tidal.test", true, true, "evil.test", ""},
        // Tabs and line breaks vanish and surrounding blanks are trimmed before the address is read.
        {"http://evil.test\t\\@account.tidal.test/", false, true, "evil.test", ""},
        {"http://acc\nount.tidal.test/", false, true, "account.tidal.test", ""},
        {" https://account.tidal.test/ ", false, true, "account.tidal.test", ""},
        // Outside the web's own schemes a backslash belongs to the user name.
        {"znd-test://evil.test\\@account.tidal.test/", false, true, "account.tidal.test", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ZBWebHost host;
        ASSERT_EQ(splitWebHost(c.address, c.bare, &host), c.ok);
        if (c.ok) {
            EXPECT_EQ(host.host, c.host);
            EXPECT_EQ(host.port, c.port);
        }
    }
    const std::vector<ZBWebHost> list = parseWebHostList(" a.example.com, https://b.example.com:444/x;;c ");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].host, "b.example.com");
    EXPECT_EQ(list[1].port, "444");
    EXPECT_EQ(list[2].host, "c");
}

TEST(WebHosts, AHostBelongsToItsSiteAndTheDomainsAboveIt)
{
    struct Case {
        const char* host;
        const char* site;
        bool belongs;
    };
    const Case cases[] = {
        {"api.beatport.com", "beatport.com", true},
        {"beatport.com", "beatport.com", true},
        {"notbeatport.com", "beatport.com", false},
        {"beatport.com", "api.beatport.com", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(webHostBelongsToSite(c.host, c.site), c.belongs) << c.host << " / " << c.site;
}

}  // namespace
