// The song shop client's login request and auto-login file. Targets: a validate-login round trip
// on loopback takes at most 1.2x the time of plain libcurl sending the same GET; writing
// and reading back "autoload.xml" together take at most 2 ms.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "bench/PlainLibcurl.h"
#include "bench/Percentile.h"
#include "tests/common/TempFolder.h"
#include "tests/support/KaraokeNetProbe.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sent in the parameter map as it stands, while the plain URL below spells the same address with
// its at sign as %40; a change here has to be made in that literal too.
constexpr const char* kEmail = "host@venue.test";
constexpr const char* kHash = "82c81e1208ef287416f23e0f15e7e2ed";

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts from the stored KaraokeNet configuration and replaces only the shop's base address, so a
// benchmark can point the client at its own loopback server.
ZBServiceConfig configFor(const std::string& base)
{
    ZBServiceConfig config = getServiceConfig("KaraokeNet");
    config.settings["ServiceKaraokeNetShopBase"] = base;
    return config;
}

// Both sides ask the same server for the same endpoint in one run, and the two sample lists go to
// the reporter together. The client's requests all finish before the plain ones start, so the two
// never compete for the server.
void BM_KaraokeNetLoginAgainstPlainLibcurl(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("GET", "/songshop/cat/api_account_setup.php", ServiceAnswer::json(200, R"({"session_id":"s"})"));
    TempFolder temp;
    std::filesystem::create_directory(temp / "KaraokeNet");
    KaraokeNetProbe client(ZBString(temp / "KaraokeNet"), ZBString("100"), nullptr, nullptr,
                           configFor(server->baseUrl()));

    constexpr int kRequests = 40;
    const ZBCurlRequest::Map parameters = {{"username", kEmail}, {"md5", kHash}};
    std::vector<double> clientMs;
    std::vector<double> plainMs;
    bench::PlainLibcurl plain;
    for (auto _ : state) {
        // The lambda holds references to locals and fills clientMs, which is read after the loop.
        // This relies on the call returning only once the lambda has run.
        client.runOnQueueAndWait([&] {
            for (int i = 0; i < kRequests; ++i) {
                std::string reply, error;
                // The clock starts inside the queued task, so the wait to get onto the queue is
                // not counted as request time.
                const auto start = Clock::now();
                // A failed request adds no sample, so clientMs can hold fewer than 40 entries; its
                // time must not be mixed with those of answered requests.
                if (client.sendOnQueue(ZBKaraokeNet::Endpoint::ValidateLogin, &parameters, &reply, &error))
                    clientMs.push_back(millisecondsSince(start));
            }
        });
        // The appended text begins with an ampersand, so the endpoint path has to carry the start
        // of a query already. The URL is put together before the plain requests are timed.
        const std::string url = server->baseUrl() + ZBKaraokeNet::endpointPath(ZBKaraokeNet::Endpoint::ValidateLogin) +
                                "&md5=" + kHash + "&username=host%40venue.test&";
        for (int i = 0; i < kRequests; ++i) {
            const double ms = plain.timeMs({url, {}, "zembra-agent/1.0", "", ""});
            // A negative time marks a failed transfer and is left out, as failures are on the
            // client's side.
            if (ms >= 0)
                plainMs.push_back(ms);
        }
    }
    bench::reportAgainstPlainLibcurl(state, clientMs, plainMs, "requests failed");
}
// One iteration already gives up to 40 samples a side, and the comparison rests on those samples
// rather than on the iteration time.
BENCHMARK(BM_KaraokeNetLoginAgainstPlainLibcurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KaraokeNetAutoloadSaveAndLoad(benchmark::State& state)
{
    TempFolder temp;
    std::filesystem::create_directory(temp / "KaraokeNet");
    KaraokeNetProbe client(ZBString(temp / "KaraokeNet"), ZBString("100"), nullptr, nullptr, configFor(""));
    std::vector<double> rounds;
    std::vector<double> loads;
    for (auto _ : state) {
        // Two clocks cover one round. If the save ends 1.2 ms after start and the load ends at 1.9
        // ms, rounds gets about 1.9 and loads about 0.7.
        const auto start = Clock::now();
        std::string email, hash;
        bool ok = client.saveAutoload(kEmail, kHash);
        const auto saved = Clock::now();
        // A failed save skips the load, which leaves email empty, and the check below then ends
        // the benchmark before any counter is set.
        ok = ok && client.loadAutoload(&email, &hash);
        rounds.push_back(millisecondsSince(start));
        loads.push_back(millisecondsSince(saved));
        if (!ok || email != kEmail) {
            state.SkipWithError("auto-login file round trip failed");
            return;
        }
    }
    state.counters["p50_ms"] = percentile(rounds, 0.5);
    state.counters["p95_ms"] = percentile(rounds, 0.95);
    state.counters["load_p50_ms"] = percentile(loads, 0.5);
    // Printed beside the percentiles for comparison; the benchmark does not fail when the target
    // is missed.
    state.counters["target_ms"] = 2;
}
BENCHMARK(BM_KaraokeNetAutoloadSaveAndLoad)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
