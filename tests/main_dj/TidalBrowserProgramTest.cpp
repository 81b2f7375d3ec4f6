/*
 * Runs the whole program headless against a local service and checks how the browser node, the
 * TIDAL plugin and its client fit together. SetUp starts the server and installs the recording
 * login window. Preferences then carry the server's settings into the program, so both must be in
 * place before a test calls startProgram(). One test follows sign-in from the plugin's tree entry
 * to the recorded window calls, the other checks that a preference keeps the plugin out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ZBPreferences.h"
#include "database/ZBBrowserTree.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "integrations/tidal/ZBBrowserPluginTidal.h"
#include "integrations/ZBServiceBrowserPlugins.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/RecordingLoginWindow.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/TidalService.h"

namespace {

// The program with the default skin and TIDAL pointed at a loopback stand-in: start-up makes the
// real plugin and client, and its menu reaches the login window.
class TidalBrowserProgramTest : public HeadlessProgramTest {
protected:
    ServiceTestServer server{true};
    std::shared_ptr<std::vector<std::string>> windowLog;
    // Copied into the preferences by preferencesLoaded(), so a test sets it before startProgram().
    int32_t disableTidal = 0;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        windowLog = RecordingLoginWindow::install();
    }
    void TearDown() override
    {
        // The program stops first, while the server and the login window maker it may use still
        // exist. Clearing the maker keeps the recorder out of later tests.
        stopProgram();
        ZBServiceBrowserPlugin::setLoginWindowMaker(nullptr);
        server.stop();
    }
    void preferencesLoaded() override
    {
        ZBPreferences* preferences = getPreferences();
        for (const auto& [name, value] : tidal_service::configFor(server).settings)
            preferences->setString(name.c_str(), value.c_str(), false, ZBPreferences::Program);
        preferences->setString("ServiceCaFile", server.caFile().c_str(), false, ZBPreferences::Program);
        preferences->setInt("DisableTidal", disableTidal, false, ZBPreferences::Program);
        // As the application does before it makes its main window (which loads the skin).
        registerServiceBrowserPlugins();
    }
    // Null if the node is missing or of another type, so callers assert on it before use.
    ZBNodeBrowser* browser() { return dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1)); }
};

TEST_F(TidalBrowserProgramTest, StartUpMakesThePluginUnderTheBrowserRootAndItsMenuOpensTheLoginWindow)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ZBNodeBrowser* node = browser();
    ASSERT_NE(node, nullptr);
    auto* plugin = dynamic_cast<ZBBrowserPluginTidal*>(node->getPluginByType(ZBBrowserPlugin::kTypeTidal));
    ASSERT_NE(plugin, nullptr);
    ASSERT_NE(plugin->getService(), nullptr);
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        const ZBBrowserTreeNode* root = node->getTree().findNode(plugin->getRootNodeId());
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->parent, nullptr);
        EXPECT_EQ(root->parent->id, node->getRootId());
        EXPECT_EQ(root->item.name.toStdString(), "TIDAL (right-click to sign in)");
    }

    // The client's start-up task makes the authorize address; then the menu's sign-in entry.
    ZBTidal* client = plugin->getService();
    // The address is empty until the client has prepared it, so frames run until it appears.
    ASSERT_TRUE(framesUntil([&] { return !client->getAuthorizeURL(ZBString("*")).isEmpty(); }));
    const std::string authorize = client->getAuthorizeURL(ZBString("*")).toStdString();
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        node->showPluginMenu(ZBBrowserPlugin::kTypeTidal, 10, 10);
        node->menuItemCallback(0, ZBBrowserPluginTidal::kMenuLoginOrLogout);
    }
    answers.runPending();
    // A fatal check, because the entries are indexed below.
    ASSERT_EQ(windowLog->size(), 4u);
    EXPECT_EQ((*windowLog)[0], "made scheme=znd title=Connect to TIDAL at 10,10 size 900x700");
    // Each sign-in page gets a state of its own: the addresses agree apart from it.
    const auto withoutState = [](std::string address) {
        // The address must contain "&state=", whose 7 characters are skipped to reach the value.
        // For "a?b=1&state=xyz&c=2", value is 12 and the next '&' is at 15, so three characters
        // go, leaving "a?b=1&state=&c=2". With no later '&', erase runs to the end.
        const size_t value = address.find("&state=") + 7;
        return address.erase(value, address.find('&', value) - value);
    };
    EXPECT_EQ(withoutState((*windowLog)[2]), "open " + withoutState(authorize));
    // rfind from position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(authorize.rfind(server.baseUrl() + "/login/authorize?", 0), 0u) << authorize;
}

TEST_F(TidalBrowserProgramTest, ADisabledServiceGetsNoPlugin)
{
    disableTidal = 1;
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ZBNodeBrowser* node = browser();
    // Checked first, so that a null plugin below means no plugin rather than no browser.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getPluginByType(ZBBrowserPlugin::kTypeTidal), nullptr);
}

}  // namespace
