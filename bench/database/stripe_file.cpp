// Writing and reading the stripe file of a ten-minute track (one value per 100 frames).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/ZBStripeFile.h"

namespace {

// Times saveStripe and readStripe on 10 * 60 * 44100 / 100 = 264,600 values. The read benchmark
// saves once before its loop so that there is a file to read, then reads with copies of the record
// that the save was given.
constexpr int kPoints = 10 * 60 * 44100 / 100;

struct StripeFolder {
    StripeFolder()
    {
        char pattern[] = "/tmp/bench-stripes-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~StripeFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

void BM_StripeWrite10Minutes(benchmark::State& state)
{
    StripeFolder folder;
    std::vector<float> values(kPoints);
    // A repeating ramp: i = 255 gives 1.0 and i = 256 starts again at 0.
    for (int i = 0; i < kPoints; ++i)
        values[size_t(i)] = float(i % 256) / 255.0f;
    TZBDatabaseTrack rec;
    for (auto _ : state)
        benchmark::DoNotOptimize(saveStripe(&rec, ZBString(folder.path), values.data(), kPoints));
}

void BM_StripeRead10Minutes(benchmark::State& state)
{
    StripeFolder folder;
    std::vector<float> values(kPoints, 0.5f);
    TZBDatabaseTrack rec;
    saveStripe(&rec, ZBString(folder.path), values.data(), kPoints);
    for (auto _ : state) {
        // A fresh copy for each read keeps changes to the record from carrying over to the next.
        TZBDatabaseTrack reader = rec;
        benchmark::DoNotOptimize(readStripe(reader, ZBString(folder.path), values.data(), kPoints));
    }
}

}  // namespace

BENCHMARK(BM_StripeWrite10Minutes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripeRead10Minutes)->Unit(benchmark::kMillisecond);
