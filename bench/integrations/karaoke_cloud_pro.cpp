// The karaoke client frame and the Karaoke Cloud Pro request routine. Targets: an idle client
// starts a posted request within one period (147 ms) at the 95th percentile; a client goes within
// 1 s however it is held (fresh, request hanging, dispatcher stopped, no thread, pools stalled);
// a loopback request through the client takes at most 1.2x the time of plain libcurl posting the
// same body on a reused handle.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "bench/PlainLibcurl.h"
#include "bench/Percentile.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "tests/common/TempFolder.h"
#include "tests/support/KaraokeCloudProProbe.h"
#include "tests/support/KaraokeFrameClient.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measures how soon a posted task starts, how long the client's destructor takes in five
// situations, and what a login request costs beside plain libcurl. Work is handed to the client's
// own thread, and the benchmark thread blocks on an atomic flag until it has run. Clients that
// talk to the local server are pointed at it through configFor and, except for the fresh one, are
// given time to come online before they are measured. The destructor cases run in a fixed order,
// and the one that stops the process-wide dispatcher starts it again before the next.
constexpr const char* kBody = R"({"Application":70,"DeveloperKey":"9d41c3a7-2e6c-4f18-a5d0-7c93e1b8f264",)"
                              R"("UserName":"host@venue.test","Password":"Sing-0n!Tonight"})";

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reports nothing back: after 60 s the caller goes on whether or not the condition came true.
template <class Ready>
void waitFor(Ready ready)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!ready() && Clock::now() < deadline)
        std::this_thread::yield();
}

// Starts from the service's own configuration and replaces only the two addresses. Request paths
// are appended to the /api base, so "/hang" reaches the server's "/api/hang" route.
ZBServiceConfig configFor(const std::string& base)
{
    ZBServiceConfig config = getServiceConfig("KCP");
    config.settings["ServiceKCPApiBase"] = base + "/api";
    config.settings["ServiceKCPHomePage"] = base + "/";
    return config;
}

void BM_KaraokePostLatency(benchmark::State& state)
{
    const ZBKaraokeClientShape& row = getKaraokeClientShape(ZBKaraokeClient::CloudPro);
    KaraokeFrameClient client(row);
    std::vector<double> latencies;
    // A fixed seed, so each run sleeps through the same sequence of pauses.
    uint32_t spread = 4242;
    for (auto _ : state) {
        for (int i = 0; i < 80; ++i) {
            // Posts land anywhere in the thread's pause.
            spread = spread * 1103515245u + 12345u;
            // The shift drops the low bits, which repeat quickly in this kind of generator. With a
            // period of 147 the pause is 0 to 146 ms; the first value, 3892296291, gives 15204282
            // after the shift and a pause of 72 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds((spread >> 8) % uint32_t(row.periodMs)));
            std::atomic<bool> ran{false};
            Clock::time_point ranAt;
            const auto posted = Clock::now();
            client.record(i, [&](int, std::string) {
                // The time is written before the release store and read after the acquiring wait,
                // so the plain variable needs no lock. Taking it here keeps this thread's own
                // wake-up out of the latency.
                ranAt = Clock::now();
                ran.store(true, std::memory_order_release);
                ran.notify_one();
                return true;
            }, nullptr);
            ran.wait(false, std::memory_order_acquire);
            latencies.push_back(std::chrono::duration<double, std::milli>(ranAt - posted).count());
        }
    }
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p95_ms"] = percentile(latencies, 0.95);
    state.counters["target_ms"] = row.periodMs;
}
BENCHMARK(BM_KaraokePostLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KaraokeDestruction(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("GET", "/", ServiceAnswer::text(200, "home"));
    // Held for 30 s, so a destructor that waited for the answer would show up far above the 1,000
    // ms target.
    server->route("POST", "/api/hang", ServiceAnswer::json(200, "{}").withDelay(30000));
    TempFolder temp;
    const ZBKaraokeClientShape& row = getKaraokeClientShape(ZBKaraokeClient::CloudPro);
    // One value per case, not a list: with a single iteration each is measured once.
    double fresh = 0, hanging = 0, stopped = 0, noThread = 0, stalled = 0;
    for (auto _ : state) {
        {
            // Destroyed straight after construction, without waiting for it to come online.
            auto client = std::make_unique<KaraokeCloudProProbe>(ZBString(temp / "fresh"), nullptr, nullptr,
                                                                 configFor(server->baseUrl()));
            const auto start = Clock::now();
            client.reset();
            fresh = millisecondsSince(start);
        }
        {
            auto client = std::make_unique<KaraokeCloudProProbe>(ZBString(temp / "hanging"), nullptr, nullptr,
                                                                 configFor(server->baseUrl()));
            waitFor([&] { return client->isOnline(); });
            client->request("/hang", [](bool, std::string, std::string) { return true; }, nullptr);
            server->waitForRequests(server->requests().size() + 1, std::chrono::seconds(10));
            const auto start = Clock::now();
            client.reset();
            hanging = millisecondsSince(start);
        }
        {
            auto client = std::make_unique<KaraokeCloudProProbe>(ZBString(temp / "stopped"), nullptr, nullptr,
                                                                 configFor(server->baseUrl()));
            waitFor([&] { return client->isOnline(); });
            // Stopped before the clock starts, so the destructor has to finish without a running
            // dispatcher.
            ZBGlobalTaskDispatch::getInstance()->stop(false);
            const auto start = Clock::now();
            client.reset();
            stopped = millisecondsSince(start);
            // The dispatcher is shared by the whole process; left stopped, it would also affect
            // the cases and benchmarks that follow. Renewed only after the time is taken.
            ZBGlobalTaskDispatch::renewIfStopped();
        }
        {
            auto client = std::make_unique<KaraokeFrameClient>(row, false);
            const auto start = Clock::now();
            client.reset();
            noThread = millisecondsSince(start);
        }
        {
            auto client = std::make_unique<KaraokeFrameClient>(row);
            // Two passes with one stall of each kind make four, the count awaited below.
            // Destroying the client earlier could time it with some of the stalls not yet in
            // place.
            for (int i = 0; i < 2; ++i) {
                client->stallPool(false);
                client->stallPool(true);
            }
            waitFor([&] { return client->stalled.load() == 4; });
            const auto start = Clock::now();
            client.reset();
            stalled = millisecondsSince(start);
        }
    }
    state.counters["fresh_ms"] = fresh;
    state.counters["hanging_request_ms"] = hanging;
    state.counters["dispatcher_stopped_ms"] = stopped;
    state.counters["no_thread_ms"] = noThread;
    state.counters["pools_stalled_ms"] = stalled;
    state.counters["target_ms"] = 1000;
}
BENCHMARK(BM_KaraokeDestruction)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KaraokeRequestAgainstPlainLibcurl(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("GET", "/", ServiceAnswer::text(200, "home"));
    const std::string reply = R"({"Success":true,"UserSession":"s","Subscription":{"Name":"Monthly"}})";
    server->route("POST", "/api/Account.svc/json/LoginUser", ServiceAnswer::json(200, reply));
    TempFolder temp;
    KaraokeCloudProProbe client(ZBString(temp / "KaraokeCloudPro"), nullptr, nullptr, configFor(server->baseUrl()));
    // Lets the client's start-up traffic finish first, so it does not fall into the timed
    // requests.
    waitFor([&] { return client.isOnline(); });

    constexpr int kRequests = 40;
    std::vector<double> clientMs;
    std::vector<double> plainMs;
    bench::PlainLibcurl plain;
    const bench::PlainRequest login{server->baseUrl() + "/api/Account.svc/json/LoginUser",
                                    {"Accept: application/json", "Content-type: application/json"},
                                    "zembra/ndp",
                                    kBody,
                                    ""};
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // The 40 requests share one task, so the client's wake-up period, which is far longer than
        // a loopback request, stays out of the samples.
        client.runOnQueue([&] {
            for (int i = 0; i < kRequests; ++i) {
                std::string answer, error;
                const auto start = Clock::now();
                if (client.sendOnQueue("/Account.svc/json/LoginUser", kBody, &answer, &error))
                    clientMs.push_back(millisecondsSince(start));
            }
            done.store(true);
            done.notify_one();
        });
        done.wait(false);
        for (int i = 0; i < kRequests; ++i) {
            const double ms = plain.timeMs(login);
            // A negative time marks a failed request and is left out, just as a failed client
            // request adds no sample.
            if (ms >= 0)
                plainMs.push_back(ms);
        }
    }
    // Target: a ratio of at most 1.2.
    bench::reportAgainstPlainLibcurl(state, clientMs, plainMs, "requests failed");
}
BENCHMARK(BM_KaraokeRequestAgainstPlainLibcurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
