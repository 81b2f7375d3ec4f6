// The record-pool client. Targets: a 100-song chart page with three versions each is parsed into
// library tracks in 3 ms or less; destroying the client while it waits out a rate limit returns
// within 100 ms.

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "integrations/ZBBPMSupreme.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BPMSupremeFixtures.h"

namespace {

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

}  // namespace

BENCHMARK_MAIN();
