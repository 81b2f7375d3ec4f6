/*
 * Tests the Muvika client against a local test server, and its track store against database files
 * in temporary folders. In the client tests, start brings up the client and returns what it
 * logged; requests then travel over the server to the service object, and the test compares what
 * the service received, what the caller got back and what the log says. Since start itself sends
 * session_open when the settings are complete, a test's own first request is number 2. The store
 * tests need neither client nor server: they create the database from the store's schema and read
 * it back through the store or with plain SQL.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "database/SqlDatabase.h"
#include "integrations/muvika/MuvikaApi.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "integrations/muvika/ZBMuvikaKaraokeData.h"
#include "integrations/muvika/ZBMuvikaKaraokeStore.h"
#include "tests/common/TempFolder.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/MuvikaClientFixture.h"
#include "tests/support/MuvikaKaraokeProbe.h"
#include "tests/support/MuvikaTestService.h"
#include "tests/support/ServiceTestServer.h"

namespace {

using Rows = std::vector<zembra::sql::Database::Row>;

// Adds nothing to the fixture and only gives these tests a group name of their own.
class MuvikaKaraokeTest : public MuvikaClientFixture {};

TEST_F(MuvikaKaraokeTest, FirstTaskOpensTheVerifiedSessionOverHttpsThenTheDatabase)
{
    const std::string log = start();
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kSessionOpen);
    // An open session alone does not count as being connected.
    EXPECT_FALSE(client->isConnected());
    EXPECT_TRUE(logContains(log, "muvkar: session opened")) << log;
    EXPECT_TRUE(service.sessionAgreed());
    EXPECT_EQ(client->getName(), "muvika");
    EXPECT_EQ(client->getTrackURLPrefix().toStdString(), "muvika://track/");

    const auto served = service.served();
    // An assertion, because the lines below index the first entry.
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].method, "session_open");
    EXPECT_EQ(served[0].requestId, 1);
    // The token arrives with the reply to this very request, so it cannot be part of it.
    EXPECT_FALSE(served[0].hasToken);
    cJSON* data = cJSON_Parse(served[0].opened.c_str());
    ASSERT_NE(data, nullptr);
    const char* const members[][2] = {{"api_version", "1.0.3"},
                                      {"software_version", "3.4.1.27"},
                                      {"device_id", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
                                      {"device_name", "booth-2"},
                                      {"software_name", "NorvikDecks x64"},
                                      {"os_name", "Windows"}};
    for (const auto& member : members)
        EXPECT_STREQ(cJSON_GetObjectItem(data, member[0])->valuestring, member[1]) << member[0];
    // 43 characters are a 32-byte key in Base64 without padding.
    EXPECT_EQ(std::string(cJSON_GetObjectItem(data, "session_public_key")->valuestring).size(), 43u);
    cJSON_Delete(data);
    EXPECT_TRUE(std::filesystem::exists(folder() + "/data.db"));
}

TEST_F(MuvikaKaraokeTest, LaterRequestsCarryTheTokenAndHandBackTheReplyData)
{
    start();
    // Sets the data the service will seal into its answer to this method. It has to be in place
    // before the request is made.
    service.replies["account_get"] = R"({"account":{"id":42,"email":"host@venue.test"}})";
    const auto answer = client->request(kMuvikaAccountGet, R"({"account":"get"})");
    EXPECT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.error, "");
    EXPECT_EQ(answer.reply, R"({"account":{"id":42,"email":"host@venue.test"}})");
    const auto served = service.served();
    // The first is the session_open sent by start, the second the request made here.
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[1].requestId, 2);
    EXPECT_TRUE(served[1].hasToken);
    EXPECT_EQ(served[1].token, service.token);
    EXPECT_TRUE(served[1].authentic);
    EXPECT_EQ(served[1].opened, R"({"account":"get"})");
    // Looks at the raw query as the server received it, to check that the token stands directly
    // before the data.
    const auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_NE(recorded[1].rawQuery.find("&session_token=" + service.token + "&data="), std::string::npos);
}

TEST_F(MuvikaKaraokeTest, ASessionSignedByAnotherKeyStaysClosed)
{
    ZBServiceConfig settings = config(server.baseUrl());
    // The service goes on signing with its usual key while the client expects another one, so the
    // signature on the session_open reply cannot verify.
    settings.settings["ServiceMuvikaPeerPublicKey"] = service.otherSignerKeyText();
    const std::string log = start(settings);
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kClosed);
    EXPECT_TRUE(logContains(log, "muvkar: error: decoding failed: 6 Peer authentication failed")) << log;
    // Guards against a client that reports the failure and then opens the session anyway.
    EXPECT_FALSE(logContains(log, "session opened"));
}

// Blanks one setting at a time and starts a new client for each, so every one of the four is shown
// to be required. The database does not depend on them and must still open.
TEST_F(MuvikaKaraokeTest, MissingSettingsStopTheSessionButNotTheDatabase)
{
    for (const char* key : {"ServiceMuvikaApiBase", "ServiceMuvikaInitialSharedKey", "ServiceMuvikaPeerPublicKey",
                            "ServiceMuvikaClientHash"}) {
        SCOPED_TRACE(key);
        ZBServiceConfig settings = config(server.baseUrl());
        settings.settings[key] = "";
        const std::string log = start(settings);
        EXPECT_TRUE(logContains(log, "muvkar: error: API init failed: service not configured")) << log;
        EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kClosed);
        // Starts as false, so a callback that is not run or that receives no store counts as a
        // failure. The insert shows the database can be written to, not merely that a store object
        // exists.
        bool storeOpen = false;
        client->withStore([&](ZBMuvikaKaraokeStore* store) { storeOpen = store && store->insertPlayReport(1, "x"); });
        EXPECT_TRUE(storeOpen);
        stop();
    }
    // Checked after the loop, so it covers the four rounds together: an incomplete configuration
    // must not send anything.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(MuvikaKaraokeTest, CleanUpClosesTheSessionAndReleasesEverything)
{
    start();
    // Stopping is what sends session_close, so the log and the list of served requests are read
    // only afterwards.
    const std::string log = stop();
    const auto served = service.served();
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[1].method, "session_close");
    EXPECT_EQ(served[1].opened, R"({"close":"close"})");
    // The token must still be held when the closing request is built, so it may be released only
    // after that.
    EXPECT_TRUE(served[1].hasToken);
    EXPECT_TRUE(logContains(log, "muvkar: session closed")) << log;
    EXPECT_TRUE(logContains(log, "muvkar: cleanup finished")) << log;
}

TEST_F(MuvikaKaraokeTest, TheServicesRefusalsBecomeTheErrorText)
{
    start();
    struct Case {
        const char* refusal;
        const char* message;
        // Only a part of the log line, which is why some rows leave out the words in front.
        const char* logged;
    };
    // The message is the string, followed by the details in brackets if there are any. An empty or
    // missing string gives "unknown error", and the details are then dropped, as the last row
    // shows. A missing code is logged as 0.
    const Case cases[] = {
        {R"({"string":"Invalid login","details":"password","code":21})", "Invalid login (password)",
         "server returned error: Invalid login (password) (code: 21)"},
        {R"({"string":"Invalid login","details":"","code":21})", "Invalid login", "Invalid login (code: 21)"},
        {R"({"string":"","code":4})", "unknown error", "unknown error (code: 4)"},
        {R"({"details":"only details"})", "unknown error", "unknown error (code: 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        const std::string refusal = c.refusal;
        // The refusal is captured by value because the server keeps the responder after this
        // round's variable is gone.
        server.routeResponder("GET", kEndpointPath, [this, refusal](const RecordedRequest& recorded) {
            MuvikaTestService::Request request;
            // The request has to be opened first, since the client accepts a refusal only if it
            // names the number and method of the pending request.
            service.openRequest(recorded.rawQuery, &request);
            return ServiceAnswer::json(200, MuvikaTestService::print(service.refusalReply(request, refusal)));
        });
        MuvikaKaraokeProbe::Answer answer;
        const std::string log = capturedLog([&] { answer = client->request(kMuvikaAccountLogin, "{}"); });
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.message);
        EXPECT_TRUE(logContains(log, c.logged)) << log;
    }
    // A message longer than a caller is shown is cut.
    const std::string longRefusal = R"({"string":")" + std::string(3000, 'm') + R"("})";
    server.routeResponder("GET", kEndpointPath, [this, longRefusal](const RecordedRequest& recorded) {
        MuvikaTestService::Request request;
        service.openRequest(recorded.rawQuery, &request);
        return ServiceAnswer::json(200, MuvikaTestService::print(service.refusalReply(request, longRefusal)));
    });
    // Of the 3000 characters 2047 remain, which with a terminator makes 2048 bytes.
    EXPECT_EQ(client->request(kMuvikaAccountLogin, "{}").error, std::string(2047, 'm'));
}

TEST_F(MuvikaKaraokeTest, AnErrorPageAndAClosedPortFailDifferentlyAndTheLogShowsNoSecrets)
{
    start();
    // The body is an HTML page, so the caller sees a parsing error and not the status 502.
    server.route("GET", kEndpointPath, ServiceAnswer::htmlError(502));
    MuvikaKaraokeProbe::Answer answer;
    std::string log = capturedLog([&] { answer = client->request(kMuvikaAccountGet, R"({"secret":"s3cr3t"})"); });
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "JSON parsing failed");
    EXPECT_TRUE(logContains(log, "muvkar: error: decoding failed: 3 JSON parsing failed")) << log;

    // From here on nothing answers, which the caller must be able to tell from an answer that
    // cannot be read.
    server.stop();
    // Appended to the earlier log, so the search for secrets below covers both kinds of failure.
    log += capturedLog([&] { answer = client->request(kMuvikaAccountGet, R"({"secret":"s3cr3t"})"); });
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "no Internet or server not responding");
    // Number 3, because session_open took 1 and the request answered by the error page took 2. A
    // failed request still uses up its number.
    EXPECT_TRUE(logContains(log, "muvkar: error: getting data for account_get (request 3)")) << log;
    // Besides the values, this looks for the parameter names "session_token" and "data=", which
    // would show that a whole query had been logged.
    for (const std::string& secret : {service.token, std::string("session_token"), std::string("data="),
                                      service.clientHash, std::string("s3cr3t")})
        EXPECT_FALSE(logContains(log, secret)) << secret;
}

TEST_F(MuvikaKaraokeTest, NullArgumentsAreRefused)
{
    start();
    // Starts as true, so the check passes only if the call really ran and refused. The test relies
    // on runOnQueue having finished the work when it returns.
    bool ok = true;
    const std::string log = capturedLog([&] {
        client->runOnQueue([&] { ok = client->sendWithoutData(); });
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(logContains(log, "muvkar: error: function params are null")) << log;
}

TEST(MuvikaKaraokeStore, NewDatabaseHasTheFourTablesAndVersionOne)
{
    TempFolder temp;
    const std::string path = temp / "data.db";
    {
        // The inner scope ends this object before the file is opened again, so what is checked
        // below was read from the file.
        ZBKaraokeDatabase database("muvkar", ZBMuvikaKaraokeStore::schema());
        ASSERT_TRUE(database.initDatabase(path.c_str()));
    }
    zembra::sql::Database db(path.c_str());
    // SQLite keeps user_version in the file, so a second connection sees it, unlike the
    // foreign_keys setting checked next.
    EXPECT_EQ(db.exec("PRAGMA user_version"), (Rows{{"1"}}));
    EXPECT_EQ(db.exec("PRAGMA foreign_keys"), (Rows{{"0"}})) << "a connection's own pragma, not stored";
    EXPECT_EQ(db.exec("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (Rows{{"catalog"}, {"reporting"}, {"settings"}, {"storage"}}));
    // name, declared type, not null, default, primary key
    EXPECT_EQ(db.exec("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('catalog')"),
              (Rows{{"track_id", "INTEGER", "1", "", "1"},
                    {"karaoke_code", "VARCHAR(31)", "1", "", "0"},
                    {"title", "VARCHAR(255)", "1", "", "0"},
                    {"artist", "VARCHAR(255)", "1", "", "0"},
                    {"length", "VARCHAR(31)", "1", "", "0"},
                    {"crc", "INTEGER", "1", "", "0"},
                    {"language_id", "INTEGER", "1", "", "0"},
                    {"release_date", "DATETIME", "1", "NOW", "0"},
                    {"flags", "VARCHAR(255)", "1", "\"\"", "0"}}));
    // No column is a primary key here, so the same track may be stored twice with the same date. A
    // column without a default shows as an empty string, while the default of the flags column
    // above is the two quote characters themselves.
    EXPECT_EQ(db.exec("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('reporting')"),
              (Rows{{"track_id", "INTEGER", "1", "", "0"}, {"play_date", "DATETIME", "1", "NOW", "0"}}));
    EXPECT_EQ(db.exec("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('storage')"),
              (Rows{{"track_id", "INTEGER", "1", "", "1"},
                    {"filename", "VARCHAR(255)", "1", "", "0"},
                    {"crc", "INTEGER", "1", "", "0"},
                    {"last_accessed_date", "DATETIME", "1", "NOW", "0"}}));
    EXPECT_EQ(db.exec("SELECT name, type FROM pragma_table_info('settings')"),
              (Rows{{"name", "VARCHAR(31)"}, {"value", "VARCHAR(255)"}}));
}

TEST(MuvikaKaraokeStore, StatementsKeepEveryValueAndTheCrcAs64Bits)
{
    TempFolder temp;
    const std::string path = temp / "data.db";
    ZBKaraokeDatabase database("muvkar", ZBMuvikaKaraokeStore::schema());
    ASSERT_TRUE(database.initDatabase(path.c_str()));
    ZBMuvikaKaraokeStore store(database.getDatabase());
    // A double cannot hold this value exactly and would round it to 2^63, so a detour through
    // floating point would show up.
    const int64_t largest = INT64_MAX;  // 2^63 - 1
    // The title contains both kinds of quote, which would break a statement put together by
    // pasting in the text.
    const ZBMuvikaCatalogItem item{7001, "PTK-7001", "Song's \"Title\"", "Artist", "03:41", largest, 2,
                                   "1999-05-01 00:00:00", "explicit"};
    ASSERT_TRUE(store.insertCatalogItem(item));
    ASSERT_TRUE(store.insertCatalogItem({7002, "PTK-7002", "B", "C", "01:02:03", 5, 1, "2001-01-01 00:00:00", ""}));
    // track_id is the primary key of the catalog, so a second insert is refused and does not
    // overwrite the first.
    EXPECT_FALSE(store.insertCatalogItem(item)) << "one row per track";
    const auto items = store.readCatalog();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, item.title);
    EXPECT_EQ(items[0].crc, largest);
    EXPECT_EQ(items[0].releaseDate, item.releaseDate);
    int64_t crc = 0;
    EXPECT_TRUE(store.catalogCrc(7001, &crc));
    EXPECT_EQ(crc, largest);
    // An unknown track is reported by the return value, not by a special crc.
    EXPECT_FALSE(store.catalogCrc(1, &crc));
    // Asks SQLite itself how the value is stored, since a text or real column value could still
    // look right when read back.
    EXPECT_EQ(database.getDatabase()->exec("SELECT typeof(crc), crc FROM catalog WHERE track_id = 7001"),
              (Rows{{"integer", "9223372036854775807"}}));

    // A stored file: replaced after a download, touched on load, removed with its track.
    ASSERT_TRUE(store.replaceStoredTrack(7001, "7001.mp4", 3));
    // The same track again with another crc: the row is replaced, which the single entry in
    // readStorage confirms.
    ASSERT_TRUE(store.replaceStoredTrack(7001, "7001.mp4", largest));
    ZBMuvikaStoredTrack stored;
    ASSERT_TRUE(store.storedTrack(7001, &stored));
    EXPECT_EQ(stored.crc, largest);
    EXPECT_EQ(stored.filename, "7001.mp4");
    EXPECT_EQ(store.readStorage().size(), 1u);
    EXPECT_TRUE(store.touchStoredTrack(7001));
    std::string filename;
    EXPECT_TRUE(store.storedFilename(7001, &filename));
    EXPECT_EQ(filename, "7001.mp4");
    EXPECT_TRUE(store.deleteStoredTrack(7001));
    EXPECT_FALSE(store.storedTrack(7001, &stored));

    // Two plays in one second are two rows, each reported on its own; a parked one waits aside.
    ASSERT_TRUE(store.ensureParkedColumn());
    ASSERT_TRUE(store.ensureParkedColumn()) << "a second call finds the column";
    // Two identical rows on purpose. Track and date cannot tell them apart, so reports are deleted
    // and parked by row id.
    ASSERT_TRUE(store.insertPlayReport(7002, "2026-12-15 01:02:03"));
    ASSERT_TRUE(store.insertPlayReport(7002, "2026-12-15 01:02:03"));
    ASSERT_TRUE(store.insertPlayReport(7001, "2026-12-15 01:02:04"));
    ZBMuvikaPlayReport report;
    ASSERT_TRUE(store.firstPlayReport(&report));
    EXPECT_EQ(report.trackId, 7002);
    EXPECT_EQ(report.playDate, "2026-12-15 01:02:03");
    // Deleting by track and date would remove both plays, and one would go unreported.
    EXPECT_TRUE(store.deletePlayReport(report.rowId));
    ASSERT_TRUE(store.firstPlayReport(&report));
    EXPECT_EQ(report.trackId, 7002) << "the identical play is still to report";
    // A parked report stays in the table but is passed over, so the next call reaches track 7001.
    EXPECT_TRUE(store.parkPlayReport(report.rowId));
    ASSERT_TRUE(store.firstPlayReport(&report));
    EXPECT_EQ(report.trackId, 7001);
    EXPECT_TRUE(store.deletePlayReport(report.rowId));
    // Returns false although one row is left, because that row is parked; the query below shows it
    // is still there.
    EXPECT_FALSE(store.firstPlayReport(&report));
    EXPECT_EQ(database.getDatabase()->exec("SELECT track_id, parked FROM reporting"), (Rows{{"7002", "1"}}));

    EXPECT_TRUE(store.clearCatalog());
    EXPECT_TRUE(store.readCatalog().empty());
}

TEST(MuvikaKaraokeStore, RecordKeepsItsTrackAndOwnerAndStartsAtZeroSeconds)
{
    // The owner is a made-up address that is only stored and compared. Nothing in this test may
    // follow it.
    auto data = std::make_shared<ZBMuvikaKaraokeData>(reinterpret_cast<ZBIntegrationPlugin*>(0x10), 7001);
    EXPECT_EQ(data->trackId, 7001);
    EXPECT_EQ(data->playSeconds, 0);
    EXPECT_EQ(data->owner.load(), reinterpret_cast<ZBIntegrationPlugin*>(0x10));
}

}  // namespace
