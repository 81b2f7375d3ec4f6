// The loopback service server must never be what a client benchmark measures. Targets: 10,000
// small GETs over one kept-alive libcurl handle at 5,000 requests/s or more with a 99th
// percentile below 5 ms; a 256 MiB body at 500 MB/s or more.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "bench/Percentile.h"

namespace {

// Measures the loopback server with plain libcurl as the client. Each benchmark starts its own
// server, registers one route and drives it from the calling thread through a blocking easy
// handle. The small-request case keeps one latency per request on a single handle, while the
// large-body case passes the data to countBytes, which only adds up sizes, so neither disk writes
// nor a growing buffer enter the figure.
size_t countBytes(char*, size_t size, size_t count, void* total)
{
    *static_cast<uint64_t*>(total) += size * count;
    // libcurl treats a return value other than size * count as a write error and aborts the
    // transfer.
    return size * count;
}

void BM_SmallGetsOneConnection(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("GET", "/ping", ServiceAnswer::json(200, "{\"ok\":true}"));
    const std::string url = server->baseUrl() + "/ping";
    constexpr int kRequests = 10000;
    std::vector<double> latencies;
    latencies.reserve(kRequests);
    for (auto _ : state) {
        // The handle outlives the request loop because libcurl keeps the open connection in it; a
        // handle per request would connect 10,000 times.
        CURL* handle = curl_easy_init();
        std::string body;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, bench::keepBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        for (int i = 0; i < kRequests; ++i) {
            body.clear();
            const auto start = std::chrono::steady_clock::now();
            if (curl_easy_perform(handle) != CURLE_OK) {
                state.SkipWithError("a request failed");
                // Leaves only the request loop, so the handle is still cleaned up below.
                break;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        curl_easy_cleanup(handle);
    }
    state.counters["requests_per_s"] = benchmark::Counter(double(latencies.size()), benchmark::Counter::kIsRate);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["connections"] = server->connections();
}
BENCHMARK(BM_SmallGetsOneConnection)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_LargeBody(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    constexpr uint64_t kBytes = 256ull << 20;
    server->route("GET", "/track", ServiceAnswer::seededBody(1, kBytes));
    const std::string url = server->baseUrl() + "/track";
    // Runs on across the iterations: three whole transfers give 3 x 268,435,456 = 805,306,368
    // bytes.
    uint64_t total = 0;
    for (auto _ : state) {
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, countBytes);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &total);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        if (curl_easy_perform(handle) != CURLE_OK)
            state.SkipWithError("the transfer failed");
        curl_easy_cleanup(handle);
    }
    // UseRealTime makes this a rate over wall time, so time spent waiting on the socket counts.
    state.SetBytesProcessed(int64_t(total));
}
BENCHMARK(BM_LargeBody)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
