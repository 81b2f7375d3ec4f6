// The blocking request against a bare libcurl loop, both over one kept-alive connection to the
// loopback service server. Targets: 10,000 small GETs on one reused ZBCurlRequest at 0.8 times
// the bare loop's rate or better, connections reused, 99th percentile below 5 ms.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/Percentile.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "tests/support/ServiceTestServer.h"

namespace {

// Times GETs sent one after another to a local server, once with raw libcurl calls and once
// through the request class. Both benchmarks hand measure a callable, which owns its handle or
// request object for the whole run, appends one latency per request and returns false after a
// failure. The shared code around that callable brings up curl and the server first, and reads the
// counters before it stops them.
constexpr int kRequests = 10000;

// Returning any other number than the bytes offered makes libcurl abort the transfer. The data has
// no terminating zero, hence the explicit length.
size_t keepBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Runs one request per call of send, timing each; reports rate, p99 and connections used.
template <typename Send>
void measure(benchmark::State& state, Send send)
{
    curlGlobalAcquire();
    ServiceTestServer server;
    std::string why;
    if (!server.start(&why)) {
        state.SkipWithError(why.c_str());
        curlGlobalRelease();
        return;
    }
    server.route("GET", "/v1/ping", ServiceAnswer::json(200, "{\"ok\":true}"));
    const std::string url = server.baseUrl() + "/v1/ping";
    std::vector<double> latencies;
    // Room for the whole run up front, so no reallocation falls between two timed requests.
    latencies.reserve(kRequests);
    for (auto _ : state) {
        if (!send(url, latencies))
            state.SkipWithError("a request failed");
    }
    // Divided by the elapsed wall time because of UseRealTime: 10,000 latencies in 2 s show as
    // 5,000 per second.
    state.counters["requests_per_s"] = benchmark::Counter(double(latencies.size()), benchmark::Counter::kIsRate);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["connections"] = server.connections();
    server.stop();
    curlGlobalRelease();
}

void BM_BareCurlLoop(benchmark::State& state)
{
    measure(state, [](const std::string& url, std::vector<double>& latencies) {
        CURL* handle = curl_easy_init();
        std::string body;
        bool ok = true;
        for (int i = 0; i < kRequests && ok; ++i) {
            const auto start = std::chrono::steady_clock::now();
            body.clear();
            // Reset clears the options but keeps the live connection, so the options below are set
            // again on each pass without a new connect.
            curl_easy_reset(handle);
            curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keepBody);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 3L);
            ok = curl_easy_perform(handle) == CURLE_OK;
            latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        curl_easy_cleanup(handle);
        return ok;
    });
}
BENCHMARK(BM_BareCurlLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ZBCurlRequestLoop(benchmark::State& state)
{
    measure(state, [](const std::string& url, std::vector<double>& latencies) {
        ZBCurlRequest request(false);
        const ZBCurlRequest::Map query{{"limit", "50"}};
        bool ok = true;
        for (int i = 0; i < kRequests && ok; ++i) {
            const auto start = std::chrono::steady_clock::now();
            // A completed transfer is not enough: an answer other than 200 also ends the loop,
            // after its latency is recorded.
            ok = request.perform(url, nullptr, ZBCurlRequest::Get, &query, nullptr, "", false, 3, false, false,
                                 false) == 0 &&
                 request.getResponseCode() == 200;
            latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        return ok;
    });
}
BENCHMARK(BM_ZBCurlRequestLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
