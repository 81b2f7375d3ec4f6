/*
 * Drives the BPM Supreme browser plugin against a fake client and checks the tree rows, captions
 * and lists it builds. The fixture starts the plugin, which makes its client through the given
 * maker, and `made` then exposes that client with its calls and requests. A test changes the
 * client's state or answers a recorded request, then runs mainQueue, because the plugin's reaction
 * is posted there. Captions and list contents are checked only after the queue has run.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "integrations/bpmsupreme/ZBBrowserPluginBPMSupreme.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/FakeServiceClients.h"
#include "tests/support/ServicePluginFixture.h"

namespace {

using Playlists = std::list<ZBBPMSupreme::Playlist>;

// A category as a chart answer carries it: a name and a link, with no tracks yet and `loaded` left
// at its default.
ZBBPMSupreme::Playlist category(const std::string& name, const std::string& url)
{
    ZBBPMSupreme::Playlist playlist;
    playlist.name = ZBString(name);
    playlist.url = ZBString(url);
    return playlist;
}

// An answer that already holds its tracks. The name stays empty, so the row captions checked below
// cannot come from it.
ZBBPMSupreme::Playlist withTracks(int count)
{
    ZBBPMSupreme::Playlist playlist;
    playlist.loaded = true;
    playlist.tracks = ServicePluginFixture::tracks(count);
    return playlist;
}

class BPMSupremeBrowserPlugin : public ServicePluginFixture {
protected:
    // Shared with the maker, which fills in the client when the plugin asks for one. Declared
    // before the plugin, so it is also destroyed after it.
    std::shared_ptr<FakeMade<FakeBPMSupremeClient>> made = std::make_shared<FakeMade<FakeBPMSupremeClient>>();
    std::unique_ptr<ZBBrowserPluginBPMSupreme> plugin;

    void SetUp() override
    {
        ServicePluginFixture::SetUp();
        plugin = std::make_unique<ZBBrowserPluginBPMSupreme>(&host, FakeBPMSupremeClient::maker(made));
        start(*plugin);
        // client() dereferences this pointer unchecked, so a plugin that made no client has to
        // stop the test here.
        ASSERT_NE(made->client, nullptr);
    }
    void TearDown() override
    {
        // The plugin was given the address of `host`, so it goes before the base fixture is torn
        // down.
        plugin.reset();
        ServicePluginFixture::TearDown();
    }
    FakeBPMSupremeClient& client() { return *made->client; }
    // State 1 is the connected state. The change alone does not update the rows; the queued
    // notification has to run first.
    void connect()
    {
        client().changeState(1);
        mainQueue.runPending();
    }
};

TEST_F(BPMSupremeBrowserPlugin, InitMakesTheClientWithThisProgramsNameThenTheRowsThenSignsInFromTheStore)
{
    EXPECT_EQ(plugin->getDescription().toStdString(), "BPM Supreme plugin");
    EXPECT_EQ(plugin->getTypeId(), 7);
    EXPECT_TRUE(plugin->supportsSearch());
    EXPECT_TRUE(plugin->prepareTracks({ZBString("bpmsupreme://track/1_2")}, true));
    EXPECT_STREQ(plugin->getLogoFileName(), "bpmsupreme-logo.png");
    // The scheme is found anywhere in the text, here after "see ", and not only at its start.
    EXPECT_TRUE(plugin->ownsTrackUrl(ZBString("see bpmsupreme://track/5_6")));
    EXPECT_FALSE(plugin->ownsTrackUrl(ZBString("soundcloud://track/5")));

    std::string folder = getAppDataFolder().toStdString();
    // The folder may come with or without a trailing slash; exactly one is wanted before
    // "BPMSupreme" in the expected path.
    if (folder.back() != '/')
        folder += '/';
    EXPECT_EQ(made->arguments, (std::vector<std::string>{folder + "BPMSupreme", "NorvikDecks x64", "3.20.7.0"}));
    // Starting makes one call, the automatic sign-in. The lists are requested only once the client
    // reports that it is connected.
    EXPECT_EQ(client().calls, std::vector<std::string>{"login auto ''"});
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_bpmsupreme_name][txt_postfix_rclick_to_connect]");
    EXPECT_EQ(childNames(plugin->getRootNodeId()),
              (std::vector<std::string>{"Crate", "[txt_pl_search]", "[txt_top_downloads]", "[txt_radio_charts]",
                                        "[txt_new_releases]"}));
    EXPECT_FALSE(host.getListBySlot(plugin->getCrateListSlot())->isLocked());
    EXPECT_FALSE(host.getListBySlot(plugin->getSearchListSlot())->isLocked());
}

TEST_F(BPMSupremeBrowserPlugin, MessagesAndUnknownStatesOnlyLog)
{
    struct Case {
        int type;
        int state;
        const char* log;
    };
    // Type 1 is a message in the disconnected state; type 0 is a state change to 2, which is
    // neither 0 (disconnected) nor 1 (connected). Both must end in the log, without a dialog, a
    // request or a new caption.
    const Case cases[] = {
        {1, 0, "-- znd: unknown bpmsupreme callbackNotification message='Renew now'\n"},
        {0, 2, "-- znd: unknown bpmsupreme connection type\n"},
    };
    for (const Case& c : cases) {
        // Set directly instead of through changeState, so the notification on the next line is the
        // one under test.
        client().state = c.state;
        client().notifyPlugin(ZBBPMSupreme::NotificationType(c.type), "Renew now");
        // The plugin handles the notification inside runPending, so the capture has to surround
        // that call and not notifyPlugin.
        const std::string log = capturedLog([&] { mainQueue.runPending(); });
        EXPECT_TRUE(logContains(log, c.log)) << log;
        dialogs.runPending();
        EXPECT_TRUE(dialogs.questions().empty());
        EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_bpmsupreme_name][txt_postfix_rclick_to_connect]");
        EXPECT_EQ(client().requests.size(), 0u);
    }
}

TEST_F(BPMSupremeBrowserPlugin, ConnectedFillsTheCrateAndCountsEveryCategoryEvenOneWithoutAList)
{
    connect();
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_bpmsupreme_name][txt_postfix_connected]");
    EXPECT_EQ(client().requests.texts(),
              (std::vector<std::string>{"getCrate", "getTopDownloads", "getRadioCharts", "getNewReleases"}));
    EXPECT_EQ(name(plugin->getCrateNodeId()), "Crate");
    ASSERT_TRUE(client().requests.answer("getCrate", true, withTracks(5)));
    mainQueue.runPending();
    EXPECT_EQ(name(plugin->getCrateNodeId()), "Crate (5)");
    EXPECT_FALSE(host.getListBySlot(plugin->getCrateListSlot())->isLocked());

    host.refuseAddList = host.addListCalls + 1;  // the second of the three lists gets no slot
    ASSERT_TRUE(client().requests.answer("getTopDownloads", true,
                                         Playlists{category("Pop", "/charts/pop"), category("Rock", "/charts/rock"),
                                                   category("Latin", "/charts/latin")}));
    const std::string log = capturedLog([&] { mainQueue.runPending(); });
    EXPECT_TRUE(logContains(log, "-- znd: error creating list listNo_tmp=-1\n")) << log;
    // The total counts the categories received, not the rows made: three arrived, but Rock got no
    // list and therefore no row.
    EXPECT_EQ(name(plugin->getTopDownloadsNodeId()), "[txt_top_downloads][total 3]");
    EXPECT_EQ(childNames(plugin->getTopDownloadsNodeId()), (std::vector<std::string>{"Pop", "Latin"}));

    ASSERT_TRUE(client().requests.fail("getRadioCharts", "rate limited"));
    const std::string failure = capturedLog([&] { mainQueue.runPending(); });
    EXPECT_TRUE(logContains(failure, "-- znd: getRadioCharts success=0 ('rate limited')\n")) << failure;
    // A failed request replaces the total with the error postfix and leaves the folder in the
    // tree.
    EXPECT_EQ(name(plugin->getRadioChartsNodeId()), "[txt_radio_charts][txt_postfix_playlists_error]");

    // Signed out: the crate empties and the captions come back.
    client().changeState(0);
    mainQueue.runPending();
    EXPECT_EQ(host.getListBySlot(plugin->getCrateListSlot())->getCount(), 0);
    EXPECT_EQ(name(plugin->getCrateNodeId()), "Crate");
    EXPECT_TRUE(children(plugin->getTopDownloadsNodeId()).empty());
    EXPECT_EQ(name(plugin->getTopDownloadsNodeId()), "[txt_top_downloads]");
}

TEST_F(BPMSupremeBrowserPlugin, ACategoryRowIsFetchedOnceAndNeverAgainAfterAFailure)
{
    connect();
    ASSERT_TRUE(client().requests.answer("getNewReleases", true,
                                         Playlists{category("Fresh", "https://api.test/new/1"),
                                                   category("Older", "https://api.test/new/2")}));
    mainQueue.runPending();
    // Drops the requests made on connecting, so the counts below cover row fetches alone.
    client().requests.clear();
    const int32_t fresh = children(plugin->getNewReleasesNodeId())[0];
    const int32_t older = children(plugin->getNewReleasesNodeId())[1];

    select(fresh);
    // The first fetch is still unanswered here. Selecting the row again must not send a second
    // one.
    select(fresh);
    EXPECT_EQ(client().requests.texts(), std::vector<std::string>{"getPlaylistFromURL https://api.test/new/1"});
    EXPECT_EQ(name(fresh), "Fresh[txt_postfix_playlists_updating]");
    ASSERT_TRUE(client().requests.answer("getPlaylistFromURL", true, withTracks(7)));
    mainQueue.runPending();
    EXPECT_EQ(name(fresh), "Fresh[total 7]");
    EXPECT_EQ(listOfRow(fresh)->getCount(), 7);
    EXPECT_FALSE(listOfRow(fresh)->isLocked());

    select(older);
    ASSERT_TRUE(client().requests.fail("getPlaylistFromURL https://api.test/new/2", "gone"));
    mainQueue.runPending();
    EXPECT_EQ(name(older), "Older[txt_postfix_playlists_error]");
    // The failed row keeps its error and is not requested again, so the count stays at two: one
    // fetch for Fresh and one for Older.
    select(older);
    EXPECT_EQ(client().requests.size(), 2u);

    // The crate, the search list and the folders have nothing to fetch.
    for (int32_t row : {plugin->getCrateNodeId(), plugin->getSearchNodeId(), plugin->getNewReleasesNodeId()})
        select(row);
    EXPECT_EQ(client().requests.size(), 2u);

    // A search needs no row selection; its answer goes straight into the list of the search slot.
    plugin->search(ZBString("disco"));
    ASSERT_TRUE(client().requests.answer("getSearchResults disco", true, withTracks(3)));
    mainQueue.runPending();
    EXPECT_EQ(host.getListBySlot(plugin->getSearchListSlot())->getCount(), 3);
}

TEST_F(BPMSupremeBrowserPlugin, DeinitLetsGoOfTheClientAndLateAnswersAreDropped)
{
    connect();
    ASSERT_TRUE(client().requests.answer("getCrate", true, withTracks(2)));
    // The crate's answer is already queued at this point but has not run. When the queue runs
    // after deinit it must change nothing, so the caption stays "Crate" and does not become "Crate
    // (2)".
    plugin->deinit();
    mainQueue.runPending();
    EXPECT_EQ(plugin->getService(), nullptr);
    EXPECT_EQ(name(plugin->getCrateNodeId()), "Crate");
}

}  // namespace
