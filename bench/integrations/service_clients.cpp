// The streaming clients' own work. Targets: a 50-track SoundCloud search page is parsed into
// library tracks in 2 ms or less; the SoundCloud client's onPlaybackEvent returns within 5 µs
// (it only posts); a 100-song BPM Supreme chart page with three versions each is parsed into
// library tracks in 3 ms or less; destroying that client while it waits out a rate limit returns
// within 100 ms.
// A 50-item TIDAL playlist page is parsed into library tracks in 2 ms or less; a redeemed TIDAL
// sign-in code is reported "connected" within 50 ms plus one period of the client's queue (129 ms)
// over loopback HTTPS. The MusicWorx client turns all songs of a 10,000-song companion library
// into library tracks in 300 ms or less and at most twice the time of the same query's scan
// alone, and reads a 10 MB stored file into memory at 1 GB/s or more. The Beatport client turns a
// 100-track page into library tracks in 3 ms or less and reads a 50 MB track from the client kit
// into memory at 1 GB/s or more.

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBMemoryIStream.h"
#include "integrations/bpmsupreme/ZBBPMSupreme.h"
#include "integrations/beatlink/ZBBeatLink.h"
#include "integrations/musicworx/ZBMusicWorx.h"
#include "integrations/soundcloud/ZBSoundCloud.h"
#include "integrations/soundcloud/ZBSoundCloudData.h"
#include "integrations/tidal/ZBTidal.h"
#include "net/ZBUrlParts.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BPMSupremeFixtures.h"
#include "tests/support/FakeBeatportKit.h"
#include "tests/support/MusicWorxFixtures.h"
#include "tests/support/SoundCloudFixtures.h"
#include "tests/support/TidalService.h"

namespace {

// A client with no addresses: its start-up makes the store, finds the service not configured
// and leaves the client idle, so parseTrack can be driven from the benchmark's thread.
std::unique_ptr<ZBSoundCloud> idleClient(const TempFolder& folder)
{
    ZBServiceConfig config = soundcloudfixture::configFor("", "");
    for (auto& [name, value] : config.settings)
        if (name.find("Base") != std::string::npos)
            value.clear();
    auto client = std::make_unique<ZBSoundCloud>(ZBString(folder / "soundcloud"), ZBString(), ZBString(), ZBString(),
                                                 nullptr, nullptr, config);
    // Wait until the start-up task has run.
    ZBGlobalTaskDispatch::getInstance()->sync([] { return false; }, &client->getMainQueue());
    return client;
}

// Each pass parses a page of tracks the library has not seen, as a fresh search does.
void BM_SoundCloudSearchPageParse(benchmark::State& state)
{
    TempFolder folder;
    auto client = idleClient(folder);
    int64_t nextId = 8000000000;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string body = soundcloudfixture::searchPage(nextId, 50, "Bench");
        nextId += 50;
        state.ResumeTiming();
        cJSON* answer = cJSON_ParseWithLength(body.data(), body.size());
        int listed = 0;
        const cJSON* track = nullptr;
        cJSON_ArrayForEach(track, cJSON_GetObjectItemCaseSensitive(answer, "collection")) {
            ZBListItem item;
            listed += client->parseTrack(track, &item) ? 1 : 0;
        }
        cJSON_Delete(answer);
        if (listed != 50)
            state.SkipWithError("a track was not listed");
    }
    state.counters["target_ms"] = 2.0;
}
BENCHMARK(BM_SoundCloudSearchPageParse)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SoundCloudPlaybackEventPost(benchmark::State& state)
{
    TempFolder folder;
    auto client = idleClient(folder);
    auto data = std::make_shared<ZBSoundCloudData>();
    float second = 0;
    for (auto _ : state) {
        // A position report: the task it posts sends nothing.
        client->onPlaybackEvent({5, second, second}, data);
        second += 1.0f;
    }
    state.counters["target_us"] = 5.0;
}
BENCHMARK(BM_SoundCloudPlaybackEventPost)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// The record-pool client.
using Clock = std::chrono::steady_clock;

constexpr int kSongs = 100;
constexpr int kVersions = 3;
constexpr int kPages = 200;

template <class Ready>
bool waitFor(Ready ready)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!ready()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

std::unique_ptr<ZBBPMSupreme> makeClient(const TempFolder& folder, ZBServiceConfig config)
{
    return std::make_unique<ZBBPMSupreme>(ZBString(folder.path()), ZBString("Norvik Decks x64"),
                                          ZBString("3.20.7.0"), nullptr, nullptr, std::move(config));
}

// Parses pages of songs the library has not seen (fresh) or the same page again (known).
void BM_ParseChartPage(benchmark::State& state)
{
    const bool fresh = state.range(0) != 0;
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    TempFolder folder;
    auto client = makeClient(folder, bpmfixture::configFor(*server));
    std::vector<std::string> pages;
    for (int page = 0; page < (fresh ? kPages : 1); ++page)
        pages.push_back(bpmfixture::chartPage(2'000'000 + (fresh ? 0 : 500'000) + page * kSongs, kSongs, kVersions));
    size_t next = 0;
    size_t tracks = 0;
    for (auto _ : state) {
        const std::string& text = pages[next++ % pages.size()];
        cJSON* page = cJSON_Parse(text.c_str());
        ZBBPMSupreme::Playlist playlist;
        const cJSON* song = nullptr;
        cJSON_ArrayForEach(song, cJSON_GetObjectItemCaseSensitive(page, "data"))
            client->parseTracks(song, &playlist);
        cJSON_Delete(page);
        tracks = playlist.tracks.size();
        benchmark::DoNotOptimize(tracks);
    }
    if (tracks != size_t(kSongs * kVersions))
        state.SkipWithError("a page did not give one track per version");
    state.counters["tracks_per_page"] = double(tracks);
}
BENCHMARK(BM_ParseChartPage)->Arg(1)->Arg(0)->Iterations(kPages)->Unit(benchmark::kMillisecond);

// Destroys the client while its queue waits out a 429 answer of the real length.
void BM_ShutdownDuringRateLimitWait(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("POST", "/v1/login", ServiceAnswer::json(200, bpmfixture::signInAnswer("tok-bench")));
    server->route("GET", "/v1/crate", ServiceAnswer::json(429, "{}"));
    double worstMs = 0;
    for (auto _ : state) {
        TempFolder folder;
        auto client = makeClient(folder, bpmfixture::configFor(*server, 10250));
        std::atomic<bool> signedIn{false};
        client->login(false, ZBString("dj@example.com"), ZBString("secret"), nullptr,
                      [&](int, double, bool ok, ZBString) { return signedIn = ok; }, nullptr);
        if (!waitFor([&] { return signedIn.load(); })) {
            state.SkipWithError("the client did not sign in");
            return;
        }
        server->clearRequests();
        client->getCrate(nullptr, nullptr);
        if (!server->waitForRequests(1, std::chrono::seconds(30))) {
            state.SkipWithError("the client did not reach the rate limit");
            return;
        }
        // The answer is in; give the client a moment to enter its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = Clock::now();
        client.reset();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_ShutdownDuringRateLimitWait)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The TIDAL client.
void BM_TidalPlaylistPageToLibraryTracks(benchmark::State& state)
{
    TempFolder folder;
    ZBServiceConfig config;  // nothing configured: the client parses, it never sends
    config.clientName = "Tidal";
    config.clock = getSystemServiceClock();
    ZBTidal client(ZBString(folder / "tidal"), ZBString(), ZBString(), ZBString("="), nullptr, nullptr, config);
    int firstId = 70'000'000;
    for (auto _ : state) {
        // Every page holds tracks the library does not know yet, so each one becomes a record.
        const std::string page = tidal_service::itemsPage(firstId, 50);
        firstId += 50;
        double seconds = 0;
        size_t made = 0;
        client.runOnMain([&] {
            const auto start = Clock::now();
            cJSON* tree = cJSON_ParseWithLength(page.data(), page.size());
            ZBTidal::Playlist playlist;
            client.parseItems(cJSON_GetObjectItemCaseSensitive(tree, "items"), &playlist, false);
            cJSON_Delete(tree);
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            made = playlist.tracks.size();
        });
        if (made != 50)
            state.SkipWithError("a page did not give 50 tracks");
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_TidalPlaylistPageToLibraryTracks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

void BM_TidalRedeemToConnected(benchmark::State& state)
{
    bench::BenchServiceServer harness(state);
    if (!harness.started())
        return;
    ServiceTestServer& server = *harness.operator->();
    server.route("POST", tidal_service::tokenPath(), tidal_service::tokenAnswer("bench-access", "bench-refresh"));
    server.routeSequence("GET", tidal_service::api("/sessions"),
                         {tidal_service::unauthorized(), tidal_service::sessionAnswer()});
    server.route("GET", tidal_service::api("/users/7/subscription"), tidal_service::subscriptionAnswer(true));

    TempFolder folder;
    ZBDispatchQueueSimple answers("bench-tidal", false);
    std::atomic<int> connectedSeen{0};
    ZBTidal client(ZBString(folder / "tidal"), ZBString(), ZBString(), ZBString("="),
                   [&](ZBServiceClientFrame::NotificationType type, ZBString text) {
                       if (type == 0 && text.toStdString() == "connected")
                           ++connectedSeen;
                       return true;
                   },
                   &answers, tidal_service::configFor(server));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (client.getAuthorizeURL(ZBString("*")).isEmpty() && Clock::now() < deadline)
        std::this_thread::yield();
    ZBUrlParts parts;
    if (!parseUrl(client.getAuthorizeURL(ZBString("*")).toStdString(), &parts, false)) {
        state.SkipWithError("no authorize address");
        return;
    }
    const ZBString redirect("znd://sc-oauth2-redirect?code=bench-code&state=" + parts.params["state"]);
    for (auto _ : state) {
        const int before = connectedSeen.load();
        const auto start = Clock::now();
        client.redeemAuthCode(redirect, nullptr, nullptr);
        while (connectedSeen.load() == before && Clock::now() - start < std::chrono::seconds(20))
            answers.runPending();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_TidalRedeemToConnected)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// The MusicWorx client over a companion library of count songs below folder; once connected it
// is idle, so its reads can be driven from the benchmark's thread.
std::unique_ptr<ZBMusicWorx> musicWorxClient(const TempFolder& folder, int count)
{
    const std::string root = folder / "musicworx";
    {
        musicworxfixture::Library library(root);
        library.run("BEGIN");
        for (int i = 1; i <= count; ++i) {
            musicworxfixture::Song song;
            song.id = i;
            song.serverId = std::to_string(i);
            song.title = "Bench song " + std::to_string(i);
            song.duration = "04:12:34";
            song.cover = "cover" + std::to_string(i) + ".jpg";
            song.key = "Am";
            song.mp3File = "song.wav";
            library.add(song);
        }
        library.run("COMMIT");
    }
    auto client = std::make_unique<ZBMusicWorx>(ZBString(folder / "data"), nullptr, nullptr,
                                                musicworxfixture::configFor(root, "", ""));
    ZBGlobalTaskDispatch::getInstance()->sync([] { return false; }, &client->getMainQueue());
    return client;
}

constexpr int kLibrarySongs = 10000;

// Moves every song to server ids the process library has not seen, as a fresh library is.
void renumberSongs(const std::string& root, int64_t* offset)
{
    sqlite3* db = nullptr;
    sqlite3_open((root + "/database/musicWorx.db").c_str(), &db);
    *offset += kLibrarySongs;
    sqlite3_exec(db, ("UPDATE songs SET server_id = id + " + std::to_string(*offset)).c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
}

void BM_MusicWorxAllTracksIntoLibrary(benchmark::State& state)
{
    TempFolder folder;
    auto client = musicWorxClient(folder, kLibrarySongs);
    int64_t offset = 90000000;
    for (auto _ : state) {
        state.PauseTiming();
        renumberSongs(folder / "musicworx", &offset);
        auto tracks = std::make_shared<ZBMusicWorx::Playlist>();
        state.ResumeTiming();
        ZBString error;
        client->readPlaylistSongs(tracks, &error);
        if (tracks->tracks.size() != size_t(kLibrarySongs))
            state.SkipWithError("a song was not listed");
    }
    state.counters["target_ms"] = 300.0;
}
BENCHMARK(BM_MusicWorxAllTracksIntoLibrary)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same query stepped through with every column read, nothing converted: the yardstick of
// the conversion above.
void BM_MusicWorxAllSongsScan(benchmark::State& state)
{
    TempFolder folder;
    musicWorxClient(folder, kLibrarySongs).reset();
    sqlite3* db = nullptr;
    sqlite3_open((folder / "musicworx/database/musicWorx.db").c_str(), &db);
    const char* sql =
        "SELECT         s.id, s.server_id, s.playlist_id, s.title, s.artist, s.genre, s.duration, s.release_date, "
        "s.bpm, s.key, s.rating,         s.comment, s.cover_image, s.label_image, s.artist_image, s.mp3_file, "
        "s.flac_path, s.is_flac, s.label, s.single_tracks_order         FROM songs s         ORDER BY s.id ASC";
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &query, nullptr);
    for (auto _ : state) {
        size_t bytes = 0;
        while (sqlite3_step(query) == SQLITE_ROW)
            for (int column = 0; column < 20; ++column) {
                benchmark::DoNotOptimize(sqlite3_column_text(query, column));
                bytes += size_t(sqlite3_column_bytes(query, column));
            }
        sqlite3_reset(query);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    state.counters["budget_ms_x2"] = 2.0;
}
BENCHMARK(BM_MusicWorxAllSongsScan)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MusicWorxLoadTenMegabytes(benchmark::State& state)
{
    TempFolder folder;
    auto client = musicWorxClient(folder, 1);
    constexpr size_t kBytes = 10 * 1024 * 1024;
    {
        std::string bytes(kBytes, '\0');
        for (size_t i = 0; i < kBytes; ++i)
            bytes[i] = char(i * 2654435761u >> 24);
        std::ofstream(folder / "musicworx/userdata/music/song.wav", std::ios::binary) << bytes;
    }
    for (auto _ : state) {
        int64_t size = 0;
        client->loadTrack(ZBString("musicworx://track/1"),
                          [&size](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData>,
                                  ZBString) {
                              if (auto* memory = dynamic_cast<ZBMemoryIStream*>(stream.get()))
                                  size = memory->getSize();
                              return true;
                          },
                          nullptr);
        if (size != int64_t(kBytes))
            state.SkipWithError("the file was not read whole");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    state.counters["target_GBps"] = 1.0;
}
BENCHMARK(BM_MusicWorxLoadTenMegabytes)->Unit(benchmark::kMillisecond)->Iterations(50);

// --- Beatport and Beatsource -------------------------------------------------------------------

// Each pass parses a page of tracks the library has not seen, as a fresh chart does.
void BM_BeatLinkTrackPageParse(benchmark::State& state)
{
    int64_t nextId = 9100000000;
    for (auto _ : state) {
        state.PauseTiming();
        std::string page = "{\"tracks\":[";
        for (int i = 0; i < 100; ++i, ++nextId)
            page += (i ? "," : "") + std::string("{\"id\":") + std::to_string(nextId) +
                    ",\"name\":\"Bench\",\"mix_name\":\"Original Mix\",\"artists\":[{\"name\":\"A\"},"
                    "{\"name\":\"B\"}],\"genre\":{\"name\":\"House\"},\"key\":{\"camelot_number\":8,"
                    "\"camelot_letter\":\"A\"},\"bpm\":124,\"release\":{\"name\":\"EP\",\"label\":{\"name\":"
                    "\"Label\"},\"image\":{\"uri\":\"https://img.example.test/x.jpg\"}},\"new_release_date\":"
                    "\"2024-01-02\",\"length_ms\":361000}";
        page += "]}";
        state.ResumeTiming();
        cJSON* parsed = cJSON_Parse(page.c_str());
        ZBBeatLink::Playlist playlist;
        const cJSON* track = nullptr;
        cJSON_ArrayForEach(track, cJSON_GetObjectItem(parsed, "tracks")) ZBBeatLink::parseTracks(track, &playlist, true);
        cJSON_Delete(parsed);
        if (playlist.tracks.size() != 100)
            state.SkipWithError("a track was not listed");
    }
    state.counters["target_ms"] = 3.0;
}
BENCHMARK(BM_BeatLinkTrackPageParse)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_BeatLinkReadFiftyMegabytes(benchmark::State& state)
{
    TempFolder folder;
    FakeBeatportKit kit;
    constexpr size_t kBytes = 50 * 1024 * 1024;
    kit.storedSession = beatport::Online;
    kit.tracks[7].bytes.assign(kBytes, '\0');
    for (size_t i = 0; i < kBytes; ++i)
        kit.tracks[7].bytes[i] = char(i * 2654435761u >> 24);
    ZBBeatLink client(nullptr, true, ZBString(folder.path()), nullptr, nullptr, ZBServiceConfig{"Beatport"});
    kit.waitIdle();
    for (auto _ : state) {
        int64_t size = 0;
        client.getTrack(ZBString("beatport://track/7"), 0,
                        [&size](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData>,
                                ZBString) {
                            if (auto* memory = dynamic_cast<ZBMemoryIStream*>(stream.get()))
                                size = memory->getSize();
                            return true;
                        },
                        nullptr, nullptr);
        kit.waitIdle();
        if (size != int64_t(kBytes))
            state.SkipWithError("the track was not read whole");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    state.counters["target_GBps"] = 1.0;
}
BENCHMARK(BM_BeatLinkReadFiftyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
