/*
 * Runs the catalogue requests, the track parser and the locker of the client against a scripted
 * kit. A test scripts the kit, signs in to a state, sends a request with a callback and the
 * results queue, and lets settle() bring the answer before it looks at it. Parsed tracks end up in
 * the process-wide library, where the tests find them again by link, and list entries carry the id
 * of that library record. The script has to be in place before the step that reads it: session and
 * guest status before make(), pages before the request.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/TagField.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "integrations/beatlink/ZBBeatLink.h"
#include "tests/support/BeatLinkFixture.h"
#include "tests/support/CapturedLog.h"

namespace {

// The library is one per process: every track of these tests gets an id of its own.
int64_t freshTrackId()
{
    // Static, so the count goes on from test to test. A repeated id would find the record of an
    // earlier test, and a check that one track was added would see the library unchanged.
    static int64_t next = 5100000;
    return next++;
}

// The name goes into the JSON as it is, without escaping, so it must not hold quotes or
// backslashes.
std::string track(int64_t id, const std::string& name = "Song")
{
    return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\"}";
}

// Wraps each track in an object under "track", unlike the bare track objects of the other pages.
// No ids give "[]".
std::string playlistOf(const std::vector<int64_t>& ids)
{
    std::string items;
    // The comma goes in front of an item, and only once something is there: two ids give
    // [{"track":..},{"track":..}] with no comma left at the end.
    for (int64_t id : ids)
        items += (items.empty() ? "" : ",") + std::string("{\"track\":") + track(id) + "}";
    return "[" + items + "]";
}

// A link that is not found fails the test without ending it, and the caller gets a default record.
// ASSERT_TRUE cannot be used here, because it returns without a value.
TZBDatabaseTrack libraryTrack(const std::string& link)
{
    TZBDatabaseTrack record;
    EXPECT_TRUE(ZBDatabase::getInstance()->findTrack(-1, ZBString(link), &record)) << link;
    return record;
}

// What one request answered.
struct Answer {
    // Goes up by one with each callback: 0 means that no answer came, 2 would be a second answer
    // to the same request.
    int count = 0;
    bool ok = false;
    std::string error;
    // Kept apart from size, because a null collection and an empty one both have size 0.
    bool hasCollection = false;
    size_t size = 0;
    // Filled by intoPlaylist() only; the other two recorders leave it null and keep just the size.
    std::shared_ptr<ZBBeatLink::Playlist> playlist;
};

class BeatLinkCatalogueTest : public ::testing::Test, public BeatLinkFixture {
protected:
    // The callback writes through the pointer, so the Answer has to live until settle() has
    // delivered it.
    ZBBeatLink::PlaylistCallback intoPlaylist(Answer* out)
    {
        // The new Answer is complete before it is assigned, so out->count + 1 still reads the old
        // count while the other fields are replaced.
        return [out](bool ok, ZBString error, std::shared_ptr<ZBBeatLink::Playlist> list) {
            *out = Answer{out->count + 1, ok, error.toStdString(), list != nullptr, list ? list->tracks.size() : 0, list};
            return true;
        };
    }
    ZBBeatLink::PlaylistsCallback intoPlaylists(Answer* out)
    {
        return [out](bool ok, ZBString error, auto lists) {
            *out = Answer{out->count + 1, ok, error.toStdString(), lists != nullptr, lists ? lists->size() : 0, {}};
            return true;
        };
    }
    ZBBeatLink::GenresCallback intoGenres(Answer* out)
    {
        return [out](bool ok, ZBString error, auto genres) {
            *out = Answer{out->count + 1, ok, error.toStdString(), genres != nullptr, genres ? genres->size() : 0, {}};
            return true;
        };
    }

    // Signs in to the given state: 0 signed out, 1 guest, 2 offline, 3 online.
    void makeInState(int32_t wanted)
    {
        // Without a stored session make() ends in guest mode, which is why state 1 needs no
        // script. Refusing guest mode is what leaves the client at 0.
        if (wanted == 0)
            kit.guestStatus = beatport::StatusFailed;
        if (wanted >= 2)
            kit.storedSession = wanted == 3 ? beatport::Online : beatport::Offline;
        // Signs in with what was scripted above; a session stored after this line would need
        // another login().
        make();
        // A fatal failure leaves only this helper. A caller that has to stop as well wraps the
        // call in ASSERT_NO_FATAL_FAILURE, as the routing test does.
        ASSERT_EQ(client->getState(), wanted);
    }
};

// --- which route serves which request ---------------------------------------------------------

struct Route {
    // Has to be spelled as in the if chain of the test, since a name without a branch there sends
    // no request.
    const char* operation;
    // Numbered as in makeInState().
    int32_t state;
    const char* expected;  // "error:<text>", "call:<kit call>" or "nothing"
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test beside the one of the base class.
class BeatLinkRoutingTest : public BeatLinkCatalogueTest, public ::testing::WithParamInterface<Route> {};

TEST_P(BeatLinkRoutingTest, EachStateTakesItsRoute)
{
    const Route route = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeInState(route.state));
    // Signing in makes kit calls too. They are noted here so that they are not taken for calls of
    // the request.
    const std::vector<std::string> before = kit.calls();
    Answer answer;
    const std::string operation = route.operation;
    if (operation == "genres")
        client->getGenres(intoGenres(&answer), &results);
    else if (operation == "playlists /p")
        client->getPlaylists(ZBString("/p"), intoPlaylists(&answer), &results);
    else if (operation == "playlists")
        client->getPlaylists(ZBString(), intoPlaylists(&answer), &results);
    else if (operation == "tracks /p")
        client->getPlaylistTracks(5, ZBString("/p"), intoPlaylist(&answer), &results);
    else if (operation == "locker")
        client->getPlaylistTracks(-1, ZBString(), intoPlaylist(&answer), &results);
    else if (operation == "own tracks")
        client->getPlaylistTracks(7, ZBString(), intoPlaylist(&answer), &results);
    else if (operation == "search")
        client->getSearchResults(ZBString("abc"), intoPlaylist(&answer), &results);
    // Until this returns the callback may not have run, and the kit's list of calls may not be
    // complete.
    settle();

    const std::vector<std::string> after = kit.calls();
    // The list of calls only grows, so what lies behind the old size belongs to the request: with
    // 3 calls before and 5 after, the last 2 are kept.
    const std::vector<std::string> made(after.begin() + static_cast<long>(before.size()), after.end());
    const std::string expected = route.expected;
    // rfind() from position 0 can match at the very start only, which makes it a test for the
    // prefix; substr(6) then drops the six characters of "error:".
    if (expected.rfind("error:", 0) == 0) {
        EXPECT_EQ(answer.count, 1);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, expected.substr(6));
        EXPECT_FALSE(answer.hasCollection);
        // A refusal is decided in the client, before the kit is asked. The message is built only
        // on failure, when there is a first call to show.
        EXPECT_TRUE(made.empty()) << made.front();
    } else if (expected == "nothing") {
        // A guest who asks for own playlists, their tracks or the locker gets no callback at all,
        // not even an error.
        EXPECT_EQ(answer.count, 0);
        EXPECT_TRUE(made.empty());
    } else {
        // The expected call only has to be among those made, so further calls of the same request
        // do not fail the test.
        EXPECT_NE(std::find(made.begin(), made.end(), expected.substr(5)), made.end()) << expected;
        // No page is scripted here, so whether the answer is a success is left open and only the
        // number of answers counts.
        EXPECT_EQ(answer.count, 1) << "one answer, the kit's page or its refusal";
    }
}

// State 2 divides the operations: genres are refused, a search goes to the locker instead of the
// catalogue, and a playlist path is still sent. The locker is the playlist id -1 with an empty
// path; another id with an empty path means an own playlist.
INSTANTIATE_TEST_SUITE_P(
    StatesAndOperations, BeatLinkRoutingTest,
    ::testing::Values(
        Route{"genres", 0, "error:not connected online"}, Route{"genres", 1, "call:guestGenres:1:10"},
        Route{"genres", 2, "error:not connected online"}, Route{"genres", 3, "call:send:/catalog/genres?enabled=true"},
        Route{"playlists /p", 0, "error:not connected"}, Route{"playlists /p", 1, "call:guest-send:/p"},
        Route{"playlists /p", 2, "call:send:/p"}, Route{"playlists /p", 3, "call:send:/p"},
        Route{"playlists", 0, "error:not connected"}, Route{"playlists", 1, "nothing"},
        Route{"playlists", 3, "call:ownPlaylists"}, Route{"tracks /p", 0, "error:not connected"},
        Route{"tracks /p", 1, "call:guest-send:/p"}, Route{"tracks /p", 3, "call:send:/p"},
        Route{"locker", 0, "error:not connected"}, Route{"locker", 1, "nothing"}, Route{"locker", 2, "call:lockerTracks"},
        Route{"locker", 3, "call:lockerTracks"}, Route{"own tracks", 1, "nothing"},
        Route{"own tracks", 3, "call:ownPlaylistTracks:7"}, Route{"search", 0, "error:not connected online"},
        Route{"search", 1, "call:guest-send:/catalog/search?type=tracks&q=abc"},
        Route{"search", 2, "call:locker-search:abc"},
        Route{"search", 3, "call:send:/catalog/search?type=tracks&q=abc"}));

// --- pages ------------------------------------------------------------------------------------------

TEST_F(BeatLinkCatalogueTest, TrackPagesAreFollowedUntilTheLastOne)
{
    makeInState(3);
    const int64_t first = freshTrackId(), second = freshTrackId(), third = freshTrackId();
    // The first page lies under the requested path, the second under the next URL that the first
    // one names. The first wraps its tracks in an object and the second is a bare array, so both
    // shapes have to be understood.
    kit.pages["/catalog/genres/5/top/40/?per_page=40"] = {
        0, "", "{\"tracks\":[" + track(first) + "," + track(second) + "]}", "page-2", 3, 2, 1, 2};
    // One of three entries has a usable id, which makes 2 + 1 = 3 tracks in the end. The empty
    // next URL closes the chain.
    kit.pages["page-2"] = {0, "", "[" + track(third) + ",{\"name\":\"no id\"},{\"id\":-1}]", "", 3, 1, 2, 2};
    Answer answer;
    client->getPlaylistTracks(5, ZBString("/catalog/genres/5/top/40/?per_page=40"), intoPlaylist(&answer), &results);
    settle();
    // Two pages were fetched, but the caller hears once, after the last.
    EXPECT_EQ(answer.count, 1);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.size, 3u) << "tracks without a usable id are left out";
}

TEST_F(BeatLinkCatalogueTest, PagingEndRules)
{
    makeInState(3);
    const int64_t id = freshTrackId();
    const struct {
        const char* name;
        FakeBeatportKit::Page page;
        // Chooses the request: getPlaylists() when true, getPlaylistTracks() when false.
        bool playlists;
        // The listing expects 2 of its 3 entries: the one without an id is dropped, the one
        // without a name stays.
        size_t expected;
    } cases[] = {
        // Everything on one page: the next URL is not followed.
        {"whole", {0, "", "[" + track(id) + "]", "more", 1, 1, 1, 3}, false, 1},
        // More pages announced, no way to reach them: what was collected is the answer.
        {"no next url", {0, "", "[" + track(id) + "]", "", 9, 1, 1, 9}, false, 1},
        // A playlist listing without pages.
        {"no pages", {0, "", "[{\"id\":4,\"name\":\"Peak\"},{\"name\":\"no id\"},{\"id\":6}]", "", 0, 0, 0, 0}, true, 2},
    };
    // The cases share one path, so each round has to settle before the next one replaces the page.
    for (const auto& entry : cases) {
        kit.pages["/case"] = entry.page;
        Answer answer;
        if (entry.playlists)
            client->getPlaylists(ZBString("/case"), intoPlaylists(&answer), &results);
        else
            client->getPlaylistTracks(1, ZBString("/case"), intoPlaylist(&answer), &results);
        settle();
        EXPECT_EQ(answer.count, 1) << entry.name;
        EXPECT_TRUE(answer.ok) << entry.name;
        EXPECT_EQ(answer.size, entry.expected) << entry.name;
    }
    // Looks back over the three cases together; following the URL of the first would have left
    // this call behind.
    EXPECT_FALSE(kit.called("send:more"));
}

TEST_F(BeatLinkCatalogueTest, PlaylistNamesAndGenrePages)
{
    makeInState(3);
    // Both pages are in place before the first request: the kit's thread reads them.
    kit.pages["/curation/playlists/?genre_id=5"] = {0, "", "[{\"id\":6},{\"id\":7,\"name\":\"Warm Up\"}]", "", 2, 2, 1, 1};
    // A genre without a name is left out, so one of the two remains, while a playlist without a
    // name is kept and shown as "n/a".
    kit.pages["/catalog/genres?enabled=true"] = {0, "", "[{\"id\":5,\"name\":\"House\"},{\"id\":6}]", "", 1, 1, 1, 0};
    std::shared_ptr<std::list<ZBBeatLink::Playlist>> lists;
    // The callback stores the list and returns the pointer as a bool, so it reports true only if a
    // list came.
    client->getPlaylists(ZBString("/curation/playlists/?genre_id=5"),
                         [&](bool, ZBString, auto got) { return bool(lists = got); }, &results);
    std::shared_ptr<std::list<ZBBeatLink::Genre>> genres;
    client->getGenres([&](bool, ZBString, auto got) { return bool(genres = got); }, &results);
    // Delivers both requests; neither answer is looked at before.
    settle();
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->size(), 2u);
    EXPECT_EQ(lists->front().name.toStdString(), "n/a");
    EXPECT_EQ(lists->back().name.toStdString(), "Warm Up");
    ASSERT_TRUE(genres);
    ASSERT_EQ(genres->size(), 1u);
    EXPECT_EQ(genres->front().name, "House");
}

TEST_F(BeatLinkCatalogueTest, AFailedPageAnswersWithWhatWasGathered)
{
    makeInState(3);
    // This page succeeds and points to one that fails, so a track has been gathered when the error
    // comes.
    kit.pages["/p"] = {0, "", "[" + track(freshTrackId()) + "]", "page-bad", 5, 1, 1, 5};
    kit.pages["page-bad"] = {beatport::StatusFailed, "service unavailable", "[]", "", 0, 0, 0, 0};
    Answer answer;
    // Capturing starts before the request, and the comparison below is exact: another line on
    // stdout would fail the test too.
    testing::internal::CaptureStdout();
    client->getPlaylistTracks(1, ZBString("/p"), intoPlaylist(&answer), &results);
    settle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error service unavailable\n");
    // The answer is a failure and still carries a list, so a caller cannot take ok == false to
    // mean that there are no tracks.
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "service unavailable");
    EXPECT_EQ(answer.size, 1u);
}

TEST_F(BeatLinkCatalogueTest, OfflineSearchFindsOnlyLockerTracks)
{
    makeInState(2);
    const int64_t kept = freshTrackId();
    // Scripted under the name of the locker search rather than a path, because an offline search
    // sends no URL.
    kit.pages["locker-search:kite"] = {0, "", playlistOf({kept}), "", 1, 1, 1, 1};
    Answer answer;
    client->getSearchResults(ZBString("kite"), intoPlaylist(&answer), &results);
    settle();
    ASSERT_TRUE(answer.ok);
    ASSERT_EQ(answer.size, 1u);
    // The list entry holds the id of the library record, not the number the service uses for the
    // track.
    EXPECT_EQ(libraryTrack("beatport://track/" + std::to_string(kept)).id, answer.playlist->tracks.front().id);
}

// --- library tracks ---------------------------------------------------------------------------------

TEST(BeatLinkParseTracksTest, FieldsOfALibraryTrack)
{
    const int64_t id = freshTrackId();
    const std::string json = "{\"id\":" + std::to_string(id) +
                             ",\"name\":\"Song\",\"mix_name\":\"Extended Mix\",\"artists\":[{\"name\":\"Ann\"},"
                             "{\"name\":\"\"},{\"id\":3},{\"name\":\"Ben\"}],\"genre\":{\"name\":\"House\"},"
                             "\"KEY\":{\"camelot_number\":8,\"camelot_letter\":\"A\"},\"bpm\":128,"
                             "\"release\":{\"name\":\"Album\",\"label\":{\"name\":\"Label\"},\"image\":{\"uri\":"
                             "\"https://img.example.test/1.jpg\"}},\"new_release_date\":\"2021-03-05\","
                             "\"is_explicit\":true,\"length_ms\":200400}";
    cJSON* parsed = cJSON_Parse(json.c_str());
    ZBBeatLink::Playlist playlist;
    ASSERT_TRUE(ZBBeatLink::parseTracks(parsed, &playlist, true));
    // The checks below run after the tree is freed, so the record must hold its own copies of the
    // texts.
    cJSON_Delete(parsed);
    ASSERT_EQ(playlist.tracks.size(), 1u);

    const TZBDatabaseTrack record = libraryTrack("beatport://track/" + std::to_string(id));
    EXPECT_EQ(record.id, playlist.tracks.front().id);
    // The mix name is added to the title after " - ".
    EXPECT_EQ(record.tags[TAG_TITLE].toStdString(), "Song - Extended Mix");
    // The artist with an empty name and the one without a name are skipped, and neither leaves a
    // comma behind.
    EXPECT_EQ(record.tags[TAG_ARTIST].toStdString(), "Ann, Ben");
    EXPECT_EQ(record.tags[TAG_GENRE].toStdString(), "House");
    // Camelot number 8 with letter A gives 13, although the JSON spells the field name in
    // capitals.
    EXPECT_EQ(record.pitch_key, 13);
    EXPECT_EQ(record.tags[TAG_BPM].toStdString(), "128.0");
    // The album field holds the name of the service. The name of the release goes into the
    // comment, in front of the label.
    EXPECT_EQ(record.tags[TAG_ALBUM].toStdString(), "Beatport");
    EXPECT_EQ(record.tags[TAG_COMMENT].toStdString(), "Album - Label");
    EXPECT_EQ(record.imgurl.toStdString(), "https://img.example.test/1.jpg");
    EXPECT_EQ(record.tags[TAG_YEAR].toStdString(), "2021");
    EXPECT_TRUE(record.isExplicit);
    EXPECT_EQ(record.duration_ms, 200400);
    // 200400 ms are 200 whole seconds, 3 minutes and 20 seconds; the remaining 400 ms are dropped.
    EXPECT_EQ(record.tags[TAG_TIME].toStdString(), "03:20");
    EXPECT_GT(record.dtAdded, 0);
    // The same mark that the locker tests see on a track before it is added and after it is
    // removed.
    EXPECT_EQ(record.ostatus, 4);
    EXPECT_EQ(record.mediatype, 0);
}

TEST(BeatLinkParseTracksTest, EdgeCasesOfTrackObjects)
{
    const int64_t plain = freshTrackId();
    const struct {
        std::string json;
        // Also the return value expected from parseTracks(). An id written as a string is refused
        // like an absent one, and 9223372036854775808 is 2^63, one more than an int64_t can hold.
        bool stored;
        const char* comment;
        int32_t durationMs;
    } cases[] = {
        {"{\"name\":\"no id\"}", false, "", -1},
        {"{\"id\":-1}", false, "", -1},
        {"{\"id\":\"12\"}", false, "", -1},
        // Past the 64-bit range: no id (the asan build's undefined-behaviour check saw the conversion).
        {"{\"id\":1e300}", false, "", -1},
        {"{\"id\":-1e300}", false, "", -1},
        {"{\"id\":9223372036854775808}", false, "", -1},
        {"{\"id\":" + std::to_string(plain) + ",\"release\":{\"label\":{\"name\":\"Label\"}},\"length_ms\":0}", true,
         "", -1},
    };
    for (const auto& entry : cases) {
        cJSON* parsed = cJSON_Parse(entry.json.c_str());
        // The playlist may be null: the track is then only put into the library.
        EXPECT_EQ(ZBBeatLink::parseTracks(parsed, nullptr, false), entry.stored) << entry.json;
        cJSON_Delete(parsed);
    }
    // Found under the beatsource prefix, because the loop passes false as the last argument.
    const TZBDatabaseTrack record = libraryTrack("beatsource://track/" + std::to_string(plain));
    // A label without a release name gives an empty comment, not a label with a loose separator.
    EXPECT_EQ(record.tags[TAG_COMMENT].toStdString(), "");
    // A length of 0 counts as unknown and is stored as -1.
    EXPECT_EQ(record.duration_ms, -1);
    EXPECT_EQ(record.dtAdded, 0);
    EXPECT_EQ(record.tags[TAG_ALBUM].toStdString(), "Beatsource");
}

TEST(BeatLinkParseTracksTest, ALengthPastThirtyTwoBitsOfMillisecondsIsUnknown)
{
    // The largest int32_t is 2147483647. Cut to 32 bits, 4122345000 would turn into -172622296 and
    // 2^40 into 0, both looking like real values, so they have to become -1. A day of 86400000 ms
    // fits and is kept.
    const struct {
        int64_t lengthMs;
        int32_t durationMs;
    } cases[] = {{4122345000, -1}, {int64_t(1) << 40, -1}, {86400000, 86400000}};
    for (const auto& c : cases) {
        const int64_t id = freshTrackId();
        const std::string json =
            "{\"id\":" + std::to_string(id) + ",\"length_ms\":" + std::to_string(c.lengthMs) + "}";
        cJSON* parsed = cJSON_Parse(json.c_str());
        EXPECT_TRUE(ZBBeatLink::parseTracks(parsed, nullptr, true)) << json;
        cJSON_Delete(parsed);
        EXPECT_EQ(libraryTrack("beatport://track/" + std::to_string(id)).duration_ms, c.durationMs) << json;
    }
}

TEST(BeatLinkParseTracksTest, TheSameTrackIsStoredOnceAndListedTwice)
{
    const std::string json = track(freshTrackId());
    cJSON* parsed = cJSON_Parse(json.c_str());
    ZBBeatLink::Playlist playlist;
    // The library already holds tracks of other tests, so only the difference means anything.
    const int before = ZBDatabase::getInstance()->getTrackCount();
    ASSERT_TRUE(ZBBeatLink::parseTracks(parsed, &playlist, true));
    ASSERT_TRUE(ZBBeatLink::parseTracks(parsed, &playlist, true));
    cJSON_Delete(parsed);
    EXPECT_EQ(ZBDatabase::getInstance()->getTrackCount(), before + 1);
    // The list does not remove duplicates: both entries point to the one library record.
    ASSERT_EQ(playlist.tracks.size(), 2u);
    EXPECT_EQ(playlist.tracks.front().id, playlist.tracks.back().id);
}

// --- the Offline Locker ---------------------------------------------------------------------------

class BeatLinkLockerTest : public BeatLinkCatalogueTest {
protected:
    std::string link;
    int64_t id = 0;

    // Puts the track into the library first, since the tests follow its mark through the record
    // found by link.
    void SetUp() override
    {
        makeInState(3);
        id = freshTrackId();
        link = "beatport://track/" + std::to_string(id);
        const std::string json = track(id);
        cJSON* parsed = cJSON_Parse(json.c_str());
        ASSERT_TRUE(ZBBeatLink::parseTracks(parsed, nullptr, true));
        cJSON_Delete(parsed);
    }
};

TEST_F(BeatLinkLockerTest, AnAddedTrackIsMarkedUntilItsDownloadCompletes)
{
    EXPECT_EQ(client->getOfflineLockerLimit(), 1000);
    ASSERT_TRUE(client->setTrackInOfflineLocker(id, true));
    // Checked before settle(): the kit is asked within the call itself, while the result of the
    // download comes later.
    EXPECT_TRUE(kit.called("lockerAdd:" + std::to_string(id)));
    settle();
    EXPECT_EQ(libraryTrack(link).ostatus, 2);
    EXPECT_EQ(owner.refreshes, 1);
}

TEST_F(BeatLinkLockerTest, AFailedDownloadStreamsAgain)
{
    // The kit accepts the track and fails afterwards. The call therefore still returns true, and
    // the failure shows only after settle(), as the old mark and no refresh.
    kit.lockerAddStatus = beatport::StatusFailed;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(client->setTrackInOfflineLocker(id, true));
    settle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "track load error\n");
    EXPECT_EQ(libraryTrack(link).ostatus, 4);
    EXPECT_EQ(owner.refreshes, 0);
}

TEST_F(BeatLinkLockerTest, ARefusedAddKeepsTheMark)
{
    kit.acceptLockerAdd = false;
    // A refusal is known at once, so the mark can be checked without settling.
    EXPECT_FALSE(client->setTrackInOfflineLocker(id, true));
    EXPECT_EQ(libraryTrack(link).ostatus, 4);
}

TEST_F(BeatLinkLockerTest, RemovingMarksAtOnceAndRefreshes)
{
    ASSERT_TRUE(client->setTrackInOfflineLocker(id, true));
    settle();
    ASSERT_TRUE(client->setTrackInOfflineLocker(id, false));
    EXPECT_TRUE(kit.called("lockerRemove:" + std::to_string(id)));
    // Read before settle(): removing does not wait for the kit to report back.
    EXPECT_EQ(libraryTrack(link).ostatus, 4);
    settle();
    // One refresh for the completed add and one for the removal.
    EXPECT_EQ(owner.refreshes, 2);
}

TEST_F(BeatLinkLockerTest, AnAccountWithoutLockerIsTold)
{
    // Changed after the sign-in, so the client has to ask the kit at the time of the call.
    kit.lockerAvailableFlag = false;
    EXPECT_EQ(client->getOfflineLockerLimit(), 0);
    EXPECT_FALSE(client->setTrackInOfflineLocker(id, true));
    settle();
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "Offline Locker is not supported for this account. Please upgrade your subscription."});
}

TEST_F(BeatLinkCatalogueTest, TheLockerIsNotForGuests)
{
    makeInState(1);
    // Guest mode answers like an account without a locker: false here and a limit of 0 below.
    EXPECT_FALSE(client->setTrackInOfflineLocker(freshTrackId(), true));
    EXPECT_EQ(client->getOfflineLockerLimit(), 0);
    EXPECT_FALSE(kit.called("lockerAdd"));
}

}  // namespace
