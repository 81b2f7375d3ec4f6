/*
 * Drives the TIDAL browser plugin with a scripted client in place of the network and checks what
 * the user would see in the browser. A test changes the client's state or answers a pending
 * request by name, runs mainQueue so that the plugin handles it, and then reads row captions,
 * child rows, lists and slots from the host. Menu commands and message boxes go through a second
 * queue, run by dialogs.runPending(). The order of change, run and check matters throughout: until
 * the queue has run, the tree still shows what was there before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBLanguage.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "integrations/tidal/ZBBrowserPluginTidal.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BracketedLanguage.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/FakeTidalClient.h"
#include "tests/support/RecordingLoginWindow.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ServicePluginFixture.h"

namespace {

using Genres = std::list<ZBTidal::Genre>;
using Playlists = std::list<ZBTidal::Playlist>;

// The first field becomes part of request paths and the second is the caption. genres("mix", 2)
// gives mix0 with "Name mix0" and mix1 with "Name mix1", and the path /mixes/mix0/items later
// comes from the first. A count of 0 gives an empty list, which stands for a successful answer
// without rows.
Genres genres(const std::string& prefix, int count)
{
    Genres records;
    for (int i = 0; i < count; ++i)
        records.push_back({prefix + std::to_string(i), "Name " + prefix + std::to_string(i)});
    return records;
}

// Uuid and title share the index, so playlists("g-", 3) shows "Title g-0" to "Title g-2". The
// track numbers start at 100 again in each playlist; with tracksEach 2 each one holds the entries
// 100 and 101.
Playlists playlists(const std::string& prefix, int count, int tracksEach = 0)
{
    Playlists records;
    for (int i = 0; i < count; ++i) {
        ZBTidal::Playlist playlist;
        playlist.uuid = prefix + std::to_string(i);
        playlist.title = "Title " + prefix + std::to_string(i);
        for (int t = 0; t < tracksEach; ++t)
            playlist.tracks.emplace_back(100 + t);
        // The record is built anew in each pass, so moving it out leaves nothing behind that the
        // next pass would use.
        records.push_back(std::move(playlist));
    }
    return records;
}

// Counts from 500, apart from the 100s that playlists() gives its records. The tests tell a
// fetched answer from a record's own entries by using different counts for the two.
std::shared_ptr<ZBTidal::Playlist> playlistWithTracks(int count)
{
    auto playlist = std::make_shared<ZBTidal::Playlist>();
    for (int t = 0; t < count; ++t)
        playlist->tracks.emplace_back(500 + t);
    return playlist;
}

class TidalBrowserPlugin : public ServicePluginFixture {
protected:
    // Shared with the maker handed to the plugin: the maker notes the folder and texts it was
    // given and the client it built, and the fixture reads them from here.
    std::shared_ptr<FakeTidalClient::Made> made = std::make_shared<FakeTidalClient::Made>();
    std::unique_ptr<ZBBrowserPluginTidal> plugin;

    void SetUp() override
    {
        ServicePluginFixture::SetUp();
        // The base fixture has to be set up first, because the plugin gets a pointer to its host.
        // The client does not exist until the plugin has been started, which is why the pointer is
        // checked after start().
        plugin = std::make_unique<ZBBrowserPluginTidal>(&host, FakeTidalClient::maker(made));
        start(*plugin);
        ASSERT_NE(made->client, nullptr);
    }
    void TearDown() override
    {
        // The plugin goes before the base fixture is torn down, since it was built with a pointer
        // to that fixture's host.
        plugin.reset();
        ServicePluginFixture::TearDown();
    }

    // Dereferences without a check, relying on the assertion in SetUp. Tests also call it after
    // deinit() or after the plugin is gone, to deliver answers that come too late.
    FakeTidalClient& client() { return *made->client; }
    // State 1 means signed in. Running the queue lets the plugin see the change, rename its root
    // and send its six list requests, which then wait for the test to answer them.
    void signIn()
    {
        client().changeState(1);
        mainQueue.runPending();
    }
    // Signed in with every list answered: playlists, featured pages, genres, moods and mixes.
    void signInAndAnswer(int playlistCount, int genreCount, int mixCount)
    {
        // Signing in comes first because an answer needs a pending request to go to. With a
        // mixCount of 1 the Featured folder then holds page0, page1, the rising list and mix0 in
        // that order, so the mix has index 3.
        signIn();
        client().answerPlaylists("getUserPlaylists", true, playlists("pl-", playlistCount, 2));
        client().answerGenres("getFeatured", true, genres("page", 2));
        client().answerGenres("getGenres", true, genres("genre", genreCount));
        client().answerGenres("getMoods", true, genres("mood", 3));
        client().answerGenres("getMyMixes", true, genres("mix", mixCount));
        client().answerGenres("getVideoMixes", true, genres("video", 1));
        // One run delivers all six answers.
        mainQueue.runPending();
    }
};

TEST_F(TidalBrowserPlugin, InitMakesTheFixedRowsAndTheClientWithItsFolderAndTexts)
{
    EXPECT_EQ(plugin->getDescription().toStdString(), "TIDAL plugin");
    EXPECT_EQ(plugin->getTypeId(), 11);
    EXPECT_TRUE(plugin->supportsSearch());
    EXPECT_FALSE(plugin->resolvesTrackUrls());
    EXPECT_STREQ(plugin->getLogoFileName(), "tidal-logo-w.png");
    EXPECT_TRUE(plugin->ownsTrackUrl(ZBString("x tidal://track/123")));
    EXPECT_FALSE(plugin->ownsTrackUrl(ZBString("soundcloud://track/123")));
    EXPECT_TRUE(plugin->prepareTracks({ZBString("tidal://track/1")}, true));

    const int32_t root = plugin->getRootNodeId();
    EXPECT_EQ(host.tree.findNode(root)->parent->id, browserRoot);
    EXPECT_EQ(name(root), "[txt_tidal_name][txt_postfix_rclick_to_connect]");
    // The order is part of the check: these five folders exist before any sign-in and stay in
    // place while their contents come and go.
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"[txt_pl_search]", "[txt_my_playlists]", "[txt_featured]",
                                                          "[txt_pl_genres]", "[txt_moods]"}));
    // The search list takes slot 0 here, and is locked all the same.
    EXPECT_EQ(plugin->getSearchListSlot(), 0);
    EXPECT_EQ(host.slots[0].kind, ZBBrowserHost::kListKindPluginSearch);
    EXPECT_TRUE(host.getListBySlot(0)->isLocked());

    std::string dataFolder = getAppDataFolder().toStdString();
    // The data folder may come with or without a closing slash, and the expected path must have
    // exactly one: "/x/data" and "/x/data/" both lead to "/x/data/TIDAL". The text must not be
    // empty, as back() needs a character.
    if (dataFolder.back() != '/')
        dataFolder += '/';
    EXPECT_EQ(made->folder, dataFolder + "TIDAL");
    EXPECT_EQ(made->redirectUri, "znd://sc-oauth2-redirect");
    EXPECT_EQ(made->clientId, "Gh4Jk7Lm2Np9Qr5S");
    EXPECT_EQ(made->spare, "=");
}

TEST_F(TidalBrowserPlugin, NotificationsRenameTheRootByStateShowMessagesAndLogTheRest)
{
    signIn();
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_tidal_name][txt_postfix_connected]");
    // The playlists request has gone out but has no answer yet, so the caption carries the
    // updating text instead of a total.
    EXPECT_EQ(name(plugin->getMyPlaylistsNodeId()), "[txt_my_playlists][txt_postfix_playlists_updating]");

    client().changeState(0);
    mainQueue.runPending();
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_tidal_name][txt_postfix_rclick_to_connect]");

    // State 2 is no state the plugin knows: a log line, nothing else.
    const size_t requestsBefore = client().requests.size();
    client().changeState(2);
    // The state change is handled while the queue runs, so the run itself has to sit inside the
    // capture for the line to be caught.
    const std::string log = capturedLog([&] { mainQueue.runPending(); });
    EXPECT_TRUE(logContains(log, "-- znd: unknown tidal connection type\n")) << log;
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_tidal_name][txt_postfix_rclick_to_connect]");
    EXPECT_EQ(client().requests.size(), requestsBefore);

    // A message for the user opens once the callback has left the browser.
    client().notifyPlugin(ZBTidal::kUserMessage, "Your subscription lacks premium access");
    // Two runs in this order: the first hands the message to the plugin, the second opens the box
    // that the plugin has put off.
    mainQueue.runPending();
    dialogs.runPending();
    const auto questions = dialogs.questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].kind, ZBDialogQuestion::Box);
    EXPECT_EQ(questions[0].message, "Your subscription lacks premium access");
    EXPECT_GT(host.lockedRuns, 0);

    // The cast makes a notification kind the plugin has no case for. It ends in a log line that
    // quotes the message, and no box opens.
    client().notifyPlugin(ZBTidal::NotificationType(7), "odd");
    const std::string other = capturedLog([&] { mainQueue.runPending(); });
    EXPECT_TRUE(logContains(other, "-- znd: unknown tidal callbackNotification message='odd'\n")) << other;
}

TEST_F(TidalBrowserPlugin, ARefreshRequestsInOrderAndStopsWhenTheStateReadAgainIsZero)
{
    signIn();
    EXPECT_EQ(client().requestTexts(), (std::vector<std::string>{"getUserPlaylists", "getFeatured", "getGenres",
                                                                 "getMoods", "getMyMixes", "getVideoMixes"}));

    // Drops the six requests of the sign-in, so that the list below holds just what the second
    // refresh sends.
    client().requests.clear();
    client().scriptedStates = {1, 0};   // signed in at the first read, out at the second
    plugin->refreshLists();
    // The state is read again between requests: 1 lets getUserPlaylists out, then 0 stops the
    // refresh before the other five.
    EXPECT_EQ(client().requestTexts(), std::vector<std::string>{"getUserPlaylists"});
}

TEST_F(TidalBrowserPlugin, SigningOutEmptiesTheFoldersAndTheSearchListAndRestoresThreeCaptions)
{
    signInAndAnswer(4, 3, 2);
    plugin->search(ZBString("harbour"));
    client().answerPlaylist("getSearchResults harbour", true, playlistWithTracks(3));
    mainQueue.runPending();
    ASSERT_EQ(host.getListBySlot(plugin->getSearchListSlot())->getCount(), 3);
    EXPECT_EQ(name(plugin->getMyPlaylistsNodeId()), "[txt_my_playlists][total 4]");

    // Forgets the renames made while signing in, so the loop below sees those of the sign-out
    // alone.
    host.calls.clear();
    client().changeState(0);
    mainQueue.runPending();
    for (int32_t folder : {plugin->getMyPlaylistsNodeId(), plugin->getFeaturedNodeId(), plugin->getGenresNodeId(),
                           plugin->getMoodsNodeId()})
        EXPECT_TRUE(children(folder).empty()) << name(folder);
    EXPECT_EQ(host.getListBySlot(plugin->getSearchListSlot())->getCount(), 0);
    EXPECT_TRUE(host.getListBySlot(plugin->getSearchListSlot())->isLocked());
    EXPECT_EQ(name(plugin->getMyPlaylistsNodeId()), "[txt_my_playlists]");
    EXPECT_EQ(name(plugin->getGenresNodeId()), "[txt_pl_genres]");
    EXPECT_EQ(name(plugin->getMoodsNodeId()), "[txt_moods]");
    // The closing space keeps one id from matching the start of a longer one: "setItemName 12 "
    // does not begin "setItemName 123 ...".
    const std::string featuredRename = "setItemName " + std::to_string(plugin->getFeaturedNodeId()) + " ";
    for (const std::string& call : host.calls)
        EXPECT_NE(call.rfind(featuredRename, 0), 0u) << call;
    // Only the search list is left in the browser's slots.
    EXPECT_EQ(host.slotsInUse(), 1);
}

TEST_F(TidalBrowserPlugin, ResultShapesFillTheirFolders)
{
    signIn();
    // Answers need not arrive in the order of the requests; here the mixes come before the genres,
    // while moods and video mixes stay unanswered.
    client().answerPlaylists("getUserPlaylists", true, {});
    client().answerGenres("getFeatured", true, {});
    client().answerGenres("getMyMixes", true, genres("mix", 2));
    client().answerGenres("getGenres", true, genres("genre", 2));
    mainQueue.runPending();
    // No playlists still counts them.
    EXPECT_EQ(name(plugin->getMyPlaylistsNodeId()), "[txt_my_playlists][total 0]");
    // An empty featured answer leaves only the rising list, then the mixes as they came.
    EXPECT_EQ(childNames(plugin->getFeaturedNodeId()),
              (std::vector<std::string>{"[txt_tidal_rising]", "Name mix0", "Name mix1"}));
    for (int32_t id : children(plugin->getFeaturedNodeId()))
        EXPECT_TRUE(listOfRow(id)->isLocked());
    EXPECT_EQ(childNames(plugin->getGenresNodeId()), (std::vector<std::string>{"Name genre0", "Name genre1"}));
    EXPECT_EQ(name(plugin->getGenresNodeId()), "[txt_pl_genres]");
}

TEST_F(TidalBrowserPlugin, AGenreRowLoadsItsPlaylistsOnceAndCountsThem)
{
    signIn();
    client().answerGenres("getGenres", true, genres("genre", 1));
    mainQueue.runPending();
    const int32_t genre = children(plugin->getGenresNodeId()).at(0);

    // The second selection comes while the first request is still waiting. The count of 1 below
    // shows that a pending request is enough to hold back another.
    select(genre);
    select(genre);
    const auto texts = client().requestTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "getPlaylists /genres/genre0/playlists"), 1);
    EXPECT_EQ(name(genre), "Name genre0[txt_postfix_playlists_updating]");
    client().answerPlaylists("getPlaylists", true, playlists("g-", 3));
    mainQueue.runPending();
    // The total replaces the updating text; it is not added behind it.
    EXPECT_EQ(name(genre), "Name genre0[total 3]");
    EXPECT_EQ(childNames(genre), (std::vector<std::string>{"Title g-0", "Title g-1", "Title g-2"}));
    for (int32_t id : children(genre))
        EXPECT_TRUE(listOfRow(id)->isLocked());
}

TEST_F(TidalBrowserPlugin, ListsFetchByUuidOrByPathOnceAndAFailureKeepsItsCaption)
{
    signInAndAnswer(1, 0, 1);
    // Three kinds of row: a user playlist, a featured page and, at index 3 after two pages and the
    // rising list, a mix.
    const int32_t userList = children(plugin->getMyPlaylistsNodeId()).at(0);
    const int32_t page = children(plugin->getFeaturedNodeId()).at(0);
    const int32_t mix = children(plugin->getFeaturedNodeId()).at(3);
    EXPECT_EQ(listOfRow(userList)->getCount(), 2);   // the record's own entries

    select(userList);
    select(page);
    select(mix);
    const auto texts = client().requestTexts();
    // Six requests from the sign-in come first, so the three selections are read from the end. A
    // user playlist is asked for by uuid with an empty path, a page or a mix by path with an empty
    // uuid.
    EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
              (std::vector<std::string>{"getPlaylistTracks uuid=pl-0 path=",
                                        "getPlaylistTracks uuid= path=/featured/page0/tracks",
                                        "getPlaylistTracks uuid= path=/mixes/mix0/items"}));

    // The start of a request's text is enough to pick it; the full text here is "getPlaylistTracks
    // uuid=pl-0 path=". The mix request is left without an answer.
    client().answerPlaylist("getPlaylistTracks uuid=pl-0", true, playlistWithTracks(5));
    client().answerPlaylist("getPlaylistTracks uuid= path=/featured", false, nullptr, "gone");
    const std::string log = capturedLog([&] { mainQueue.runPending(); });
    // The fetched five replace the two entries that came with the record; adding them would give
    // 7.
    EXPECT_EQ(listOfRow(userList)->getCount(), 5);
    EXPECT_TRUE(listOfRow(userList)->isLocked());
    EXPECT_EQ(name(userList), "Title pl-0[total 5]");
    EXPECT_EQ(name(page), "Name page0[txt_postfix_playlists_error]");
    EXPECT_TRUE(logContains(log, "-- znd: getPlaylistTracks success=0 ('gone')\n")) << log;

    // Selected again after the failure: no second request.
    const size_t before = client().requests.size();
    // One row failed and the other was filled, and neither asks again. What counts is that a
    // request was made, not how it ended.
    select(page);
    select(userList);
    EXPECT_EQ(client().requests.size(), before);
    EXPECT_EQ(name(page), "Name page0[txt_postfix_playlists_error]");
}

TEST_F(TidalBrowserPlugin, EachFailedRequestWritesItsOwnLogLine)
{
    // playlistsAnswer picks the answering call, because getUserPlaylists delivers playlists and
    // the other five deliver genres.
    struct Case {
        const char* request;
        const char* line;
        bool playlistsAnswer;
    };
    const Case cases[] = {
        {"getUserPlaylists", "-- znd: getUserPlaylists success=0 ('no network')\n", true},
        {"getFeatured", "-- znd: tidal: getFeatured success=0 ('no network')\n", false},
        {"getGenres", "-- znd: tidal: getGenres success=0 ('no network')\n", false},
        {"getMoods", "-- znd: tidal: getMoods success=0 ('no network')\n", false},
        {"getMyMixes", "-- znd: tidal: getMyMixes success=0 ('no network')\n", false},
        {"getVideoMixes", "-- znd: tidal: getVideoMixes success=0 ('no network')\n", false},
    };
    signIn();
    // The queue runs once in each pass, so each captured log belongs to a single failed request.
    for (const Case& c : cases) {
        if (c.playlistsAnswer)
            ASSERT_TRUE(client().answerPlaylists(c.request, false, {}, "no network"));
        else
            ASSERT_TRUE(client().answerGenres(c.request, false, {}, "no network"));
        const std::string log = capturedLog([&] { mainQueue.runPending(); });
        EXPECT_TRUE(logContains(log, c.line)) << c.request << ": " << log;
    }
    EXPECT_EQ(name(plugin->getMyPlaylistsNodeId()), "[txt_my_playlists][txt_postfix_playlists_error]");
    // A failed featured answer adds no row at all, unlike an empty successful one, which still
    // brings the rising list.
    EXPECT_TRUE(children(plugin->getFeaturedNodeId()).empty());

    client().answerGenres("getGenres", true, genres("genre", 1));   // nothing pending: refused
    // The loop has used up the pending requests, so a refresh is needed before getGenres can be
    // answered again.
    plugin->refreshLists();
    client().answerGenres("getGenres", true, genres("genre", 1));
    mainQueue.runPending();
    const int32_t genre = children(plugin->getGenresNodeId()).at(0);
    select(genre);
    client().answerPlaylists("getPlaylists", false, {}, "no network");
    const std::string log = capturedLog([&] { mainQueue.runPending(); });
    EXPECT_TRUE(logContains(log, "-- znd: getPlaylists success=0 ('no network')\n")) << log;
    EXPECT_EQ(name(genre), "Name genre0[txt_postfix_playlists_error]");
}

TEST_F(TidalBrowserPlugin, SearchFillsTheSearchListAndAFailureLeavesIt)
{
    plugin->search(ZBString("before sign-in"));
    signIn();
    plugin->search(ZBString("fjord"));
    client().answerPlaylist("getSearchResults fjord", true, playlistWithTracks(4));
    mainQueue.runPending();
    // The pointer is kept across the second search, which works on the same list in the same slot.
    ZBList* list = host.getListBySlot(plugin->getSearchListSlot());
    EXPECT_EQ(list->getCount(), 4);
    plugin->search(ZBString("echo"));
    client().answerPlaylist("getSearchResults echo", false, nullptr, "failed");
    const std::string log = capturedLog([&] { mainQueue.runPending(); });
    EXPECT_EQ(list->getCount(), 4);
    EXPECT_TRUE(list->isLocked());
    // A failed search writes no log line, unlike the failed list requests.
    EXPECT_EQ(log, "");
}

TEST_F(TidalBrowserPlugin, ManySignInsAndOutsKeepTheSlotsFlatAndDropLateResults)
{
    // Each round fills 50 playlist rows, 20 genre rows and the featured lists. If a sign-out left
    // even one slot taken, the count of 1 at the end of the round would fail at once.
    for (int cycle = 0; cycle < 200; ++cycle) {
        signInAndAnswer(50, 20, 10);
        ASSERT_EQ(children(plugin->getMyPlaylistsNodeId()).size(), 50u);
        // A list and a genre are selected; their answers come only after the sign-out.
        select(children(plugin->getMyPlaylistsNodeId()).at(7));
        select(children(plugin->getGenresNodeId()).at(3));
        client().changeState(0);
        mainQueue.runPending();
        // Both requests were made before the sign-out. Their rows are gone by now, so the answers
        // must neither bring rows back nor take slots.
        client().answerPlaylist("getPlaylistTracks", true, playlistWithTracks(10));
        client().answerPlaylists("getPlaylists", true, playlists("late-", 5));
        mainQueue.runPending();
        ASSERT_EQ(host.slotsInUse(), 1) << "cycle " << cycle;
        ASSERT_TRUE(children(plugin->getGenresNodeId()).empty());
    }
    // A refresh's own late answers: signed in, out, in again, then the first answers arrive.
    signIn();
    client().changeState(0);
    mainQueue.runPending();
    signIn();
    // Two getUserPlaylists requests are pending here, and this answers the older one, from the
    // first sign-in.
    ASSERT_TRUE(client().answerPlaylists("getUserPlaylists", true, playlists("stale-", 3)));
    mainQueue.runPending();
    EXPECT_TRUE(children(plugin->getMyPlaylistsNodeId()).empty());
    // The stale answer does not touch the caption, which still waits for the second sign-in's
    // request.
    EXPECT_EQ(name(plugin->getMyPlaylistsNodeId()), "[txt_my_playlists][txt_postfix_playlists_updating]");
}

TEST_F(TidalBrowserPlugin, ResultsAfterDeinitOrDestructionAreIgnored)
{
    signIn();
    plugin->deinit();
    EXPECT_EQ(plugin->getService(), nullptr);
    // The request went out before deinit() and can still be answered; the plugin has to ignore the
    // result.
    client().answerPlaylists("getUserPlaylists", true, playlists("pl-", 3));
    client().changeState(0);
    mainQueue.runPending();
    EXPECT_TRUE(children(plugin->getMyPlaylistsNodeId()).empty());

    // The commands and slots do nothing without the client.
    plugin->loginOrLogout();
    plugin->search(ZBString("x"));
    plugin->refreshLists();
    EXPECT_TRUE(windowLog->empty());

    // init() may follow deinit() on the same object, and it brings a new client to sign in with.
    plugin->init(browserRoot);
    signIn();
    // Destroyed with its six requests unanswered, so the callbacks outlive the plugin they were
    // made for.
    plugin.reset();
    client().answerGenres("getGenres", true, genres("genre", 2));
    client().changeState(0);
    mainQueue.runPending();   // reaches nothing that is gone (the address sanitizer watches)
}

TEST_F(TidalBrowserPlugin, MenuCommandsRunAfterTheEventAndDriveTheLoginWindow)
{
    plugin->onMenuCommand(ZBBrowserPluginTidal::kMenuLoginOrLogout);
    EXPECT_TRUE(windowLog->empty());   // not inside the menu's event
    dialogs.runPending();
    EXPECT_EQ(*windowLog, (std::vector<std::string>{
                              "made scheme=znd title=Connect to TIDAL at 10,10 size 900x700", "centre",
                              "open https://login.tidal-stand-in.test/authorize?state=1", "modal"}));

    windowLog->clear();
    // The window of the first login is used again: the log shows "load" and no second "made".
    plugin->login();
    EXPECT_EQ(*windowLog, (std::vector<std::string>{"centre", "load https://login.tidal-stand-in.test/authorize?state=1",
                                                    "modal"}));

    // Signed in: the question first; OK signs out and forgets the tokens.
    signIn();
    // Queued before the command, because the question is asked while dialogs.runPending() runs and
    // needs its answer there.
    dialogs.queueAnswer(ZBDialogAnswer{true});
    plugin->onMenuCommand(ZBBrowserPluginTidal::kMenuLoginOrLogout);
    dialogs.runPending();
    EXPECT_EQ(dialogs.questions().back().message, "[txt_pl_confirm_logout]");
    EXPECT_EQ(client().calls, std::vector<std::string>{"logout forget"});

    // The logout was recorded without a state change, so the client still reads as signed in and
    // the sync sends all six requests.
    client().requests.clear();
    plugin->onMenuCommand(ZBBrowserPluginTidal::kMenuForceSync);
    dialogs.runPending();
    EXPECT_EQ(client().requestTexts().size(), 6u);

    // Sets the state directly, without a notification, so loginOrLogout() meets a value that is
    // neither signed in nor signed out.
    client().state = 5;
    const std::string log = capturedLog([&] { plugin->loginOrLogout(); });
    EXPECT_TRUE(logContains(log, "-- znd: tidal: error: unknown status\n")) << log;

    // Without a help site nothing opens.
    windowLog->clear();
    const std::string help = capturedLog([&] { plugin->openHelpPage(); });
    EXPECT_TRUE(windowLog->empty());
    EXPECT_TRUE(logContains(help, "ServiceHelpSite")) << help;

    plugin->deinit();
    EXPECT_EQ(windowLog->back(), "destroyed");
}

TEST_F(TidalBrowserPlugin, ARightClickAsksTheBrowserForTheMenu)
{
    // Makes the root the browser's row 0, the row the activation names. The 11 in the expected
    // call is the plugin's type id, followed by the position of the click.
    host.rows = {plugin->getRootNodeId()};
    plugin->onNodeActivated(0, true, 40, 60);
    EXPECT_EQ(host.calls.back(), "menu 11 at 40,60");
}

}  // namespace
