/*
 * Drives the SoundCloud client's searches, track parsing and playlist loading against a local test
 * server and checks what ends up in the library. The client turns each track object into a library
 * record and hands back list items holding its id, so the tests read the record again through that
 * id and compare its tags. Searches and playlists need a signed-in client and begin with
 * startConnected; the tests that call parseTrack directly let the service refuse the sign-in and
 * only wait for start-up to end. The library is reached through one shared instance, so the tests
 * use track id ranges of their own.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/KeyNotation.h"
#include "integrations/soundcloud/ZBSoundCloud.h"
#include "tests/integrations/SoundCloudClientFixture.h"
#include "tests/support/SoundCloudFixtures.h"

namespace {

using namespace soundcloudfixture;
using soundcloudtest::SoundCloudClient;

// Reads the record back from the library by its id, so that a test judges what was stored and not
// what the parser held in memory.
TZBDatabaseTrack libraryTrack(int id)
{
    TZBDatabaseTrack record;
    ZBDatabase::getInstance()->getTrack(id, &record);
    return record;
}

std::string tag(const TZBDatabaseTrack& record, TagField field)
{
    return record.tag(field).toStdString();
}

class SoundCloudCatalogue : public SoundCloudClient {
protected:
    // Runs a search and waits for its answer.
    void search(const std::string& text, bool* ok, std::string* error, std::shared_ptr<ZBSoundCloud::Playlist>* list)
    {
        // The answer is posted to the test's queue and runs inside drainUntil, on the test's own
        // thread, so a plain bool is enough to signal it. The ASSERT below leaves only this
        // helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE to stop their test as
        // well.
        bool answered = false;
        client->getSearchResults(ZBString(text), [&](bool success, ZBString message,
                                                     std::shared_ptr<ZBSoundCloud::Playlist> results) {
            answered = true;
            *ok = success;
            *error = message.toStdString();
            *list = std::move(results);
            return true;
        }, &queue);
        ASSERT_TRUE(drainUntil([&] { return answered; }));
    }
};

// The text holds spaces and an ampersand on purpose: sent without escaping, the ampersand would
// end the q parameter early and the recorded query would no longer equal the text typed.
TEST_F(SoundCloudCatalogue, ASearchSendsItsTextAndListsEveryTrackOfTheCollection)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    // Ids past 2^31, as the service hands out today.
    server.route("GET", kSearchPath, ServiceAnswer::json(200, searchPage(3000000001, 3, "Deep")));
    bool ok = false;
    std::string error;
    std::shared_ptr<ZBSoundCloud::Playlist> results;
    ASSERT_NO_FATAL_FAILURE(search("deep house & more", &ok, &error, &results));
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(results->id.toStdString(), ZBSoundCloud::kSearchResultsId);
    EXPECT_EQ(results->title.toStdString(), "deep house & more");
    ASSERT_EQ(results->tracks.size(), 3u);
    // Needs 64 bits, since 3000000001 is above the 32-bit limit of 2147483647. It counts up with
    // the loop, so the three items must be 3000000001, 3000000002 and 3000000003 in the order of
    // the collection.
    int64_t expectedId = 3000000001;
    for (const ZBListItem& item : results->tracks) {
        const TZBDatabaseTrack record = libraryTrack(item.id);
        EXPECT_EQ(tag(record, TAG_FILENAME), "soundcloud://track/" + std::to_string(expectedId++));
        EXPECT_EQ(record.ostatus, 4);
        EXPECT_EQ(record.mediatype, 0);
    }
    const auto sent = requestsTo(kSearchPath);
    // One request for three tracks: the search page alone supplies the details, with no further
    // lookup per track.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].queryValue("q"), "deep house & more");
    EXPECT_EQ(sent[0].queryValue("limit"), "50");
    EXPECT_EQ(sent[0].queryValue("client_id"), kClientId);
    EXPECT_EQ(sent[0].header("Authorization"), "OAuth AT0");
}

TEST_F(SoundCloudCatalogue, ASearchAnswerWithoutCollectionListsNothingAndADisconnectedClientSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    server.route("GET", kSearchPath, ServiceAnswer::json(200, "{\"next_href\":null}"));
    bool ok = false;
    std::string error;
    std::shared_ptr<ZBSoundCloud::Playlist> results;
    ASSERT_NO_FATAL_FAILURE(search("nothing", &ok, &error, &results));
    // A missing collection counts as a successful search without hits, not as an error, and the
    // list object still exists.
    EXPECT_TRUE(ok);
    EXPECT_TRUE(results->tracks.empty());

    bool signedOut = false;
    // The assignment inside the return sets the flag and also gives the callback its result of
    // true.
    client->logout(false, [&](int, double, bool, ZBString) { return signedOut = true; }, &queue);
    ASSERT_TRUE(drainUntil([&] { return signedOut; }));
    // Drops the search made while connected, so that the empty request list at the end speaks only
    // for the search after signing out.
    server.clearRequests();
    // ok still holds true from the first search, so finding it false below shows that this answer
    // wrote it.
    ASSERT_NO_FATAL_FAILURE(search("anything", &ok, &error, &results));
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "not connected");
    // A refused search still delivers a playlist with the id of the search results and no tracks,
    // so a caller can show it without checking for null.
    EXPECT_EQ(results->id.toStdString(), "SoundCloud Search Results");
    EXPECT_TRUE(results->tracks.empty());
    EXPECT_TRUE(server.requests().empty());
}

// What one track object of an answer becomes in the library.
struct FieldCase {
    const char* name;
    const char* json;  // "%ID%" stands for the case's own id
    const char* artist;
    const char* title;
    const char* genre;
    const char* comment;
    const char* year;
    const char* bpm;
    const char* time;
    int32_t durationMs;
    const char* key;  // "" for none
    bool isExplicit;
    bool dated;
};

class SoundCloudTrackFields : public SoundCloudClient, public ::testing::WithParamInterface<FieldCase> {};

// Runs one JSON object through parseTrack and compares the stored record field by field with the
// expected values. Parsing needs no connection, so the 401 at start-up is enough; waiting for the
// notification makes sure the client has finished starting.
TEST_P(SoundCloudTrackFields, ATrackObjectBecomesALibraryTrack)
{
    const FieldCase& c = GetParam();
    server.route("GET", kFeaturesPath, ServiceAnswer::json(401, "{}"));
    start();
    ASSERT_TRUE(notifiedLast("disconnected"));
    // Static, so the count carries on over the cases: the first run takes 5100000001, the next
    // 5100000002. A track already in the library keeps its stored details, so a reused id would
    // show the values of an earlier case.
    static int64_t nextId = 5100000000;
    std::string json = c.json;
    const std::string id = std::to_string(++nextId);
    // The 4 is the length of the placeholder. Each case must contain it, because replace throws
    // std::out_of_range when find returns npos.
    json.replace(json.find("%ID%"), 4, id);

    cJSON* object = cJSON_Parse(json.c_str());
    ASSERT_NE(object, nullptr);
    ZBListItem item;
    bool parsed = false;
    // parseTrack runs on the client's own thread. The call waits for it, so the references to the
    // locals stay valid.
    onClient([&] { parsed = client->parseTrack(object, &item); });
    // Freed only after parsing has read the tree, and before the next ASSERT, which would
    // otherwise leave the test without freeing it.
    cJSON_Delete(object);
    ASSERT_TRUE(parsed);
    const TZBDatabaseTrack record = libraryTrack(item.id);
    EXPECT_EQ(tag(record, TAG_FILENAME), "soundcloud://track/" + id);
    EXPECT_EQ(tag(record, TAG_ARTIST), c.artist);
    EXPECT_EQ(tag(record, TAG_TITLE), c.title);
    EXPECT_EQ(tag(record, TAG_GENRE), c.genre);
    EXPECT_EQ(tag(record, TAG_COMMENT), c.comment);
    EXPECT_EQ(tag(record, TAG_YEAR), c.year);
    EXPECT_EQ(tag(record, TAG_BPM), c.bpm);
    EXPECT_EQ(tag(record, TAG_TIME), c.time);
    EXPECT_EQ(record.duration_ms, c.durationMs);
    // A case without a key expects 0 in the record; otherwise the text goes through the same key
    // lookup the library uses, so no key number is written down here.
    EXPECT_EQ(record.pitch_key, *c.key ? getKeyFromText(c.key) : 0);
    EXPECT_EQ(record.isExplicit, c.isExplicit);
    EXPECT_EQ(record.dtAdded != 0, c.dated);
    EXPECT_EQ(record.ostatus, 4);
}

// The cases fix the fallbacks and the rounding. 185400 ms is 185.4 s and shows as 03:05, while
// 59600 ms rounds up to 01:00; a tempo of 127.96 becomes 128.0. A title of the form "Mara - Tide"
// is split and wins over the uploader's name. Without a genre the service's name stands in, and a
// label is added to the comment in brackets. Zeros count as unknown: year, tempo and time stay
// empty and the duration becomes -1.
INSTANTIATE_TEST_SUITE_P(
    Answers, SoundCloudTrackFields,
    ::testing::Values(
        FieldCase{"UploaderBecomesArtist",
                  "{\"id\":%ID%,\"title\":\"Night Drive\",\"user\":{\"username\":\"Kaya\"},\"duration\":185400,"
                  "\"bpm\":122,\"key_signature\":\"C#m\",\"release_year\":2019,\"is_explicit\":true,"
                  "\"release\":\"Lights\",\"artwork_url\":\"https://images.invalid/a.jpg\"}",
                  "Kaya", "Night Drive", "SoundCloud", "SoundCloud", "2019", "122.0", "03:05", 185400, "C#m", true,
                  true},
        FieldCase{"TitleNamesItsArtist",
                  "{\"id\":%ID%,\"title\":\"Mara - Tide\",\"user\":{\"username\":\"uploader\"},\"genre\":\"Techno\","
                  "\"label_name\":\"Dock\",\"duration\":59600,\"bpm\":127.96,\"is_explicit\":false}",
                  "Mara", "Tide", "Techno", "SoundCloud (Dock)", "", "128.0", "01:00", 59600, "", false, true},
        FieldCase{"NeitherArtistNorDuration",
                  "{\"id\":%ID%,\"title\":\"Solo\",\"duration\":0,\"release_year\":0,\"bpm\":0}", "", "Solo",
                  "SoundCloud", "SoundCloud", "", "", "", -1, "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundCloudCatalogue, ATrackAlreadyInTheLibraryKeepsItsStoredDetails)
{
    server.route("GET", kFeaturesPath, ServiceAnswer::json(401, "{}"));
    start();
    ASSERT_TRUE(notifiedLast("disconnected"));
    TZBDatabaseTrack kept;
    kept.tag(TAG_FILENAME) = ZBString("soundcloud://track/5200000001");
    kept.tag(TAG_TITLE) = ZBString("Edited By The DJ");
    kept.ostatus = 4;
    // The record is stored before the client sees the same track, linked by the file name tag that
    // parseTrack also writes.
    const int id = ZBDatabase::getInstance()->addTrack(&kept);
    ASSERT_GE(id, 0);

    cJSON* object = cJSON_Parse("{\"id\":5200000001,\"title\":\"From The Service\",\"genre\":\"Pop\"}");
    ZBListItem item;
    onClient([&] { client->parseTrack(object, &item); });
    cJSON_Delete(object);
    EXPECT_EQ(item.id, id);
    EXPECT_EQ(tag(libraryTrack(id), TAG_TITLE), "Edited By The DJ");
    // The genre was blank in the library and stays blank although the service sends "Pop": a known
    // track is not even filled in where it has gaps.
    EXPECT_EQ(tag(libraryTrack(id), TAG_GENRE), "");
}

std::string playlistTracks(int64_t firstId, int count)
{
    return "{\"tracks\":" + trackArray(firstId, count, "Listed") + "}";
}

// Walks through three playlists that end in different ways. Playlist 11 gives 100, 100 and 50
// tracks and stops at the empty fourth page; playlist 13 repeats its first page and stops at the
// second request; playlist 12 has no title, so it is neither listed nor asked for its tracks.
TEST_F(SoundCloudCatalogue, PlaylistsComeOwnFirstAndArePagedUntilAnEmptyOrRepeatedPage)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    const std::string users = std::string("/api/users/soundcloud:users:") + kUserId;
    server.route("GET", users + "/playlists",
                 ServiceAnswer::json(200, "{\"collection\":[{\"id\":11,\"title\":\"Own\",\"track_count\":250},"
                                          "{\"id\":12,\"title\":\"\",\"track_count\":1}]}"));
    // The liked playlists come as a bare array.
    server.route("GET", users + "/likes/playlists",
                 ServiceAnswer::json(200, "[{\"id\":13,\"title\":\"Liked\",\"track_count\":100}]"));
    server.routeSequence("GET", "/api/playlists/soundcloud:playlists:11/tracks",
                         {ServiceAnswer::json(200, playlistTracks(5300000000, 100)),
                          ServiceAnswer::json(200, playlistTracks(5300000100, 100)),
                          ServiceAnswer::json(200, playlistTracks(5300000200, 50)),
                          ServiceAnswer::json(200, "{\"tracks\":[]}")});
    // This server ignores the offset and answers the first page for ever.
    server.route("GET", "/api/playlists/soundcloud:playlists:13/tracks",
                 ServiceAnswer::json(200, playlistTracks(5300001000, 100)));

    bool answered = false;
    bool ok = false;
    std::shared_ptr<std::list<ZBSoundCloud::Playlist>> playlists;
    client->getUserPlaylists([&](bool success, ZBString, std::shared_ptr<std::list<ZBSoundCloud::Playlist>> lists) {
        answered = true;
        ok = success;
        playlists = std::move(lists);
        return true;
    }, &queue);
    ASSERT_TRUE(drainUntil([&] { return answered; }));
    ASSERT_TRUE(ok);
    ASSERT_EQ(playlists->size(), 2u);
    const ZBSoundCloud::Playlist& own = playlists->front();
    const ZBSoundCloud::Playlist& liked = playlists->back();
    EXPECT_EQ(own.id.toStdString(), "11");
    EXPECT_EQ(own.title.toStdString(), "Own");
    EXPECT_EQ(own.trackCount, 250);
    EXPECT_EQ(own.tracks.size(), 250u);
    // The ids run on from 5300000000, so the last of 250 tracks is 5300000249. This shows that the
    // pages were joined in order.
    EXPECT_EQ(tag(libraryTrack(own.tracks.back().id), TAG_FILENAME), "soundcloud://track/5300000249");
    EXPECT_EQ(liked.title.toStdString(), "Liked");
    EXPECT_EQ(liked.tracks.size(), 100u) << "the repeated page adds nothing";

    std::vector<std::string> ownOffsets;
    for (const RecordedRequest& request : requestsTo("/api/playlists/soundcloud:playlists:11/tracks")) {
        ownOffsets.push_back(request.queryValue("offset"));
        EXPECT_EQ(request.queryValue("limit"), "100");
    }
    // The offset moves by the page limit and not by the tracks received: after the page of 50 it
    // goes from 200 to 300. A short page does not end the loop either.
    EXPECT_EQ(ownOffsets, (std::vector<std::string>{"0", "100", "200", "300"}));
    EXPECT_EQ(requestsTo("/api/playlists/soundcloud:playlists:13/tracks").size(), 2u);
    EXPECT_TRUE(requestsTo("/api/playlists/soundcloud:playlists:12/tracks").empty());
    const auto lists = requestsTo(users + "/playlists");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].queryValue("limit"), "100");
    EXPECT_EQ(lists[0].queryValue("offset"), "0");
}

}  // namespace
