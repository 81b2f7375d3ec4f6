// The BMQ song-request client. Targets: a user request through the client takes at most 1.2x
// the time of plain libcurl sending the same headers on a reused handle; closing the client while a
// request waits on a 429 answer takes at most 100 ms.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "bench/PlainLibcurl.h"
#include "bench/Percentile.h"
#include "common/ZBAppFolders.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BmqProbe.h"
#include "tests/support/BmqService.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace bmq_service;

// Measures two things about the client against a local server: the cost of its user request, and
// how fast it closes while held off by a 429. Both benchmarks first store tokens on disk, so that
// the client finds a sign-in when it is constructed. Client requests run on the client's own queue
// while the benchmark thread blocks on an atomic flag; the plain requests follow on the benchmark
// thread, so the two never compete for the server.
constexpr const char* kAccess = "atk-bench-9090";

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Spins with yield for up to 60 s. The condition is asked once more at the end, so one that turns
// true right at the deadline still counts.
template <class Ready>
bool waitFor(Ready ready)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!ready() && Clock::now() < deadline)
        std::this_thread::yield();
    return ready();
}

// A data folder of the benchmark's own with the venue's tokens stored as a previous run left them.
class StoredSignIn {
public:
    // The variable is set before the folder is looked up, so the tokens land under the temporary
    // folder. If the store does not open, nothing is written and no error is raised here.
    StoredSignIn()
    {
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        std::filesystem::create_directories(getAppDataFolder().toStdString());
        if (auto store = openStore(getAppDataFolder().toStdString() + "BMQ")) {
            store->setValue("atk", kAccess, true);
            store->setValue("rtk", "rtk-bench", true);
        }
    }

private:
    // Holds the stored tokens, so a StoredSignIn has to be declared before the client that reads
    // them and thus outlive it.
    TempFolder temp;
};

void BM_BmqUserRequestAgainstPlainLibcurl(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("GET", kUserPath, userAnswer());
    StoredSignIn signIn;
    BmqProbe client(nullptr, nullptr, configFor(*server));
    if (!waitFor([&] { return client.getState() == 1; })) {
        state.SkipWithError("the client did not sign in");
        return;
    }

    constexpr int kRequests = 40;
    std::vector<double> clientMs;
    std::vector<double> plainMs;
    bench::PlainLibcurl plain;
    const bench::PlainRequest user{server->baseUrl() + kUserPath,
                                   {"Accept: application/json", "Content-type: application/json",
                                    std::string("Authorization: Bearer ") + kAccess},
                                   "",
                                   "",
                                   ""};
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // All 40 requests run in one queued task and each clock starts inside it, so the wait for
        // the queue is not measured. Failed requests add no sample.
        client.runOnQueue([&] {
            for (int i = 0; i < kRequests; ++i) {
                const auto start = Clock::now();
                if (client.userRequestOnQueue())
                    clientMs.push_back(millisecondsSince(start));
            }
            done.store(true);
            done.notify_one();
        });
        // The task refers to locals of this pass, so the pass must not go on before it is done. If
        // the flag is already set, wait returns at once.
        done.wait(false);
        for (int i = 0; i < kRequests; ++i) {
            const double ms = plain.timeMs(user);
            if (ms >= 0)
                plainMs.push_back(ms);
        }
    }
    // Target: a ratio of at most 1.2.
    bench::reportAgainstPlainLibcurl(state, clientMs, plainMs, "requests failed");
}
BENCHMARK(BM_BmqUserRequestAgainstPlainLibcurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BmqCloseDuringRateLimitWait(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("GET", kUserPath, ServiceAnswer::json(429, "{}"));
    StoredSignIn signIn;
    std::vector<double> closeMs;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            // Without this, the request of the previous round's client would satisfy the wait
            // below before the new client had sent anything.
            server->clearRequests();
            // The wait the service asks for, at its full length.
            auto client = std::make_unique<BmqProbe>(nullptr, nullptr, configFor(*server, 10250));
            server->waitForRequests(1, std::chrono::seconds(10));
            // Inside the wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Started after the pause, so only the destructor run by reset is timed.
            const auto start = Clock::now();
            client.reset();
            closeMs.push_back(millisecondsSince(start));
        }
    }
    state.counters["close_p50_ms"] = percentile(closeMs, 0.5);
    state.counters["close_max_ms"] = percentile(closeMs, 1.0);
    state.counters["target_ms"] = 100;
}
BENCHMARK(BM_BmqCloseDuringRateLimitWait)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
