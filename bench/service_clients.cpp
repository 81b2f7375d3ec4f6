// The streaming clients' own work. Targets: a 50-item TIDAL playlist page parsed into library
// tracks in 2 ms or less; a redeemed TIDAL sign-in code reported "connected" within 50 ms plus one
// period of the client's queue (129 ms) over loopback HTTPS.

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchServiceServer.h"
#include "common/ZBDispatchQueueSimple.h"
#include "integrations/ZBTidal.h"
#include "net/ZBUrlParts.h"
#include "tests/common/TempFolder.h"
#include "tests/support/TidalService.h"

namespace {

using Clock = std::chrono::steady_clock;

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

}  // namespace

BENCHMARK_MAIN();
