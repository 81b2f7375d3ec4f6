#include <gtest/gtest.h>

#include <string>

#include "common/ZBPreferences.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/muvika/ZBBrowserPluginMuvikaKaraoke.h"
#include "integrations/ZBServiceBrowserPlugins.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/main_dj/TestToolkit.h"
#include "tests/support/MuvikaTestService.h"
#include "tests/support/ServiceTestServer.h"

namespace {

// The program with Party Tyme Karaoke pointed at the loopback Muvika service: start-up makes the
// real plugin and client, the browser menu's login entry opens the login window, and what the
// user types there reaches the service.
class MuvikaAccountProgramTest : public HeadlessProgramTest {
protected:
    ServiceTestServer server{true};
    MuvikaTestService service;
    // The window toolkit on the private display, for the program's dialogs; it stops with the
    // test, so the programs of later tests find none, as they expect.
    TestToolkit toolkit;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(toolkit.start());
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.routeResponder("GET", ZBMuvikaKaraoke::kEndpointPath,
                              [this](const RecordedRequest& request) { return service.serve(request); });
        // The plugin's client speaks as the program's own version.
        service.clientVersion = ZBBrowserPluginMuvikaKaraoke::kSoftwareVersion;
        service.refusals["account_login"] = R"({"code":401,"message":"unknown user"})";
    }
    void TearDown() override
    {
        stopProgram();
        toolkit.stop();
        server.stop();
    }
    void preferencesLoaded() override
    {
        ZBPreferences* preferences = getPreferences();
        const ZBServiceConfig config = muvikaTestConfig(service, server.baseUrl(), server.caFile());
        for (const auto& [name, value] : config.settings)
            preferences->setString(name.c_str(), value.c_str(), false, ZBPreferences::Program);
        preferences->setString("ServiceCaFile", server.caFile().c_str(), false, ZBPreferences::Program);
        registerServiceBrowserPlugins();
    }
    ZBNodeBrowser* browser() { return dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1)); }
    bool served(const std::string& method, const std::string& needle, std::string* opened)
    {
        for (const MuvikaTestService::Request& request : service.served())
            if (request.method == method && request.opened.find(needle) != std::string::npos) {
                *opened = request.opened;
                return true;
            }
        return false;
    }
};

TEST_F(MuvikaAccountProgramTest, TheLoginMenuEntryOpensTheLoginWindowAndTheLoginReachesTheService)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ZBNodeBrowser* node = browser();
    ASSERT_NE(node, nullptr);
    auto* plugin = dynamic_cast<ZBBrowserPluginMuvikaKaraoke*>(node->getPluginByType(ZBBrowserPlugin::kTypeMuvika));
    ASSERT_NE(plugin, nullptr);
    ZBMuvikaKaraoke* client = plugin->getService();
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(framesUntil([&] { return client->getState() == ZBMuvikaKaraoke::kSessionOpen; }));

    ZBDialogAnswer typed;
    std::string windowTitle;
    typed.script = [&](wxDialog& dialog) {
        windowTitle = std::string(dialog.GetTitle().utf8_str());
        setAccountText(&dialog, accountids::kLoginEmail, ZBString("Host@Venue.test"));
        setAccountText(&dialog, accountids::kLoginPassword, ZBString("s3cret"));
        return int(wxID_OK);
    };
    answers.queueAnswer(typed);
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        node->showPluginMenu(ZBBrowserPlugin::kTypeMuvika, 10, 10);
        node->menuItemCallback(0, ZBBrowserPluginMuvikaKaraoke::kMenuLoginOrLogout);
    }
    // The window opens once the menu's event has returned, outside the skin lock.
    EXPECT_TRUE(windowTitle.empty());
    answers.runPending();
    EXPECT_EQ(windowTitle, "Login to Party Tyme Karaoke");

    std::string opened;
    // The typed login, lower-cased (the start-up's automatic login came before it).
    ASSERT_TRUE(framesUntil([&] { return served("account_login", "host@venue.test", &opened); }));
    // The password travels only as its hash.
    EXPECT_EQ(opened.find("s3cret"), std::string::npos) << opened;

    // The refusal comes back through the "main" queue: its message, then the login window again.
    const auto loginWindows = [&] {
        size_t count = 0;
        for (const ZBDialogQuestion& question : answers.questions(ZBDialogQuestion::Modal))
            count += question.caption == "Login to Party Tyme Karaoke" ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(framesUntil([&] {
        answers.runPending();
        return loginWindows() == 2;
    }));
    EXPECT_EQ(answers.questions(ZBDialogQuestion::Box).size(), 1u);
}

}  // namespace
