/*
 * Runs the ZBMusicWorx client over a library database in a temporary folder and checks its lists,
 * track delivery and play counting. A test fills the library, then calls start, which waits for
 * the first notification. Small helpers turn the asynchronous calls into blocking ones by running
 * the test's queue until the callback has come. Track items are looked up in the process-wide
 * ZBDatabase, where a link keeps its first record. A finished play raises the count in the songs
 * table and goes either to a local statistics server or into an offline log, and the tests read
 * these back.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "integrations/musicworx/ZBMusicWorx.h"
#include "integrations/musicworx/ZBMusicWorxData.h"
#include "net/ZBUrlParts.h"
#include "tests/common/TempFolder.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/MusicWorxFixtures.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ServiceTestServer.h"

namespace {

using namespace musicworxfixture;
using Clock = std::chrono::steady_clock;

// The library is one per process: every song of these tests gets a server id of its own.
std::string freshServerId()
{
    // Starts far above the fixed id 1234 of the statistics tests and far below 999999999, which
    // one test expects not to be found.
    static int next = 810000;
    return std::to_string(next++);
}

// What one getTrack callback brought. The callback and the waiting test share it, so it lives
// until both have let go.
struct Delivery {
    bool answered = false;
    std::shared_ptr<std::istream> stream;
    std::shared_ptr<ZBIntegrationPluginData> data;
    std::string error;
};

class MusicWorxClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("POST", ZBMusicWorx::kStatisticsPath, ServiceAnswer::text(200, "ok"));
        root = temp / "musicworx";
    }
    void TearDown() override
    {
        // The client goes first, while the queue and the server it was given still exist.
        // Callbacks it left behind then run while the fixture members they may refer to are alive.
        client.reset();
        queue.runPending();
        server.stop();
    }

    // Call makeLibrary first if the test needs a connection, since without a database the client
    // reports disconnected. Passing false leaves the base address empty, so there is nowhere to
    // post statistics.
    void start(bool withApi = true)
    {
        client = std::make_unique<ZBMusicWorx>(
            ZBString(temp / "data"),
            [this](ZBServiceClientFrame::NotificationType type, ZBString text) {
                notifications.push_back({int(type), text.toStdString()});
                return true;
            },
            &queue, configFor(root, withApi ? server.baseUrl() : "", server.caFile()));
        ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    }
    // Runs the queue on the test's own thread until ready() holds, and gives false after 20
    // seconds so that a lost callback fails the test and does not hang it. The condition is tested
    // first, so one that already holds runs nothing.
    template <class Ready>
    bool drainUntil(Ready ready)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!ready()) {
            queue.runPending();
            if (Clock::now() > deadline)
                return false;
            // Gives the client's threads a chance to post the awaited callback before the next
            // round.
            std::this_thread::yield();
        }
        return true;
    }
    // Waits until everything posted to the client so far has run.
    void settle()
    {
        ZBGlobalTaskDispatch::getInstance()->sync([] { return false; }, &client->getMainQueue());
    }

    // Blocks until the client has answered. The result is null when the client reports failure,
    // and error, if passed, receives the callback's text either way.
    std::shared_ptr<ZBMusicWorx::Playlist> allTracks(std::string* error = nullptr)
    {
        std::shared_ptr<ZBMusicWorx::Playlist> result;
        bool answered = false;
        client->getAllTracks([&](bool ok, ZBString text, std::shared_ptr<ZBMusicWorx::Playlist> tracks) {
            answered = true;
            if (error)
                *error = text.toStdString();
            result = ok ? tracks : nullptr;
            return true;
        }, &queue);
        EXPECT_TRUE(drainUntil([&] { return answered; }));
        return result;
    }
    std::shared_ptr<std::list<ZBMusicWorx::Playlist>> lists(bool charts, std::string* error = nullptr)
    {
        std::shared_ptr<std::list<ZBMusicWorx::Playlist>> result;
        bool answered = false;
        // Both client calls take the same kind of callback, so one serves for charts and
        // playlists. As in allTracks, a failure becomes null.
        auto done = [&](bool ok, ZBString text, std::shared_ptr<std::list<ZBMusicWorx::Playlist>> found) {
            answered = true;
            if (error)
                *error = text.toStdString();
            result = ok ? found : nullptr;
            return true;
        };
        if (charts)
            client->getCharts(done, &queue);
        else
            client->getPlaylists(done, &queue);
        EXPECT_TRUE(drainUntil([&] { return answered; }));
        return result;
    }
    // Asks for one link and waits for its answer. Stream, data and error are kept just as they
    // came, so a test can check both a delivery and a refusal.
    std::shared_ptr<Delivery> fetch(const std::string& link)
    {
        auto delivery = std::make_shared<Delivery>();
        // The callback captures the shared pointer by value, so the Delivery it writes to exists
        // whenever it runs.
        client->getTrack(ZBString(link), 0,
                         [delivery](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData> data,
                                    ZBString error) {
                             delivery->answered = true;
                             delivery->stream = std::move(stream);
                             delivery->data = std::move(data);
                             delivery->error = error.toStdString();
                             return true;
                         },
                         nullptr, &queue);
        EXPECT_TRUE(drainUntil([&] { return delivery->answered; }));
        return delivery;
    }
    // Sends one event of kind 4 for each second, with positions counting up from 0, so 30 seconds
    // end at position 29. The final settle makes the booking visible to the checks that follow.
    void play(const std::shared_ptr<ZBIntegrationPluginData>& data, int seconds)
    {
        for (int i = 0; i < seconds; ++i)
            client->onPlaybackEvent({4, float(i), float(i)}, data);
        settle();
    }
    // List items carry library ids, which differ from run to run. Looking up the stored link makes
    // the order comparable with the server ids a test handed out.
    std::vector<std::string> trackLinks(const std::list<ZBListItem>& items)
    {
        std::vector<std::string> links;
        for (const ZBListItem& item : items) {
            TZBDatabaseTrack record;
            ZBDatabase::getInstance()->getTrack(item.id, &record);
            links.push_back(record.tag(TAG_FILENAME).toStdString());
        }
        return links;
    }
    std::string offlineLog() { return TempFolder::read(root + "/" + ZBMusicWorx::kOfflineLogName); }
    // Reads the row through the test's own library object and not through the client, so it shows
    // what has really been written.
    int timesPlayed(int songId)
    {
        return library->count("SELECT timesplayed FROM songs WHERE id=" + std::to_string(songId));
    }
    // A playable song with a stored one-second file.
    Song playable(int id, const std::string& serverId)
    {
        Song song;
        song.id = id;
        song.serverId = serverId;
        song.mp3File = "song" + std::to_string(id) + ".wav";
        // The file and the row must carry the same name, because delivery finds the file through
        // the mp3File column.
        library->store(song.mp3File, makeOneSecondWav());
        library->add(song);
        return song;
    }
    // Kept out of SetUp so that a test can start the client with no database in place.
    void makeLibrary() { library = std::make_unique<Library>(root); }

    ServiceTestServer server{true};
    TempFolder temp;
    std::string root;
    std::unique_ptr<Library> library;
    ZBDispatchQueueSimple queue{"musicworx-test", false};
    // Pairs of notification type and text in order of arrival. The front entry tells how the first
    // connection attempt ended.
    std::vector<std::pair<int, std::string>> notifications;
    // Declared after the queue, the server and the temporary folder, so it would be destroyed
    // before them even without the reset in TearDown.
    std::unique_ptr<ZBMusicWorx> client;
};

TEST_F(MusicWorxClient, WithoutItsDatabaseItIsDisconnectedAndListsNothing)
{
    const std::string log = capturedLog([&] { start(); });
    EXPECT_EQ(notifications.front(), std::make_pair(0, std::string("disconnected")));
    EXPECT_TRUE(logContains(log, "musicworx: not available"));
    EXPECT_FALSE(client->isConnected());
    // The client can be found by its link prefix while disconnected, so a link still reaches it
    // and is refused with a reason.
    EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("musicworx://track/1")).get(), client.get());

    std::string error;
    EXPECT_EQ(allTracks(&error), nullptr);
    EXPECT_EQ(error, "not connected");
    EXPECT_EQ(lists(true, &error), nullptr);
    EXPECT_EQ(error, "not connected");
    EXPECT_EQ(lists(false, &error), nullptr);
    EXPECT_EQ(error, "not connected");
    EXPECT_EQ(fetch("musicworx://track/1")->error, "not connected");
}

TEST_F(MusicWorxClient, AFileThatIsNoDatabaseIsNotConnected)
{
    std::filesystem::create_directories(root + "/database");
    // A folder in the database file's place cannot be opened.
    std::filesystem::create_directories(root + "/database/musicWorx.db");
    start();
    EXPECT_EQ(notifications.front().second, "disconnected");
    EXPECT_FALSE(client->isConnected());
}

TEST_F(MusicWorxClient, ListsComeInQueryOrderWithEmptyOnesLoaded)
{
    makeLibrary();
    std::vector<std::string> ids;
    // Inserted out of order on purpose: ids[0] belongs to song 3, ids[1] to song 1 and ids[2] to
    // song 2. Insertion order and id order can then be told apart.
    for (int id : {3, 1, 2}) {
        Song song;
        song.id = id;
        song.serverId = freshServerId();
        library->add(song);
        ids.push_back(song.serverId);
    }
    // In both link tables the last column is the place in the list. Chart 1 has song 3 at place 1
    // and song 2 at place 2. Playlist 7 has song 2 at place 1, song 3 at 3 and song 1 at 5, so
    // gaps are allowed.
    library->run("INSERT INTO charts VALUES (1, 'Top', 'top-100', 501, 'top.jpg');"
                 "INSERT INTO charts VALUES (2, 'Fresh', '40-fresh', 502, '');"
                 "INSERT INTO song_charts VALUES (1, 2, 1, 2), (2, 3, 1, 1);"
                 "INSERT INTO playlists VALUES (7, 'Warm-up', 3, 900, 'w.png');"
                 "INSERT INTO song_playlist VALUES (1, 1, 7, 5), (2, 2, 7, 1), (3, 3, 7, 3);");
    start();
    ASSERT_TRUE(client->isConnected());
    EXPECT_EQ(notifications.front().second, "connected");

    const auto link = [&](size_t index) { return std::string(ZBMusicWorx::kTrackPrefix) + ids[index]; };
    auto tracks = allTracks();
    ASSERT_NE(tracks, nullptr);
    EXPECT_TRUE(tracks->loaded);
    EXPECT_EQ(tracks->name, "tracks");
    // Ordered by song id: songs 1, 2 and 3 are ids[1], ids[2] and ids[0].
    EXPECT_EQ(trackLinks(tracks->tracks), (std::vector<std::string>{link(1), link(2), link(0)}));

    auto charts = lists(true);
    ASSERT_NE(charts, nullptr);
    ASSERT_EQ(charts->size(), 2u);
    const ZBMusicWorx::Playlist& top = charts->front();
    EXPECT_EQ(top.name, "Top");
    EXPECT_EQ(top.kind, 0) << "a slug of letters";
    EXPECT_EQ(top.serviceId, 501);
    EXPECT_EQ(top.image, "top.jpg");
    EXPECT_TRUE(top.loaded);
    EXPECT_EQ(trackLinks(top.tracks), (std::vector<std::string>{link(0), link(2)}));
    const ZBMusicWorx::Playlist& fresh = charts->back();
    // The kind is the number that leads the slug: 40-fresh gives 40, while top-100 starts with
    // letters and gives 0 despite its digits.
    EXPECT_EQ(fresh.kind, 40);
    // Chart 2 has no rows in song_charts. It must still arrive, marked as loaded, and not be
    // dropped or left pending.
    EXPECT_TRUE(fresh.loaded);
    EXPECT_TRUE(fresh.tracks.empty());

    auto playlists = lists(false);
    ASSERT_NE(playlists, nullptr);
    ASSERT_EQ(playlists->size(), 1u);
    EXPECT_EQ(playlists->front().kind, 3);
    EXPECT_EQ(playlists->front().id, 7);
    // By place 1, 3, 5 these are songs 2, 3 and 1.
    EXPECT_EQ(trackLinks(playlists->front().tracks), (std::vector<std::string>{link(2), link(0), link(1)}));
}

TEST_F(MusicWorxClient, AnEmptySongsTableGivesAnEmptyLoadedList)
{
    makeLibrary();
    start();
    auto tracks = allTracks();
    // An empty table is a success with an empty list, unlike the null that a refused call gives.
    ASSERT_NE(tracks, nullptr);
    EXPECT_TRUE(tracks->loaded);
    EXPECT_TRUE(tracks->tracks.empty());
}

TEST_F(MusicWorxClient, SongColumnsBecomeLibraryFields)
{
    makeLibrary();
    // One change to a default Song and the check of the library record made from it. The index of
    // a case ties together its song, its link and its list item.
    struct Case {
        std::function<void(Song&)> change;
        std::function<void(const TZBDatabaseTrack&)> check;
    };
    const std::string images = root + "/userdata/music/images/";
    // The pairs mark the limits. A bpm of 10 is dropped while 11 is kept and padded to three
    // digits, a track order of 0 gives no tag, and a date shorter than a year gives no year. For
    // pictures the cover comes first, then the artist, then the label: the cover "c" is passed
    // over for the artist image, a backslash becomes a slash, and a cover that climbs out with
    // ".." is skipped in favour of the label.
    const std::vector<Case> cases = {
        {[](Song& s) { s.genre = ""; }, [](const TZBDatabaseTrack& t) { EXPECT_EQ(t.tag(TAG_GENRE).toStdString(), "MusicWorx"); }},
        {[](Song& s) { s.genre = "House"; }, [](const TZBDatabaseTrack& t) { EXPECT_EQ(t.tag(TAG_GENRE).toStdString(), "House"); }},
        {[](Song& s) { s.bpm = 10; }, [](const TZBDatabaseTrack& t) { EXPECT_TRUE(t.tag(TAG_BPM).isEmpty()); }},
        {[](Song& s) { s.bpm = 11; }, [](const TZBDatabaseTrack& t) { EXPECT_EQ(t.tag(TAG_BPM).toStdString(), "011"); }},
        {[](Song& s) { s.trackOrder = 0; }, [](const TZBDatabaseTrack& t) { EXPECT_TRUE(t.tag(TAG_TRACK).isEmpty()); }},
        {[](Song& s) { s.trackOrder = 7; }, [](const TZBDatabaseTrack& t) { EXPECT_EQ(t.tag(TAG_TRACK).toStdString(), "7"); }},
        {[](Song& s) { s.duration = "03:45:12"; },
         [](const TZBDatabaseTrack& t) {
             // The last pair is hundredths of a second: 3 * 60 + 45 = 225 seconds, and 12
             // hundredths add 120 ms.
             EXPECT_EQ(t.duration_ms, 225120);
             EXPECT_EQ(t.tag(TAG_TIME).toStdString(), "03:45");
             EXPECT_GT(t.dtAdded, 0);
         }},
        {[](Song& s) { s.duration = ""; },
         [](const TZBDatabaseTrack& t) {
             // Without a duration the length is -1 and not 0, and the added date stays 0 as well.
             EXPECT_EQ(t.duration_ms, -1);
             EXPECT_TRUE(t.tag(TAG_TIME).isEmpty());
             EXPECT_EQ(t.dtAdded, 0);
         }},
        {[](Song& s) { s.releaseDate = "2021-03-05"; }, [](const TZBDatabaseTrack& t) { EXPECT_EQ(t.tag(TAG_YEAR).toStdString(), "2021"); }},
        {[](Song& s) { s.releaseDate = "202"; }, [](const TZBDatabaseTrack& t) { EXPECT_TRUE(t.tag(TAG_YEAR).isEmpty()); }},
        {[](Song& s) { s.cover = "c"; s.artistImage = "a.jpg"; s.labelImage = "l.jpg"; },
         [&](const TZBDatabaseTrack& t) { EXPECT_EQ(t.imgurl.toStdString(), images + "artist/a.jpg"); }},
        {[](Song& s) { s.cover = "sub\\c.jpg"; }, [&](const TZBDatabaseTrack& t) { EXPECT_EQ(t.imgurl.toStdString(), images + "cover/sub/c.jpg"); }},
        {[](Song& s) { s.cover = "../../../x.jpg"; s.labelImage = "l.jpg"; },
         [&](const TZBDatabaseTrack& t) { EXPECT_EQ(t.imgurl.toStdString(), images + "label/l.jpg"); }},
        {[](Song& s) { s.label = "Deep Label"; s.comment = "nice"; s.rating = 4; },
         [](const TZBDatabaseTrack& t) {
             EXPECT_EQ(t.tag(TAG_ALBUM).toStdString(), "Deep Label");
             EXPECT_EQ(t.tag(TAG_COMMENT).toStdString(), "nice");
             // Stars out of five become a fraction: 4 / 5 = 0.8.
             EXPECT_FLOAT_EQ(t.rating, 0.8f);
             EXPECT_EQ(t.ostatus, 4);
             EXPECT_EQ(t.mediatype, 0);
         }},
        {[](Song& s) { s.key = "Am"; }, [](const TZBDatabaseTrack& t) { EXPECT_GT(t.pitch_key, 0); }},
    };
    std::vector<std::string> links;
    for (size_t i = 0; i < cases.size(); ++i) {
        Song song;
        // The list comes back by song id, so ids that rise with the index keep item i next to case
        // i.
        song.id = int(i) + 1;
        // A link seen before would keep its old record and the changed column would not show, so
        // each song needs a new id.
        song.serverId = freshServerId();
        cases[i].change(song);
        library->add(song);
        links.push_back(std::string(ZBMusicWorx::kTrackPrefix) + song.serverId);
    }
    start();
    auto tracks = allTracks();
    ASSERT_NE(tracks, nullptr);
    // Has to stop the test on a mismatch, as the loop below moves the iterator by the number of
    // cases.
    ASSERT_EQ(tracks->tracks.size(), cases.size());
    auto item = tracks->tracks.begin();
    for (size_t i = 0; i < cases.size(); ++i, ++item) {
        SCOPED_TRACE("case " + std::to_string(i));
        TZBDatabaseTrack record;
        ASSERT_TRUE(ZBDatabase::getInstance()->getTrack(item->id, &record));
        // Makes sure the item belongs to this case before its fields are judged.
        EXPECT_EQ(record.tag(TAG_FILENAME).toStdString(), links[i]);
        cases[i].check(record);
    }
}

TEST_F(MusicWorxClient, AKnownLinkKeepsItsRecord)
{
    makeLibrary();
    Song song;
    song.id = 1;
    song.serverId = freshServerId();
    song.title = "First";
    library->add(song);
    start();
    auto first = allTracks();
    ASSERT_NE(first, nullptr);
    // The row changes after its link already has a library record. The second call must find that
    // record by the link, with the same id and the old title, and not make or overwrite one.
    library->run("UPDATE songs SET title='Changed'");
    auto second = allTracks();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->tracks.size(), 1u);
    EXPECT_EQ(second->tracks.front().id, first->tracks.front().id);
    TZBDatabaseTrack record;
    ZBDatabase::getInstance()->getTrack(second->tracks.front().id, &record);
    EXPECT_EQ(record.tag(TAG_TITLE).toStdString(), "First");
}

TEST_F(MusicWorxClient, TracksComeFromTheStoredFilesOrFailWithAReason)
{
    makeLibrary();
    const std::string id = freshServerId();
    playable(1, id);
    Song zero;
    zero.id = 2;
    // Gives id 0 a row of its own, so the link ending in "abc", which is read as id 0, has
    // something to deliver.
    zero.serverId = "0";
    zero.mp3File = "zero.wav";
    library->store(zero.mp3File, "RIFF-zero");
    library->add(zero);
    Song escaping;
    escaping.id = 3;
    escaping.serverId = freshServerId();
    escaping.mp3File = "../outside.wav";
    // The file exists at the path that the absolute song names, so that refusal comes from the
    // location and not from a missing file.
    std::ofstream(root + "/outside.wav") << "secret";
    library->add(escaping);
    Song absolute = escaping;
    absolute.id = 4;
    absolute.serverId = freshServerId();
    absolute.mp3File = root + "/outside.wav";
    library->add(absolute);
    // Has a row but no stored file, which separates "cannot stream track" from a track that is not
    // in the library.
    Song missing;
    missing.id = 5;
    missing.serverId = freshServerId();
    missing.mp3File = "gone.wav";
    library->add(missing);
    start();

    auto whole = fetch(std::string(ZBMusicWorx::kTrackPrefix) + id);
    ASSERT_NE(whole->stream, nullptr) << whole->error;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(*whole->stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, makeOneSecondWav());
    auto* data = dynamic_cast<ZBMusicWorxData*>(whole->data.get());
    ASSERT_NE(data, nullptr);
    // The data names the client that delivered it, and the cleanup test checks that this link is
    // cut again.
    EXPECT_EQ(data->owner.load(), client.get());
    EXPECT_EQ(data->song.serverId, std::stoi(id));
    EXPECT_EQ(data->playSeconds, 0);

    struct Case {
        std::string link;
        std::string error;  // "" : delivered
    };
    const std::vector<Case> cases = {
        {id, ""},                                        // no prefix: the whole link is the id
        {"musicworx://track/abc", ""},                   // letters are id 0
        {"musicworx://track/999999999", "track not found in MusicWorx library"},
        {"musicworx://track/" + escaping.serverId, "track file outside the MusicWorx folder"},
        {"musicworx://track/" + absolute.serverId, "track file outside the MusicWorx folder"},
        {"musicworx://track/" + missing.serverId, "cannot stream track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        auto delivery = fetch(c.link);
        EXPECT_EQ(delivery->error, c.error);
        // A stream and an error exclude each other: there is a stream exactly when the error is
        // empty.
        EXPECT_EQ(delivery->stream != nullptr, c.error.empty());
    }
}

TEST_F(MusicWorxClient, ThirtySecondsOfPlayBookOnePlay)
{
    makeLibrary();
    // The second column is the online flag. With 0 a finished play goes to the offline log.
    library->run("INSERT INTO user VALUES (55, 0)");
    // Seconds played and the plays expected: 29 is one short, 30 books the play, and 31 shows that
    // going on does not book it again.
    const std::vector<std::pair<int, int>> cases = {{29, 0}, {30, 1}, {31, 1}};
    std::vector<std::string> ids;
    for (size_t i = 0; i < cases.size(); ++i)
        ids.push_back(playable(int(i) + 1, freshServerId()).serverId);
    start();
    // Grows over the cases, because all songs write to the same log file.
    std::string expectedLog;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        auto delivery = fetch(std::string(ZBMusicWorx::kTrackPrefix) + ids[i]);
        ASSERT_NE(delivery->data, nullptr);
        // Other events and other services' records change nothing.
        client->onPlaybackEvent({5, 1, 1}, delivery->data);
        // Plain plugin data is not a ZBMusicWorxData, so this event must not add a second to the
        // song under test. Otherwise the 29-second case would reach 30.
        client->onPlaybackEvent({4, 1, 1}, std::make_shared<ZBIntegrationPluginData>());
        play(delivery->data, cases[i].first);
        EXPECT_EQ(timesPlayed(int(i) + 1), cases[i].second);
        // A log entry is the server id, a comma, the release id and a semicolon. R-1 is the
        // release a Song has here unless a test changes it.
        if (cases[i].second)
            expectedLog += ids[i] + ",R-1;";
        EXPECT_EQ(offlineLog(), expectedLog);
    }
}

TEST_F(MusicWorxClient, TwoDeliveriesLookedUpBeforeBookingBothCount)
{
    makeLibrary();
    const std::string id = playable(1, freshServerId()).serverId;
    start();
    auto first = fetch(std::string(ZBMusicWorx::kTrackPrefix) + id);
    // Fetched before the first play is booked, so both deliveries come from a row that still says
    // 0.
    auto second = fetch(std::string(ZBMusicWorx::kTrackPrefix) + id);
    play(first->data, 30);
    play(second->data, 30);
    // Two shows that booking adds to the stored count. Writing back a count remembered from the
    // lookup would leave 1.
    EXPECT_EQ(timesPlayed(1), 2);
}

TEST_F(MusicWorxClient, AnOnlinePlayPostsTheStreamStatistics)
{
    makeLibrary();
    // The online flag is 1 here, which sends the play to the server.
    library->run("INSERT INTO user VALUES (55, 1)");
    // A fixed id, so that the expected statistics text can be written out in full.
    Song song = playable(1, "1234");
    library->run("UPDATE songs SET release_id='R-9'");
    start();
    auto delivery = fetch("musicworx://track/1234");
    play(delivery->data, 30);
    // The post goes out on its own time, so the request has to be waited for even after play has
    // settled.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(20)));
    const RecordedRequest request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, ZBMusicWorx::kStatisticsPath);
    ZBUrlParts parts;
    // The body is form-encoded. Put behind a made-up address it becomes a query string, which
    // parseUrl splits and decodes.
    ASSERT_TRUE(parseUrl("http://form.invalid/?" + request.body, &parts, false));
    EXPECT_EQ(parts.params["data"], "[{\"user_id\":55, \"track_id\":1234, \"release_id\":\"R-9\", \"region\":\"US\", "
                                    "\"countable\":1, \"stream_type\":\"online\"}]");
    EXPECT_EQ(timesPlayed(1), 1);
    // A play that was posted is not logged as well, or it would be reported twice.
    EXPECT_EQ(offlineLog(), "");
}

TEST_F(MusicWorxClient, OfflinePlaysAreAppendedToThePlayLog)
{
    // One reason each for not posting: the user is offline, there is no user at all, or there is
    // no address to post to.
    struct Case {
        const char* name;
        const char* userRows;
        bool withApi;
    };
    const std::vector<Case> cases = {
        {"offline user", "INSERT INTO user VALUES (55, 0)", true},
        {"no user row", "", true},
        {"online without a statistics address", "INSERT INTO user VALUES (55, 1)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The client has the database open, so it is closed before the folder is deleted and a new
        // library is built for the next case.
        client.reset();
        std::filesystem::remove_all(root);
        makeLibrary();
        library->run(c.userRows);
        playable(1, "1234");
        library->run("UPDATE songs SET release_id='R-9'");
        // An entry from before this run. It must still stand in front of the new one, which proves
        // appending and not rewriting.
        std::ofstream(root + "/" + ZBMusicWorx::kOfflineLogName) << "77,R-1;";
        start(c.withApi);
        auto delivery = fetch("musicworx://track/1234");
        ASSERT_NE(delivery->data, nullptr);
        if (std::string(c.name) == "no user row") {
            // A missing user row does not stop the delivery. The song then carries user id 0.
            EXPECT_EQ(dynamic_cast<ZBMusicWorxData*>(delivery->data.get())->song.userId, 0);
        }
        play(delivery->data, 30);
        EXPECT_EQ(offlineLog(), "77,R-1;1234,R-9;");
        EXPECT_EQ(timesPlayed(1), 1);
    }
    // Checked once after the loop, since no case may have reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(MusicWorxClient, ALockedDatabaseLogsAndStillLogsThePlay)
{
    makeLibrary();
    const std::string id = playable(1, freshServerId()).serverId;
    start();
    // Fetched before the lock is taken, because the lock could keep the client from reading the
    // song too.
    auto delivery = fetch(std::string(ZBMusicWorx::kTrackPrefix) + id);
    ASSERT_NE(delivery->data, nullptr);
    // Holds the database from the test's own connection, so the client's update of the play count
    // fails.
    library->run("BEGIN EXCLUSIVE");
    library->run("UPDATE songs SET title='held'");
    const std::string log = capturedLog([&] { play(delivery->data, 30); });
    // Ends the lock and drops the title change before the count is read back.
    library->run("ROLLBACK");
    EXPECT_TRUE(logContains(log, "musicworx: error: cannot count the play of song 1"));
    // Counting and logging are separate steps: the play is still logged although its count could
    // not be written, which leaves timesplayed at 0.
    EXPECT_EQ(offlineLog(), id + ",R-1;");
    EXPECT_EQ(timesPlayed(1), 0);
}

TEST_F(MusicWorxClient, TheCleanupClosesTheDatabaseAndClearsOwners)
{
    makeLibrary();
    const std::string id = playable(1, freshServerId()).serverId;
    start();
    auto delivery = fetch(std::string(ZBMusicWorx::kTrackPrefix) + id);
    ASSERT_NE(delivery->data, nullptr);
    // Destroying the client here and not in TearDown puts the cleanup messages into the capture.
    const std::string log = capturedLog([&] { client.reset(); });
    EXPECT_TRUE(logContains(log, "musicworx: cleanup finished"));
    EXPECT_TRUE(logContains(log, "musicworx: all queues stopped"));
    // The delivery outlives the client. Its owner must be null by now, or a later user of the data
    // would follow a dangling pointer.
    EXPECT_EQ(delivery->data->owner.load(), nullptr);
    EXPECT_EQ(ZBIntegrationPlugin::findByName("MusicWorx").get(), nullptr);
}

TEST(MusicWorxRootFolder, RelativeSettingsLieBelowTheHome)
{
    EXPECT_EQ(ZBMusicWorx::rootFolderFrom("/srv/mw").toStdString(), "/srv/mw/");
    // The home folder differs between machines, so just the two ends of the path are checked.
    const std::string relative = ZBMusicWorx::rootFolderFrom("musicworx").toStdString();
    EXPECT_EQ(relative.front(), '/');
    EXPECT_TRUE(relative.ends_with("/musicworx/"));
    // An empty setting falls back to the folder name musicworx.
    EXPECT_EQ(ZBMusicWorx::rootFolderFrom(""), ZBMusicWorx::rootFolderFrom("musicworx"));
}

}  // namespace
