// The KaraoQ song-request client against a loopback stand-in. Targets: reading a queue of 1,000
// GetSongListForDJ rows (request, reply and rows) takes at most 20 ms; the e-mail sign-in (three
// SOAP calls) at most 60 ms.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "bench/Percentile.h"
#include "common/ZBAppFolders.h"
#include "common/ZBLogging.h"
#include "tests/common/TempFolder.h"
#include "tests/support/KaraoQProbe.h"
#include "tests/support/KaraoQService.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace karaoq_service;

// Runs timed on the client's queue count times; the milliseconds of each run that succeeded.
std::vector<double> timedOnQueue(KaraoQProbe& client, int count, const std::function<bool()>& run,
                                 const std::function<void()>& between)
{
    std::vector<double> ms;
    std::atomic<bool> done{false};
    client.runOnQueue([&] {
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            if (run())
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            between();
        }
        done.store(true);
        done.notify_one();
    });
    done.wait(false);
    return ms;
}

// Runs action with the log's copy to stderr off: the client logs every row, and a terminal's
// speed is not the client's.
void withoutLogEcho(const std::function<void()>& action)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    action();
    ZBLogging::getInstance()->setDebuggerOutput(true);
}

// The benchmark's own data folder, so no stored account signs in.
class BenchDataFolder {
public:
    BenchDataFolder()
    {
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        std::filesystem::create_directories(getAppDataFolder().toStdString());
    }

private:
    TempFolder temp;
};

void BM_KaraoQQueueOf1000Rows(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    routeWebService(*server, 41, venueRow(41, 7, "Harbour"), songRows(1000));
    BenchDataFolder data;
    KaraoQProbe client(nullptr, nullptr, configFor(*server));
    std::vector<double> ms;
    for (auto _ : state) {
        withoutLogEcho([&] {
            ms = timedOnQueue(client, 20, [&] {
                ZBString error;
                return client.songListOnQueue(&error);
            }, [] {});
        });
    }
    if (ms.empty()) {
        state.SkipWithError("the queue could not be read");
        return;
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["max_ms"] = percentile(ms, 1.0);
    state.counters["target_ms"] = 20;
}
BENCHMARK(BM_KaraoQQueueOf1000Rows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KaraoQEmailSignIn(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    routeWebService(*server, 41, venueRow(41, 7, "Harbour") + venueRow(41, 9, "Pier"), songRows(10));
    BenchDataFolder data;
    KaraoQProbe client(nullptr, nullptr, configFor(*server));
    std::vector<double> ms;
    for (auto _ : state) {
        withoutLogEcho([&] {
            ms = timedOnQueue(client, 40, [&] {
                ZBString error;
                return client.loginOnQueue("host@venue.test", &error);
            }, [&] { client.disconnectOnQueue(); });
        });
    }
    if (ms.empty()) {
        state.SkipWithError("the sign-in failed");
        return;
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["max_ms"] = percentile(ms, 1.0);
    state.counters["target_ms"] = 60;
}
BENCHMARK(BM_KaraoQEmailSignIn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
