// The blocking request against a bare libcurl loop, both over one kept-alive connection to the
// loopback service server. Targets: 10,000 small GETs on one reused ZBCurlRequest at 0.8 times
// the bare loop's rate or better, connections reused, 99th percentile below 5 ms.
//
// The streamed transfer: a 256 MiB body read in 4,096-byte blocks through std::istream and
// written to a file, at 0.5 times libcurl writing straight to a file or better (200 MB/s or better
// on loopback); and below 5 % of one core for the reading thread while a server trickles
// 10 KiB/s for 10 seconds.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <istream>
#include <string>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "bench/Percentile.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBCurlStreambuf.h"

namespace {

constexpr int kRequests = 10000;

// Runs one request per call of send, timing each; reports rate, p99 and connections used.
template <typename Send>
void measure(benchmark::State& state, Send send)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("GET", "/v1/ping", ServiceAnswer::json(200, "{\"ok\":true}"));
    const std::string url = server->baseUrl() + "/v1/ping";
    std::vector<double> latencies;
    latencies.reserve(kRequests);
    for (auto _ : state) {
        if (!send(url, latencies))
            state.SkipWithError("a request failed");
    }
    state.counters["requests_per_s"] = benchmark::Counter(double(latencies.size()), benchmark::Counter::kIsRate);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["connections"] = server->connections();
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
            curl_easy_reset(handle);
            curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, bench::keepBody);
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
            ok = request.perform(url, nullptr, ZBCurlRequest::Get, &query, nullptr, "", false, 3, false, false,
                                 false) == 0 &&
                 request.getResponseCode() == 200;
            latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        return ok;
    });
}
BENCHMARK(BM_ZBCurlRequestLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

constexpr uint64_t kLargeBody = 256ull * 1024 * 1024;
// The bare loop's rate, for the streamed read to be compared with (they run in this order).
double bareToFileBytesPerSecond = 0.0;

size_t writeToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// Runs one download of a 256 MiB body into a temporary file per call of download; reports MB/s.
template <typename Download>
double measureLargeBody(benchmark::State& state, Download download)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return 0.0;
    server->route("GET", "/track", ServiceAnswer::seededBody(256, kLargeBody));
    const std::string url = server->baseUrl() + "/track";
    double seconds = 0.0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        FILE* file = std::tmpfile();
        const auto start = std::chrono::steady_clock::now();
        const uint64_t written = download(url, file);
        std::fflush(file);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fclose(file);
        if (written != kLargeBody)
            state.SkipWithError("the body did not arrive whole");
        bytes += written;
    }
    const double rate = seconds > 0 ? double(bytes) / seconds : 0.0;
    state.counters["MB_per_s"] = rate / 1e6;
    return rate;
}

void BM_BareCurlToFile256MiB(benchmark::State& state)
{
    bareToFileBytesPerSecond = measureLargeBody(state, [](const std::string& url, FILE* file) -> uint64_t {
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        const bool ok = curl_easy_perform(handle) == CURLE_OK;
        curl_easy_cleanup(handle);
        return ok ? uint64_t(std::ftell(file)) : 0;
    });
}
BENCHMARK(BM_BareCurlToFile256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ZBCurlStreambufToFile256MiB(benchmark::State& state)
{
    const double rate = measureLargeBody(state, [](const std::string& url, FILE* file) -> uint64_t {
        ZBCurlStreambuf transfer(url, nullptr, 1, "", false, -1);
        if (transfer.start() != 0)
            return 0;
        std::istream in(&transfer);
        char block[4096];
        uint64_t total = 0;
        for (;;) {
            in.read(block, sizeof block);
            if (in.gcount() <= 0)
                break;
            std::fwrite(block, 1, size_t(in.gcount()), file);
            total += uint64_t(in.gcount());
        }
        return transfer.getTransferResult() == CURLE_OK ? total : 0;
    });
    if (bareToFileBytesPerSecond > 0)
        state.counters["ratio_to_bare"] = rate / bareToFileBytesPerSecond;
}
BENCHMARK(BM_ZBCurlStreambufToFile256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A server that sends 1 KiB every 100 ms for 10 s: the reader should sleep between pieces.
void BM_ZBCurlStreambufTrickleCpu(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    constexpr uint64_t kTrickle = 100 * 1024;
    server->route("GET", "/slow", ServiceAnswer::seededBody(10, kTrickle).withDrip(1024, 100));
    const std::string url = server->baseUrl() + "/slow";
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state) {
        const double cpuBefore = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        ZBCurlStreambuf transfer(url, nullptr, 1, "", false, -1);
        uint64_t total = 0;
        if (transfer.start() == 0) {
            std::istream in(&transfer);
            char block[4096];
            for (;;) {
                in.read(block, sizeof block);
                if (in.gcount() <= 0)
                    break;
                total += uint64_t(in.gcount());
            }
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += threadCpuSeconds() - cpuBefore;
        if (total != kTrickle || transfer.getTransferResult() != CURLE_OK)
            state.SkipWithError("the trickled body did not arrive whole");
    }
    state.counters["cpu_percent_of_core"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
    state.counters["seconds"] = wall;
}
BENCHMARK(BM_ZBCurlStreambufTrickleCpu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
