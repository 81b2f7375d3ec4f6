// A service client's destruction while its server holds a request: silent, or dripping a byte
// at a time. Target: the destructor returns within 200 ms whatever the server does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "bench/Percentile.h"
#include "tests/common/TempFolder.h"
#include "tests/support/HeldRequests.h"
#include "tests/support/StartingClients.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace held_requests;

constexpr double kTargetMs = 200.0;
constexpr int kRounds = 5;

void BM_DestructionWhileTheServerHoldsARequest(benchmark::State& state)
{
    const StartingClient client = startingClients().at(size_t(state.range(0)));
    const Behaviour& behaviour = kBehaviours[state.range(1)];
    state.SetLabel(std::string(client.name) + ", " + behaviour.name);
    std::vector<double> durations;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // A server of its own each round: a silent answer keeps one of its workers until it stops.
            bench::BenchServiceServer server(state);
            if (!server.started())
                return;
            server->route(client.method, client.path, behaviour.answer());
            TempFolder temp;
            std::unique_ptr<ZBIntegrationPlugin> made = client.make(*server, temp.path());
            if (!server->waitForRequests(1, std::chrono::seconds(60))) {
                state.SkipWithError("the client sent no request");
                return;
            }
            const auto start = Clock::now();
            made.reset();
            durations.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    state.counters["p50_ms"] = percentile(durations, 0.50);
    state.counters["max_ms"] = *std::max_element(durations.begin(), durations.end());
    state.counters["target_ms"] = kTargetMs;
}
BENCHMARK(BM_DestructionWhileTheServerHoldsARequest)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(startingClients().size()) - 1, 1),
                   benchmark::CreateDenseRange(0, int(std::size(kBehaviours)) - 1, 1)})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
