// The Party Tyme Karaoke catalogue and track downloads. Targets, each measured in the same run:
// inserting 50,000 catalogue rows takes at most 1.2x the same INSERTs through plain
// sqlite3_prepare_v2/step in one transaction; reading them back into library tracks and merging
// them into the library and the catalogue list takes at most 2 s; a 50 MB track downloads in at
// most 1.2x the time of plain libcurl writing the same file.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "bench/PlainLibcurl.h"
#include "bench/Percentile.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "integrations/muvika/ZBMuvikaKaraokeStore.h"
#include "tests/common/TempFolder.h"
#include "tests/support/MuvikaKaraokeProbe.h"
#include "tests/support/MuvikaTestService.h"

namespace {

using Clock = std::chrono::steady_clock;
// Shared by the insert and merge benchmarks; the merge keeps a timing only when its list holds
// exactly this many tracks.
constexpr int kRows = 50000;

// Converts to fractional milliseconds, so 1,500 µs gives 1.5 rather than a truncated 1. The steady
// clock keeps system time changes out of the result.
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The row depends on i alone, so both insert paths write identical data. Row 0 has track id
// 100000, and artist names repeat every 3,000 rows.
ZBMuvikaCatalogItem catalogItem(int i)
{
    // The LL suffix forces 64-bit arithmetic: i = 3 already gives 3000000021, beyond a signed
    // 32-bit int.
    return {100000 + i,         "PTK-" + std::to_string(i), "Title of song " + std::to_string(i),
            "Artist " + std::to_string(i % 3000), "03:36", 1000000007LL * i, 1, "2016-09-29 15:17:00", ""};
}

// The client's way: its store's cached statement, the rows in one transaction.
double storeInsertMs(const std::string& path)
{
    // Each pass starts from a new file, so no rows from the previous pass are left to delete or
    // grow the table.
    std::filesystem::remove(path);
    ZBKaraokeDatabase database("muvkar", ZBMuvikaKaraokeStore::schema());
    // A negative result means failure; the benchmark keeps only values of zero or more.
    if (!database.initDatabase(path.c_str()))
        return -1;
    ZBMuvikaKaraokeStore store(database.getDatabase());
    // The rows are built before the clock starts, so string formatting does not count as insert
    // time.
    std::vector<ZBMuvikaCatalogItem> items;
    items.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        items.push_back(catalogItem(i));
    const auto start = Clock::now();
    // Outside a transaction SQLite would commit each INSERT separately, and the commits would
    // swamp the cost being compared.
    database.getDatabase()->beginTransaction();
    store.clearCatalog();
    for (const ZBMuvikaCatalogItem& item : items)
        store.insertCatalogItem(item);
    // The commit belongs to the timed span, as it does on the plain side.
    database.getDatabase()->commitTransaction();
    return millisecondsSince(start);
}

// The same rows through the plain library calls.
double plainInsertMs(const std::string& path)
{
    std::filesystem::remove(path);
    ZBKaraokeDatabase database("muvkar", ZBMuvikaKaraokeStore::schema());
    if (!database.initDatabase(path.c_str()))
        return -1;
    // The database class serves here only to set up the same schema. It is closed before the plain
    // connection opens, and none of this is timed.
    database.close();
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return -1;
    std::vector<ZBMuvikaCatalogItem> items;
    items.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        items.push_back(catalogItem(i));
    const auto start = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // Matches the store's clearCatalog, so both sides do the same work inside their transaction.
    sqlite3_exec(db, "DELETE FROM catalog", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO catalog (track_id, karaoke_code, title, artist, length, crc, language_id, "
                       "release_date, flags) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    for (const ZBMuvikaCatalogItem& item : items) {
        sqlite3_bind_int(insert, 1, item.trackId);
        // SQLITE_TRANSIENT makes SQLite copy the text during the bind, so that copy is part of the
        // baseline's time.
        sqlite3_bind_text(insert, 2, item.karaokeCode.data(), int(item.karaokeCode.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, item.title.data(), int(item.title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, item.artist.data(), int(item.artist.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, item.length.data(), int(item.length.size()), SQLITE_TRANSIENT);
        // Needs the 64-bit bind, because the values in this column pass the 32-bit range from the
        // fourth row on.
        sqlite3_bind_int64(insert, 6, item.crc);
        sqlite3_bind_int(insert, 7, item.languageId);
        sqlite3_bind_text(insert, 8, item.releaseDate.data(), int(item.releaseDate.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 9, item.flags.data(), int(item.flags.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A stepped statement must be reset before it accepts new bindings. The reset keeps the
        // old values; the next call sets them to NULL.
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
    }
    // Finalized before the close below, since sqlite3_close refuses with SQLITE_BUSY while a
    // statement is still open.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = millisecondsSince(start);
    sqlite3_close(db);
    return ms;
}

// Runs both insert paths in every iteration, so a slow spell on the machine tends to hit both. The
// medians are compared at the end: 120 ms against 100 ms gives a ratio of 1.2.
void BM_MuvikaCatalogueInsertAgainstPlainSqlite(benchmark::State& state)
{
    TempFolder temp;
    std::vector<double> storeMs;
    std::vector<double> plainMs;
    for (auto _ : state) {
        const double own = storeInsertMs(temp / "store.db");
        const double plain = plainInsertMs(temp / "plain.db");
        if (own >= 0)
            storeMs.push_back(own);
        if (plain >= 0)
            plainMs.push_back(plain);
    }
    if (storeMs.empty() || plainMs.empty()) {
        // SkipWithError only marks the run as failed and does not leave the function, hence the
        // return before the percentiles of an empty list.
        state.SkipWithError("the catalogue could not be written");
        return;
    }
    state.counters["store_p50_ms"] = percentile(storeMs, 0.5);
    state.counters["plain_p50_ms"] = percentile(plainMs, 0.5);
    // Target: a ratio of at most 1.2.
    state.counters["ratio"] = percentile(storeMs, 0.5) / percentile(plainMs, 0.5);
}
// The time reported per iteration spans both inserts and their set-up, so read the counters for
// the comparison.
BENCHMARK(BM_MuvikaCatalogueInsertAgainstPlainSqlite)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A client over a loopback service that answers its session, login and download address.
struct LoggedInClient {
    // Sets the routes and replies before creating the client, so its first request can already be
    // answered. The server and service are used by reference and must outlive this object.
    explicit LoggedInClient(ServiceTestServer& server, const std::string& folder, MuvikaTestService& service)
    {
        server.routeResponder("GET", ZBMuvikaKaraoke::kEndpointPath,
                              [&service](const RecordedRequest& request) { return service.serve(request); });
        service.replies["account_login"] =
            R"({"account":{"email":"host@venue.test","account_id":1,"subscription":{}},"time_info":{"time_diff":0}})";
        service.replies["catalog_url_get"] = R"({"size":0})";
        std::filesystem::create_directories(folder);
        client = std::make_unique<MuvikaKaraokeProbe>(ZBString(folder), ZBString("bench"),
                                                      ZBString(service.clientVersion), ZBString("bench"),
                                                      ZBString("bench-device"), nullptr, nullptr,
                                                      muvikaTestConfig(service, server.baseUrl(), ""));
        // Turns the login callback into a blocking wait, which also keeps the captured promise
        // alive until it is set. The callback must run once only, as a second set_value throws.
        std::promise<bool> answered;
        client->login(false, ZBString("host@venue.test"), ZBString("pw"), nullptr,
                      [&](bool ok, ZBString) {
                          answered.set_value(ok);
                          return true;
                      },
                      nullptr);
        loggedIn = answered.get_future().get();
    }
    std::unique_ptr<MuvikaKaraokeProbe> client;
    bool loggedIn = false;
};

// Times the same read and merge twice per iteration: first into an emptied library, then with the
// tracks the first pass left there.
void BM_MuvikaCatalogueReadAndMerge(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    MuvikaTestService service;
    TempFolder temp;
    // Declared last, so the client is destroyed before the folder, service and server it uses.
    LoggedInClient logged(*server, temp / "Muvika", service);
    if (!logged.loggedIn) {
        state.SkipWithError("no login");
        return;
    }
    logged.client->query("BEGIN");  // one transaction, as the catalogue update writes them
    logged.client->withStore([](ZBMuvikaKaraokeStore* store) {
        for (int i = 0; i < kRows; ++i)
            store->insertCatalogItem(catalogItem(i));
    });
    logged.client->query("COMMIT");
    ZBList* list = ZBList::create(ZBString("muvika catalogue"), false, 0, 0);
    std::vector<double> newMs;
    std::vector<double> knownMs;
    for (auto _ : state) {
        ZBDatabase::getInstance()->removeAllTracks();
        // The order matters: the first pass fills the library that the second one needs to find
        // filled.
        for (std::vector<double>* times : {&newMs, &knownMs}) {
            const auto start = Clock::now();
            const auto tracks = std::make_shared<std::list<TZBDatabaseTrack>>(logged.client->catalogTracks());
            mergeCatalogList(tracks, list);
            // An incomplete merge leaves no sample, so it cannot pass for a fast one.
            if (list->getCount() == kRows)
                times->push_back(millisecondsSince(start));
        }
    }
    if (newMs.empty() || knownMs.empty())
        state.SkipWithError("the catalogue list was not filled");
    else {
        state.counters["new_p50_ms"] = percentile(newMs, 0.5);
        state.counters["known_p50_ms"] = percentile(knownMs, 0.5);
        state.counters["target_ms"] = 2000;
    }
    // Unregistered before the delete, so that no registration outlives the list.
    ZBList::unregister(list);
    delete list;
    ZBDatabase::getInstance()->removeAllTracks();
}
BENCHMARK(BM_MuvikaCatalogueReadAndMerge)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MuvikaTrackDownloadAgainstPlainLibcurl(benchmark::State& state)
{
    // 50 << 20 is 52,428,800 bytes; the 64-bit type matches the size comparison below.
    constexpr uint64_t kBytes = uint64_t(50) << 20;
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("GET", "/media/track.mp4", ServiceAnswer::seededBody(21, kBytes, "video/mp4"));
    MuvikaTestService service;
    const std::string url = server->baseUrl() + "/media/track.mp4";
    // The client learns the address from this reply, while plain libcurl is given the same url
    // directly.
    service.replies["download_url_get"] = R"({"size":)" + std::to_string(kBytes) + R"(,"url":")" + url + "\"}";
    TempFolder temp;
    LoggedInClient logged(*server, temp / "Muvika", service);
    if (!logged.loggedIn) {
        state.SkipWithError("no login");
        return;
    }
    logged.client->withStore([](ZBMuvikaKaraokeStore* store) { store->insertCatalogItem(catalogItem(0)); });
    const int trackId = catalogItem(0).trackId;
    std::vector<double> clientMs;
    std::vector<double> plainMs;
    bench::PlainLibcurl plain;
    for (auto _ : state) {
        // The benchmark runs a single iteration, so these rounds supply up to five samples for
        // each side.
        for (int round = 0; round < 5; ++round) {
            // Removes the previous round's copy, so that the load has to download again.
            logged.client->deleteDownloadedTrack(trackId);
            // The empty task queues behind whatever the deletion posted, ahead of the load.
            logged.client->runOnQueue([] {});
            // A promise can be set only once, so each round needs its own.
            std::promise<size_t> delivered;
            const auto start = Clock::now();
            logged.client->loadTrack(
                trackId, true,
                [&](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData>, ZBString) {
                    size_t size = 0;
                    if (stream) {
                        // The position at the end of the stream is its size. Without a stream the
                        // size stays 0, fails the check against kBytes and adds no sample.
                        stream->seekg(0, std::ios::end);
                        size = size_t(stream->tellg());
                    }
                    delivered.set_value(size);
                    return true;
                },
                nullptr, nullptr);
            if (delivered.get_future().get() == kBytes)
                clientMs.push_back(millisecondsSince(start));
            const double ms = plain.timeMs({url, {}, "", "", temp / "plain.bin"});
            if (ms >= 0)
                plainMs.push_back(ms);
        }
    }
    // Target: a ratio of at most 1.2.
    bench::reportAgainstPlainLibcurl(state, clientMs, plainMs, "downloads failed");
}
// Wall time is needed because the benchmark thread mostly waits for the transfer, which its CPU
// time would not show.
BENCHMARK(BM_MuvikaTrackDownloadAgainstPlainLibcurl)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
