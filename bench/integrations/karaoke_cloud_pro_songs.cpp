// The Karaoke Cloud Pro catalogue and song downloads. Targets: a 50,000-song catalogue read,
// parsed and merged into an empty library in at most 3 s, its extra peak memory reported beside
// the catalogue's size (read one song at a time, it stays a small multiple of it); a 50 MB song
// downloaded on loopback in at most 1.2x the time of plain libcurl writing the same file, with at
// most 1 MB of extra peak memory before the deck reads it; a downloaded 10 MB song handed to a
// deck in at most 50 ms.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "bench/PlainLibcurl.h"
#include "bench/Percentile.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"
#include "tests/common/TempFolder.h"
#include "tests/support/ClosedLoopbackPort.h"
#include "tests/support/KaraokeCloudProService.h"
#include "tests/support/KaraokeCloudProProbe.h"
#include "tests/support/ProcessUsage.h"

namespace {

using Clock = std::chrono::steady_clock;
using KCP = ZBKaraokeCloudPro;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls every millisecond: a spinning waiter would take the processor from the client's threads.
template <class Ready>
bool waitFor(Ready ready)
{
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!ready() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ready();
}

// Waits for a flag the client's thread sets and notifies.
void waitForFlag(std::atomic<bool>& flag)
{
    flag.wait(false);
}

// A logged-in client of the bench server, whose track-file answer names /song/<number>.
std::unique_ptr<KaraokeCloudProProbe> loggedInClient(bench::BenchServiceServer& server, const std::string& folder)
{
    server->route("GET", "/", ServiceAnswer::text(200, "home"));
    server->route("POST", kcpfixture::kLoginPath, ServiceAnswer::json(200, kcpfixture::loginReply()));
    auto client = std::make_unique<KaraokeCloudProProbe>(ZBString(folder), nullptr, nullptr,
                                        kcpfixture::configFor(server->baseUrl(), server->caFile()));
    std::atomic<bool> done{false};
    client->login(false, ZBString("host@venue.test"), ZBString("pw"), [&](int, double, bool, ZBString) {
        done.store(true);
        done.notify_one();
        return true;
    }, nullptr);
    waitForFlag(done);
    return client;
}

void BM_KaraokeCatalogueIntoEmptyLibrary(benchmark::State& state)
{
    constexpr int kSongs = 50000;
    TempFolder temp;
    const std::string folder = temp / "KaraokeCloudPro";
    std::filesystem::create_directories(folder);
    {
        std::ofstream catalog(folder + "/catalog");
        catalog << "[";
        for (int i = 1; i <= kSongs; ++i)
            catalog << (i > 1 ? "," : "") << R"({"ID":)" << i << R"(,"Available":true,"ArtistName":"Artist )" << i % 977
                    << R"(","Title":"Song number )" << i << R"(","GenreName":"Pop","KeyName":"Am","InternalID":"NV)"
                    << i << R"(","ManufacturerCode":"NV","Duration":"3:)" << 10 + i % 50
                    << R"(","DateAdded":"/Date(1500000000000+0200)/"})";
        catalog << "]";
    }
    // Offline: the catalogue on disk is read.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    KCP client(ZBString(folder), nullptr, nullptr, kcpfixture::configFor(nowhere, ""));
    ZBList* list = ZBList::create(ZBString("kcp bench"), false, 0, 0);
    double ms = 0;
    double extraPeakMb = 0;
    for (auto _ : state) {
        ZBDatabase::getInstance()->removeAllTracks();
        std::atomic<bool> done{false};
        process_usage::resetPeakResident();
        const double before = process_usage::residentMb();
        const auto start = Clock::now();
        client.updateCatalog(list, [&](int, double, bool, ZBString) {
            done.store(true);
            done.notify_one();
            return true;
        }, nullptr);
        waitForFlag(done);
        ms = millisecondsSince(start);
        extraPeakMb = process_usage::peakResidentMb() - before;
    }
    state.counters["songs"] = list->getCount();
    state.counters["catalog_mb"] = double(std::filesystem::file_size(folder + "/catalog")) / 1048576.0;
    state.counters["extra_peak_mb"] = extraPeakMb;
    state.counters["ms"] = ms;
    state.counters["target_ms"] = 3000;
    ZBList::unregister(list);
    delete list;
    ZBDatabase::getInstance()->removeAllTracks();
}
BENCHMARK(BM_KaraokeCatalogueIntoEmptyLibrary)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KaraokeSongDownloadAgainstPlainLibcurl(benchmark::State& state)
{
    constexpr uint64_t kBytes = uint64_t(50) << 20;
    // Song addresses are fetched over https only.
    bench::BenchServiceServer server(state, true);
    if (!server.started())
        return;
    server->route("POST", "/api/Library.svc/json/GetTrackFile",
                  ServiceAnswer::json(200, R"({"Success":true,"Data":{"URL":")" + server->baseUrl() + "/song\"}}"));
    server->route("GET", "/song", ServiceAnswer::seededBody(11, kBytes).withRanges());
    TempFolder temp;
    auto client = loggedInClient(server, temp / "KaraokeCloudPro");
    std::vector<double> clientMs;
    std::vector<double> plainMs;
    bench::PlainLibcurl plain;
    double extraPeakMb = 0;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            client->deleteDownloadedTrack(ZBString("1"));
            process_usage::resetPeakResident();
            const double before = process_usage::residentMb();
            // Timed from the moment the client's queue takes the load up (it wakes once per
            // period): the track-file request and the download.
            std::atomic<bool> taken{false};
            Clock::time_point start;
            client->runOnQueue([&] {
                start = Clock::now();
                taken.store(true);
            });
            client->loadTrack(ZBString("1"), false, nullptr, nullptr, nullptr);
            if (!waitFor([&] { return client->isTrackDownloaded(1); })) {
                state.SkipWithError("the download did not finish");
                return;
            }
            if (taken.load())
                clientMs.push_back(millisecondsSince(start));
            extraPeakMb = std::max(extraPeakMb, process_usage::peakResidentMb() - before);
            const double ms =
                plain.timeMs({server->baseUrl() + "/song", {}, "", "", temp / "plain.bin", server->caFile()});
            if (ms >= 0)
                plainMs.push_back(ms);
        }
    }
    // Target: a ratio of at most 1.2.
    if (!bench::reportAgainstPlainLibcurl(state, clientMs, plainMs, "downloads failed"))
        return;
    state.counters["extra_peak_mb"] = extraPeakMb;  // target <= 1
}
BENCHMARK(BM_KaraokeSongDownloadAgainstPlainLibcurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KaraokeDownloadedSongToADeck(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    TempFolder temp;
    auto client = loggedInClient(server, temp / "KaraokeCloudPro");
    {
        std::ofstream song(client->getDownloadsFolder().toStdString() + "2", std::ios::binary);
        const std::string block(1 << 20, 'k');
        for (int i = 0; i < 10; ++i)
            song << block;
    }
    // The client's queue wakes once per period; the load itself is timed from the moment the
    // queue takes it up, and the whole way from the post beside it.
    std::vector<double> loadMs;
    std::vector<double> postedMs;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) {
            std::atomic<bool> arrived{false};
            Clock::time_point taken;
            const auto posted = Clock::now();
            client->runOnQueue([&] { taken = Clock::now(); });
            client->loadTrack(ZBString("kcp://track/2"), true,
                              [&](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData>,
                                  ZBString) {
                                  int64_t size = 0;
                                  if (stream) {
                                      stream->seekg(0, std::ios::end);
                                      size = int64_t(stream->tellg());
                                  }
                                  benchmark::DoNotOptimize(size);
                                  arrived.store(true);
                                  arrived.notify_one();
                                  return true;
                              },
                              nullptr, nullptr);
            waitForFlag(arrived);
            loadMs.push_back(millisecondsSince(taken));
            postedMs.push_back(millisecondsSince(posted));
        }
    }
    state.counters["load_p50_ms"] = percentile(loadMs, 0.5);
    state.counters["load_p95_ms"] = percentile(loadMs, 0.95);
    state.counters["from_post_p50_ms"] = percentile(postedMs, 0.5);
    state.counters["target_ms"] = 50;
}
BENCHMARK(BM_KaraokeDownloadedSongToADeck)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
