/*
 * Runs a Muvika client against a local test server and checks the catalogue table, track list,
 * stored files, loaded bytes and play reports that result. The fixture prepares canned service
 * replies, a two-track catalogue and a one-second media file, and each test changes the part it is
 * about. A test then starts the client, usually logs in, and loads tracks or books reports.
 * Answers come back through the runner's queue, so they arrive only while the test drains it. The
 * track database is a single shared instance, so it is emptied around each fixture test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "integrations/muvika/ZBMuvikaKaraokeData.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/MuvikaClientFixture.h"
#include "tests/support/OwnedList.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ServiceOperationRunner.h"

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr const char* kCatalogPath = "/catalog/edition.json";
// The extension is in upper case on purpose: the stored file is expected as 42.mp4, so the tests
// also see that the client lowers it.
constexpr const char* kMediaPath = "/media/track.MP4";

const char* const kLoginReply = R"({"account":{"email":"host@venue.test","account_id":4242,
  "subscription":{"free_period":0}},"time_info":{"time_diff":-37}})";

// A catalogue document: the fields, then one row of texts per track.
std::string catalogDocument(const std::vector<std::string>& fields, const std::vector<std::vector<std::string>>& rows)
{
    // Values are quoted but not escaped, so a quote or backslash in one would break the document.
    // The texts a and b become ["a","b"], and an empty vector becomes [].
    const auto texts = [](const std::vector<std::string>& values) {
        std::string out = "[";
        for (size_t i = 0; i < values.size(); ++i)
            out += (i ? ",\"" : "\"") + values[i] + "\"";
        return out + "]";
    };
    std::string items = "[";
    for (size_t i = 0; i < rows.size(); ++i)
        items += (i ? "," : "") + texts(rows[i]);
    return R"({"fields":)" + texts(fields) + R"(,"items":)" + items + "]}";
}

// The order must match the values in catalogRow, because a row carries no names of its own. Adding
// a field here means adding a value at the same place there.
const std::vector<std::string> kFields = {"track_id", "karaoke_code", "title",        "artist", "length",
                                          "crc",      "language_id",  "release_date", "flags"};

std::vector<std::string> catalogRow(int id, const std::string& crc, const std::string& length = "03:36")
{
    // Everything but the CRC and the length derives from the id, so a test can predict the texts:
    // id 42 gives PTK-42 and Title 42. The fixed date is what the year 2016 is later read from.
    return {std::to_string(id), "PTK-" + std::to_string(id), "Title " + std::to_string(id), "Artist", length, crc,
            "1", "2016-09-29 15:17:00", ""};
}

std::string readStream(std::istream& in)
{
    // Reads from the current position to the end and leaves the stream used up, so a second call
    // on the same stream gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What one track load brought back on the test's queue.
struct Load {
    // Set by the done callback, and the condition that load() drains for. While it is false the
    // other fields say nothing about the outcome.
    bool done = false;
    std::string error;
    bool hasStream = false;
    std::string bytes;
    // Holding this pointer keeps the data of the load alive, so playback events can still be
    // delivered for it after the load has finished.
    std::shared_ptr<ZBIntegrationPluginData> data;
    std::vector<float> progress;
};

class MuvikaTracksTest : public MuvikaClientFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since the lines below fill the service and server it provides. The
        // track database outlives a single test, so leftovers of an earlier one are removed before
        // anything is announced.
        MuvikaClientFixture::SetUp();
        ZBDatabase::getInstance()->removeAllTracks();
        service.replies["account_login"] = kLoginReply;
        service.replies["products_get"] = R"({"items":[]})";
        service.replies["track_log_set"] = R"({"logged":"ok"})";
        announceCatalog("edition-1", catalogDocument(kFields, {catalogRow(42, "1001"), catalogRow(43, "1002")}));
        serveMedia(ServiceAnswer::text(200, wav, "video/mp4"), wav.size());
    }
    void TearDown() override
    {
        // The tracks are removed after the base teardown, so records written during that step do
        // not reach the next test either.
        MuvikaClientFixture::TearDown();
        ZBDatabase::getInstance()->removeAllTracks();
    }

    ZBServiceConfig testConfig()
    {
        ZBServiceConfig settings = config(server.baseUrl());
        // One second lets the stalled download fail quickly, and ten milliseconds between reports
        // lets repeated sends happen within a test's wait. Tests that hold a download open on
        // purpose raise the stall limit again.
        settings.stallSeconds = 1;
        settings.playReportIntervalMs = 10;
        return settings;
    }
    void startClient() { start(testConfig()); }

    // The service announces the edition at kCatalogPath with the document's own size.
    void announceCatalog(const std::string& timestamp, const std::string& document, int announced = -1)
    {
        // A negative value announces the true length. Any other value is passed on as it is, so a
        // test can make the announcement disagree with the document.
        const int size = announced < 0 ? int(document.size()) : announced;
        service.replies["catalog_url_get"] = R"({"size":)" + std::to_string(size) + R"(,"timestamp":")" + timestamp +
                                             R"(","url":")" + server.baseUrl() + kCatalogPath + "\"}";
        server.route("GET", kCatalogPath, ServiceAnswer::text(200, document, "application/json"));
    }
    void serveMedia(ServiceAnswer answer, int64_t announced)
    {
        // The announced size is independent of the body, which is how the tests produce downloads
        // that are too long, too short or of unknown size. The query string is not part of the
        // recorded path, so requestsTo(kMediaPath) still counts these requests.
        service.replies["download_url_get"] = R"({"size":)" + std::to_string(announced) + R"(,"url":")" +
                                              server.baseUrl() + kMediaPath + "?sig=secret\"}";
        server.route("GET", kMediaPath, std::move(answer));
    }

    // The catalogue list the login fills by default (so the library knows the links).
    OperationResult login(bool autoLogin = false) { return login(catalogue.list, autoLogin); }
    OperationResult login(ZBList* list, bool autoLogin = false)
    {
        // The runner waits for one result of a general shape, so the login answer is fitted to it
        // with zeros for the two values a login does not have. The caller gets the outcome as an
        // ordinary return value.
        return runner.run([&](ServiceOperationRunner::ResultCallback done, ZBDispatchQueueBase* queue) {
            client->login(autoLogin, ZBString("host@venue.test"), ZBString("pw"), list,
                          [done](bool ok, ZBString error) { return done(0, 0.0, ok, error); }, queue);
        });
    }
    OperationResult logout()
    {
        return runner.run([&](ServiceOperationRunner::ResultCallback done, ZBDispatchQueueBase* queue) {
            client->logout(false, [done](bool ok, ZBString error) { return done(0, 0.0, ok, error); }, queue);
        });
    }

    // Loads the link for a deck and drains until done; cancelAt > 0 sets the cancel flag at that
    // progress call.
    std::shared_ptr<Load> load(const std::string& link, int cancelAt = 0)
    {
        // Both callbacks share ownership of the result. If the drain gives up before the load
        // ends, a late callback still writes into live memory and not into a finished stack frame.
        auto result = std::make_shared<Load>();
        client->getTrack(ZBString(link), 0, doneInto(result),
                         [result, cancelAt](float share, std::shared_ptr<std::atomic<bool>> cancel) {
                             // The share is stored before the comparison, so cancelAt 1 cancels at
                             // the first call. The size is then at least 1, which is why the
                             // default of 0 never matches.
                             result->progress.push_back(share);
                             if (int(result->progress.size()) == cancelAt)
                                 cancel->store(true);
                             return true;
                         },
                         runner.callerQueue());
        // An expectation and not an assertion, because a fatal assertion cannot be used in a
        // function that returns a value. After a timeout the caller gets a result whose done is
        // still false.
        EXPECT_TRUE(runner.drainUntil([&] { return result->done; }));
        return result;
    }
    static ZBIntegrationPlugin::DoneCallback doneInto(const std::shared_ptr<Load>& result)
    {
        return [result](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData> data,
                        ZBString error) {
            result->done = true;
            result->error = error.toStdString();
            // The stream is not kept in the result, so its presence is noted and its bytes are
            // copied here, while the callback still holds it.
            result->hasStream = stream != nullptr;
            if (stream)
                result->bytes = readStream(*stream);
            result->data = std::move(data);
            return true;
        };
    }

    size_t requestsTo(const std::string& path)
    {
        size_t count = 0;
        for (const RecordedRequest& request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }
    size_t served(const std::string& method)
    {
        size_t count = 0;
        for (const auto& request : service.served())
            count += request.method == method ? 1 : 0;
        return count;
    }
    int statusOf(int id)
    {
        // Gives -1 when the library has no record for the link. In these tests 4 goes with a track
        // that is not stored, 1 with a running download and 2 with a stored track.
        TZBDatabaseTrack record;
        return ZBDatabase::getInstance()->findTrack(-1, ZBString("muvika://track/" + std::to_string(id)), &record)
                   ? record.ostatus
                   : -1;
    }
    std::vector<std::string> folderFiles()
    {
        // Names that begin with data.db are left out, which covers the database and files named
        // after it. The rest is sorted because directory iteration has no fixed order and the
        // tests compare whole vectors.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder()))
            if (entry.path().filename() != "data.db" && entry.path().filename().string().rfind("data.db", 0) != 0)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs the client's queue until the condition holds there (the queue is where every change
    // of the tables happens).
    template <class Condition>
    bool untilOnQueue(Condition condition)
    {
        // The condition is evaluated repeatedly until it holds or twenty seconds have passed, so
        // it should only look at state and not change it.
        return runner.drainUntil([&] { return condition(); }, std::chrono::seconds(20));
    }
    void playSeconds(const std::shared_ptr<ZBIntegrationPluginData>& data, int seconds)
    {
        // One event of type 4 stands for each second played. The positions restart at 0 in each
        // call, yet 29 seconds followed by 1 still add up to 30, so the count does not depend on
        // the position.
        for (int i = 0; i < seconds; ++i)
            ZBIntegrationPlugin::deliverPlaybackEvent(data, {4, float(i), 0.0f});
        // The empty task goes through the client's queue behind the work the events put there, so
        // the tables are up to date when the caller reads them.
        client->runOnQueue([] {});
    }
    size_t reportRows() { return client->query("SELECT track_id FROM reporting").size(); }

    const std::string wav = makeOneSecondWav();
    ServiceOperationRunner runner;
    OwnedList catalogue{"muvika test catalogue"};
};

// --- Catalogue -------------------------------------------------------------------------------------

TEST_F(MuvikaTracksTest, FirstLoginFetchesTheCatalogueAndFillsTheList)
{
    startClient();
    OwnedList list("muvika catalogue");
    const OperationResult result = login(list.list);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(requestsTo(kCatalogPath), 1u);
    EXPECT_EQ(client->query("SELECT track_id, karaoke_code, length, crc FROM catalog"),
              (Rows{{"42", "PTK-42", "03:36", "1001"}, {"43", "PTK-43", "03:36", "1002"}}));
    std::string stamp;
    // The timestamp is stored along with the rows. A later login compares the announced edition
    // with it to decide whether to fetch.
    EXPECT_TRUE(client->storedSetting("catalog_timestamp", &stamp));
    EXPECT_EQ(stamp, "edition-1");
    ASSERT_EQ(list.list->getCount(), 2);
    TZBDatabaseTrack record;
    ASSERT_TRUE(ZBDatabase::getInstance()->findTrack(-1, ZBString("muvika://track/42"), &record));
    EXPECT_EQ(record.tag(TAG_TITLE).toStdString(), "Title 42");
    // The genre appears nowhere in the served document, so the client supplies it. The year is the
    // first four characters of 2016-09-29 15:17:00.
    EXPECT_EQ(record.tag(TAG_GENRE).toStdString(), "Party Tyme Karaoke");
    EXPECT_EQ(record.tag(TAG_YEAR).toStdString(), "2016");
    EXPECT_EQ(record.ostatus, 4);
}

// The second login hears edition-1 again, which equals the stored timestamp, so the request count
// stays at 1. The new list starts empty and still gets two tracks, which therefore come from the
// stored table.
TEST_F(MuvikaTracksTest, SameEditionIsNotFetchedAgainButTheListIsRebuilt)
{
    startClient();
    ASSERT_TRUE(login().ok);
    ASSERT_TRUE(logout().ok);
    OwnedList list("muvika catalogue");
    ASSERT_TRUE(login(list.list).ok);
    EXPECT_EQ(requestsTo(kCatalogPath), 1u);
    EXPECT_EQ(list.list->getCount(), 2);
}

// Track 50 comes twice, with CRC 7 and then 8, and the first row wins. Tracks 42 and 43 of the old
// edition must be gone, so the table is replaced and not merged.
TEST_F(MuvikaTracksTest, NewEditionReplacesTheTableAndRepeatedRowsAreStoredOnce)
{
    startClient();
    ASSERT_TRUE(login().ok);
    ASSERT_TRUE(logout().ok);
    announceCatalog("edition-2",
                    catalogDocument(kFields, {catalogRow(50, "7"), catalogRow(50, "8"), catalogRow(51, "9")}));
    OwnedList list("muvika catalogue");
    ASSERT_TRUE(login(list.list).ok);
    EXPECT_EQ(client->query("SELECT track_id, crc FROM catalog"), (Rows{{"50", "7"}, {"51", "9"}}));
    EXPECT_EQ(list.list->getCount(), 2);
}

// Each bad document is offered under the new name edition-x. Both the rows and the stored
// timestamp must stay as they were, since a new timestamp beside old rows would make the client
// believe it already has that edition.
TEST_F(MuvikaTracksTest, RefusedDocumentsKeepTheTableAndTheEdition)
{
    startClient();
    ASSERT_TRUE(login().ok);
    const Rows before = client->query("SELECT track_id FROM catalog");
    const std::string longer = catalogDocument(kFields, {catalogRow(60, "1")});
    // A good row first: the store is touched only once every row has read.
    std::string brokenRow = catalogDocument(kFields, {catalogRow(60, "1"), catalogRow(61, "2")});
    // The inner search finds the bracket that closes the items, and the outer one the bracket
    // before it, which closes the last row. The comma lands there, so row 60 reads well and row 61
    // ends in a stray comma.
    brokenRow.insert(brokenRow.rfind(']', brokenRow.rfind(']') - 1), ",");
    struct Case {
        const char* what;
        std::string document;
        int announced;
    };
    // A size of -1 announces the true length, so those cases can fail only on their content. The
    // cut document loses its three closing characters. The size cases use a well-formed document,
    // so there the announced number alone is the reason for refusal.
    const Case cases[] = {
        {"longer than announced", longer, int(longer.size()) - 10},
        {"beyond the largest catalogue", longer, 300 * 1024 * 1024},
        {"over the catalogue limit", longer, 64 * 1024 * 1024 + 1},
        {"a row that does not parse", brokenRow, -1},
        {"cut short", longer.substr(0, longer.size() - 3), -1},
        {"a text that never ends", R"({"fields":["track_id"],"items":[["60]]})", -1},
        {"no items", R"({"fields":["track_id"]})", -1},
        {"no fields", R"({"items":[["60"]]})", -1},
        {"no JSON", "<html>", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("GET", kCatalogPath, ServiceAnswer::text(200, c.document, "application/json"));
        const int size = c.announced < 0 ? int(c.document.size()) : c.announced;
        // Called directly and not through a login, so the size and the edition can be chosen
        // freely for each case.
        client->updateCatalogNow(size, "edition-x", server.baseUrl() + kCatalogPath);
        EXPECT_EQ(client->query("SELECT track_id FROM catalog"), before);
        std::string stamp;
        client->storedSetting("catalog_timestamp", &stamp);
        EXPECT_EQ(stamp, "edition-1");
    }
    // The size passed below belongs to a good document, so the refusal comes from the answer and
    // not from the announcement.
    server.route("GET", kCatalogPath, ServiceAnswer::htmlError(404));
    client->updateCatalogNow(int(longer.size()), "edition-x", server.baseUrl() + kCatalogPath);
    EXPECT_EQ(client->query("SELECT track_id FROM catalog"), before) << "an error page is no catalogue";
}

TEST(MuvikaCatalogTrack, LengthsYearAndLinkAreRead)
{
    struct Case {
        const char* length;
        int seconds;
        const char* time;
    };
    // The length needs two digits in each part: 03:36 is 3 * 60 + 36 = 216 seconds, while 3:36
    // counts as 0. The shown time has no hours, so 01:02:03, which is 3723 seconds, reads 62:03.
    const Case cases[] = {{"03:36", 216, "03:36"}, {"00:03:36", 216, "03:36"}, {"3:36", 0, "00:00"},
                          {"01:02:03", 3723, "62:03"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::list<TZBDatabaseTrack> tracks;
        MuvikaKaraokeProbe::parseCatalogTrack(tracks, 42, ZBString("PTK-42"), ZBString("T"), ZBString("A"),
                                              ZBString(c.length), 5, 1, ZBString("201"), ZBString(), true);
        ASSERT_EQ(tracks.size(), 1u);
        const TZBDatabaseTrack& track = tracks.front();
        EXPECT_EQ(track.duration_ms, c.seconds * 1000);
        EXPECT_EQ(track.tag(TAG_TIME).toStdString(), c.time);
        EXPECT_EQ(track.tag(TAG_YEAR).toStdString(), "201") << "a short date is used whole";
        EXPECT_EQ(track.tag(TAG_FILENAME).toStdString(), "muvika://track/42");
        EXPECT_EQ(track.tag(TAG_ALBUM).toStdString(), "PTK-42");
        EXPECT_EQ(track.mediatype, 2);
        EXPECT_EQ(track.ostatus, 2);
    }
}

// Only rows are stored here and no files are written, so the status in catalogTracks rests on the
// CRC alone. For 42 the CRC 1001 equals the catalogue's and gives 2; for 43 the stored 999 differs
// from 1002 and gives 4.
TEST_F(MuvikaTracksTest, StoredStatusFollowsTheCrcAndKnownTracksKeepTheirRecord)
{
    startClient();
    ASSERT_TRUE(login().ok);
    client->withStore([](ZBMuvikaKaraokeStore* store) {
        store->replaceStoredTrack(42, "42.mp4", 1001);  // the current file
        store->replaceStoredTrack(43, "43.mp4", 999);   // an older edition's file
    });
    const auto tracks = client->catalogTracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks.front().ostatus, 2);
    EXPECT_EQ(tracks.back().ostatus, 4);

    // This record carries its own title and an outdated status of 4. The next login must keep its
    // id and title, change only the status to 2, and put that same id into the list.
    TZBDatabaseTrack known;
    known.tag(TAG_FILENAME) = ZBString("muvika://track/42");
    known.tag(TAG_TITLE) = ZBString("The DJ's own title");
    known.ostatus = 4;
    const int knownId = ZBDatabase::getInstance()->addTrack(&known);
    ASSERT_GE(knownId, 0);
    ASSERT_TRUE(logout().ok);
    OwnedList list("muvika catalogue");
    ASSERT_TRUE(login(list.list).ok);
    TZBDatabaseTrack record;
    ASSERT_TRUE(ZBDatabase::getInstance()->findTrack(-1, ZBString("muvika://track/42"), &record));
    EXPECT_EQ(record.id, knownId);
    EXPECT_EQ(record.tag(TAG_TITLE).toStdString(), "The DJ's own title");
    EXPECT_EQ(record.ostatus, 2);
    ZBListItem first;
    ASSERT_TRUE(list.list->getItemAt(0, &first));
    EXPECT_EQ(first.id, knownId);
}

// The second login is refused because the first still stands. The count is read right after the
// answer, so a list emptied only later would still show two tracks.
TEST_F(MuvikaTracksTest, FailedLoginEmptiesTheListBeforeItsAnswer)
{
    startClient();
    OwnedList list("muvika catalogue");
    ASSERT_TRUE(login(list.list).ok);
    ASSERT_EQ(list.list->getCount(), 2);
    ASSERT_FALSE(login(list.list).ok) << "already logged in";
    EXPECT_EQ(list.list->getCount(), 0);
}

// --- Loading ---------------------------------------------------------------------------------------

TEST_F(MuvikaTracksTest, LinksAreReadAsTrackNumbers)
{
    startClient();
    ASSERT_TRUE(login().ok);
    struct Case {
        const char* link;
        const char* error;
    };
    // A bare number is accepted as well as the full link. Text that is no number and negative
    // numbers get the same error as a track the catalogue lacks.
    const Case cases[] = {{"muvika://track/42", ""},
                          {"43", ""},
                          {"muvika://track/abc", "track is not available in the catalog"},
                          {"muvika://track/-5", "track is not available in the catalog"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const auto loaded = load(c.link);
        EXPECT_EQ(loaded->error, c.error);
        EXPECT_EQ(loaded->hasStream, std::string(c.error).empty());
    }
}

TEST_F(MuvikaTracksTest, DownloadStoresTheFileAndTheNextLoadServesItWithoutRequest)
{
    startClient();
    ASSERT_TRUE(login().ok);
    const auto first = load("muvika://track/42");
    ASSERT_TRUE(first->hasStream) << first->error;
    EXPECT_EQ(first->bytes, wav);
    auto* data = dynamic_cast<ZBMuvikaKaraokeData*>(first->data.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->trackId, 42);
    EXPECT_EQ(data->owner.load(), client.get());
    ASSERT_FALSE(first->progress.empty());
    // The first share is already at least 0.01 and the last is exactly 1, so a finished download
    // always ends on a full bar.
    EXPECT_GE(first->progress.front(), 0.01f);
    EXPECT_FLOAT_EQ(first->progress.back(), 1.0f);
    EXPECT_EQ(folderFiles(), (std::vector<std::string>{"42.mp4"})) << "named by the track, extension allowed";
    EXPECT_EQ(client->query("SELECT track_id, filename, crc FROM storage"), (Rows{{"42", "42.mp4", "1001"}}));
    EXPECT_EQ(statusOf(42), 2);

    // The count is taken before the second load. Neither a new address nor the media itself may be
    // requested, so the bytes must come from the folder.
    const size_t downloads = served("download_url_get");
    const auto second = load("muvika://track/42");
    EXPECT_EQ(second->bytes, wav);
    EXPECT_EQ(served("download_url_get"), downloads);
    EXPECT_EQ(requestsTo(kMediaPath), 1u);
}

// A stored track is used only if its file exists and its CRC equals the catalogue's. Online,
// either failure leads to a new download; offline, the missing file can only be refused.
TEST_F(MuvikaTracksTest, MissingOrOutdatedFilesAreFetchedAgainOnlineAndRefusedOffline)
{
    startClient();
    ASSERT_TRUE(login().ok);
    ASSERT_TRUE(load("42")->hasStream);
    fs::remove(fs::path(folder()) / "42.mp4");
    std::string log = capturedLog([&] { EXPECT_TRUE(load("42")->hasStream); });
    EXPECT_NE(log.find("trackId=42, file '42.mp4' doesn't exist"), std::string::npos) << log;
    EXPECT_EQ(requestsTo(kMediaPath), 2u);

    // The file stays in place and only the catalogue moves on, from 1001 to 5. After the new
    // download the storage row takes over the catalogue's CRC.
    client->query("UPDATE catalog SET crc = 5 WHERE track_id = 42");
    log = capturedLog([&] { EXPECT_TRUE(load("42")->hasStream); });
    EXPECT_NE(log.find("trackId=42, CRCs are different"), std::string::npos) << log;
    EXPECT_EQ(client->query("SELECT crc FROM storage WHERE track_id = 42"), (Rows{{"5"}}));

    // Offline: the stored track still loads, the missing one is refused.
    client.reset();
    // With the service answering 503, the automatic login still succeeds from what the earlier
    // login stored and leaves the client offline.
    server.route("GET", kEndpointPath, ServiceAnswer::htmlError(503));
    startClient();
    ASSERT_TRUE(login(true).ok);
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kOffline);
    EXPECT_TRUE(load("42")->hasStream);
    fs::remove(fs::path(folder()) / "42.mp4");
    EXPECT_EQ(load("42")->error, "the track is not downloaded (you are in offline mode)");
    // Track 44 is reported as missing from the catalogue and not as undownloaded, so the catalogue
    // is consulted before the offline refusal.
    EXPECT_EQ(load("44")->error, "track is not available in the catalog");
}

// A directory under the stored name passes the existence check but cannot be read. Unlike a
// missing file, this does not start a new download: the load fails and the storage row remains.
TEST_F(MuvikaTracksTest, UnreadableStoredFileFailsAndKeepsItsRow)
{
    startClient();
    ASSERT_TRUE(login().ok);
    ASSERT_TRUE(load("42")->hasStream);
    const fs::path stored = fs::path(folder()) / "42.mp4";
    fs::remove(stored);
    fs::create_directory(stored);  // exists, cannot be read as a file
    const auto loaded = load("42");
    EXPECT_FALSE(loaded->hasStream);
    EXPECT_EQ(loaded->error, "cannot read the stored track");
    EXPECT_EQ(client->query("SELECT filename FROM storage"), (Rows{{"42.mp4"}}));
}

TEST_F(MuvikaTracksTest, RemovalForgetsTheFileAndRefusesNamesOutsideTheFolder)
{
    startClient();
    ASSERT_TRUE(login().ok);
    ASSERT_TRUE(load("42")->hasStream);
    client->deleteDownloadedTrack(42);
    client->deleteDownloadedTrack(43);  // never stored
    // The removals are carried out on the client's queue, so the test lets them finish before it
    // looks at the folder and the tables.
    client->runOnQueue([] {});
    EXPECT_TRUE(folderFiles().empty());
    EXPECT_TRUE(client->query("SELECT * FROM storage").empty());
    EXPECT_EQ(statusOf(42), 4);
    EXPECT_EQ(statusOf(43), 4);

    // A row naming a file outside the folder is never opened nor deleted.
    const fs::path outside = fs::path(temp / "outside.mp4");
    std::ofstream(outside) << "keep";
    // The CRC equals the catalogue's 1001, so an outdated edition cannot explain the new download;
    // the name that leaves the folder does.
    client->withStore([](ZBMuvikaKaraokeStore* store) { store->replaceStoredTrack(42, "../outside.mp4", 1001); });
    EXPECT_EQ(served("download_url_get"), 1u);
    EXPECT_TRUE(load("42")->hasStream);
    EXPECT_EQ(served("download_url_get"), 2u) << "fetched again, not read from outside";
    client->withStore([](ZBMuvikaKaraokeStore* store) { store->replaceStoredTrack(43, "../outside.mp4", 1002); });
    client->deleteDownloadedTrack(43);
    client->runOnQueue([] {});
    EXPECT_TRUE(fs::exists(outside));
}

// No login takes place, so the load must still call back with an error rather than leave the
// caller waiting.
TEST_F(MuvikaTracksTest, NotLoggedInIsRefused)
{
    startClient();
    EXPECT_EQ(load("42")->error, "you are not connected to the service");
}

// --- Download --------------------------------------------------------------------------------------

TEST_F(MuvikaTracksTest, DownloadOutcomes)
{
    startClient();
    ASSERT_TRUE(login().ok);
    const int64_t size = int64_t(wav.size());
    struct Case {
        const char* what;
        ServiceAnswer answer;
        int64_t announced;
        const char* error;
    };
    // A body longer than announced is accepted, but one that ends 100 bytes early is an error. The
    // last two cases both send 5000 bytes: one then closes the connection, the other goes silent
    // until the one-second stall limit ends it.
    const Case cases[] = {
        {"exact", ServiceAnswer::text(200, wav, "video/mp4"), size, ""},
        {"longer than announced", ServiceAnswer::text(200, wav, "video/mp4"), size - 100, ""},
        {"shorter than announced", ServiceAnswer::text(200, wav, "video/mp4"), size + 100, "download error"},
        {"not found", ServiceAnswer::htmlError(404), size, "cannot download karaoke track"},
        {"cut", ServiceAnswer::text(200, wav, "video/mp4").withFault(ServiceFault::CloseMidBody, 5000), size,
         "download error"},
        {"stalled", ServiceAnswer::text(200, wav, "video/mp4").withFault(ServiceFault::StallAfter, 5000), size,
         "download error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this removal a case that follows a successful one would be served from the
        // folder and never reach its own answer.
        client->deleteDownloadedTrack(42);
        serveMedia(c.answer, c.announced);
        const auto loaded = load("42");
        EXPECT_EQ(loaded->error, c.error);
        const bool stored = std::string(c.error).empty();
        EXPECT_EQ(loaded->hasStream, stored);
        EXPECT_EQ(statusOf(42), stored ? 2 : 4);
        // A failed download must leave nothing behind, not even a partial file under another name,
        // because the whole folder is compared.
        EXPECT_EQ(folderFiles(), stored ? std::vector<std::string>{"42.mp4"} : std::vector<std::string>{});
    }
}

// The service's own refusal text is handed to the caller unchanged. An address ending in .db does
// not pass its extension on, and the file is stored as 42.bin instead.
TEST_F(MuvikaTracksTest, RefusedAddressAndOddExtensions)
{
    startClient();
    ASSERT_TRUE(login().ok);
    service.refusals["download_url_get"] = R"({"string":"No subscription","code":40})";
    EXPECT_EQ(load("42")->error, "No subscription");
    service.refusals.clear();
    service.replies["download_url_get"] = R"({"url":"x"})";
    EXPECT_EQ(load("42")->error, "the service gave no address for the track");
    service.replies["download_url_get"] =
        R"({"size":)" + std::to_string(wav.size()) + R"(,"url":")" + server.baseUrl() + "/media/data.db\"}";
    server.route("GET", "/media/data.db", ServiceAnswer::text(200, wav, "video/mp4"));
    ASSERT_TRUE(load("42")->hasStream);
    EXPECT_EQ(folderFiles(), (std::vector<std::string>{"42.bin"}));
}

TEST_F(MuvikaTracksTest, CancelAfterOneBlockLeavesNoFile)
{
    // The body stops coming after its first blocks: the progress call that cancels reaches the
    // test after the worker went on, and a whole body might otherwise arrive first.
    ZBServiceConfig settings = testConfig();
    settings.stallSeconds = 30;  // the cancel ends the held download, not the stall limit
    start(settings);
    ASSERT_TRUE(login().ok);
    // The body stops after 16384 of 400000 bytes, enough to bring about a progress call but far
    // from complete.
    serveMedia(ServiceAnswer::seededBody(7, 400000, "video/mp4").withFault(ServiceFault::StallAfter, 16384), 400000);
    const auto loaded = load("42", 1);
    EXPECT_EQ(loaded->error, "download canceled");
    EXPECT_FALSE(loaded->hasStream);
    EXPECT_EQ(statusOf(42), 4);
    EXPECT_TRUE(folderFiles().empty());
    EXPECT_TRUE(client->query("SELECT * FROM storage").empty());
}

// An announced size of 0 leaves nothing to compute a share from, so the progress callback is not
// called at all, yet the whole body is accepted and loaded.
TEST_F(MuvikaTracksTest, UnknownSizeDownloadsWithoutProgress)
{
    startClient();
    ASSERT_TRUE(login().ok);
    serveMedia(ServiceAnswer::text(200, wav, "video/mp4"), 0);
    const auto loaded = load("42");
    EXPECT_TRUE(loaded->hasStream);
    EXPECT_TRUE(loaded->progress.empty());
}

TEST_F(MuvikaTracksTest, DeckRequestStartsWhileAdvanceDownloadsFillTheirPool)
{
    ZBServiceConfig settings = testConfig();
    settings.stallSeconds = 30;  // the held downloads end with the client, not with the stall limit
    start(settings);
    ASSERT_TRUE(login().ok);
    serveMedia(ServiceAnswer::text(200, wav, "video/mp4").withFault(ServiceFault::StallAfter, 4096), wav.size());
    client->loadTrack(42, false, nullptr, nullptr, nullptr);
    client->loadTrack(43, false, nullptr, nullptr, nullptr);
    // Both downloads must have reached the server before the address changes below; otherwise one
    // of them could be sent to the deck's file and finish.
    ASSERT_TRUE(runner.drainUntil([&] { return requestsTo(kMediaPath) == 2; }));
    // The deck's track comes from elsewhere, while both advance downloads still hang.
    client->runOnQueue([&] {
        // The reply is changed on the client's queue, so the change falls between the client's
        // tasks and not in the middle of one.
        service.replies["download_url_get"] = R"({"size":)" + std::to_string(wav.size()) + R"(,"url":")" +
                                              server.baseUrl() + "/media/deck.mp4\"}";
    });
    server.route("GET", "/media/deck.mp4", ServiceAnswer::text(200, wav, "video/mp4"));
    // Track 43 is also one of the two hanging downloads. The deck request neither waits for that
    // download nor for a free place beside it, but fetches the track itself.
    const auto deck = load("muvika://track/43");
    EXPECT_TRUE(deck->hasStream) << deck->error;
    EXPECT_EQ(statusOf(42), 1) << "still downloading";
}

// --- Play reports ----------------------------------------------------------------------------------

TEST_F(MuvikaTracksTest, ThirtySecondsBookOneReportPerLoad)
{
    startClient();
    ASSERT_TRUE(login().ok);  // stores the login the offline client uses
    client->withStore([](ZBMuvikaKaraokeStore* store) { store->replaceStoredTrack(42, "42.mp4", 1001); });
    // The file is written by hand to match the row above, so the offline client can load track 42
    // without ever having downloaded it.
    std::ofstream(fs::path(folder()) / "42.mp4") << wav;
    // Reports booked offline stay in the table, so the rows can be counted. Online they would be
    // sent and removed within milliseconds.
    auto offline = [&] {
        client.reset();
        server.route("GET", kEndpointPath, ServiceAnswer::htmlError(503));
        startClient();
        ASSERT_TRUE(login(true).ok);
    };
    offline();
    const auto first = load("42");
    ASSERT_TRUE(first->hasStream);
    // The report is booked by the 30th event: 29 give no row, one more gives one, and 30 further
    // ones add nothing. The second load brings new data with a count of its own, hence a second
    // row.
    playSeconds(first->data, 29);
    EXPECT_EQ(reportRows(), 0u);
    playSeconds(first->data, 1);
    EXPECT_EQ(reportRows(), 1u);
    playSeconds(first->data, 30);
    EXPECT_EQ(reportRows(), 1u);
    const auto second = load("42");
    playSeconds(second->data, 30);
    EXPECT_EQ(client->query("SELECT track_id FROM reporting"), (Rows{{"42"}, {"42"}}));
    // Other events never count.
    for (int type : {0, 1, 2, 3, 5})
        for (int i = 0; i < 40; ++i)
            ZBIntegrationPlugin::deliverPlaybackEvent(second->data, {type, 0.0f, 0.0f});
    client->runOnQueue([] {});
    EXPECT_EQ(reportRows(), 2u);
}

// The reports are booked before any login, so they can only wait in the table. The login starts
// the sending, and an empty table shows that all three were accepted.
TEST_F(MuvikaTracksTest, OfflineReportsGoOutOldestFirstAfterAnOnlineLogin)
{
    startClient();
    client->addPlayReportNow(7);
    client->addPlayReportNow(8);
    client->addPlayReportNow(9);
    ASSERT_TRUE(login().ok);
    ASSERT_TRUE(untilOnQueue([&] { return reportRows() == 0; }));
    std::vector<std::string> sent;
    for (const auto& request : service.served())
        if (request.method == "track_log_set")
            sent.push_back(request.opened);
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sent[i]);
        EXPECT_NE(sent[i].find("\"track_id\":\"" + std::to_string(7 + i) + "\""), std::string::npos);
        EXPECT_NE(sent[i].find("\"pitch\":\"0\""), std::string::npos);
        EXPECT_NE(sent[i].find("\"playback_type\":\"file\""), std::string::npos);
        // Only the first two digits of the year are compared, which shows that a time is present
        // without tying the test to the clock.
        EXPECT_NE(sent[i].find("\"time_played\":\"20"), std::string::npos);
    }
}

// A service that cannot be reached says nothing about the report itself, so these failures must
// not count towards parking it. Seven requests exceed the five tries after which a refused report
// is set aside.
TEST_F(MuvikaTracksTest, UnreachableServiceKeepsTheReport)
{
    startClient();
    ASSERT_TRUE(login().ok);
    std::string log = capturedLog([&] {
        client->runOnQueue([&] { server.route("GET", kEndpointPath, ServiceAnswer::htmlError(503)); });
        const size_t before = server.requests().size();
        client->addPlayReportNow(7);
        // More failed sends than it takes to park a refused report.
        ASSERT_TRUE(untilOnQueue([&] { return server.requests().size() >= before + 7; }));
    });
    EXPECT_NE(log.find("cannot send report to server - trying later on: trackId=7"), std::string::npos);
    EXPECT_EQ(client->query("SELECT track_id, parked FROM reporting"), (Rows{{"7", "0"}})) << "never parked";
    // Restores the normal service answers. The waiting report must then go out by itself, without
    // a new login or another report to trigger it.
    client->runOnQueue([&] { routeService(); });
    ASSERT_TRUE(untilOnQueue([&] { return reportRows() == 0; }));
}

// Here the service does answer and refuses this very report. Setting it aside after five tries
// keeps the row but stops it from blocking the reports behind it.
TEST_F(MuvikaTracksTest, RefusedReportIsParkedAfterFiveTriesAndTheNextOneGoes)
{
    startClient();
    ASSERT_TRUE(login().ok);
    client->runOnQueue([&] { service.refusals["track_log_set"] = R"({"string":"Unknown track","code":12})"; });
    std::string log = capturedLog([&] {
        client->addPlayReportNow(7);
        ASSERT_TRUE(untilOnQueue([&] { return client->query("SELECT track_id, parked FROM reporting") == Rows{{"7", "1"}}; }));
    });
    EXPECT_NE(log.find("kept aside: trackId=7"), std::string::npos) << log;

    // The service takes reports again: the next one goes although the set-aside one is older.
    client->runOnQueue([&] { service.refusals.clear(); });
    client->addPlayReportNow(8);
    // Two things must hold at once: the service has seen the report for track 8, and only the
    // parked row for 7 is left. If 8 was sent but its row is not yet removed, the condition is
    // false and is tried again.
    ASSERT_TRUE(untilOnQueue([&] {
        for (const auto& request : service.served())
            if (request.method == "track_log_set" && request.opened.find("\"track_id\":\"8\"") != std::string::npos)
                return client->query("SELECT track_id, parked FROM reporting") == Rows{{"7", "1"}};
        return false;
    }));
}

}  // namespace
