// A service client's queue and track fetch. Targets: a posted request starts within the client's
// period + 5 ms at the 99th percentile; a 100 MB track arrives in memory at 0.8x the speed of a
// bare libcurl transfer (on a thread of the same priority) or better, with a peak resident growth of at most the track + 1 MiB.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchServiceServer.h"
#include "bench/Percentile.h"
#include "common/ZBDispatchQueueThreadPool.h"
#include "common/ZBMemoryIStream.h"
#include "tests/support/DummyServiceClient.h"
#include "tests/support/ProcessUsage.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPeriodMs = 129;  // the slowest-polled streaming client's period
constexpr uint64_t kTrackBytes = 100'000'000;

// Polls until ready() holds or 60 seconds pass, and returns the same way in both cases. A caller
// therefore has to look at its own result afterwards: the bare transfer keeps its -1, the track
// fetch its null stream.
template <class Ready>
void waitFor(Ready ready)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!ready() && Clock::now() < deadline)
        std::this_thread::yield();
}

// Takes 200 samples one at a time: sleep, post an echo, block until its callback has run. A sample
// spans from just before echo() to the callback's first statement, so the cost of posting counts
// too.
void BM_PostToRunLatency(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    DummyServiceClient client(DummyServiceClient::configFor(server->baseUrl()), DummyServiceClient::shapeWith(kPeriodMs));
    std::vector<double> latencies;
    // The fixed start value gives the same delays on every run, and the unsigned type makes the
    // multiplication wrap modulo 2^32.
    uint32_t spread = 12345;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            // Posts land anywhere in the thread's pause.
            spread = spread * 1103515245u + 12345u;
            // The shift drops the lowest bits, which repeat quickly in this kind of generator. The
            // first step gives 3554416254; shifted right by 8 that is 13884438, and modulo 129 it
            // gives a sleep of 39 ms. The range is 0 to 128 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds((spread >> 8) % kPeriodMs));
            std::atomic<bool> ran{false};
            Clock::time_point ranAt;
            const auto posted = Clock::now();
            client.echo(i, [&](bool, ZBString, int) {
                ranAt = Clock::now();
                // Must follow the write to ranAt: this release store pairs with the acquire in
                // wait(), which is what makes the plain ranAt readable on the measuring thread.
                ran.store(true, std::memory_order_release);
                ran.notify_one();
                return true;
            }, nullptr);
            // Blocks without spinning, so the measuring thread takes no time from the client's.
            ran.wait(false, std::memory_order_acquire);
            latencies.push_back(std::chrono::duration<double, std::milli>(ranAt - posted).count());
        }
    }
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["target_ms"] = kPeriodMs + 5;
}
// One iteration already holds 200 posts and sleeps about 200 x 64 ms = 12.8 s, so the reported
// time is mostly sleep. The latency is in the counters.
BENCHMARK(BM_PostToRunLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Does not own data: bareCurlTransfer allocates and frees it. used never passes capacity, because
// fillBuffer refuses a block that would not fit.
struct FilledBuffer {
    char* data = nullptr;
    size_t used = 0;
    size_t capacity = 0;
};

size_t fillBuffer(char* data, size_t size, size_t count, void* target)
{
    auto* buffer = static_cast<FilledBuffer*>(target);
    const size_t bytes = size * count;
    // libcurl takes a return value that differs from the block's size as an error and ends the
    // transfer. With 99,999,000 bytes used, a block of 2,000 would reach 100,001,000, so nothing
    // is copied and the transfer fails.
    if (buffer->used + bytes > buffer->capacity)
        return 0;
    std::memcpy(buffer->data + buffer->used, data, bytes);
    buffer->used += bytes;
    return bytes;
}

// The yardstick: libcurl alone writing the body into one buffer of the announced size.
double bareCurlTransfer(const std::string& url)
{
    FilledBuffer buffer;
    buffer.capacity = kTrackBytes;
    buffer.data = static_cast<char*>(std::malloc(kTrackBytes));
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, fillBuffer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &buffer);
    // The transfer runs on a worker thread, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // The buffer and the handle are ready before the clock starts. Connecting still counts, since
    // a new handle has no open connection to reuse.
    const auto start = Clock::now();
    const CURLcode result = curl_easy_perform(handle);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    curl_easy_cleanup(handle);
    std::free(buffer.data);
    // An HTTP error status still ends in CURLE_OK with these options, so the byte count is checked
    // as well. A failed or short transfer gives -1.
    return result == CURLE_OK && buffer.used == kTrackBytes ? seconds : -1;
}

// The yardstick on a worker of the downloads' priority, so a loaded machine treats both alike.
double bareCurlSeconds(const std::string& url)
{
    ZBDispatchQueueThreadPool worker(1, 1, 1, "bareDLH");
    std::atomic<bool> done{false};
    double seconds = -1;
    worker.push([&] {
        seconds = bareCurlTransfer(url);
        done.store(true, std::memory_order_release);
        return false;
    }, 0, 0, false, false, nullptr);
    waitFor([&] { return done.load(std::memory_order_acquire); });
    return seconds;
}

void BM_TrackIntoMemory(benchmark::State& state)
{
    bench::BenchServiceServer server(state);
    if (!server.started())
        return;
    server->route("GET", "/tracks/1", ServiceAnswer::seededBody(21, kTrackBytes));
    // The wait for the client's thread is part of the timed fetch, so the period is 10 ms here
    // instead of 129.
    DummyServiceClient client(DummyServiceClient::configFor(server->baseUrl()), DummyServiceClient::shapeWith(10));
    double frameSeconds = 0, curlSeconds = 0, peakGrowthMb = 0;
    for (auto _ : state) {
        curlSeconds = bareCurlSeconds(server->baseUrl() + "/tracks/1");
        if (curlSeconds < 0) {
            state.SkipWithError("the bare transfer failed");
            return;
        }
        const double residentBefore = process_usage::residentMb();
        // The bare transfer has just held a buffer of the track's size. Without a reset after it,
        // that earlier peak could hide the growth caused by the client's fetch.
        process_usage::resetPeakResident();
        std::atomic<bool> done{false};
        std::shared_ptr<std::istream> stream;
        const auto start = Clock::now();
        client.getTrack(ZBString("dummy://track/1"), 0,
                        [&](std::shared_ptr<std::istream> delivered, std::shared_ptr<ZBIntegrationPluginData>, ZBString) {
                            stream = std::move(delivered);
                            done.store(true, std::memory_order_release);
                            return true;
                        },
                        nullptr, nullptr);
        waitFor([&] { return done.load(std::memory_order_acquire); });
        frameSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        peakGrowthMb = process_usage::peakResidentMb() - residentBefore;
        auto* memory = dynamic_cast<ZBMemoryIStream*>(stream.get());
        // The cast gives null for a missing stream as well as for another stream type, so a
        // timeout, a failed fetch and a wrong kind of stream all end here.
        if (!memory || uint64_t(memory->getSize()) != kTrackBytes) {
            state.SkipWithError("the track did not arrive whole");
            return;
        }
    }
    state.counters["frame_MBps"] = double(kTrackBytes) / 1e6 / frameSeconds;
    state.counters["bare_curl_MBps"] = double(kTrackBytes) / 1e6 / curlSeconds;
    // Both transfers carry the same bytes, so the ratio of speeds is the inverse ratio of times:
    // 0.08 s bare against 0.10 s here gives 0.8.
    state.counters["speed_ratio"] = curlSeconds / frameSeconds;  // target >= 0.8
    state.counters["peak_growth_MiB"] = peakGrowthMb;             // target <= track + 1 MiB
    // In binary units, unlike the speeds above: 100,000,000 / 1,048,576 is about 95.4, so the
    // limit is about 96.4.
    state.counters["limit_MiB"] = double(kTrackBytes) / (1024.0 * 1024.0) + 1.0;
}
BENCHMARK(BM_TrackIntoMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
