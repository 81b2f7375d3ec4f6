/*
 * Drives the Karaoke Cloud Pro client against a test server and a temporary folder, and checks
 * what ends up on disk, in the track database and in a list. The two flows are the catalogue
 * (address, archive, extracted JSON, tracks) and a single song (address, temporary file, stored
 * file, stream). Results arrive through callbacks on the fixture's queue, so a test has to drain
 * that queue before it looks at them. Server answers have to be routed before the call that
 * fetches them, and song downloads need a client that is online and logged in. The track database
 * is one shared instance, so the fixture empties it around each test.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/TagField.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/KeyNotation.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"
#include "tests/support/KaraokeCloudProFixture.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ClosedLoopbackPort.h"
#include "tests/support/ZipFixture.h"

namespace {

namespace fs = std::filesystem;
using KCP = ZBKaraokeCloudPro;

const char* const kCatalogUrlPath = "/api/Library.svc/json/GetCatalogURL";
const char* const kTrackFilePath = "/api/Library.svc/json/GetTrackFile";

// The text in more is pasted in just before the closing brace, so it must begin with a comma:
// song(12, R"(,"KeyName":"Am")") adds a sixth member after the five fixed ones.
std::string song(int id, const std::string& more = "")
{
    return R"({"ID":)" + std::to_string(id) + R"(,"Available":true,"ArtistName":"Artist )" + std::to_string(id) +
           R"(","Title":"Song )" + std::to_string(id) + R"(","Duration":"3:05")" + more + "}";
}

// Binary mode keeps archive and audio bytes exact for comparison. A file that cannot be opened
// reads as an empty string, so a missing file shows up as a content mismatch and not as an error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readStream(std::istream& in)
{
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Counts direct entries, subfolders included. The folder must exist, because the directory
// iterator throws when it cannot open it.
size_t filesIn(const std::string& folder)
{
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// What one song load brought back on the test's queue.
struct Load {
    // Set by the completion callback; draining waits on this and on nothing else.
    bool done = false;
    std::string error;
    bool hasStream = false;
    // Filled only when a stream came back, so it stays empty after an error.
    std::string bytes;
    std::vector<float> progress;
    // Runs parallel to progress, one entry per call; an entry is -1 when the database holds no
    // record of the song.
    std::vector<int> statusAtProgress;  // the library's state of the song at each progress call
};

class KaraokeCloudProSongsTest : public KaraokeCloudProFixture {
protected:
    // The base fixture is set up first. The database is emptied as well, since track counts in the
    // tests are absolute and a leftover record would shift them.
    void SetUp() override
    {
        KaraokeCloudProFixture::SetUp();
        ZBDatabase::getInstance()->removeAllTracks();
        list = ZBList::create(ZBString("kcp catalogue"), false, 0, 0);
    }
    // Undoes SetUp in reverse. The client goes first, so that it is gone before the list, the
    // records and the base fixture it worked with. The list is unregistered before it is deleted,
    // so that no registered pointer to freed memory remains.
    void TearDown() override
    {
        client.reset();
        ZBList::unregister(list);
        delete list;
        ZBDatabase::getInstance()->removeAllTracks();
        KaraokeCloudProFixture::TearDown();
    }

    // Writes a real archive to disk and returns its bytes. The counter gives each call its own
    // name (archive0.zip, archive1.zip), so one test can build several. The check is an EXPECT
    // because the fatal form cannot be used in a function that returns a value.
    std::string zipBytes(const std::vector<ZipFixtureEntry>& entries)
    {
        const std::string path = temp / ("archive" + std::to_string(archives++) + ".zip");
        EXPECT_TRUE(writeZipFixture(path, entries));
        return readFile(path);
    }
    // The service names address path for its catalogue archive, which holds entries.
    void serveCatalog(const std::string& path, const std::vector<ZipFixtureEntry>& entries)
    {
        // Only the most recent call decides which address the service names, so calling this again
        // with another path is how a test publishes a new catalogue.
        server.route("POST", kCatalogUrlPath,
                     ServiceAnswer::json(200, R"({"Success":true,"URL":")" + server.baseUrl() + path + "\"}"));
        server.route("GET", path, ServiceAnswer::text(200, zipBytes(entries), "application/zip"));
    }
    // A download takes two requests: the service is asked for the song's address, which it returns
    // inside "Data", and the file is then fetched from there. The first answer does not depend on
    // the song asked for, so the last number served is what any song request gets.
    void serveSong(int number, ServiceAnswer answer)
    {
        const std::string path = "/files/song" + std::to_string(number);
        server.route("POST", kTrackFilePath,
                     ServiceAnswer::json(200, R"({"Success":true,"Data":{"URL":")" + server.baseUrl() + path + "\"}}"));
        server.route("GET", path, std::move(answer));
    }

    // A fatal assertion in here leaves only this helper, not the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. Going online happens after the client is made, hence the drain.
    // Tests that rely on a transfer hanging keep the 30 seconds; a test that waits for the stall
    // itself passes a small value.
    void makeOnlineClient(int stallSeconds = 30)
    {
        ZBServiceConfig config = configFor(server.baseUrl(), server.caFile());
        config.stallSeconds = stallSeconds;
        makeClient(std::move(config));
        ASSERT_TRUE(drainUntil([&] { return client->isOnline(); }));
    }
    void loginOnline(int stallSeconds = 30)
    {
        ASSERT_NO_FATAL_FAILURE(makeOnlineClient(stallSeconds));
        ASSERT_TRUE(login(false, "host@venue.test", "pw").ok);
    }

    // Turns the asynchronous update into a blocking call: run supplies the callback and the queue
    // and hands back the outcome.
    Result update(ZBList* into)
    {
        return run([&](KCP::ResultCallback done, ZBDispatchQueueBase* q) { client->updateCatalog(into, done, q); });
    }

    size_t requestsTo(const std::string& path)
    {
        // Kept in one local object, because both iterators below must come from the same
        // container.
        const auto all = server.requests();
        return size_t(std::count_if(all.begin(), all.end(), [&](const RecordedRequest& r) { return r.path == path; }));
    }

    // Finds the record by the song's link and returns -1 when there is none, which keeps "not in
    // the library" apart from the stored states.
    int statusOf(int number)
    {
        TZBDatabaseTrack record;
        return ZBDatabase::getInstance()->findTrack(-1, KCP::songLink(number), &record) ? record.ostatus : -1;
    }
    // Adds the smallest record a status check needs, a link and a state, and returns the id the
    // database gave it. Without such a record statusOf has nothing to report on.
    int addSongTrack(int number)
    {
        TZBDatabaseTrack record;
        record.tags[TAG_FILENAME] = KCP::songLink(number);
        record.ostatus = KCP::kSongNotDownloaded;
        return ZBDatabase::getInstance()->addTrack(&record);
    }

    // Loads the song and drains until done; cancelAt > 0 sets the cancel flag at that progress
    // call.
    std::shared_ptr<Load> load(const std::string& link, int cancelAt = 0)
    {
        // Shared with both callbacks, so the object still exists if a callback runs after the
        // drain has given up and this function has returned.
        auto result = std::make_shared<Load>();
        const int number = std::atoi(link.substr(link.rfind('/') + 1).c_str());
        client->loadTrack(
            ZBString(link), true,
            [result](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData>, ZBString error) {
                result->done = true;
                result->error = error.toStdString();
                result->hasStream = stream != nullptr;
                // A failed load brings a null stream, so the bytes are read only when there is
                // one.
                if (stream)
                    result->bytes = readStream(*stream);
                return true;
            },
            [this, result, cancelAt, number](float share, std::shared_ptr<std::atomic<bool>> cancel) {
                result->progress.push_back(share);
                result->statusAtProgress.push_back(statusOf(number));
                // The share was pushed before this test, so the size is at least 1 here: cancelAt
                // 1 cancels at the first call, and the default 0 never matches.
                if (int(result->progress.size()) == cancelAt)
                    cancel->store(true);
                // Stays true even after a cancel, so that the flag alone is what ends the
                // download.
                return true;
            },
            queue);
        // Not fatal, because a value must be returned; after a timeout the caller gets a Load
        // whose done is still false.
        EXPECT_TRUE(drainUntil([&] { return result->done; }));
        return result;
    }

    // Holds finished songs under their bare number, such as "Downloads/12". Tests also write here
    // directly to make a song count as stored.
    std::string downloads() const { return folder() + "/Downloads"; }
    std::string tempFiles() const { return folder() + "/Temp"; }

    // Owned by the fixture through a raw pointer: created in SetUp, deleted in TearDown.
    ZBList* list = nullptr;
    int archives = 0;
};

// Calls the parser directly on single songs, without any request. The table covers the derived
// fields and the reasons for which a song is dropped; the part after it covers the text fields and
// the stored state.
TEST_F(KaraokeCloudProSongsTest, CatalogueSongsBecomeLibraryTracks)
{
    makeClient();
    struct Case {
        const char* json;
        bool kept;
        const char* link;
        int durationMs;
        const char* time;
        const char* album;
        int64_t added;
    };
    // Durations are minutes and seconds: "3:05" is 3 * 60 + 5 = 185 s, so 185000 ms, and the shown
    // time is padded to "03:05". Three parts do not count as a duration and give -1 with an empty
    // time. DateAdded is in milliseconds and is cut to whole seconds, so 1500000000999 gives
    // 1500000000, and the zone offset does not shift it. Songs are kept only with a JSON true in
    // "Available" and a numeric ID that is not negative.
    const Case cases[] = {
        {R"({"ID":12,"Available":true,"Duration":"3:05"})", true, "kcp://track/12", 185000, "03:05", "KCP", 0},
        {R"({"ID":7,"Available":true,"Duration":"12:30","InternalID":"SC-1"})", true, "kcp://track/7", 750000, "12:30",
         "KCP (SC-1)", 0},
        {R"({"ID":8,"Available":true,"Duration":"1:2:3"})", true, "kcp://track/8", -1, "", "KCP", 0},
        {R"({"ID":9,"Available":true,"DateAdded":"/Date(1500000000000+0200)/"})", true, "kcp://track/9", -1, "",
         "KCP", 1500000000},
        {R"({"ID":10,"Available":true,"DateAdded":"/Date(1500000000999-0500)/"})", true, "kcp://track/10", -1, "",
         "KCP", 1500000000},
        {R"({"ID":11,"Available":false})", false, "", 0, "", "", 0},
        {R"({"ID":11,"Available":"true"})", false, "", 0, "", "", 0},
        {R"({"ID":-1,"Available":true})", false, "", 0, "", "", 0},
        {R"({"ID":"11","Available":true})", false, "", 0, "", "", 0},
        {R"({"Available":true})", false, "", 0, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        cJSON* element = cJSON_Parse(c.json);
        std::vector<TZBDatabaseTrack> tracks;
        EXPECT_EQ(client->parseCatalogTracks(element, &tracks), c.kept);
        // Freed before the fatal check below, so a failing case does not leak the tree. The tracks
        // are used after this, so they must not point into it.
        cJSON_Delete(element);
        ASSERT_EQ(tracks.size(), c.kept ? 1u : 0u);
        // A refused song leaves the vector empty, so front() below would be invalid.
        if (!c.kept)
            continue;
        const TZBDatabaseTrack& track = tracks.front();
        EXPECT_EQ(track.tags[TAG_FILENAME].toStdString(), c.link);
        EXPECT_EQ(track.duration_ms, c.durationMs);
        EXPECT_EQ(track.tags[TAG_TIME].toStdString(), c.time);
        EXPECT_EQ(track.tags[TAG_ALBUM].toStdString(), c.album);
        EXPECT_EQ(track.dtAdded, c.added);
        EXPECT_EQ(track.mediatype, 2);
        EXPECT_EQ(track.ostatus, KCP::kSongNotDownloaded);
    }

    // Text members fill their fields; a song whose file is in "Downloads" is stored locally.
    std::ofstream(downloads() + "/12") << "song";
    cJSON* element = cJSON_Parse(R"({"ID":12,"Available":true,"ArtistName":"Kari","Title":"Fjord","GenreName":"Pop",)"
                                 R"("KeyName":"Am","ManufacturerCode":"NV-12","Duration":7})");
    std::vector<TZBDatabaseTrack> tracks;
    ASSERT_TRUE(client->parseCatalogTracks(element, &tracks));
    cJSON_Delete(element);
    const TZBDatabaseTrack& track = tracks.front();
    EXPECT_EQ(track.ostatus, KCP::kSongDownloaded);
    EXPECT_EQ(track.tags[TAG_ARTIST].toStdString(), "Kari");
    EXPECT_EQ(track.tags[TAG_TITLE].toStdString(), "Fjord");
    EXPECT_EQ(track.tags[TAG_GENRE].toStdString(), "Pop");
    EXPECT_EQ(track.tags[TAG_COMMENT].toStdString(), "NV-12");
    EXPECT_EQ(track.pitch_key, getKeyFromText("Am"));
    // The comparison above would also hold if both sides were 0, so this makes sure that the key
    // was really recognised.
    EXPECT_GT(track.pitch_key, 0);
    EXPECT_EQ(track.duration_ms, -1) << "a duration that is no text is ignored";
}

// Follows one client through four updates: first download, same address, lost catalogue file and
// new address. The number of requests for each archive shows when a download took place.
TEST_F(KaraokeCloudProSongsTest, TheCatalogueIsDownloadedOnlyWhenItsAddressChanges)
{
    serveCatalog("/files/catalog-1.zip", {{"catalog", "[" + song(12) + "," + song(13) + "]"}});
    ASSERT_NO_FATAL_FAILURE(makeOnlineClient());
    // A stale list entry goes; an earlier record of a song is merged, not doubled.
    const int known = addSongTrack(13);
    // An item whose id belongs to no track; it has to be gone after the update, which replaces the
    // list's content instead of adding to it.
    list->insertItem(ZBListItem(999), -1, false, true);

    Result first = update(list);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(requestsTo("/files/catalog-1.zip"), 1u);
    ASSERT_EQ(list->getCount(), 2);
    ZBListItem item;
    TZBDatabaseTrack record;
    ASSERT_TRUE(list->getTrackAt(0, &item, &record));
    EXPECT_EQ(record.tags[TAG_FILENAME].toStdString(), "kcp://track/12");
    EXPECT_EQ(record.duration_ms, 185000);
    // Items from an update must carry these values, whatever flags the earlier contents of the
    // list were inserted with.
    EXPECT_EQ(item.added, -1);
    EXPECT_FALSE(item.ins);
    ASSERT_TRUE(list->getItemAt(1, &item));
    // Song 13 keeps the id of the record added before the update, so other references to that id
    // stay valid. That is also why the database holds 2 tracks and not 3.
    EXPECT_EQ(item.id, known);
    EXPECT_EQ(ZBDatabase::getInstance()->getTrackCount(), 2);
    // The file holds the bare address with no line end. The next update compares the service's
    // address with it to decide whether to download.
    EXPECT_EQ(readFile(folder() + "/catalog.txt"), server.baseUrl() + "/files/catalog-1.zip");
    EXPECT_FALSE(fs::exists(folder() + "/catalog.zip"));

    // The same address: nothing is downloaded, the list is filled again from "catalog".
    ASSERT_TRUE(update(list).ok);
    EXPECT_EQ(requestsTo("/files/catalog-1.zip"), 1u);
    EXPECT_EQ(list->getCount(), 2);

    // "catalog.txt" without "catalog": the archive is fetched again.
    fs::remove(folder() + "/catalog");
    ASSERT_TRUE(update(list).ok);
    EXPECT_EQ(requestsTo("/files/catalog-1.zip"), 2u);

    // A new address: the new archive replaces the catalogue and its address.
    serveCatalog("/files/catalog-2.zip", {{"catalog", "{\"a\":" + song(14) + "}"}});
    // This catalogue is a JSON object, not an array; the values of its members are the songs and
    // the member names do not matter.
    ASSERT_TRUE(update(list).ok);
    EXPECT_EQ(requestsTo("/files/catalog-2.zip"), 1u);
    EXPECT_EQ(readFile(folder() + "/catalog.txt"), server.baseUrl() + "/files/catalog-2.zip");
    // Songs 12 and 13 leave the list because the new catalogue does not name them.
    ASSERT_EQ(list->getCount(), 1);
    ASSERT_TRUE(list->getTrackAt(0, &item, &record));
    EXPECT_EQ(record.tags[TAG_FILENAME].toStdString(), "kcp://track/14");
}

// A good catalogue is installed first, so each refusal can be checked against something that must
// survive: the file, its address and the list.
TEST_F(KaraokeCloudProSongsTest, AnArchiveThatIsNotJustTheCatalogueIsRefusedAndTheOldOneKept)
{
    serveCatalog("/files/good.zip", {{"catalog", "[" + song(12) + "]"}});
    ASSERT_NO_FATAL_FAILURE(makeOnlineClient());
    ASSERT_TRUE(update(list).ok);
    const std::string installed = readFile(folder() + "/catalog");
    const std::string address = readFile(folder() + "/catalog.txt");

    struct Case {
        const char* what;
        std::vector<ZipFixtureEntry> entries;
        const char* error;
    };
    // Uses a song the installed catalogue lacks, so installing any of these by mistake would
    // change the file compared below.
    const std::string other = "[" + song(20) + "]";
    // One unwanted entry spoils the whole archive, even when a valid "catalog" stands before or
    // after it. The last case extracts well and is valid JSON but no list of songs, so it fails
    // later and with another error; it too must be rejected before the installed file is replaced.
    const Case cases[] = {
        {"an entry above the folder", {{"catalog", other}, {"../escaped", "x"}}, "cannot extract the catalog zip file"},
        {"an absolute entry", {{"/tmp/kcp-absolute", "x"}, {"catalog", other}}, "cannot extract the catalog zip file"},
        {"a link", {{"catalog", "/etc/passwd", Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, S_IFLNK | 0777}},
         "cannot extract the catalog zip file"},
        {"another entry only", {{"songs", other}}, "cannot extract the catalog zip file"},
        {"no JSON list", {{"catalog", "\"just text\""}}, "failed to parse catalog data"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Each case needs its own address, because an address equal to the stored one would not be
        // downloaded at all.
        serveCatalog("/files/bad-" + std::to_string(i) + ".zip", cases[i].entries);
        const Result result = update(list);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, cases[i].error);
        EXPECT_EQ(readFile(folder() + "/catalog"), installed);
        // The stored address must stay with the stored catalogue. If it moved on alone, the next
        // update would see a matching address and never fetch the archive again.
        EXPECT_EQ(readFile(folder() + "/catalog.txt"), address);
        EXPECT_FALSE(fs::exists(temp / "escaped"));
        EXPECT_FALSE(fs::exists(folder() + "/catalog.new"));
        EXPECT_EQ(list->getCount(), 1) << "a failed update leaves the list";
    }
    EXPECT_FALSE(fs::exists("/tmp/kcp-absolute"));

    // A cut archive is no catalogue either.
    serveCatalog("/files/cut.zip", {});
    // Replaces the download answer routed just above, while the address answer stays. The
    // connection closes after 40 bytes, so the failure belongs to the download step and its error
    // differs from that of a bad archive.
    server.route("GET", "/files/cut.zip",
                 ServiceAnswer::text(200, zipBytes({{"catalog", other}}), "application/zip")
                     .withFault(ServiceFault::CloseMidBody, 40));
    EXPECT_EQ(update(list).error, "cannot download the catalog file");
    EXPECT_EQ(readFile(folder() + "/catalog"), installed);
    EXPECT_FALSE(fs::exists(folder() + "/catalog.zip"));
}

// The client is pointed at a closed port, so it cannot go online and has to work from the
// catalogue file alone.
TEST_F(KaraokeCloudProSongsTest, OfflineTheCatalogueOnDiskIsUsed)
{
    makeClient(configFor("https://127.0.0.1:" + std::to_string(closedLoopbackPort()), server.caFile()));
    Result missing = update(list);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "cannot find the catalog file");

    // No "catalog.txt" is written: offline, the catalogue is read without a stored address. Song
    // 32 is not available, which leaves one track. The temporary stream closes at the end of the
    // statement, so the file is complete before the update.
    std::ofstream(folder() + "/catalog") << "[" << song(31) << "," << R"({"ID":32,"Available":false})" << "]";
    const Result read = update(list);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(list->getCount(), 1);
    EXPECT_TRUE(server.requests().empty());

    std::ofstream(folder() + "/catalog") << "not json";
    EXPECT_EQ(update(list).error, "failed to parse catalog data");
    // The one song from the previous read is still listed, as a catalogue that does not parse
    // leaves the list alone.
    EXPECT_EQ(list->getCount(), 1);
}

// A song of a large catalogue with texts that hold what the reader must step over: quotes,
// backslashes, brackets, commas and escapes, and members the client does not read.
std::string trickySong(int id)
{
    const std::string n = std::to_string(id);
    // The id picks the variant, so every run of five ids holds each one once, and one in five is a
    // song that must be dropped.
    switch (id % 5) {
    case 0:
        // The value holds escaped quotes, brackets and an escaped backslash, so a reader that
        // counts brackets inside strings, or ends the string at \", loses its place.
        return song(id, R"(,"ManufacturerCode":"Say \"]}\" , [{ \\ )" + n + R"(","KeyName":"Am")");
    case 1:
        // Adds a member the client does not use, with nested brackets and a "]" inside a string,
        // which must be skipped as a whole.
        return song(id, R"(,"GenreName":"K\u00e5re \/ )" + n + R"(","Extra":{"a":[1,{"b":"]"}],"c":null})");
    case 2:
        // Not available, so it takes part in the reading but yields no track.
        return R"({"ID":)" + n + R"(,"Available":false,"Title":"gone"})";
    case 3:
        return song(id, R"(,"DateAdded":"/Date(1500000000000+0200)/","InternalID":"SC-)" + n + "\"");
    default:
        return song(id, R"(,"GenreName":"Pop","ManufacturerCode":"NV-)" + n + "\"");
    }
}

// What the catalogue's songs gave when the whole document was one tree, as the client read it
// before it took one song at a time.
std::vector<TZBDatabaseTrack> tracksOfWholeTree(const KCP& client, const std::string& json)
{
    std::vector<TZBDatabaseTrack> tracks;
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* element = nullptr;
    // The macro walks the children of an object as well as those of an array, so both catalogue
    // shapes work. It does nothing for a null root, which gives an empty result.
    cJSON_ArrayForEach(element, root)
        client.parseCatalogTracks(element, &tracks);
    cJSON_Delete(root);
    return tracks;
}

// Compares the update's records with those from parsing the whole document as one tree, for both
// catalogue shapes.
TEST_F(KaraokeCloudProSongsTest, ALargeCatalogueReadsSongBySongToTheSameRecords)
{
    makeClient(configFor("https://127.0.0.1:" + std::to_string(closedLoopbackPort()), server.caFile()));
    constexpr int kSongs = 20000;
    const struct {
        const char* shape;
        bool object;
    } shapes[] = {{"array", false}, {"object", true}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        // Both shapes hold the same songs, so without this the second round could find the records
        // of the first.
        ZBDatabase::getInstance()->removeAllTracks();
        std::string json = shape.object ? "{" : "[";
        for (int id = 1; id <= kSongs; ++id) {
            if (id > 1)
                json += ",\n";
            if (shape.object)
                json += "\"s" + std::to_string(id) + "\": ";
            json += trickySong(id);
        }
        json += shape.object ? "}" : "]";
        std::ofstream(folder() + "/catalog") << json;
        const std::vector<TZBDatabaseTrack> expected = tracksOfWholeTree(*client, json);
        // Of 20000 songs the 4000 with id % 5 == 2 are not available, which leaves 16000. This
        // also guards the comparison below against an empty expectation.
        ASSERT_EQ(expected.size(), size_t(kSongs - kSongs / 5));

        const Result read = update(list);
        ASSERT_TRUE(read.ok) << read.error;
        ASSERT_EQ(list->getCount(), int(expected.size()));
        // Checks 165 of the 16000 records to save time. The kept songs repeat in a cycle of 4
        // variants and 97 % 4 is 1, so successive samples step through all of them.
        for (size_t i = 0; i < expected.size(); i += 97) {
            const TZBDatabaseTrack& want = expected[i];
            TZBDatabaseTrack got;
            // Looked up by link and not by position, so the comparison does not depend on the
            // order in which the database stores tracks.
            ASSERT_TRUE(ZBDatabase::getInstance()->findTrack(-1, want.tags[TAG_FILENAME], &got));
            for (const TagField field : {TAG_ARTIST, TAG_TITLE, TAG_GENRE, TAG_COMMENT, TAG_ALBUM, TAG_TIME})
                EXPECT_EQ(got.tags[field].toStdString(), want.tags[field].toStdString()) << i;
            EXPECT_EQ(got.duration_ms, want.duration_ms) << i;
            EXPECT_EQ(got.dtAdded, want.dtAdded) << i;
            EXPECT_EQ(got.pitch_key, want.pitch_key) << i;
            EXPECT_EQ(got.ostatus, want.ostatus) << i;
        }
    }
}

// Past the catalogue limit nothing is installed, nothing is left behind and the library is
// untouched: whether the archive is already too large, or only the catalogue in it.
TEST_F(KaraokeCloudProSongsTest, ACatalogueOverTheLimitIsRefusedWithoutATrace)
{
    std::string json = "[";
    for (int id = 1; id <= 400; ++id)
        json += (id > 1 ? "," : "") + song(id);
    json += "]";
    const std::string archive = zipBytes({{"catalog", json}});
    // The second limit must lie between the two sizes. With the catalogue more than 2 bytes
    // larger, the rounded-down mean is still above the archive size and below the catalogue size.
    ASSERT_GT(json.size(), archive.size() + 2) << "the catalogue must compress";
    // For an archive of 5000 bytes and a catalogue of 30000, the limits would be 4999, which stops
    // the download, and 17500, which lets the archive through and stops the extraction.
    const struct {
        const char* what;
        int64_t limit;
    } cases[] = {
        {"archive over the limit", int64_t(archive.size()) - 1},
        {"catalogue over the limit", int64_t(archive.size() + json.size()) / 2},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        client.reset();
        const std::string path = "/files/large-" + std::to_string(i) + ".zip";
        // Routed by hand with the archive measured above. serveCatalog would build a new one, and
        // the limits are worked out from the size of this one.
        server.route("POST", kCatalogUrlPath,
                     ServiceAnswer::json(200, R"({"Success":true,"URL":")" + server.baseUrl() + path + "\"}"));
        server.route("GET", path, ServiceAnswer::text(200, archive, "application/zip"));
        ZBServiceConfig config = configFor(server.baseUrl(), server.caFile());
        config.catalogMaxBytes = cases[i].limit;
        makeClient(std::move(config));
        ASSERT_TRUE(drainUntil([&] { return client->isOnline(); }));

        const Result result = update(list);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "the catalog is too large");
        // "catalog.txt" counts too: an address left without its catalogue would claim that
        // something had been installed.
        for (const char* left : {"catalog", "catalog.new", "catalog.zip", "catalog.txt"})
            EXPECT_FALSE(fs::exists(folder() + "/" + left)) << left;
        EXPECT_EQ(ZBDatabase::getInstance()->getTrackCount(), 0);
        EXPECT_EQ(list->getCount(), 0);
    }

    // A catalogue on disk over the limit is refused as well.
    client.reset();
    std::ofstream(folder() + "/catalog") << json;
    ZBServiceConfig offline = configFor("https://127.0.0.1:" + std::to_string(closedLoopbackPort()), server.caFile());
    // One byte below the file's size, the tightest limit that must still refuse it.
    offline.catalogMaxBytes = int64_t(json.size()) - 1;
    makeClient(std::move(offline));
    EXPECT_EQ(update(list).error, "the catalog is too large");
    EXPECT_EQ(ZBDatabase::getInstance()->getTrackCount(), 0);
}

// Broken catalogues on disk are refused whole, whatever part of them reads.
TEST_F(KaraokeCloudProSongsTest, ABrokenCatalogueIsRefusedWhole)
{
    makeClient(configFor("https://127.0.0.1:" + std::to_string(closedLoopbackPort()), server.caFile()));
    const std::string first = song(1);
    // Five of these start with a song that reads well, so the zero counts below show that nothing
    // is stored until the whole document has been accepted. The last case pairs all its brackets
    // but nests them 100000 deep, and has to end in an error and not in an exhausted stack.
    const std::string cases[] = {
        "",
        "[" + first + "," + song(2),                       // cut short
        "[" + first + "," + R"({"ID":2,"Available":true])",  // brackets that do not pair
        "[" + first + R"(,{"ID":2,"Title":"never closed})",  // a string that never ends
        "[" + first + R"(,{"ID":2,"Available":true,}])",     // a song that does not parse
        "[" + first + "] [" + song(2) + "]",                // more after the catalogue
        std::string(100000, '[') + std::string(100000, ']'),
    };
    for (const std::string& text : cases) {
        // Shortened because the last case is 200000 characters long.
        SCOPED_TRACE(text.substr(0, 80));
        std::ofstream(folder() + "/catalog", std::ios::trunc) << text;
        const Result result = update(list);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "failed to parse catalog data");
        EXPECT_EQ(ZBDatabase::getInstance()->getTrackCount(), 0);
        EXPECT_EQ(list->getCount(), 0);
    }
}

// Follows one song through its life: downloaded, found on disk, removed. The bytes are compared
// both in the stream and in the stored file.
TEST_F(KaraokeCloudProSongsTest, ASongIsDownloadedOnceAndThenServedFromDisk)
{
    const std::string body = makeOneSecondWav();
    serveSong(12, ServiceAnswer::wav());
    ASSERT_NO_FATAL_FAILURE(loginOnline());
    // The download updates the state of an existing record, so the record has to be there first.
    addSongTrack(12);

    const auto first = load("kcp://track/12");
    ASSERT_TRUE(first->hasStream) << first->error;
    EXPECT_EQ(first->error, "");
    EXPECT_EQ(first->bytes, body);
    EXPECT_EQ(readFile(downloads() + "/12"), body);
    EXPECT_EQ(statusOf(12), KCP::kSongDownloaded);
    // The finished song has left "Temp", so nothing remains there after a success.
    EXPECT_EQ(filesIn(tempFiles()), 0u);
    EXPECT_TRUE(client->isTrackDownloaded(ZBString("12")));
    EXPECT_TRUE(client->isTrackDownloaded(12));

    // The request carried the song as a number, with the session.
    const auto requests = server.requests();
    const auto request = std::find_if(requests.begin(), requests.end(),
                                      [](const RecordedRequest& r) { return r.path == kTrackFilePath; });
    // Fatal, because the iterator is dereferenced next.
    ASSERT_NE(request, requests.end());
    cJSON* sent = cJSON_Parse(request->body.c_str());
    EXPECT_EQ(cJSON_GetObjectItem(sent, "Song")->valueint, 12);
    EXPECT_STREQ(cJSON_GetObjectItem(sent, "Session")->valuestring, kcpfixture::kSession);
    EXPECT_EQ(cJSON_GetObjectItem(sent, "FileType")->valueint, 2);
    cJSON_Delete(sent);

    // The second load, by number, asks nothing of the service.
    const size_t before = server.requests().size();
    const auto second = load("12");
    EXPECT_EQ(second->bytes, body);
    // No transfer took place, so the progress callback was never called.
    EXPECT_TRUE(second->progress.empty());
    EXPECT_EQ(server.requests().size(), before);

    // Found through the registry, the client's own slot loads the same.
    auto* plugin = ZBIntegrationPlugin::findByTrackURL(ZBString("kcp://track/12")).get();
    ASSERT_EQ(plugin, client.get());

    // Removing the song: its file goes and its track is not stored any more.
    client->deleteDownloadedTrack(ZBString("12"));
    EXPECT_FALSE(fs::exists(downloads() + "/12"));
    EXPECT_EQ(statusOf(12), KCP::kSongNotDownloaded);
    client->deleteDownloadedTrack(ZBString("12"));  // nothing left: nothing happens
    EXPECT_EQ(statusOf(12), KCP::kSongNotDownloaded);
}

// A song's address opens a song of the subscription: one that is not https is refused before
// anything is fetched from it.
TEST_F(KaraokeCloudProSongsTest, ASongAddressInTheClearIsRefused)
{
    // A second server without TLS. It holds a song that would load, so only the kind of address
    // can be the reason for the refusal.
    ServiceTestServer plain;
    std::string why;
    ASSERT_TRUE(plain.start(&why)) << why;
    plain.route("GET", "/files/song21", ServiceAnswer::wav());
    server.route("POST", kTrackFilePath,
                 ServiceAnswer::json(200, R"({"Success":true,"Data":{"URL":")" + plain.baseUrl() + "/files/song21\"}}"));
    ASSERT_NO_FATAL_FAILURE(loginOnline());
    addSongTrack(21);

    const auto loaded = load("kcp://track/21");
    EXPECT_FALSE(loaded->hasStream);
    EXPECT_EQ(loaded->error, "the service sent an insecure track address");
    // The refusal comes from looking at the address; checking after a first request would already
    // have sent it in the clear.
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_FALSE(client->isTrackDownloaded(21));
    EXPECT_EQ(filesIn(tempFiles()), 0u);
    EXPECT_EQ(statusOf(21), KCP::kSongNotDownloaded);
}

// Each way a transfer can fail has to end the same way: one error, no file in either folder, and
// the state back at not downloaded. The cases share one client, so each also shows that the
// failure before it left nothing in the way.
TEST_F(KaraokeCloudProSongsTest, AFailedDownloadLeavesNoFileAndMarksTheSongNotStored)
{
    const std::string body = makeOneSecondWav();
    struct Case {
        const char* what;
        ServiceAnswer answer;
    };
    const Case cases[] = {
        {"not found", ServiceAnswer::text(404, "missing")},
        {"server error with a body", ServiceAnswer::htmlError(500)},
        {"cut at half", ServiceAnswer::text(200, body, "audio/wav").withFault(ServiceFault::CloseMidBody,
                                                                               body.size() / 2)},
        {"stalled", ServiceAnswer::text(200, body, "audio/wav").withFault(ServiceFault::StallAfter, body.size() / 2)},
    };
    // A stall limit of 1 second lets the stalled case fail quickly instead of after 30.
    ASSERT_NO_FATAL_FAILURE(loginOnline(1));
    addSongTrack(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serveSong(12, c.answer);
        const auto result = load("kcp://track/12");
        EXPECT_FALSE(result->hasStream);
        EXPECT_EQ(result->error, "cannot download track");
        EXPECT_FALSE(fs::exists(downloads() + "/12"));
        EXPECT_EQ(filesIn(tempFiles()), 0u);
        EXPECT_EQ(statusOf(12), KCP::kSongNotDownloaded);
    }
}

TEST_F(KaraokeCloudProSongsTest, ACancelFromTheProgressEndsTheDownloadWithoutAFile)
{
    // Half the song, then silence: only the cancel can end it (the stall limit is 30 s).
    const std::string body = makeOneSecondWav();
    serveSong(12, ServiceAnswer::text(200, body, "audio/wav").withFault(ServiceFault::StallAfter, body.size() / 2));
    ASSERT_NO_FATAL_FAILURE(loginOnline());
    addSongTrack(12);
    // Cancels at the first progress call, which the half that is sent must have produced.
    const auto result = load("kcp://track/12", 1);
    ASSERT_FALSE(result->statusAtProgress.empty());
    EXPECT_EQ(result->statusAtProgress.front(), KCP::kSongDownloading) << "marked while it runs";
    EXPECT_FALSE(result->hasStream);
    // A cancel has its own error text, so a caller can tell it from a failed download.
    EXPECT_EQ(result->error, "download canceled");
    EXPECT_EQ(filesIn(tempFiles()), 0u);
    EXPECT_FALSE(fs::exists(downloads() + "/12"));
    EXPECT_EQ(statusOf(12), KCP::kSongNotDownloaded);
}

TEST_F(KaraokeCloudProSongsTest, ClosingTheClientEndsAStalledDownload)
{
    const std::string body = makeOneSecondWav();
    serveSong(12, ServiceAnswer::text(200, body, "audio/wav").withFault(ServiceFault::StallAfter, body.size() / 2));
    ASSERT_NO_FATAL_FAILURE(loginOnline());
    addSongTrack(12);
    // load() does not fit here, since it drains until the song is done and would leave no moment
    // to close the client in the middle. The callbacks refer to this local object, so it has to
    // outlive them.
    Load result;
    client->loadTrack(ZBString("12"), true,
                      [&](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData>, ZBString error) {
                          result.done = true;
                          result.hasStream = stream != nullptr;
                          result.error = error.toStdString();
                          return true;
                      },
                      [&](float share, std::shared_ptr<std::atomic<bool>>) {
                          result.progress.push_back(share);
                          return true;
                      },
                      queue);
    // The first progress call proves that the transfer is running; closing earlier would test a
    // download that had not started.
    ASSERT_TRUE(drainUntil([&] { return !result.progress.empty(); }));
    client.reset();  // the stall limit is 30 s: only the close can end the transfer
    // The completion still arrives through the queue although the client is gone, so a caller
    // waiting for it is not left hanging.
    ASSERT_TRUE(drainUntil([&] { return result.done; }));
    EXPECT_FALSE(result.hasStream);
    EXPECT_EQ(result.error, "download canceled");
    EXPECT_EQ(filesIn(tempFiles()), 0u);
    EXPECT_EQ(statusOf(12), KCP::kSongNotDownloaded);
}

TEST_F(KaraokeCloudProSongsTest, ProgressRisesByWholePercentsToOneAtMost)
{
    // 3 << 20 is 3145728 bytes, far more than 100, so reporting every received piece instead of
    // every whole percent would exceed the bound checked below.
    constexpr uint64_t kSize = 3 << 20;
    ASSERT_NO_FATAL_FAILURE(loginOnline());
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with a length" : "without a length");
        // Without this the second round would be served from disk and report no progress. Removing
        // a file that does not exist is no error, so the first round passes as well.
        fs::remove(downloads() + "/12");
        ServiceAnswer answer = ServiceAnswer::seededBody(7, kSize);
        if (!announced)
            answer.withFault(ServiceFault::Chunked);
        serveSong(12, answer);
        const auto result = load("kcp://track/12");
        ASSERT_TRUE(result->hasStream) << result->error;
        EXPECT_EQ(result->bytes.size(), kSize);
        // Whole percents from 0 to 100 are 101 different values.
        EXPECT_LE(result->progress.size(), 101u);
        EXPECT_TRUE(std::is_sorted(result->progress.begin(), result->progress.end()));
        EXPECT_LE(*std::max_element(result->progress.begin(), result->progress.end()), 1.0f);
        // Sorted and without equal neighbours together mean that each value is strictly larger
        // than the one before.
        EXPECT_EQ(std::adjacent_find(result->progress.begin(), result->progress.end()), result->progress.end());
    }
}

TEST_F(KaraokeCloudProSongsTest, OnlySongNumbersReachTheDisk)
{
    ASSERT_NO_FATAL_FAILURE(loginOnline());
    // From "Downloads", the path "../x" leads to this file. If a link's text were used as a path,
    // the file would be read by the load or removed by the delete.
    std::ofstream(folder() + "/x") << "keep";
    std::ofstream(downloads() + "/5") << "song";
    for (const char* link : {"kcp://track/../x", "kcp://track/", "kcp://track/12a", "kcp://track/-3",
                             "kcp://track/5/../../x", "kcp://track/1234567890", "other://5"}) {
        SCOPED_TRACE(link);
        const size_t before = server.requests().size();
        const auto result = load(link);
        EXPECT_FALSE(result->hasStream);
        EXPECT_EQ(result->error, "not a song of the service");
        EXPECT_EQ(server.requests().size(), before);
        const std::string text = std::string(link).rfind("kcp://track/", 0) == 0 ? link + 12 : link;
        client->deleteDownloadedTrack(ZBString(text));
        EXPECT_FALSE(client->isTrackDownloaded(ZBString(text)));
    }
    EXPECT_EQ(readFile(folder() + "/x"), "keep");
    EXPECT_EQ(readFile(downloads() + "/5"), "song");
}

TEST_F(KaraokeCloudProSongsTest, LoggedOutNothingIsRequested)
{
    ASSERT_NO_FATAL_FAILURE(makeOnlineClient());
    // Counted after going online, since that may already have made requests of its own.
    const size_t before = server.requests().size();
    const auto result = load("kcp://track/12");
    EXPECT_EQ(result->error, "you are not connected");
    EXPECT_EQ(server.requests().size(), before);
}

// A file in "Downloads" counts as a song only if it has content: the empty one is replaced, while
// a full one is kept.
TEST_F(KaraokeCloudProSongsTest, ABadFileIsFetchedAgainAndBackgroundDownloadsKeepWhatIsThere)
{
    const std::string body = makeOneSecondWav();
    serveSong(12, ServiceAnswer::wav());
    ASSERT_NO_FATAL_FAILURE(loginOnline());
    std::ofstream(downloads() + "/12");  // empty: a broken earlier download
    const auto result = load("kcp://track/12");
    EXPECT_EQ(result->bytes, body);
    EXPECT_EQ(readFile(downloads() + "/12"), body);

    // In the background a song on disk is left alone; a missing one is fetched.
    const size_t before = requestsTo("/files/song12");
    // Nobody waits for a background load, so it gets neither callbacks nor a queue, and its effect
    // can be seen only on disk and in the server's requests.
    client->loadTrack(ZBString("12"), false, nullptr, nullptr, nullptr);
    serveSong(13, ServiceAnswer::wav());
    client->loadTrack(ZBString("kcp://track/13"), false, nullptr, nullptr, nullptr);
    // With no completion callback, the test waits for the file itself to count as stored.
    ASSERT_TRUE(drainUntil([&] { return client->isTrackDownloaded(13); }));
    EXPECT_EQ(requestsTo("/files/song12"), before);
    EXPECT_EQ(readFile(downloads() + "/13"), body);
}

// A crash leaves unfinished songs in "Temp": the next start removes those and nothing else.
TEST_F(KaraokeCloudProSongsTest, UnfinishedDownloadsOfAnEarlierRunAreRemovedAtStart)
{
    // Created and filled before the client exists, because the cleanup runs when the client is
    // made.
    const std::string tempFolder = folder() + "/Temp";
    fs::create_directories(tempFolder);
    const std::string outside = temp / "outside_1.tmp";
    std::ofstream(outside) << "not ours";
    // Removal needs the full pattern of digits, underscore, digits and ".tmp". "12_345.tmp" fits;
    // "12.tmp" has no second number, "_5.tmp" no first one, "12_34a.tmp" a letter, and
    // "12_345.tmp.bak" does not end there.
    const struct {
        const char* name;
        bool removed;
    } entries[] = {
        {"12_345.tmp", true},   {"7_0.tmp", true},      {"12.tmp", false},     {"_5.tmp", false},
        {"12_34a.tmp", false},  {"12_345.mp3", false},  {"notes.txt", false},  {"12_345.tmp.bak", false},
    };
    for (const auto& entry : entries)
        std::ofstream(tempFolder + "/" + entry.name) << "partial";
    // This folder and the link below have fitting names but are not regular files, so the cleanup
    // must leave both.
    fs::create_directory(tempFolder + "/9_1.tmp");
    fs::create_symlink(outside, tempFolder + "/8_2.tmp");

    makeClient();
    for (const auto& entry : entries)
        EXPECT_EQ(fs::exists(tempFolder + "/" + entry.name), !entry.removed) << entry.name;
    EXPECT_TRUE(fs::is_directory(tempFolder + "/9_1.tmp"));
    // Looks at the link itself without following it, so it passes only if the link was kept; the
    // check after it covers the link's target.
    EXPECT_TRUE(fs::is_symlink(tempFolder + "/8_2.tmp"));
    EXPECT_EQ(readFile(outside), "not ours");
}

}  // namespace
