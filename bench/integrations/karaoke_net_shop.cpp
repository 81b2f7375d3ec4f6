// The song shop's catalogue and purchased files. Targets, each measured in the same run: reading a
// 100,000-song catalogue takes at most 3x `xmllint --stream --noout` on the same file; filling
// the library and the catalogue list with those songs takes at most 3 s; a 50 MB purchased file
// downloads in at most 1.2x the time of plain libcurl writing the same file.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "bench/CommandLineTime.h"
#include "bench/PlainLibcurl.h"
#include "bench/Percentile.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "tests/common/TempFolder.h"
#include "tests/support/KaraokeNetCatalogue.h"
#include "tests/support/KaraokeNetProbe.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSongs = 100000;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

ZBServiceConfig configFor(const std::string& base, const std::string& caFile = "")
{
    ZBServiceConfig config = getServiceConfig("KaraokeNet");
    config.settings["ServiceKaraokeNetShopBase"] = base;
    config.caFile = caFile;
    return config;
}

// A client over a service folder holding a catalogue of kSongs songs.
std::string writeCatalogue(const TempFolder& temp)
{
    std::filesystem::create_directory(temp / "KaraokeNet");
    const std::string path = temp / "KaraokeNet/karaokenet_songs.xml";
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml>\n<songs>\n";
    for (int i = 0; i < kSongs; ++i) {
        const std::string xml = catalogXml({catalogSong(std::to_string(100000 + i))});
        const size_t from = xml.find("<song>");
        out << xml.substr(from, xml.find("</songs>") - from);
    }
    out << "</songs>\n</xml>\n";
    return path;
}

// Runs the read on the client's queue, as the update does; its time in ms, negative on failure.
double readOnQueue(KaraokeNetProbe& client, std::vector<TZBDatabaseTrack>* tracks)
{
    double ms = -1;
    client.runOnQueueAndWait([&] {
        std::string error;
        const auto start = Clock::now();
        if (client.readCatalog(tracks, &error) && tracks->size() == size_t(kSongs))
            ms = millisecondsSince(start);
    });
    return ms;
}

void BM_KaraokeNetCatalogueReadAgainstXmllint(benchmark::State& state)
{
    TempFolder temp;
    const std::string path = writeCatalogue(temp);
    KaraokeNetProbe client(ZBString(temp / "KaraokeNet"), ZBString("100"), nullptr, nullptr, configFor(""));
    std::vector<double> clientMs;
    std::vector<double> xmllintMs;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            std::vector<TZBDatabaseTrack> tracks;
            const double ms = readOnQueue(client, &tracks);
            if (ms >= 0)
                clientMs.push_back(ms);
            const double tool = bench::commandLineMs({"xmllint", "--stream", "--noout", path});
            if (tool >= 0)
                xmllintMs.push_back(tool);
        }
    }
    // Target: a ratio of at most 3.
    bench::reportAgainstCommandLine(state, clientMs, xmllintMs, "the catalogue could not be read");
}
BENCHMARK(BM_KaraokeNetCatalogueReadAgainstXmllint)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KaraokeNetCatalogueListFill(benchmark::State& state)
{
    TempFolder temp;
    writeCatalogue(temp);
    KaraokeNetProbe client(ZBString(temp / "KaraokeNet"), ZBString("100"), nullptr, nullptr, configFor(""));
    std::vector<TZBDatabaseTrack> tracks;
    if (readOnQueue(client, &tracks) < 0) {
        state.SkipWithError("the catalogue could not be read");
        return;
    }
    ZBList* list = ZBList::create(ZBString("shop catalogue"), false, 0, 0);
    std::vector<double> emptyMs;
    std::vector<double> againMs;
    for (auto _ : state) {
        ZBDatabase::getInstance()->removeAllTracks();
        auto start = Clock::now();
        KaraokeNetProbe::fillCatalogList(tracks, list);
        emptyMs.push_back(millisecondsSince(start));
        // The daily update: every song is known already.
        start = Clock::now();
        KaraokeNetProbe::fillCatalogList(tracks, list);
        againMs.push_back(millisecondsSince(start));
    }
    state.counters["new_p50_ms"] = percentile(emptyMs, 0.5);
    state.counters["known_p50_ms"] = percentile(againMs, 0.5);
    state.counters["target_ms"] = 3000;
    ZBList::unregister(list);
    delete list;
    ZBDatabase::getInstance()->removeAllTracks();
}
BENCHMARK(BM_KaraokeNetCatalogueListFill)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KaraokeNetPurchasedFileAgainstPlainLibcurl(benchmark::State& state)
{
    constexpr uint64_t kBytes = uint64_t(50) << 20;
    // Bought files are fetched over https only.
    bench::BenchServiceServer server(state, true);
    if (!server.started())
        return;
    server->route("GET", "/files/get", ServiceAnswer::seededBody(13, kBytes, "video/mp4"));
    TempFolder temp;
    std::filesystem::create_directory(temp / "KaraokeNet");
    KaraokeNetProbe client(ZBString(temp / "KaraokeNet"), ZBString("100"), nullptr, nullptr,
                           configFor(server->baseUrl(), server->caFile()));
    const std::string link = server->baseUrl() + "/files/get?f=1&fc=Song.mp4";
    const std::string stored = temp / "KaraokeNet/Purchased/Song.mp4";
    std::vector<double> clientMs;
    std::vector<double> plainMs;
    bench::PlainLibcurl plain;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            std::filesystem::remove(stored);
            const auto start = Clock::now();
            client.downloadPurchasedTrack(link, nullptr);
            if (std::filesystem::exists(stored) && std::filesystem::file_size(stored) == kBytes)
                clientMs.push_back(millisecondsSince(start));
            const double ms = plain.timeMs({link, {}, "", "", temp / "plain.bin", server->caFile()});
            if (ms >= 0)
                plainMs.push_back(ms);
        }
    }
    // Target: a ratio of at most 1.2.
    bench::reportAgainstPlainLibcurl(state, clientMs, plainMs, "downloads failed");
}
BENCHMARK(BM_KaraokeNetPurchasedFileAgainstPlainLibcurl)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
