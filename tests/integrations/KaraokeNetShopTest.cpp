/*
 * Runs the KaraokeNet client against a local test server and a real library database: orders, the
 * downloads they start, the catalogue update and song previews. An order is answered once the shop
 * has replied, while its files arrive later, so tests wait with runner.drainUntil before they look
 * for them. A purchase shows in three places that must agree: the Purchased folder,
 * getPurchasedFile and the ostatus of the song's library track. The catalogue and preview fixtures
 * build on the shop fixture, which clears the library before each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codecs/TagField.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "tests/support/OwnedList.h"
#include "tests/support/KaraokeNetCatalogue.h"
#include "tests/support/KaraokeNetFixture.h"
#include "tests/support/RecordedRequests.h"
#include "tests/support/ZipFixture.h"

namespace {

constexpr const char* kOrderPath = "/songshop/cat/api_make_order.php";
constexpr const char* kCatalogZipPath = "/songshop/xml/karaokenet_songs.zip";
constexpr const char* kSongBytes = "purchased song bytes";

class KaraokeNetShopTest : public KaraokeNetFixture {
protected:
    void SetUp() override
    {
        KaraokeNetFixture::SetUp();
        // The database is one shared instance, so tracks of an earlier test would otherwise still
        // be found by their links.
        ZBDatabase::getInstance()->removeAllTracks();
        server.route("GET", "/files/get", ServiceAnswer::text(200, kSongBytes, "video/mp4"));
    }

    void loggedInClient()
    {
        // A failed ASSERT returns from this helper, not from the test that called it, so callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        makeClient();
        ASSERT_TRUE(login(false, "dj@venue.test", "pw").ok);
    }
    OperationResult order(const std::vector<std::string>& ids, ZBList* list = nullptr)
    {
        Net::CreditCard card{ZBString("A Dj"), ZBString("4111111111111111"), ZBString("12"), ZBString("2030"),
                             ZBString("123")};
        // run supplies the callback and the queue and hands back the result that arrives through
        // them, so an order reads like a plain call.
        return runner.run([&](Net::ResultCallback done, ZBDispatchQueueBase* queue) {
            client->purchaseTracks(ids, card, list, done, queue);
        });
    }
    // In the query, f is the song's id and fc the name its file gets.
    std::string link(const std::string& query) { return server.baseUrl() + "/files/get" + query; }
    // The song's catalogue entry as the shop's catalogue leaves it.
    int catalogueEntry(const std::string& id, int ostatus = Net::kInCatalogue)
    {
        TZBDatabaseTrack record;
        record.tags[TAG_FILENAME] = ZBString("karnet://track/" + id);
        record.ostatus = ostatus;
        return ZBDatabase::getInstance()->addTrack(&record);
    }
    TZBDatabaseTrack track(int id)
    {
        TZBDatabaseTrack record;
        ZBDatabase::getInstance()->getTrack(id, &record);
        return record;
    }
    // Runs one purchased download on the test's thread.
    void download(const std::string& url, ZBList* list = nullptr) { client->downloadPurchasedTrack(url, list); }
    std::vector<std::string> purchasedFiles() const
    {
        std::vector<std::string> names;
        // The iterator throws when the folder is missing, so tests make a client before they ask
        // for the names.
        for (const auto& entry : std::filesystem::directory_iterator(folder() + "/Purchased"))
            names.push_back(entry.path().filename().string());
        return names;
    }
    std::string purchasedPath(const std::string& id)
    {
        std::string path;
        // An empty path stands for a song without a stored file.
        return client->getPurchasedFile(id, &path) ? path : std::string();
    }
    std::vector<RecordedRequest> requestsTo(const std::string& path) { return recordedRequestsTo(server, path); }
};

TEST_F(KaraokeNetShopTest, OrdersJoinTheIdsAndCarryTheCard)
{
    ASSERT_NO_FATAL_FAILURE(loggedInClient());
    server.route("GET", kOrderPath, ServiceAnswer::json(200, "{}"));
    // Ids are joined with semicolons and without a trailing one: three ids give A;B;C and a single
    // id stays A.
    const struct {
        std::vector<std::string> ids;
        std::string tracks;
    } cases[] = {{{"A", "B", "C"}, "A;B;C"}, {{"A"}, "A"}};
    for (const auto& c : cases) {
        server.clearRequests();
        const OperationResult result = order(c.ids);
        EXPECT_TRUE(result.ok) << result.error;
        // A successful order also reports through the error text, so ok is what tells success from
        // failure.
        EXPECT_EQ(result.error, "order successful, download(s) starting");
        const std::vector<RecordedRequest> sent = requestsTo(kOrderPath);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].queryValue("tracks"), c.tracks);
        EXPECT_EQ(sent[0].queryValue("media_format"), "mp4");
        EXPECT_EQ(sent[0].queryValue("cc_number"), "4111111111111111");
        EXPECT_EQ(sent[0].queryValue("cc_cvv"), "123");
        EXPECT_EQ(sent[0].queryValue("cc_exp_yyyy"), "2030");
        EXPECT_EQ(sent[0].queryValue("session_id"), kSession);
        EXPECT_EQ(sent[0].queryValue("merchant"), "100");
    }
    // A reply without links succeeds and fetches nothing.
    EXPECT_TRUE(requestsTo("/files/get").empty());
}

TEST_F(KaraokeNetShopTest, OrdersThatCannotBeSentSendNothing)
{
    makeClient();
    EXPECT_EQ(order({"A"}).error, "you are not logged-in");
    ASSERT_TRUE(login(false, "dj@venue.test", "pw").ok);
    EXPECT_EQ(order({}).error, "no tracks to order");
    // 1024 ids of four characters with 1023 separators would make a list of 5119 characters; the
    // order is refused before anything is sent.
    EXPECT_EQ(order(std::vector<std::string>(1024, "1234")).error, "too many tracks in one order");
    EXPECT_TRUE(requestsTo(kOrderPath).empty());

    // The card never travels over a plain connection.
    client.reset();
    ServiceTestServer plain;
    std::string why;
    ASSERT_TRUE(plain.start(&why)) << why;
    plain.route("GET", kAccountPath, ServiceAnswer::json(200, R"({"session_id":"s"})"));
    makeClient(plain.baseUrl());
    // Login still works over the plain address; it is the order, which would carry the card, that
    // is refused.
    ASSERT_TRUE(login(false, "dj@venue.test", "pw").ok);
    const OperationResult result = order({"A"});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "orders need a secure shop address");
    // The login did reach this server, so the requests are searched for the order's path instead
    // of being expected empty.
    for (const RecordedRequest& request : plain.requests())
        EXPECT_NE(request.path, kOrderPath);
}

TEST_F(KaraokeNetShopTest, AnOrderDownloadsItsFilesIntoPurchased)
{
    ASSERT_NO_FATAL_FAILURE(loggedInClient());
    const int id = catalogueEntry("42");
    server.route("GET", kOrderPath,
                 ServiceAnswer::json(200, R"({"download_links":[")" + link("?f=42&fc=Song.mp4") + R"("]})"));
    OwnedList purchased("Purchased");
    ASSERT_TRUE(order({"42"}, purchased.list).ok);
    // The order's answer can come before the download is finished, so the test waits until the
    // client can name the stored file.
    ASSERT_TRUE(runner.drainUntil([&] { return !purchasedPath("42").empty(); }));

    const std::string path = folder() + "/Purchased/Song.mp4";
    EXPECT_EQ(purchasedPath("42"), path);
    EXPECT_EQ(TempFolder::read(path), kSongBytes);
    EXPECT_EQ(purchasedFiles(), std::vector<std::string>{"Song.mp4"});
    // The song keeps its library row: the path of the file replaces the shop link in the filename
    // tag, and ostatus moves to kStoredFile.
    const TZBDatabaseTrack stored = track(id);
    EXPECT_EQ(stored.tags[TAG_FILENAME].toStdString(), path);
    EXPECT_EQ(stored.ostatus, Net::kStoredFile);
    // The stored file can be visible before the list has its row, so the list gets a wait of its
    // own.
    EXPECT_TRUE(runner.drainUntil([&] { return purchased.list->getCount() == 1; }));
}

TEST_F(KaraokeNetShopTest, FileNamesFromLinksStayInsidePurchased)
{
    makeClient();
    const int id = catalogueEntry("7");
    // Three bad file names and one bad song id. The first would put x beside the Purchased folder,
    // where the last check looks; in the fourth the name is fine and the id alone must stop the
    // download.
    for (const char* query : {"?f=7&fc=../x", "?f=7&fc=a/b.mp4", "?f=7&fc=..", "?f=../7&fc=ok.mp4"}) {
        download(link(query));
        EXPECT_TRUE(purchasedFiles().empty()) << query;
        EXPECT_EQ(track(id).ostatus, Net::kInCatalogue) << query;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder() + "/Purchased"));
    EXPECT_FALSE(std::filesystem::exists(folder() + "/x"));
}

TEST_F(KaraokeNetShopTest, ABoughtFileIsNeverFetchedInTheClear)
{
    ServiceTestServer plain;
    std::string why;
    ASSERT_TRUE(plain.start(&why)) << why;
    plain.route("GET", "/files/get", ServiceAnswer::text(200, kSongBytes));
    makeClient();
    const int id = catalogueEntry("11");
    // The client itself was made for the fixture's secure shop, yet the link decides: a plain
    // address is refused before a request goes out.
    download(plain.baseUrl() + "/files/get?f=11&fc=Plain.mp4");
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(purchasedFiles().empty());
    EXPECT_EQ(track(id).ostatus, Net::kInCatalogue);
    EXPECT_EQ(purchasedPath("11"), "");
}

TEST_F(KaraokeNetShopTest, TwoLinksForOneSongLeaveOneRow)
{
    makeClient();
    download(link("?f=42&fc=First.mp4"));
    download(link("?f=42&fc=Second.mp4"));
    // The second file takes over the song's row, so the id leads to Second.mp4.
    EXPECT_EQ(purchasedPath("42"), folder() + "/Purchased/Second.mp4");
    // An id that only matches as a pattern finds nothing.
    EXPECT_EQ(purchasedPath("4_"), "");
    // In an SQL LIKE, 4_ and 4% would both match 42.
    EXPECT_EQ(purchasedPath("4%"), "");
}

TEST_F(KaraokeNetShopTest, FailedDownloadsLeaveNoFileAndTheSongInTheCatalogue)
{
    struct Case {
        const char* what;
        ServiceAnswer answer;
    };
    // The last two answers promise 100000 bytes and break off or stall after 5000, so they fail
    // when part of the file has already arrived.
    const Case cases[] = {
        {"not found", ServiceAnswer::text(404, "no such file")},
        {"server error with a body", ServiceAnswer::text(500, "oops")},
        {"cut mid-file", ServiceAnswer::text(200, std::string(100000, 's')).withFault(ServiceFault::CloseMidBody, 5000)},
        {"stalled", ServiceAnswer::text(200, std::string(100000, 's')).withFault(ServiceFault::StallAfter, 5000)},
    };
    makeClient();
    const int id = catalogueEntry("9");
    for (const Case& c : cases) {
        server.route("GET", "/files/bad", c.answer);
        download(server.baseUrl() + "/files/bad?f=9&fc=Bad.mp4");
        EXPECT_TRUE(purchasedFiles().empty()) << c.what;
        EXPECT_EQ(track(id).ostatus, Net::kInCatalogue) << c.what;
        EXPECT_EQ(purchasedPath("9"), "") << c.what;
    }
}

TEST_F(KaraokeNetShopTest, StoppingTheClientMidDownloadLeavesNoFile)
{
    ASSERT_NO_FATAL_FAILURE(loggedInClient());
    const int id = catalogueEntry("5");
    // The stall after 5000 bytes holds the transfer open, so the client is destroyed in the middle
    // of it and not after its end.
    server.route("GET", "/files/slow",
                 ServiceAnswer::text(200, std::string(100000, 's')).withFault(ServiceFault::StallAfter, 5000));
    server.route("GET", kOrderPath, ServiceAnswer::json(200, R"({"download_links":[")" + server.baseUrl() +
                                                                 R"(/files/slow?f=5&fc=Slow.mp4"]})"));
    ASSERT_TRUE(order({"5"}).ok);
    // Until the request has reached the server there is no transfer for the reset to interrupt.
    ASSERT_TRUE(runner.drainUntil([&] { return !requestsTo("/files/slow").empty(); }));
    client.reset();
    // Checked straight after reset: the destructor has to have ended the download by the time it
    // returns.
    EXPECT_TRUE(purchasedFiles().empty());
    EXPECT_EQ(track(id).ostatus, Net::kInCatalogue);
}

TEST_F(KaraokeNetShopTest, AKeptLinkCompletesAfterTheNextLogin)
{
    ASSERT_NO_FATAL_FAILURE(loggedInClient());
    // A 503 leaves the song unstored. The link outlives the client, as the next one fetches the
    // same address after login without a second order.
    server.route("GET", "/files/later", ServiceAnswer::text(503, "busy"));
    server.route("GET", kOrderPath, ServiceAnswer::json(200, R"({"download_links":[")" + server.baseUrl() +
                                                                 R"(/files/later?f=8&fc=Later.mp4"]})"));
    ASSERT_TRUE(order({"8"}).ok);
    ASSERT_TRUE(runner.drainUntil([&] { return !requestsTo("/files/later").empty(); }));
    client.reset();  // the program ends with the song not stored
    EXPECT_TRUE(purchasedFiles().empty());

    server.route("GET", "/files/later", ServiceAnswer::text(200, kSongBytes));
    ASSERT_NO_FATAL_FAILURE(loggedInClient());
    ASSERT_TRUE(runner.drainUntil([&] { return !purchasedPath("8").empty(); }));
    EXPECT_EQ(TempFolder::read(folder() + "/Purchased/Later.mp4"), kSongBytes);

    // Stored once: the next login fetches nothing.
    client.reset();
    // Requests of the completed download are forgotten, so one found below would come from this
    // login.
    server.clearRequests();
    ASSERT_NO_FATAL_FAILURE(loggedInClient());
    step([](std::string*) { return true; });
    EXPECT_TRUE(requestsTo("/files/later").empty());
}

TEST_F(KaraokeNetShopTest, DeletingAPurchaseRemovesFileAndRow)
{
    makeClient();
    download(link("?f=3&fc=Three.mp4"));
    ASSERT_FALSE(purchasedPath("3").empty());
    // The next catalogue update lists the song with its file; its link stays in the library.
    const int id = catalogueEntry("3", Net::kStoredFile);
    client->deletePurchasedTrack(ZBString("3"));
    step([](std::string*) { return true; });
    EXPECT_EQ(purchasedPath("3"), "");
    EXPECT_TRUE(purchasedFiles().empty());
    // Deleting the purchase keeps the catalogue's track and sets it back to kInCatalogue.
    EXPECT_EQ(track(id).ostatus, Net::kInCatalogue);
    EXPECT_EQ(client->getPurchasedFolder().toStdString(), folder() + "/Purchased/");
}

// --- The catalogue ---------------------------------------------------------------------------------

class KaraokeNetCatalogueTest : public KaraokeNetShopTest {
protected:
    void SetUp() override
    {
        KaraokeNetShopTest::SetUp();
        // A catalogue update asks this path for countries and states first, so it needs an answer
        // that holds both lists.
        server.route("GET", kAccountPath, ServiceAnswer::json(200, R"({"countries":["Norway"],"states":[]})"));
    }
    std::string zipOf(const std::vector<ZipFixtureEntry>& entries)
    {
        const std::string path = temp / "catalog.zip";
        EXPECT_TRUE(writeZipFixture(path, entries));
        return TempFolder::read(path);
    }
    void serveCatalog(const std::string& xml)
    {
        server.route("GET", kCatalogZipPath,
                     ServiceAnswer::text(200, zipOf({{"karaokenet_songs.xml", xml}}), "application/zip"));
    }
    void writeStamp(int64_t seconds, size_t bytes = 8)
    {
        std::string stamp;
        // Writes the seconds with the lowest byte first: 258, or 0x102, gives 02 01 and six zero
        // bytes. With bytes set to 7 the last byte is missing, which makes a stamp of the wrong
        // length.
        for (size_t i = 0; i < bytes; ++i)
            stamp += char(uint64_t(seconds) >> (8 * i));
        std::ofstream(folder() + "/karaokenet_songs.ts", std::ios::binary) << stamp;
    }
    OperationResult update(ZBList* list)
    {
        return runner.run([&](Net::ResultCallback done, ZBDispatchQueueBase* queue) {
            client->updateCatalog(list, done, queue);
        });
    }
    std::vector<TZBDatabaseTrack> listed()
    {
        std::vector<TZBDatabaseTrack> tracks;
        for (int row = 0; row < shop.list->getCount(); ++row) {
            ZBListItem item;
            TZBDatabaseTrack record;
            // Rows whose track cannot be read are left out, so the size counts tracks and not
            // rows.
            if (shop.list->getTrackAt(row, &item, &record))
                tracks.push_back(record);
        }
        return tracks;
    }
    OwnedList shop{"Shop"};
};

TEST_F(KaraokeNetCatalogueTest, FreshnessDecidesTheDownload)
{
    makeClient();
    const int64_t now = int64_t(std::time(nullptr));
    // The limit is one day: a stamp 3600 seconds old is fresh and one 86400 seconds old is not. A
    // stamp from the future counts as fresh. A stamp of 7 bytes, a missing stamp or a missing
    // catalogue file leads to a download.
    struct Case {
        const char* what;
        bool xml;
        int64_t stamp;
        size_t stampBytes;
        bool downloads;
    } cases[] = {
        {"fresh", true, now - 3600, 8, false},
        {"stamp from the future", true, now + 3600, 8, false},
        {"a day old", true, now - 86400, 8, true},
        {"short stamp", true, now, 7, true},
        {"no catalogue file", false, now, 8, true},
        {"no stamp", true, 0, 0, true},
    };
    serveCatalog(catalogXml({catalogSong("1")}));
    for (const Case& c : cases) {
        // Both files go first, so that what the case before left or downloaded cannot decide this
        // one.
        std::filesystem::remove(folder() + "/karaokenet_songs.ts");
        std::filesystem::remove(folder() + "/karaokenet_songs.xml");
        if (c.xml)
            std::ofstream(folder() + "/karaokenet_songs.xml") << catalogXml({catalogSong("1")});
        // Zero bytes means no stamp file at all, not an empty one.
        if (c.stampBytes)
            writeStamp(c.stamp, c.stampBytes);
        server.clearRequests();
        ASSERT_TRUE(update(shop.list).ok) << c.what;
        EXPECT_EQ(requestsTo(kCatalogZipPath).size(), c.downloads ? 1u : 0u) << c.what;
        // One song either way, from the file on disk or from the archive; repeated updates do not
        // list it twice.
        EXPECT_EQ(listed().size(), 1u) << c.what;
    }
    // A download leaves the catalogue and a new stamp, not the archive.
    EXPECT_FALSE(std::filesystem::exists(folder() + "/karaokenet_songs.zip"));
    EXPECT_EQ(std::filesystem::file_size(folder() + "/karaokenet_songs.ts"), 8u);
}

TEST_F(KaraokeNetCatalogueTest, AFailingStatesRequestTouchesNothing)
{
    makeClient();
    serveCatalog(catalogXml({catalogSong("1")}));
    ASSERT_TRUE(update(shop.list).ok);
    server.route("GET", kAccountPath, ServiceAnswer::json(200, R"({"error":"maintenance"})"));
    // Without a stamp the catalogue would be due for a download, so the missing request shows that
    // the failed states request ended the update.
    std::filesystem::remove(folder() + "/karaokenet_songs.ts");
    server.clearRequests();
    const OperationResult result = update(shop.list);
    EXPECT_EQ(result.error, "maintenance");
    EXPECT_TRUE(requestsTo(kCatalogZipPath).empty());
    EXPECT_EQ(listed().size(), 1u);
}

TEST_F(KaraokeNetCatalogueTest, ArchivesThatReachOutsideAreRefused)
{
    makeClient();
    const std::string xml = catalogXml({catalogSong("1")});
    // The first archive holds a proper catalogue beside the entry that climbs out, and is refused
    // as a whole; the second has no entry of the expected name.
    const struct {
        const char* what;
        std::vector<ZipFixtureEntry> entries;
    } cases[] = {
        {"zip-slip", {{"karaokenet_songs.xml", xml}, {"../evil.txt", "x"}}},
        {"no catalogue", {{"other.xml", xml}}},
    };
    for (const auto& c : cases) {
        server.route("GET", kCatalogZipPath, ServiceAnswer::text(200, zipOf(c.entries)));
        const OperationResult result = update(shop.list);
        EXPECT_EQ(result.error, "cannot extract the catalog zip file") << c.what;
        EXPECT_FALSE(std::filesystem::exists(folder() + "/karaokenet_songs.xml")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(temp / "evil.txt")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(folder() + "/other.xml")) << c.what;
        // A refused archive stays on disk, while a successful update removes it.
        EXPECT_TRUE(std::filesystem::exists(folder() + "/karaokenet_songs.zip")) << c.what;
    }
    server.route("GET", kCatalogZipPath, ServiceAnswer::text(404, "gone"));
    EXPECT_EQ(update(shop.list).error, "cannot download the catalog file");
}

TEST_F(KaraokeNetCatalogueTest, SongsBecomeLibraryTracks)
{
    makeClient();
    // Bought before the update, so that the catalogue meets a song whose file is already stored.
    download(link("?f=S&fc=Stored.mp4"));
    serveCatalog(catalogXml({
        catalogSong("P"),
        catalogSong("U", {{"mediaformat", "MP4 video"}, {"song_preview_available", "0"}}),
        catalogSong("O", {{"mediaformat", "ogg"}}),
        catalogSong("S"),
        catalogSong("Z", {{"duration", "0"}}),
    }));
    ASSERT_TRUE(update(shop.list).ok);
    const std::vector<TZBDatabaseTrack> tracks = listed();
    // Five songs less the ogg one. The rest keep the order of the catalogue: P, U, S, Z.
    ASSERT_EQ(tracks.size(), 4u);

    // Hides the fixture's list of the same name for the rest of the test.
    const TZBDatabaseTrack& shop = tracks[0];
    EXPECT_EQ(shop.tags[TAG_FILENAME].toStdString(), "karnet://track/P");
    EXPECT_EQ(shop.tags[TAG_TITLE].toStdString(), "Song P");
    EXPECT_EQ(shop.tags[TAG_ARTIST].toStdString(), "Artist P");
    EXPECT_EQ(shop.tags[TAG_ALBUM].toStdString(), "P");
    EXPECT_EQ(shop.tags[TAG_GENRE].toStdString(), "Pop");
    EXPECT_EQ(shop.tags[TAG_COMMENT].toStdString(), "Party Tyme (Sound Choice)");
    EXPECT_EQ(shop.tags[TAG_YEAR].toStdString(), "2019");
    // 185400 ms are 185.4 seconds; the fraction is dropped, which leaves 3 minutes and 5 seconds.
    EXPECT_EQ(shop.tags[TAG_TIME].toStdString(), "03:05");
    EXPECT_EQ(shop.duration_ms, 185400);
    EXPECT_GT(shop.dtAdded, 0);
    EXPECT_EQ(shop.mediatype, 2);
    EXPECT_EQ(shop.ostatus, Net::kInCatalogue);
    EXPECT_FLOAT_EQ(shop.shopPrice, 1.99f);
    EXPECT_EQ(shop.previewUrl.toStdString(), "https://127.0.0.1:1/preview/P.mp4");

    EXPECT_EQ(tracks[1].tags[TAG_FILENAME].toStdString(), "karnet://track/U");
    EXPECT_TRUE(tracks[1].previewUrl.isEmpty()) << "no preview flag, no preview link";

    // The stored song is listed with the path of its file in place of the shop link, and without a
    // preview.
    const TZBDatabaseTrack& stored = tracks[2];
    EXPECT_EQ(stored.tags[TAG_FILENAME].toStdString(), folder() + "/Purchased/Stored.mp4");
    EXPECT_EQ(stored.ostatus, Net::kStoredFile);
    EXPECT_TRUE(stored.previewUrl.isEmpty());

    // A duration of 0 is taken as unknown: -1 and no time text.
    EXPECT_EQ(tracks[3].duration_ms, -1);
    EXPECT_TRUE(tracks[3].tags[TAG_TIME].isEmpty());
    EXPECT_EQ(tracks[3].dtAdded, 0);
}

TEST_F(KaraokeNetCatalogueTest, LineBreaksBetweenChildrenDropTheSongs)
{
    makeClient();
    // The line break passed here goes between the elements; the update still succeeds, but no song
    // comes out of it.
    serveCatalog(catalogXml({catalogSong("1"), catalogSong("2")}, "\n"));
    ASSERT_TRUE(update(shop.list).ok);
    EXPECT_TRUE(listed().empty());
}

TEST_F(KaraokeNetCatalogueTest, AKnownTrackKeepsWhatTheDjGaveIt)
{
    makeClient();
    // The track is found again by the link in its filename tag, so the update works on this row
    // instead of adding one.
    TZBDatabaseTrack analysed;
    analysed.tags[TAG_FILENAME] = ZBString("karnet://track/A");
    analysed.tags[TAG_TITLE] = ZBString("Old title");
    // The first number, 124, is the tempo getBpm reports below.
    analysed.bgs.push_back({124.0, 100.0});
    analysed.cue[0] = 4410;
    analysed.playCount = 7;
    analysed.ostatus = Net::kInCatalogue;
    const int id = ZBDatabase::getInstance()->addTrack(&analysed);
    serveCatalog(catalogXml({catalogSong("A", {{"price", "2.49"}})}));
    ASSERT_TRUE(update(shop.list).ok);

    const std::vector<TZBDatabaseTrack> tracks = listed();
    ASSERT_EQ(tracks.size(), 1u);
    // The row id is the same: tempo, cue point and play count stay, while title and price come
    // from the catalogue.
    EXPECT_EQ(tracks[0].id, id);
    EXPECT_DOUBLE_EQ(tracks[0].getBpm(), 124.0);
    EXPECT_EQ(tracks[0].cue[0], 4410);
    EXPECT_EQ(tracks[0].playCount, 7);
    EXPECT_EQ(tracks[0].tags[TAG_TITLE].toStdString(), "Song A");
    EXPECT_FLOAT_EQ(tracks[0].shopPrice, 2.49f);
}

// --- Previews --------------------------------------------------------------------------------------

class KaraokeNetPreviewTest : public KaraokeNetShopTest {
protected:
    struct Delivered {
        // Set by the final callback, with or without an error; fetch waits for it.
        bool arrived = false;
        std::string error;
        std::string bytes;
        std::vector<float> progress;
    };
    void shopSong(const std::string& id, const std::string& preview)
    {
        TZBDatabaseTrack record;
        record.tags[TAG_FILENAME] = ZBString("karnet://track/" + id);
        record.ostatus = Net::kInCatalogue;
        record.previewUrl = ZBString(preview);
        ZBDatabase::getInstance()->addTrack(&record);
    }
    Delivered fetch(const std::string& link, bool cancelAtOnce = false)
    {
        // Both callbacks hold a share of the result, so one that runs after fetch has given up
        // waiting still writes to live memory.
        auto result = std::make_shared<Delivered>();
        client->getTrack(
            ZBString(link), 0,
            [result](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData>, ZBString error) {
                result->arrived = true;
                result->error = error.toStdString();
                // Without a stream bytes stays empty, and error tells why.
                if (stream)
                    result->bytes.assign(std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>());
                return true;
            },
            [result, cancelAtOnce](float share, std::shared_ptr<std::atomic<bool>> cancel) {
                result->progress.push_back(share);
                // Raising the flag at the first progress report asks for the cancellation while
                // the transfer is still under way.
                if (cancelAtOnce)
                    cancel->store(true);
                return true;
            },
            runner.callerQueue());
        EXPECT_TRUE(runner.drainUntil([&] { return result->arrived; }));
        return *result;
    }
    bool tempIsEmpty() const { return std::filesystem::is_empty(folder() + "/Temp"); }
};

TEST_F(KaraokeNetPreviewTest, LinkAndBareIdPlayThePreview)
{
    makeClient();
    server.route("GET", "/preview/42.wav", ServiceAnswer::wav());
    shopSong("42", server.baseUrl() + "/preview/42.wav");
    for (const char* link : {"karnet://track/42", "42"}) {
        const Delivered got = fetch(link);
        EXPECT_EQ(got.error, "") << link;
        EXPECT_EQ(got.bytes.substr(0, 4), "RIFF") << link;
        ASSERT_FALSE(got.progress.empty()) << link;
        EXPECT_FLOAT_EQ(got.progress.back(), 1.0f) << link;
        // The temporary file must be gone by the time the answer has been handled.
        EXPECT_TRUE(tempIsEmpty()) << link;
    }
    // No login took place: previews do without one.
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->getTrackURLPrefix().toStdString(), "karnet://track/");
}

TEST_F(KaraokeNetPreviewTest, PreviewFailuresAreNamed)
{
    makeClient();
    server.route("GET", "/preview/empty", ServiceAnswer::empty(200));
    shopSong("1", "");
    shopSong("2", server.baseUrl() + "/preview/empty");
    shopSong("3", server.baseUrl() + "/preview/missing");
    // 999 has no library track, hence no link to look up. Songs 1 to 3 have a track, but with an
    // empty address, an empty body and an unrouted path, and they share the other message.
    EXPECT_EQ(fetch("karnet://track/999").error, "download link missing");
    EXPECT_TRUE(requestsTo("/preview/missing").empty());
    for (const char* link : {"karnet://track/1", "karnet://track/2", "karnet://track/3"})
        EXPECT_EQ(fetch(link).error, "cannot download preview track") << link;
    EXPECT_TRUE(tempIsEmpty());
}

TEST_F(KaraokeNetPreviewTest, CancelLeavesNothingInTemp)
{
    makeClient();
    // 2 MiB are announced and 200000 bytes sent before the stall, so the body cannot complete and
    // the cancel meets an unfinished transfer.
    server.route("GET", "/preview/long.mp4",
                 ServiceAnswer::text(200, std::string(2 << 20, 'v'), "video/mp4")
                     .withFault(ServiceFault::StallAfter, 200000));
    shopSong("77", server.baseUrl() + "/preview/long.mp4");
    const Delivered got = fetch("karnet://track/77", true);
    EXPECT_EQ(got.error, "download canceled");
    EXPECT_TRUE(got.bytes.empty());
    EXPECT_TRUE(tempIsEmpty());
}

// Previews and purchases a crash cut short are removed at the next start; bought files stay.
TEST_F(KaraokeNetShopTest, UnfinishedDownloadsOfAnEarlierRunAreRemovedAtStart)
{
    // In Purchased the ending decides: 42_901.partial goes, while Song_2019.mp4 stays although it
    // too has digits after an underscore. Temp/readme stays, so Temp is not emptied wholesale.
    const struct {
        const char* path;  // below the client's folder
        bool removed;
    } files[] = {
        {"Temp/S1_77.mp4", true},          {"Temp/S2_8.tmp", true},       {"Purchased/42_901.partial", true},
        {"karaokenet_songs_3.partial", true}, {"Purchased/Song.mp4", false}, {"Purchased/Song_2019.mp4", false},
        {"karaokenet_songs.xml", false},   {"Temp/readme", false},
    };
    for (const auto& file : files) {
        const std::filesystem::path path = std::filesystem::path(folder()) / file.path;
        // No client has run yet, so the folders are made by hand.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "bytes";
    }
    makeClient();
    // The check follows at once, so the removal has to be done by the time makeClient returns.
    for (const auto& file : files)
        EXPECT_EQ(std::filesystem::exists(folder() + "/" + file.path), !file.removed) << file.path;
}

}  // namespace
