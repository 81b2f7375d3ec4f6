/*
 * Runs the plugin against a fake client and checks what comes out of it: names in the tree, lists,
 * log lines, dialogs and the calls that reach the client. The client does not exist until begin()
 * has started the plugin. Its notifications and answers wait in mainQueue, so a test first changes
 * the fake's state or answers a request, then runs the queue, and only then looks at the tree.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "integrations/soundcloud/ZBBrowserPluginSoundCloud.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/FakeServiceClients.h"
#include "tests/support/ServicePluginFixture.h"

namespace {

// Titles count from "Set 0", and tracks() is passed 100, 200, 300 and so on, which keeps the
// tracks of one playlist apart from those of the next.
std::list<ZBSoundCloud::Playlist> playlists(int count, int tracksEach)
{
    std::list<ZBSoundCloud::Playlist> records;
    for (int i = 0; i < count; ++i) {
        ZBSoundCloud::Playlist playlist;
        playlist.title = ZBString("Set " + std::to_string(i));
        playlist.tracks = ServicePluginFixture::tracks(tracksEach, 100 * (i + 1));
        records.push_back(std::move(playlist));
    }
    return records;
}

class SoundCloudBrowserPlugin : public ServicePluginFixture {
protected:
    // Shared with the maker given to the plugin: client stays null until the plugin makes one, and
    // arguments keeps what the maker was called with.
    std::shared_ptr<FakeMade<FakeSoundCloudClient>> made = std::make_shared<FakeMade<FakeSoundCloudClient>>();
    std::unique_ptr<ZBBrowserPluginSoundCloud> plugin;

    void SetUp() override
    {
        ServicePluginFixture::SetUp();
        // Made but not started, so a test can still set preferences; the credentials reach the
        // client when begin() has it made.
        plugin = std::make_unique<ZBBrowserPluginSoundCloud>(&host, FakeSoundCloudClient::maker(made));
    }
    void TearDown() override
    {
        plugin.reset();
        ServicePluginFixture::TearDown();
    }
    // Call it through ASSERT_NO_FATAL_FAILURE: a fatal assertion leaves only this method, and the
    // test would otherwise go on to use a null client.
    void begin()
    {
        start(*plugin);
        ASSERT_NE(made->client, nullptr);
    }
    FakeSoundCloudClient& client() { return *made->client; }
    // State 1 is connected and 0 is disconnected. The plugin takes in the change when the queue
    // runs, not when the state is set.
    void connect()
    {
        client().changeState(1);
        mainQueue.runPending();
    }
};

TEST_F(SoundCloudBrowserPlugin, InitMakesAnUnlockedSearchListThePlaylistsFolderAndTheClient)
{
    setPreference("ServiceSoundCloudClientId", "id-from-settings");
    setPreference("ServiceSoundCloudClientSecret", "secret-from-settings");
    ASSERT_NO_FATAL_FAILURE(begin());
    EXPECT_EQ(plugin->getDescription().toStdString(), "SoundCloud plugin");
    EXPECT_EQ(plugin->getTypeId(), 6);
    EXPECT_TRUE(plugin->supportsSearch());
    EXPECT_FALSE(plugin->resolvesTrackUrls());
    EXPECT_STREQ(plugin->getLogoFileName(), "soundcloud-logo-w.png");
    EXPECT_TRUE(plugin->ownsTrackUrl(ZBString("soundcloud://track/42")));
    // The same path under another scheme is refused, so it is the scheme that decides.
    EXPECT_FALSE(plugin->ownsTrackUrl(ZBString("tidal://track/42")));

    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_soundcloud_name_disconnected]");
    EXPECT_EQ(childNames(plugin->getRootNodeId()), (std::vector<std::string>{"[txt_pl_search]", "[txt_pl_playlists]"}));
    EXPECT_FALSE(host.getListBySlot(plugin->getSearchListSlot())->isLocked());
    EXPECT_TRUE(host.tree.findNode(plugin->getPlaylistsNodeId())->expanded);

    std::string folder = getAppDataFolder().toStdString();
    // The folder may or may not end in a slash; adding one only where it is lacking makes "data"
    // and "data/" both lead to "data/SoundCloud".
    if (folder.back() != '/')
        folder += '/';
    // Compared in the maker's order: folder, redirect address, secret, then id. All are strings,
    // so a swap of secret and id would compile and show only here.
    EXPECT_EQ(made->arguments, (std::vector<std::string>{folder + "SoundCloud", "znd-sc://sc-oauth2-redirect",
                                                          "secret-from-settings", "id-from-settings"}));
}

TEST_F(SoundCloudBrowserPlugin, NotificationsOtherThanTheConnectionOnlyLogAndUnknownStatesChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    struct Case {
        int type;
        int state;
        const char* log;
    };
    // Types 1 and 5 are not connection notifications. Type 0 is one, but its state 2 is neither
    // connected nor disconnected.
    const Case cases[] = {
        {1, 0, "-- znd: unknown soundcloud callbackNotification message='note'\n"},
        {5, 0, "-- znd: unknown soundcloud callbackNotification message='note'\n"},
        {0, 2, "-- znd: unknown soundcloud connection type\n"},
    };
    for (const Case& c : cases) {
        // Written to the field directly, so the notification sent on the next line is the only one
        // the plugin handles.
        client().state = c.state;
        client().notifyPlugin(ZBSoundCloud::NotificationType(c.type), "note");
        // The plugin logs while the queue runs, so the queue has to run inside the capture.
        const std::string log = capturedLog([&] { mainQueue.runPending(); });
        EXPECT_TRUE(logContains(log, c.log)) << log;
        // Runs dialogs that are still waiting, so the empty list below cannot be due to one that
        // had not opened yet.
        dialogs.runPending();
        EXPECT_TRUE(dialogs.questions().empty()) << "no window for type " << c.type;
        EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_soundcloud_name_disconnected]");
        EXPECT_EQ(client().requests.size(), 0u);
    }
}

TEST_F(SoundCloudBrowserPlugin, ThreePlaylistsArriveFilledUnlockedOwnerlessAndCountedByTheCountTextAlone)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    connect();
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_soundcloud_name_connected]");
    EXPECT_EQ(name(plugin->getPlaylistsNodeId()), "[txt_pl_playlists_updating]");
    // The request is found by its name, so this also shows that connecting made the plugin ask for
    // playlists.
    ASSERT_TRUE(client().requests.answer("getUserPlaylists", true, playlists(3, 2)));
    mainQueue.runPending();

    EXPECT_EQ(name(plugin->getPlaylistsNodeId()), "[playlists 3]");
    const std::vector<int32_t> rows = children(plugin->getPlaylistsNodeId());
    ASSERT_EQ(rows.size(), 3u);
    for (int32_t row : rows) {
        EXPECT_EQ(itemOf(row)->owner, nullptr);
        ASSERT_NE(listOfRow(row), nullptr);
        EXPECT_EQ(listOfRow(row)->getCount(), 2);
        EXPECT_FALSE(listOfRow(row)->isLocked());
    }

    // Selecting a playlist row or the search row asks the client for nothing.
    const size_t before = client().requests.size();
    // The tracks came along with the playlists and already fill the lists, so a selection has
    // nothing left to load.
    select(rows[0]);
    select(plugin->getSearchNodeId());
    EXPECT_EQ(client().requests.size(), before);

    // A search fills the search list, which stays open to the user.
    plugin->search(ZBString("tide"));
    // The search text is part of the recorded request, so it is checked together with the call.
    // The results come as a playlist record in which only the tracks are filled.
    ASSERT_TRUE(client().requests.answer("getSearchResults tide", true, ZBSoundCloud::Playlist{{}, {}, 0, tracks(4)}));
    mainQueue.runPending();
    EXPECT_EQ(host.getListBySlot(plugin->getSearchListSlot())->getCount(), 4);
    EXPECT_FALSE(host.getListBySlot(plugin->getSearchListSlot())->isLocked());

    // Disconnected: the folder empties and gets its plain caption back.
    client().changeState(0);
    mainQueue.runPending();
    EXPECT_TRUE(children(plugin->getPlaylistsNodeId()).empty());
    EXPECT_EQ(name(plugin->getPlaylistsNodeId()), "[txt_pl_playlists]");
}

TEST_F(SoundCloudBrowserPlugin, AFailedPlaylistLoadShowsTheErrorTextAndLogs)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    connect();
    ASSERT_TRUE(client().requests.fail("getUserPlaylists", "offline"));
    const std::string log = capturedLog([&] { mainQueue.runPending(); });
    EXPECT_TRUE(logContains(log, "-- znd: getUserPlaylists success=0 ('offline')\n")) << log;
    EXPECT_EQ(name(plugin->getPlaylistsNodeId()), "[txt_pl_playlists_error]");
}

TEST_F(SoundCloudBrowserPlugin, PrepareTracksAnswersTrueEvenWithoutAClient)
{
    // begin() was not called, so there is no client to ask, and the second entry is not even an
    // address; the answer is true all the same.
    EXPECT_TRUE(plugin->prepareTracks({ZBString("soundcloud://track/1"), ZBString("other")}, true));
    EXPECT_EQ(made->client, nullptr);
}

TEST_F(SoundCloudBrowserPlugin, SignInWithoutTheProgramsCredentialsSaysTheServiceIsNotConfigured)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    plugin->loginOrLogout();
    plugin->login();
    const auto questions = dialogs.questions();
    // Each of the two calls raises its own message, and the empty window log at the end shows that
    // neither went on to a login window.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[0].message.find("not configured"), std::string::npos) << questions[0].message;
    // In the user's words, with the guide that says where they are set: no setting's own name.
    EXPECT_NE(questions[0].message.find("the SoundCloud client id and secret"), std::string::npos)
        << questions[0].message;
    EXPECT_NE(questions[0].message.find("docs/services.md"), std::string::npos) << questions[0].message;
    // Searching for the shared start of the names covers the id setting and the secret setting at
    // once.
    EXPECT_EQ(questions[0].message.find("ServiceSoundCloud"), std::string::npos) << questions[0].message;
    EXPECT_TRUE(windowLog->empty());
}

TEST_F(SoundCloudBrowserPlugin, TheMenuSignsInThroughTheLoginWindowAndOutAfterTheQuestion)
{
    setPreference("ServiceSoundCloudClientId", "id");
    setPreference("ServiceSoundCloudClientSecret", "secret");
    ASSERT_NO_FATAL_FAILURE(begin());
    plugin->onMenuCommand(ZBBrowserPluginSoundCloud::kMenuLoginOrLogout);
    // The menu command leaves its window to the pending dialogs, so the log is complete only after
    // they have run. openConnectPage() below needs no such step.
    dialogs.runPending();
    // The whole log is compared, so order counts: the window is made, centred and given its page
    // before it runs modally.
    EXPECT_EQ(*windowLog, (std::vector<std::string>{
                              "made scheme=znd-sc title=Connect to SoundCloud at 10,10 size 900x700", "centre",
                              "open https://auth.soundcloud-stand-in.test/", "modal"}));

    windowLog->clear();
    // No "made" entry is expected this time, as the window from the first sign-in serves again.
    plugin->openConnectPage();
    EXPECT_EQ(*windowLog,
              (std::vector<std::string>{"centre", "load https://connect.soundcloud-stand-in.test/", "modal"}));

    // Set without a notification, so the plugin has to look at the client's present state to
    // choose signing out over signing in.
    client().state = 1;
    // Queued ahead of the call, because loginOrLogout() asks its question before it returns and
    // goes on to the logout only with an answer.
    dialogs.queueAnswer({true});
    plugin->loginOrLogout();
    EXPECT_EQ(client().calls, std::vector<std::string>{"logout forget"});
}

}  // namespace
