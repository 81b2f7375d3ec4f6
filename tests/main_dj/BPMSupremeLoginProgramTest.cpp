/*
 * Runs a sign-in to the record pool through the whole program, against a local server. SetUp()
 * starts the server and the toolkit, and preferencesLoaded() points the client at the server
 * before the plugins are registered. The test then picks the menu item, lets a queued script fill
 * in the dialog and waits until the server has the request and the service has changed state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <wx/dialog.h>

#include "common/ZBAppFolders.h"
#include "common/ZBPreferences.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/ZBAccountWindow.h"
#include "integrations/bpmsupreme/ZBBrowserPluginBPMSupreme.h"
#include "integrations/ZBServiceBrowserPlugins.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/main_dj/TestToolkit.h"
#include "tests/support/BPMSupremeFixtures.h"
#include "tests/support/ServiceTestServer.h"

namespace {

// The program with the record pool at a loopback stand-in: start-up makes the real plugin and
// client, the browser's menu opens the sign-in window, and what the user typed reaches the pool.
class BPMSupremeLoginProgramTest : public HeadlessProgramTest {
protected:
    ServiceTestServer server{true};
    TestToolkit toolkit;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("POST", "/v1/login", ServiceAnswer::json(200, bpmfixture::signInAnswer("tok-menu")));
        ASSERT_NO_FATAL_FAILURE(toolkit.start());
    }
    // The program goes first, since it may still use the toolkit and talk to the server while it
    // shuts down.
    void TearDown() override
    {
        stopProgram();
        toolkit.stop();
        server.stop();
    }
    // The settings must be in the store before the plugins are registered, so that the client
    // finds the local server and its certificate authority.
    void preferencesLoaded() override
    {
        ZBPreferences* preferences = getPreferences();
        for (const auto& [name, value] : bpmfixture::configFor(server).settings)
            preferences->setString(name.c_str(), value.c_str(), false, ZBPreferences::Program);
        preferences->setString("ServiceCaFile", server.caFile().c_str(), false, ZBPreferences::Program);
        // As the application does before it makes its main window (which loads the skin).
        std::filesystem::create_directories(getAppDataFolder().toStdString());
        registerServiceBrowserPlugins();
    }
    ZBNodeBrowser* browser() { return dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1)); }
    bool signInArrived()
    {
        for (const RecordedRequest& request : server.requests())
            if (request.method == "POST" && request.path == "/v1/login" &&
                request.body.find("\"dj@example.com\"") != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(BPMSupremeLoginProgramTest, TheMenuOpensTheSignInWindowAndTheTypedLoginReachesThePool)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ZBNodeBrowser* node = browser();
    ASSERT_NE(node, nullptr);
    auto* plugin =
        dynamic_cast<ZBBrowserPluginBPMSupreme*>(node->getPluginByType(ZBBrowserPlugin::kTypeBPMSupreme));
    ASSERT_NE(plugin, nullptr);
    ASSERT_NE(plugin->getService(), nullptr);

    ZBDialogAnswer signIn;
    // Runs in place of the user once the dialog opens, and its return value is the dialog's
    // result.
    signIn.script = [](wxDialog& dialog) {
        setAccountText(&dialog, accountids::kLoginEmail, ZBString("DJ@Example.com"));
        setAccountText(&dialog, accountids::kLoginPassword, ZBString("Crate-Digger"));
        return int(wxID_OK);
    };
    // Has to be queued before the window opens, or the dialog would find no answer.
    answers.queueAnswer(signIn);
    {
        // The lock covers only the menu's event; it is released at the end of the block, before
        // runPending() opens the dialog.
        ZBSkin::LockGuard guard(*window->getSkin());
        node->showPluginMenu(ZBBrowserPlugin::kTypeBPMSupreme, 10, 10);
        node->menuItemCallback(0, ZBBrowserPluginBPMSupreme::kMenuLoginOrLogout);
        // Inside the menu's event the window does not open yet.
        EXPECT_TRUE(answers.questions(ZBDialogQuestion::Modal).empty());
    }
    answers.runPending();
    const auto windows = answers.questions(ZBDialogQuestion::Modal);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].caption, "Login to BPM Supreme");
    ASSERT_TRUE(framesUntil([&] { return signInArrived(); })) << "the pool never got the sign-in";
    // The request's arrival shows only that it was sent; this waits for the service to act on the
    // answer.
    ASSERT_TRUE(framesUntil([&] { return plugin->getService()->getState() == 1; }));
}

}  // namespace
