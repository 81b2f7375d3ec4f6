/*
 * Exercises a ZBBrowserPluginBeatLink against a fake client that records calls and holds requests
 * until a test answers or fails them. A typical test calls begin, moves the client to a state,
 * settles a request and runs mainQueue, because the plugin's reaction is queued and the tree shows
 * it only afterwards. Results are read back as row captions, list counts, recorded calls and the
 * login window's log. These records keep growing, so a test clears them before the step it wants
 * to judge alone.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBAppFolders.h"
#include "integrations/beatlink/ZBBrowserPluginBeatLink.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/FakeServiceClients.h"
#include "tests/support/ServicePluginFixture.h"

namespace {

using Genres = std::list<ZBBeatLink::Genre>;
using Playlists = std::list<ZBBeatLink::Playlist>;

// The list counts and "[total n]" captions expected further down follow from trackCount; 0 makes a
// playlist that arrives without tracks.
ZBBeatLink::Playlist playlist(int64_t id, const std::string& name, int trackCount)
{
    ZBBeatLink::Playlist record;
    record.id = id;
    record.name = ZBString(name);
    record.tracks = ServicePluginFixture::tracks(trackCount);
    return record;
}

// The tests share one plugin, created by begin, and reach its client through the made record
// rather than through the plugin.
class BeatLinkBrowserPlugin : public ServicePluginFixture {
protected:
    // Shared with the maker passed to the plugin: the maker's side records the client and its
    // construction arguments here, and the tests read them back.
    std::shared_ptr<FakeMade<FakeBeatLinkClient>> made = std::make_shared<FakeMade<FakeBeatLinkClient>>();
    std::unique_ptr<ZBBrowserPluginBeatLink> plugin;

    // The plugin goes first because it holds a pointer to host, which belongs to the base fixture.
    // The deck stopper is static and would outlive the test, while the lambda a test installs
    // refers to that test's local variables, so it has to be cleared.
    void TearDown() override
    {
        plugin.reset();
        ZBBrowserPluginBeatLink::setDeckStopper(nullptr);
        ServicePluginFixture::TearDown();
    }
    // A failed ASSERT here returns only from begin, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
    // otherwise the test would carry on and dereference a null client.
    void begin(bool isBeatport = false)
    {
        plugin = std::make_unique<ZBBrowserPluginBeatLink>(&host, isBeatport, FakeBeatLinkClient::maker(made));
        start(*plugin);
        ASSERT_NE(made->client, nullptr);
    }
    // Valid only after begin has succeeded, as it dereferences made->client.
    FakeBeatLinkClient& client() { return *made->client; }
    // Runs the queue straight away, so on return the captions and the new requests already reflect
    // the state.
    void changeState(int32_t state)
    {
        client().changeState(state);
        mainQueue.runPending();
    }
    ZBList* locker() { return host.getListBySlot(plugin->getLockerListSlot()); }
};

TEST_F(BeatLinkBrowserPlugin, TheBeatportFlagChoosesTypeTextsFolderLoginWindowAndLinks)
{
    struct Case {
        bool beatport;
        int32_t type;
        const char* name;
        const char* folder;
        const char* logo;
        const char* window;
        const char* own;
        const char* other;
    };
    const Case cases[] = {
        {true, 8, "[txt_beatport_name]", "Beatport", "logo-beatport-128.png",
         "made scheme=znd-bp title=Connect to Beatport at 10,10 size 900x700", "beatport://track/7",
         "beatsource://track/7"},
        {false, 9, "[txt_beatsource_name]", "Beatsource", "logo-beatsource-128.png",
         "made scheme=znd-bs title=Connect to Beatsource at 10,10 size 900x700", "beatsource://track/7",
         "beatport://track/7"},
    };
    // The folder may come with or without a trailing slash; adding a missing one lets the expected
    // path be formed by plain concatenation below.
    std::string dataFolder = getAppDataFolder().toStdString();
    if (dataFolder.back() != '/')
        dataFolder += '/';
    for (const Case& c : cases) {
        // Without this, front() in the second round would still be the window line of the first.
        windowLog->clear();
        ASSERT_NO_FATAL_FAILURE(begin(c.beatport));
        EXPECT_EQ(plugin->getTypeId(), c.type);
        EXPECT_EQ(plugin->getDescription().toStdString(), "Beatport/Beatsource Link plugin");
        EXPECT_TRUE(plugin->resolvesTrackUrls());
        EXPECT_STREQ(plugin->getLogoFileName(), c.logo);
        EXPECT_TRUE(plugin->ownsTrackUrl(ZBString(c.own)));
        EXPECT_FALSE(plugin->ownsTrackUrl(ZBString(c.other)));
        // The second construction argument of the client is its data folder, which differs per
        // service so that the two keep separate files.
        EXPECT_EQ(made->arguments[1], dataFolder + c.folder);
        EXPECT_EQ(windowLog->front(), c.window);
        EXPECT_EQ(name(plugin->getRootNodeId()), std::string(c.name) + "[txt_postfix_rclick_to_connect]");
        EXPECT_EQ(childNames(plugin->getRootNodeId()),
                  (std::vector<std::string>{"[txt_pl_search]", "[txt_offline_locker]", "[txt_my_playlists]",
                                            "[txt_top_tracks]", std::string(c.name) + " [txt_pl_playlists]"}));
        // The search list lands in slot 0 and is locked all the same.
        EXPECT_TRUE(host.getListBySlot(plugin->getSearchListSlot())->isLocked());
        EXPECT_TRUE(locker()->isLocked());
        // Both rounds use the same host, so the first plugin is shut down and destroyed before the
        // next one starts.
        plugin->deinit();
        plugin.reset();
    }
}

TEST_F(BeatLinkBrowserPlugin, PrepareTracksLocksOnlyItsOwnLinksWithAUsableId)
{
    ASSERT_NO_FATAL_FAILURE(begin(false));
    // Of six links only two pass: the others have a foreign scheme, no id, a non-numeric id, or 19
    // digits. That 19-digit number would still fit an int64_t, so the limit is on length: 18
    // digits are accepted, 19 are not. Skipped links do not turn the result false.
    EXPECT_TRUE(plugin->prepareTracks({ZBString("beatsource://track/7"), ZBString("beatport://track/8"),
                                       ZBString("beatsource://track/"), ZBString("beatsource://track/x9"),
                                       ZBString("beatsource://track/1234567890123456789"),
                                       ZBString("beatsource://track/123456789012345678")},
                                      true));
    EXPECT_EQ(client().calls, (std::vector<std::string>{"setTrackInOfflineLocker 7 keep",
                                                        "setTrackInOfflineLocker 123456789012345678 keep"}));

    // Without a client nothing is prepared.
    plugin->deinit();
    EXPECT_FALSE(plugin->prepareTracks({ZBString("beatsource://track/7")}, false));
}

TEST_F(BeatLinkBrowserPlugin, EachStateCaptionsTheRootAndRequestsItsLists)
{
    ASSERT_NO_FATAL_FAILURE(begin(false));
    struct Case {
        int32_t state;
        const char* root;
        std::vector<std::string> requests;
    };
    // The rows run in order on one plugin, so each is also a transition from the one before. State
    // 3 requests what state 2 does plus the genres, and state 0 requests nothing. The locker is
    // asked for as playlist -1 with an empty path, hence the trailing space.
    const Case cases[] = {
        {1, "[txt_beatsource_name][txt_postfix_rclick_to_connect] Preview/Guest", {"getGenres"}},
        {2, "[txt_beatsource_name][txt_postfix_connected_offline]", {"getPlaylistTracks -1 ", "getPlaylists "}},
        {3, "[txt_beatsource_name][txt_postfix_connected]", {"getPlaylistTracks -1 ", "getPlaylists ", "getGenres"}},
        {0, "[txt_beatsource_name][txt_postfix_rclick_to_connect]", {}},
    };
    for (const Case& c : cases) {
        client().requests.clear();
        changeState(c.state);
        EXPECT_EQ(name(plugin->getRootNodeId()), c.root);
        EXPECT_EQ(client().requests.texts(), c.requests) << "state " << c.state;
    }
}

TEST_F(BeatLinkBrowserPlugin, TheGuestStateEmptiesTheLockerAndAddsTheGuestGenres)
{
    ASSERT_NO_FATAL_FAILURE(begin(false));
    changeState(3);
    // Part of the recorded request text is enough to pick it; the full text ends in a space.
    ASSERT_TRUE(client().requests.answer("getPlaylistTracks -1", true, playlist(-1, "locker", 12)));
    mainQueue.runPending();
    EXPECT_EQ(name(plugin->getLockerNodeId()), "[txt_offline_locker] (12/100)");
    EXPECT_EQ(locker()->getCount(), 12);

    client().requests.clear();
    // Leaving state 3 for the guest state must drop both the 12 tracks and the "(12/100)" suffix.
    changeState(1);
    EXPECT_EQ(locker()->getCount(), 0);
    EXPECT_EQ(name(plugin->getLockerNodeId()), "[txt_offline_locker]");
    ASSERT_TRUE(client().requests.answer("getGenres", true, Genres{{5, "House"}, {12, "Techno"}}));
    mainQueue.runPending();
    // One genre answer fills both folders, so no second getGenres is needed.
    EXPECT_EQ(childNames(plugin->getTopTracksNodeId()), (std::vector<std::string>{"House", "Techno"}));
    EXPECT_EQ(childNames(plugin->getGenrePlaylistsNodeId()), (std::vector<std::string>{"House", "Techno"}));
    EXPECT_TRUE(listOfRow(children(plugin->getTopTracksNodeId())[0])->isLocked());
}

TEST_F(BeatLinkBrowserPlugin, MyPlaylistsArriveFilledAndCounted)
{
    ASSERT_NO_FATAL_FAILURE(begin(true));
    changeState(2);
    EXPECT_EQ(name(plugin->getMyPlaylistsNodeId()), "[txt_my_playlists][txt_postfix_playlists_updating]");
    ASSERT_TRUE(client().requests.answer("getPlaylists ", true, Playlists{playlist(31, "Peak", 4), playlist(32, "Cool", 0)}));
    mainQueue.runPending();
    // The total counts playlists, not tracks: two records holding 4 and 0 tracks give 2.
    EXPECT_EQ(name(plugin->getMyPlaylistsNodeId()), "[txt_my_playlists][total 2]");
    EXPECT_EQ(listOfRow(children(plugin->getMyPlaylistsNodeId())[0])->getCount(), 4);

    client().requests.clear();
    // Entering the same state again requests the playlists afresh, so the failure has to replace
    // the earlier total with the error caption.
    changeState(2);
    ASSERT_TRUE(client().requests.fail("getPlaylists ", "not connected"));
    // The failure is logged when the queued task runs, so the capture has to enclose runPending.
    const std::string log = capturedLog([&] { mainQueue.runPending(); });
    EXPECT_TRUE(logContains(log, "-- znd: getMyPlaylists success=0 ('not connected')\n")) << log;
    EXPECT_EQ(name(plugin->getMyPlaylistsNodeId()), "[txt_my_playlists][txt_postfix_playlists_error]");
}

TEST_F(BeatLinkBrowserPlugin, ATopFortyRowIsRequestedOnceAndAGenreFolderListsItsCuratedPlaylists)
{
    ASSERT_NO_FATAL_FAILURE(begin(false));
    changeState(3);
    ASSERT_TRUE(client().requests.answer("getGenres", true, Genres{{5, "House"}}));
    mainQueue.runPending();
    // State 3 also left the locker and playlist requests behind; dropping them makes the counts
    // below cover the genre rows alone.
    client().requests.clear();

    const int32_t topForty = children(plugin->getTopTracksNodeId())[0];
    select(topForty);
    // The second selection comes while the first request is still open and must not add another.
    select(topForty);
    EXPECT_EQ(client().requests.texts(),
              std::vector<std::string>{"getPlaylistTracks -1 /catalog/genres/5/top/40/?per_page=40"});
    EXPECT_EQ(name(topForty), "House[txt_postfix_playlists_updating]");
    ASSERT_TRUE(client().requests.fail("getPlaylistTracks", "busy"));
    mainQueue.runPending();
    EXPECT_EQ(name(topForty), "House[txt_postfix_playlists_error]");
    select(topForty);
    // The failed request stays in the record, so a retry would make the size 2.
    EXPECT_EQ(client().requests.size(), 1u) << "no retry before the next refresh";

    const int32_t folder = children(plugin->getGenrePlaylistsNodeId())[0];
    // Selecting a genre folder fetches its playlists by genre id 5; their tracks wait until a
    // playlist row is selected, which asks by playlist id 70.
    select(folder);
    ASSERT_TRUE(client().requests.answer("getPlaylists /curation/playlists/?genre_id=5", true,
                                         Playlists{playlist(70, "Deep", 0), playlist(71, "Jackin", 0)}));
    mainQueue.runPending();
    EXPECT_EQ(name(folder), "House[total 2]");
    const int32_t curated = children(folder)[0];
    EXPECT_TRUE(listOfRow(curated)->isLocked());
    select(curated);
    ASSERT_TRUE(client().requests.answer("getPlaylistTracks -1 /curation/playlists/70/tracks/", true,
                                         playlist(70, "Deep", 6)));
    mainQueue.runPending();
    EXPECT_EQ(name(curated), "Deep[total 6]");
    EXPECT_EQ(listOfRow(curated)->getCount(), 6);
}

TEST_F(BeatLinkBrowserPlugin, AMessageWithTheLogoutFlagShowsItAndSignsTheLoginWindowOut)
{
    setPreference("ServiceBeatsourceLogoutHost", "logout.beatsource.test");
    ASSERT_NO_FATAL_FAILURE(begin(false));
    windowLog->clear();
    client().notifyPlugin(ZBBeatLink::Message, "Beatport: session ended", true);
    const std::string log = capturedLog([&] { mainQueue.runPending(); });
    EXPECT_TRUE(logContains(log, "-- znd: beatlink: * * * doLogoutBrowser * * *\n")) << log;
    // The message box waits in a queue of its own, separate from mainQueue.
    dialogs.runPending();
    ASSERT_EQ(dialogs.questions(ZBDialogQuestion::Box).size(), 1u);
    EXPECT_EQ(dialogs.questions().front().message, "Beatport: session ended");
    EXPECT_EQ(*windowLog, std::vector<std::string>{"load https://logout.beatsource.test/v4/auth/logout/"});
}

TEST_F(BeatLinkBrowserPlugin, TheLogoutAnswerIsLoadedOnlyWhenItIsAnHttpsPageOfTheLogoutHost)
{
    setPreference("ServiceBeatportLogoutHost", "logout.beatport.test");
    ASSERT_NO_FATAL_FAILURE(begin(true));
    struct Case {
        const char* answer;
        bool loaded;
    };
    // The refused answers include the host as the start of a longer name and inside a query, so
    // neither a prefix nor a substring match would pass.
    const Case cases[] = {
        {"https://logout.beatport.test/v4/auth/logout/?done=1", true},
        {"https://logout.beatport.test", true},
        {"http://logout.beatport.test/v4/auth/logout/", false},
        {"https://logout.beatport.test.elsewhere.test/", false},
        {"https://elsewhere.test/?logout.beatport.test", false},
        {"javascript:alert(1)", false},
    };
    // Set directly instead of through changeState, so loginOrLogout finds a connected client and
    // takes the logout path without a state notification.
    client().state = 3;
    for (const Case& c : cases) {
        windowLog->clear();
        // The confirmation has to be queued before loginOrLogout asks for it, once per round.
        dialogs.queueAnswer({true});
        plugin->loginOrLogout();
        client().answerLogout(true, c.answer);
        mainQueue.runPending();
        EXPECT_EQ(!windowLog->empty(), c.loaded) << c.answer;
    }
}

TEST_F(BeatLinkBrowserPlugin, SignInStartsTheClientsSignInAndOpensTheAuthorizePage)
{
    ASSERT_NO_FATAL_FAILURE(begin(true));
    windowLog->clear();
    plugin->onMenuCommand(ZBBrowserPluginBeatLink::kBeatportMenuFirst);
    plugin->onMenuCommand(ZBBrowserPluginBeatLink::kBeatportMenuFirst + 2);
    dialogs.runPending();
    EXPECT_EQ(client().calls, (std::vector<std::string>{"login", "toggleOnlineOfflineMode"}));
    // The page is opened before the window goes modal.
    EXPECT_EQ(*windowLog,
              (std::vector<std::string>{"centre", "open https://auth.beatlink-stand-in.test/", "modal"}));
}

TEST_F(BeatLinkBrowserPlugin, CallsFromTheClientsThreadRunOnTheMainQueue)
{
    ASSERT_NO_FATAL_FAILURE(begin(false));
    std::vector<std::string> stopped;
    std::thread::id stoppedOn;
    ZBBrowserPluginBeatLink::setDeckStopper([&](const ZBString& prefix) {
        stopped.push_back(prefix.toStdString());
        stoppedOn = std::this_thread::get_id();
    });
    std::thread clientThread([&] {
        client().owner->stopPlayback();
        client().owner->refreshOfflineLocker();
    });
    // Joining first shows that the calls have returned with nothing stopped or requested, so they
    // were only queued. It also makes the plain variables safe to read here.
    clientThread.join();
    EXPECT_TRUE(stopped.empty());
    EXPECT_EQ(client().requests.size(), 0u);
    mainQueue.runPending();
    // The stopper receives the service's link prefix rather than a single track.
    EXPECT_EQ(stopped, std::vector<std::string>{"beatsource://track/"});
    EXPECT_EQ(stoppedOn, std::this_thread::get_id());
    EXPECT_EQ(client().requests.texts(), std::vector<std::string>{"getPlaylistTracks -1 "});

    // deinit lets go of the client while a call of it is queued: the task keeps the client alive
    // and asks it for nothing.
    plugin->refreshOfflineLocker();
    plugin->deinit();
    mainQueue.runPending();
    EXPECT_EQ(plugin->getService(), nullptr);
}

}  // namespace
