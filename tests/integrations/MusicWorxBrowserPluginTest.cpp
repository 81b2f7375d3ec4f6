/*
 * Drives the MusicWorx browser plugin against a fake client and checks the rows, lists, dialogs
 * and log lines that come out. The fixture starts the plugin, which gets its client from the
 * maker. A test then changes the client's state and runs the main queue so that the plugin reacts,
 * answers or fails the pending requests by name, and runs the queue again so that the answers
 * reach the tree. An expectation placed before the matching queue run would still see the old
 * rows.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "integrations/musicworx/ZBBrowserPluginMusicWorx.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/FakeServiceClients.h"
#include "tests/support/ServicePluginFixture.h"

namespace {

// Builds an answer with trackCount tracks. A count of 0 gives the empty playlist that the folder
// total must still include.
ZBMusicWorx::Playlist record(const std::string& name, int trackCount)
{
    ZBMusicWorx::Playlist playlist;
    playlist.name = name;
    playlist.image = name + ".jpg";
    playlist.tracks = ServicePluginFixture::tracks(trackCount);
    return playlist;
}

class MusicWorxBrowserPlugin : public ServicePluginFixture {
protected:
    // Shared with the maker handed to the plugin. Its client is set once the plugin has been
    // started, which SetUp asserts before a test uses it.
    std::shared_ptr<FakeMade<FakeMusicWorxClient>> made = std::make_shared<FakeMade<FakeMusicWorxClient>>();
    std::unique_ptr<ZBBrowserPluginMusicWorx> plugin;

    void SetUp() override
    {
        ServicePluginFixture::SetUp();
        plugin = std::make_unique<ZBBrowserPluginMusicWorx>(&host, FakeMusicWorxClient::maker(made));
        start(*plugin);
        ASSERT_NE(made->client, nullptr);
    }
    void TearDown() override
    {
        // The plugin was built with a pointer to host, so it goes before the base fixture tears
        // its part down.
        plugin.reset();
        ServicePluginFixture::TearDown();
    }
    FakeMusicWorxClient& client() { return *made->client; }
    ZBList* allTracks() { return host.getListBySlot(plugin->getAllTracksListSlot()); }
    // Available, with every list answered.
    void fill(int trackCount)
    {
        client().changeState(1);
        // Lets the plugin react to the new state. The requests answered below are its reaction, so
        // this run has to come first.
        mainQueue.runPending();
        client().requests.answer("getAllTracks", true, record("tracks", trackCount));
        client().requests.answer("getPlaylists", true, std::list<ZBMusicWorx::Playlist>{record("Warm up", 2),
                                                                                         record("Empty", 0)});
        client().requests.answer("getCharts", true, std::list<ZBMusicWorx::Playlist>{record("Top 40", 3)});
        mainQueue.runPending();
    }
};

TEST_F(MusicWorxBrowserPlugin, WithoutTheCompanionDatabaseOnlyTheFixedRowsShowUnderANotAvailableRoot)
{
    EXPECT_EQ(plugin->getDescription().toStdString(), "MusicWorx plugin");
    EXPECT_EQ(plugin->getTypeId(), 12);
    EXPECT_FALSE(plugin->supportsSearch());
    EXPECT_FALSE(plugin->prepareTracks({ZBString("musicworx://track/1")}, true));
    EXPECT_STREQ(plugin->getLogoFileName(), "musicworx-logo.png");
    EXPECT_TRUE(plugin->ownsTrackUrl(ZBString("musicworx://track/9")));

    // State 0 stands for a missing database: the root says not available, the fixed rows stay and
    // no request goes out.
    client().changeState(0);
    mainQueue.runPending();
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_musicworx_name][txt_postfix_not_available]");
    EXPECT_EQ(childNames(plugin->getRootNodeId()),
              (std::vector<std::string>{"[txt_all_tracks]", "[txt_pl_playlists]", "[txt_charts]"}));
    EXPECT_EQ(allTracks()->getCount(), 0);
    EXPECT_TRUE(allTracks()->isLocked()) << "also in slot 0";
    EXPECT_EQ(client().requests.size(), 0u);
}

TEST_F(MusicWorxBrowserPlugin, EveryRefreshEmptiesAllTracksAndCountsEmptyPlaylists)
{
    fill(5);
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_musicworx_name][txt_postfix_connected]");
    EXPECT_EQ(allTracks()->getCount(), 5);
    EXPECT_EQ(name(plugin->getAllTracksNodeId()), "[txt_all_tracks][total 5]");
    // The total counts playlists and not tracks: Warm up with 2 tracks and Empty with none give 2.
    EXPECT_EQ(name(plugin->getPlaylistsNodeId()), "[txt_pl_playlists][total 2]");
    EXPECT_EQ(childNames(plugin->getPlaylistsNodeId()), (std::vector<std::string>{"Warm up", "Empty"}));
    EXPECT_EQ(listOfRow(children(plugin->getPlaylistsNodeId())[1])->getCount(), 0);
    EXPECT_EQ(name(plugin->getChartsNodeId()), "[txt_charts][total 1]");

    // Another refresh: All Tracks is empty again until its answer, and the folders are rebuilt.
    client().changeState(1);
    mainQueue.runPending();
    EXPECT_EQ(allTracks()->getCount(), 0);
    EXPECT_EQ(name(plugin->getAllTracksNodeId()), "[txt_all_tracks][txt_postfix_playlists_updating]");
    EXPECT_TRUE(children(plugin->getPlaylistsNodeId()).empty());
    // Three tracks after the earlier five tell replacing from appending, which would give 8.
    client().requests.answer("getAllTracks", true, record("tracks", 3));
    mainQueue.runPending();
    EXPECT_EQ(allTracks()->getCount(), 3) << "appended to the emptied list, not to the old entries";
}

TEST_F(MusicWorxBrowserPlugin, FailuresLogTheirLinesAndShowTheErrorCaptions)
{
    client().changeState(1);
    mainQueue.runPending();
    client().requests.fail("getAllTracks", "locked");
    client().requests.fail("getPlaylists", "locked");
    client().requests.fail("getCharts", "locked");
    // The failures wait in the main queue until this run, so capturing around it is enough to
    // catch their log lines.
    const std::string log = capturedLog([&] { mainQueue.runPending(); });
    for (const char* line : {"-- znd: musicworx: getAllTracks success=0 ('locked')\n",
                             "-- znd: musicworx: getPlaylists success=0 ('locked')\n",
                             "-- znd: musicworx: getCharts success=0 ('locked')\n"})
        EXPECT_TRUE(logContains(log, line)) << line;
    EXPECT_EQ(name(plugin->getAllTracksNodeId()), "[txt_all_tracks][txt_postfix_playlists_error]");
    EXPECT_EQ(name(plugin->getChartsNodeId()), "[txt_charts][txt_postfix_playlists_error]");
}

TEST_F(MusicWorxBrowserPlugin, SelectingRowsRequestsNothingAndSignOutOnlyAsks)
{
    fill(2);
    // Taken after the fill, whose own requests are already counted, so the later checks compare
    // with this number and not with zero.
    const size_t before = client().requests.size();
    for (int32_t row : {plugin->getAllTracksNodeId(), plugin->getPlaylistsNodeId(),
                        children(plugin->getPlaylistsNodeId())[0], children(plugin->getChartsNodeId())[0]})
        select(row);
    EXPECT_EQ(client().requests.size(), before);

    // Confirming and declining must end alike: the question is shown, while the requests, the
    // tracks and the root caption stay as they were.
    for (bool answer : {true, false}) {
        dialogs.queueAnswer({answer});
        plugin->loginOrLogout();
        EXPECT_EQ(dialogs.questions().back().message, "[txt_pl_confirm_logout]");
    }
    EXPECT_EQ(client().requests.size(), before);
    EXPECT_EQ(allTracks()->getCount(), 2);
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_musicworx_name][txt_postfix_connected]");
    EXPECT_TRUE(windowLog->empty());
}

TEST_F(MusicWorxBrowserPlugin, MessagesOpenABoxAndUnknownKindsAndStatesOnlyLog)
{
    client().notifyPlugin(ZBMusicWorx::kUserMessage, "Companion library is being updated");
    mainQueue.runPending();
    // The message passes through two queues: the main queue hands it to the dialogs, and this run
    // opens the box.
    dialogs.runPending();
    ASSERT_EQ(dialogs.questions(ZBDialogQuestion::Box).size(), 1u);

    client().notifyPlugin(ZBMusicWorx::NotificationType(4), "odd");
    // The state is set directly, without changeState, so the notification on the next line is sent
    // by hand. Both odd notifications are then handled in the one captured run.
    client().state = 3;
    client().notifyPlugin(ZBMusicWorx::kConnectionChanged, "");
    const std::string log = capturedLog([&] { mainQueue.runPending(); });
    EXPECT_TRUE(logContains(log, "-- znd: unknown musicworx callbackNotification message='odd'\n")) << log;
    EXPECT_TRUE(logContains(log, "-- znd: unknown musicworx connection type\n")) << log;
    // Even in a state the plugin does not know, this must not send a request.
    plugin->loginOrLogout();
    EXPECT_EQ(client().requests.size(), 0u);
}

}  // namespace
