/*
 * Runs the program against a local HTTPS server that plays the song shop, and buys a song by
 * tapping its catalogue row. The server's routes are set up first, then the program starts,
 * fetches the zipped catalogue and fills a browser list from it. The tap goes in as pointer events
 * on the playlist node, and the result is read back both from the cart list and from the track's
 * status in the library.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "codecs/TagField.h"
#include "common/ZBAppFolders.h"
#include "common/ZBAttributeMap.h"
#include "common/ZBPreferences.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "integrations/karaokenet/ZBBrowserPluginKaraokeNet.h"
#include "integrations/ZBServiceBrowserPlugins.h"
#include "tests/gui/RecordingRender.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/KaraokeNetCatalogue.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/ZipFixture.h"

namespace {

// The program with the default skin and the song shop at a loopback stand-in: start-up makes the
// shop's plugin with its real client, which brings the catalogue into the browser.
class KaraokeShopBrowserProgramTest : public HeadlessProgramTest {
protected:
    ServiceTestServer server{true};

    // Both routes must be in place before a test calls startProgram(), since the shop's client
    // fetches from them during start-up.
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("GET", "/songshop/cat/api_account_setup.php",
                     ServiceAnswer::json(200, R"({"countries":["Norway"],"states":[]})"));
        const std::string zip = temp / "shop-catalog.zip";
        ASSERT_TRUE(writeZipFixture(
            zip, {{"karaokenet_songs.xml", catalogXml({catalogSong("501"), catalogSong("502")})}}));
        server.route("GET", "/songshop/xml/karaokenet_songs.zip",
                     ServiceAnswer::text(200, TempFolder::read(zip), "application/zip"));
    }
    // The program stops first, so its client is finished before the server it talks to goes away.
    void TearDown() override
    {
        stopProgram();
        server.stop();
    }
    // The server's address is known here because SetUp() started it before the program was
    // started. Both settings must be written before the makers are registered and the plugin reads
    // them.
    void preferencesLoaded() override
    {
        ZBPreferences* preferences = getPreferences();
        preferences->setString("ServiceKaraokeNetShopBase", server.baseUrl().c_str(), false, ZBPreferences::Program);
        preferences->setString("ServiceCaFile", server.caFile().c_str(), false, ZBPreferences::Program);
        // As the application does before it makes its main window (which loads the skin): the
        // data folder the service folders go in, and the makers.
        std::filesystem::create_directories(getAppDataFolder().toStdString());
        registerServiceBrowserPlugins();
    }
    ZBNodeBrowser* browser() { return dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1)); }
    // Gives -1 for a link the library does not know, so a match with an expected status also
    // proves that the track was stored.
    int32_t ostatusOf(const char* link)
    {
        TZBDatabaseTrack track;
        return ZBDatabase::getInstance()->findTrack(-1, ZBString(link), &track) ? track.ostatus : -1;
    }
};

TEST_F(KaraokeShopBrowserProgramTest, ATapAtTheRightEdgeOfACatalogueRowPutsTheSongInTheCart)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ZBNodeBrowser* node = browser();
    ASSERT_NE(node, nullptr);
    auto* shop = dynamic_cast<ZBBrowserPluginKaraokeNet*>(node->getPluginByType(ZBBrowserPlugin::kTypeKaraokeNet));
    ASSERT_NE(shop, nullptr);
    ASSERT_NE(shop->getService(), nullptr);
    ZBList* catalog = node->getListBySlot(shop->getCatalogListSlot());
    ZBList* cart = node->getListBySlot(shop->getCartListSlot());
    ASSERT_NE(catalog, nullptr);
    ASSERT_NE(cart, nullptr);
    // The catalogue arrives while frames run, so the list count and the end of the shop's start-up
    // are both awaited before anything is tapped.
    ASSERT_TRUE(framesUntil([&] { return catalog->getCount() == 2 && shop->isInitDone(); }));
    EXPECT_EQ(ostatusOf("karnet://track/502"), ZBBrowserPluginKaraokeNet::kInCatalogue);

    auto* playlist = dynamic_cast<ZBNodePlaylist*>(invoker().node("playlist", -1));
    ASSERT_NE(playlist, nullptr);
    float width = 0;
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        node->selectNode(shop->getCatalogNodeId());
        // The skinless window leaves the node unsized: give it a table as a skin would.
        ZBAttributeMap attributes;
        playlist->readAttributes(&attributes);
        playlist->setMinimumSize(600, 400);
        // Puts the list chosen by selectNode() into the table now, so that the draw below already
        // works with the two catalogue rows.
        playlist->applyPendingList();
        playlist->visible = 1;
        playlist->draw(1.0f / 30.0f, makeRecordingContext().get(), 0, 0);
        width = playlist->width;
    }
    ASSERT_GT(width, 0);

    // The second row, tapped at 96 % of its width.
    const float rowY = float(playlist->getRowHeightPx()) * 1.5f;
    // 1.5 row heights down is the middle of the second row, which holds song 502. The x follows
    // the drawn width: at 600 pixels it would be 576.
    ASSERT_TRUE(invoker().sendEvent("playlist", -1, ZBNodeEventPointerDown, 0, width * 0.96f, rowY, 0));
    ASSERT_TRUE(invoker().sendEvent("playlist", -1, ZBNodeEventPointerUp, 0, width * 0.96f, rowY, 0));
    EXPECT_EQ(cart->getCount(), 1);
    EXPECT_EQ(ostatusOf("karnet://track/502"), ZBBrowserPluginKaraokeNet::kInCart);
    // The first row must keep its status, which shows that the tap reached one row and not the
    // whole list.
    EXPECT_EQ(ostatusOf("karnet://track/501"), ZBBrowserPluginKaraokeNet::kInCatalogue);
}

}  // namespace
