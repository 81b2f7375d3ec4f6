// The streaming clients' own work. Targets: a 50-track SoundCloud search page is parsed into
// library tracks in 2 ms or less; the SoundCloud client's onPlaybackEvent returns within 5 µs
// (it only posts).

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/ZBSoundCloud.h"
#include "integrations/ZBSoundCloudData.h"
#include "tests/common/TempFolder.h"
#include "tests/support/SoundCloudFixtures.h"

namespace {

// A client with no addresses: its start-up makes the store, finds the service not configured
// and leaves the client idle, so parseTrack can be driven from the benchmark's thread.
std::unique_ptr<ZBSoundCloud> idleClient(const TempFolder& folder)
{
    ZBServiceConfig config = soundcloudfixture::configFor("", "");
    for (auto& [name, value] : config.settings)
        if (name.find("Base") != std::string::npos)
            value.clear();
    auto client = std::make_unique<ZBSoundCloud>(ZBString(folder / "soundcloud"), ZBString(), ZBString(), ZBString(),
                                                 nullptr, nullptr, config);
    // Wait until the start-up task has run.
    ZBGlobalTaskDispatch::getInstance()->sync([] { return false; }, &client->getMainQueue());
    return client;
}

// Each pass parses a page of tracks the library has not seen, as a fresh search does.
void BM_SoundCloudSearchPageParse(benchmark::State& state)
{
    TempFolder folder;
    auto client = idleClient(folder);
    int64_t nextId = 8000000000;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string body = soundcloudfixture::searchPage(nextId, 50, "Bench");
        nextId += 50;
        state.ResumeTiming();
        cJSON* answer = cJSON_ParseWithLength(body.data(), body.size());
        int listed = 0;
        const cJSON* track = nullptr;
        cJSON_ArrayForEach(track, cJSON_GetObjectItemCaseSensitive(answer, "collection")) {
            ZBListItem item;
            listed += client->parseTrack(track, &item) ? 1 : 0;
        }
        cJSON_Delete(answer);
        if (listed != 50)
            state.SkipWithError("a track was not listed");
    }
    state.counters["target_ms"] = 2.0;
}
BENCHMARK(BM_SoundCloudSearchPageParse)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SoundCloudPlaybackEventPost(benchmark::State& state)
{
    TempFolder folder;
    auto client = idleClient(folder);
    auto data = std::make_shared<ZBSoundCloudData>();
    float second = 0;
    for (auto _ : state) {
        // A position report: the task it posts sends nothing.
        client->onPlaybackEvent({5, second, second}, data);
        second += 1.0f;
    }
    state.counters["target_us"] = 5.0;
}
BENCHMARK(BM_SoundCloudPlaybackEventPost)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
