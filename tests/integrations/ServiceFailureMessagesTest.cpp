/*
 * Checks what the user is told when a service cannot be used. The wording of serviceFailureText is
 * tested first on its own, over a table of client errors, and then as it comes out of plugins and
 * a request client that meet a dead server or a missing address. Message boxes and windows are
 * recorded instead of waiting for a user, and a scripted answer can act on the real window in the
 * user's place. Where the failure arrives later, the test has to pump the toolkit or run the main
 * queue until the box is recorded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>

#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/bpmsupreme/ZBBrowserPluginBPMSupreme.h"
#include "integrations/karaokenet/ZBBrowserPluginKaraokeNet.h"
#include "integrations/kcp/ZBBrowserPluginKCP.h"
#include "integrations/muvika/ZBBrowserPluginMuvikaKaraoke.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "integrations/runtime/ZBServiceMessages.h"
#include "integrations/songrequest/ZBBmq.h"
#include "integrations/songrequest/ZBKaraoQ.h"
#include "integrations/tidal/ZBBrowserPluginTidal.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "tests/common/Await.h"
#include "tests/gui/XvfbToolkit.h"
#include "tests/integrations/BmqClientFixture.h"
#include "tests/support/ClosedLoopbackPort.h"
#include "tests/support/FakeTidalClient.h"
#include "tests/support/KaraokeCloudProService.h"
#include "tests/support/ServicePluginFixture.h"
#include "tests/support/WebEngineForTests.h"

namespace {

// What a user must never be shown: a setting's internal name, or a client's bare error text.
void expectUserWords(const std::string& text)
{
    // Unanchored, so a setting's name is caught anywhere in a sentence. Ordinary uses of the word
    // "Service" pass, because a capital must follow it directly.
    EXPECT_FALSE(std::regex_search(text, std::regex("Service[A-Z][A-Za-z]+"))) << text;
    for (const char* bare : {"no Internet or server not responding", "service not configured", "unauthorized",
                             "refresh token is empty"})
        EXPECT_EQ(text.find(bare), std::string::npos) << text;
}

TEST(ServiceFailureTexts, EveryServiceSaysWhatWentWrongInItsOwnName)
{
    // The names the services' windows and plugins tell the user in.
    const char* const services[] = {"TIDAL",
                                    "SoundCloud",
                                    "Beatport",
                                    "Beatsource",
                                    "MusicWorx",
                                    ZBBrowserPluginBPMSupreme::kServiceName,
                                    ZBBrowserPluginKCP::kServiceName,
                                    ZBBrowserPluginMuvikaKaraoke::kServiceName,
                                    ZBBrowserPluginKaraokeNet::kShopName,
                                    ZBBmq::kServiceName,
                                    ZBKaraoQ::kServiceName};
    struct Case {
        const char* clientError;   // as a client answers it
        const char* saying;        // what the user reads instead
        bool pointsToGuide;
    };
    // Several client errors share one saying: three mean no connection and three mean signed out.
    // The missing configuration is the one case that sends the user to the guide.
    const Case cases[] = {
        {"no Internet or server not responding", "cannot reach its server", false},
        {"no Internet access", "cannot reach its server", false},
        {"not connected (no-account/offline)", "cannot reach its server", false},
        {kServiceNotConfigured, "is not configured: it needs the address of its server", true},
        {"unauthorized", "You are signed out of", false},
        {"refresh token is empty", "You are signed out of", false},
        {"you are not logged-in", "You are signed out of", false},
    };
    // Eleven names by seven errors give 77 texts, so a saying that works for one service but loses
    // the name of another is found.
    for (const char* service : services)
        for (const Case& entry : cases) {
            SCOPED_TRACE(std::string(service) + " / " + entry.clientError);
            const std::string text = serviceFailureText(service, ZBString(entry.clientError)).toStdString();
            EXPECT_NE(text.find(service), std::string::npos) << text;
            EXPECT_NE(text.find(entry.saying), std::string::npos) << text;
            // Compares two truths instead of just searching: the guide must be named where a
            // setting is the cause and must be absent elsewhere.
            EXPECT_EQ(text.find("docs/services.md") != std::string::npos, entry.pointsToGuide) << text;
            expectUserWords(text);
        }
}

TEST(ServiceFailureTexts, TheServicesOwnAnswerFollowsItsName)
{
    EXPECT_EQ(serviceFailureText("KaraoQ", ZBString("venue closed")).toStdString(), "KaraoQ: venue closed");
    const std::string empty = serviceFailureText("BMQ", ZBString()).toStdString();
    // rfind limited to position 0 is a prefix test: it gives 0 when the text starts with "BMQ: "
    // and npos otherwise.
    EXPECT_EQ(empty.rfind("BMQ: ", 0), 0u) << empty;
    EXPECT_GT(empty.size(), std::string("BMQ: ").size()) << "an empty error still says something";
}

// The TIDAL plugin with a scripted client, whose sign-in window is the real one.
class TidalSignInMessages : public ServicePluginFixture {
protected:
    // Shared with the maker that the plugin is given; the client made by it is reached through
    // here, and is checked for null once the plugin has started.
    std::shared_ptr<FakeTidalClient::Made> made = std::make_shared<FakeTidalClient::Made>();
    std::unique_ptr<ZBBrowserPluginTidal> plugin;

    void SetUp() override
    {
        // The answer is an error text, empty when the toolkit is ready. Stopping here keeps real
        // windows from being made without a display.
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
        allowWebEngineInContainer();
        ZBGlobalTaskDispatch::renewIfStopped();
        ServicePluginFixture::SetUp();
        // A null maker selects the real sign-in window. It is set after the base SetUp, so nothing
        // done there can replace it.
        ZBServiceBrowserPlugin::setLoginWindowMaker(nullptr);
        plugin = std::make_unique<ZBBrowserPluginTidal>(&host, FakeTidalClient::maker(made));
        start(*plugin);
        ASSERT_NE(made->client, nullptr);
    }
    void TearDown() override
    {
        // The plugin was given the address of the fixture's host, so it goes before the base class
        // tears down.
        plugin.reset();
        ServicePluginFixture::TearDown();
    }
    // Message boxes only; windows shown modally are asked for under ZBDialogQuestion::Modal.
    std::vector<ZBDialogQuestion> boxes() const { return dialogs.questions(ZBDialogQuestion::Box); }
};

TEST_F(TidalSignInMessages, ASignInPageThatCannotLoadIsToldNotLeftBlank)
{
    // Has to live as long as the page may be loading: the address below names its port, where
    // nothing listens.
    HeldLoopbackPort closed;
    made->client->authorizeURL = "http://127.0.0.1:" + std::to_string(closed.port()) + "/authorize?state=1";
    // Both flags start at their failing values, so a script that never ran cannot pass for a
    // window that closed properly.
    bool told = false;
    bool stillShown = true;
    wxDialog* window = nullptr;
    ZBDialogAnswer user;
    // Runs in place of the modal loop, so it shows the window itself, pumps events until the
    // plugin has raised its box, and then answers as a user who cancels. It captures locals by
    // reference, which holds because login() runs it before the test goes on.
    user.script = [&](wxDialog& dialog) {
        window = &dialog;
        dialog.Show();
        // The load fails some time after the window is shown. The 60 seconds are a ceiling, since
        // the wait ends as soon as a box is there.
        told = pumpToolkitUntil([&] { return !boxes().empty(); }, std::chrono::seconds(60));
        stillShown = dialog.IsShown();
        return int(wxID_CANCEL);
    };
    dialogs.queueAnswer(user);
    plugin->login();

    ASSERT_TRUE(told) << "the window said nothing about its page";
    EXPECT_FALSE(stillShown) << "the window stayed open on an empty page";
    ASSERT_EQ(boxes().size(), 1u);
    // Copied because boxes() returns a temporary vector, which is gone at the end of the
    // statement.
    const std::string text = boxes()[0].message;
    EXPECT_NE(text.find("The TIDAL sign-in page could not be loaded"), std::string::npos) << text;
    EXPECT_NE(text.find("TIDAL cannot reach its server"), std::string::npos) << text;
    expectUserWords(text);

    // The plugin's window goes at the toolkit's next idle time, while this test's toolkit runs.
    plugin.reset();
    // Only the pointer's value is looked up among the objects waiting to be deleted; the dialog
    // may already be gone, so it must not be dereferenced here.
    EXPECT_TRUE(pumpToolkitUntil([&] { return !wxTheApp->IsScheduledForDestruction(window); }));
}

TEST_F(TidalSignInMessages, WithoutASignInAddressNoWindowOpensAndTheGuideIsNamed)
{
    made->client->authorizeURL.clear();
    for (const bool fromMenu : {true, false}) {
        SCOPED_TRACE(fromMenu ? "menu" : "subscription page");
        // Boxes add up over both passes of the loop, so each pass is measured against its own
        // start: 0 to 1, then 1 to 2.
        const size_t before = boxes().size();
        if (fromMenu)
            plugin->loginOrLogout();
        else
            plugin->openSubscriptionPage();
        ASSERT_EQ(boxes().size(), before + 1);
        const std::string text = boxes().back().message;
        EXPECT_NE(text.find("TIDAL is not configured: it needs the address of its sign-in page"), std::string::npos)
            << text;
        EXPECT_NE(text.find("docs/services.md"), std::string::npos) << text;
        expectUserWords(text);
    }
    EXPECT_TRUE(dialogs.questions(ZBDialogQuestion::Modal).empty()) << "a window opened on an empty page";
}

// Karaoke Cloud Pro's plugin over the real client, whose server is a loopback port nothing
// listens on.
class KCPOfflineMessages : public ServicePluginFixture {
protected:
    // Declared before plugin and so destroyed after it: the port outlasts the client that is
    // pointed at it.
    HeldLoopbackPort closed;
    std::unique_ptr<ZBBrowserPluginKCP> plugin;

    void SetUp() override
    {
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
        ServicePluginFixture::SetUp();
        const std::string base = "http://127.0.0.1:" + std::to_string(closed.port());
        // base is captured by value, because a reference to this local would dangle if the maker
        // were called after SetUp returned.
        plugin = std::make_unique<ZBBrowserPluginKCP>(
            &host, [base](ZBString folder, ZBKaraokeCloudPro::NotificationCallback notify, ZBDispatchQueueBase* queue) {
                return std::make_unique<ZBKaraokeCloudPro>(std::move(folder), std::move(notify), queue,
                                                           kcpfixture::configFor(base, ""));
            });
        start(*plugin);
    }
    void TearDown() override
    {
        plugin.reset();
        ServicePluginFixture::TearDown();
    }
    std::vector<ZBDialogQuestion> boxes() const { return dialogs.questions(ZBDialogQuestion::Box); }
};

TEST_F(KCPOfflineMessages, ASignInThatHasToGoOfflineSaysTheServerIsOutOfReach)
{
    ZBDialogAnswer typed;
    // Fills in the real window's fields by their ids and returns wxID_OK, so the plugin goes on as
    // if the user had confirmed.
    typed.script = [](wxDialog& dialog) {
        setAccountText(&dialog, accountids::kLoginEmail, ZBString("host@venue.test"));
        setAccountText(&dialog, accountids::kLoginPassword, ZBString("secret"));
        return int(wxID_OK);
    };
    dialogs.queueAnswer(typed);
    plugin->internal_showLoginWindow();
    ASSERT_TRUE(awaitCondition(
        [&] {
            // The plugin hears from its client through this queue, so the condition must run it on
            // each try; waiting alone would not bring the box.
            mainQueue.runPending();
            return !boxes().empty();
        },
        std::chrono::seconds(60)))
        << "going offline was not told";
    const std::string text = boxes()[0].message;
    EXPECT_NE(text.find("Karaoke Cloud Pro cannot reach its server"), std::string::npos) << text;
    EXPECT_NE(text.find("offline"), std::string::npos) << text;
    expectUserWords(text);
    // One failed sign-in is told once; a second box for the same cause fails here.
    EXPECT_EQ(boxes().size(), 1u);
}

using BmqSignInMessages = BmqClientFixture;

TEST_F(BmqSignInMessages, WithoutItsAddressTheSignInSaysWhatIsMissingAndSendsNothing)
{
    ZBServiceConfig config = BmqFixtureService::configFor(server);
    // The rest of the configuration stays usable, so the message can only come from the missing
    // address.
    config.settings["ServiceBMQApiBase"].clear();
    makeClient(std::move(config));
    ZBDialogAnswerProvider answers;
    setDialogHandler(&answers);
    client->connect();
    // The handler points at a local, so it is taken out before that local goes. This also means
    // that connect() must raise its box before it returns.
    setDialogHandler(nullptr);
    const auto boxes = answers.questions(ZBDialogQuestion::Box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].message.find("BMQ is not configured: it needs the address of its server"), std::string::npos)
        << boxes[0].message;
    EXPECT_NE(boxes[0].message.find("docs/services.md"), std::string::npos) << boxes[0].message;
    expectUserWords(boxes[0].message);
    EXPECT_TRUE(answers.questions(ZBDialogQuestion::Modal).empty());
    // The client is destroyed before the server's record is read, so it can send nothing after the
    // check.
    client.reset();
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
