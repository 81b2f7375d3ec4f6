// The streaming clients' own work. Targets: a 50-track SoundCloud search page is parsed into
// library tracks in 2 ms or less; the SoundCloud client's onPlaybackEvent returns within 5 µs
// (it only posts); the MusicWorx client turns all songs of a 10,000-song companion library into
// library tracks in 300 ms or less and at most twice the time of the same query's scan alone,
// and reads a 10 MB stored file into memory at 1 GB/s or more.

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBMemoryIStream.h"
#include "integrations/ZBMusicWorx.h"
#include "integrations/ZBSoundCloud.h"
#include "integrations/ZBSoundCloudData.h"
#include "tests/common/TempFolder.h"
#include "tests/support/MusicWorxFixtures.h"
#include "tests/support/SoundCloudFixtures.h"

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

}  // namespace

BENCHMARK_MAIN();
