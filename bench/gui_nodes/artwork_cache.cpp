// The track lists' cover pictures: a hit's copy of a 64 × 64 picture (what the drawing thread
// pays per row), the worker's embedded-cover load and scale per file against a plain loop of
// TagLib's cover read and the image decoder in the same run, and the resident memory after
// 20,000 tracks' covers have streamed through the cache (reported against its bound).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "codecs/ZBTagFile.h"
#include "gui_nodes/ZBArtworkCache.h"
#include "gui/ZBImageLoading.h"
#include "tests/common/TempFolder.h"
#include "tests/gui_nodes/CoverFixtures.h"
#include "tests/support/ProcessUsage.h"

namespace {

constexpr int32_t kSide = 64;

// Copies of the covered track, one per name the cache sees.
const std::vector<std::string>& coveredTracks()
{
    static const TempFolder folder;
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        const CoverFixtures& fixtures = CoverFixtures::get();
        for (int n = 0; n < 64 && CoverFixtures::exists(fixtures.withCover); ++n) {
            out.push_back(folder / ("bench" + std::to_string(n) + ".mp3"));
            std::filesystem::copy_file(fixtures.withCover, out.back(), std::filesystem::copy_options::overwrite_existing);
        }
        return out;
    }();
    return files;
}

size_t drain(const ZBArtworkReplyQueueRef& queue)
{
    size_t count = 0;
    std::unique_ptr<ZBArtworkResult> result;
    while (queue->try_dequeue(result))
        ++count;
    return count;
}

void BM_HitCopy64(benchmark::State& state)
{
    const auto& files = coveredTracks();
    if (files.empty()) {
        state.SkipWithError("ffmpeg made no covered track");
        return;
    }
    ZBArtworkCache cache(ZBArtworkCacheSettings{}, false);
    auto queue = std::make_shared<ZBArtworkReplyQueue>();
    const ZBString name(files[0]);
    std::unique_ptr<uint8_t[]> pixels;
    int32_t width = 0, height = 0;
    bool alpha = false;
    cache.getImage(name, ZBString(), 0, queue, pixels, width, height, alpha, kSide, kSide);
    cache.runTick();
    drain(queue);
    for (auto _ : state) {
        const bool hit = cache.getImage(name, ZBString(), 0, queue, pixels, width, height, alpha, kSide, kSide);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(pixels.get());
    }
}
BENCHMARK(BM_HitCopy64);

// TagLib's own read of the front picture and the decoder's scale, without the cache around them.
bool plainCoverLoad(const std::string& path)
{
    TagLib::MPEG::File file(path.c_str());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    if (!tag)
        return false;
    const TagLib::ID3v2::FrameList frames = tag->frameListMap()["APIC"];
    if (frames.isEmpty())
        return false;
    const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
    if (!picture)
        return false;
    const TagLib::ByteVector bytes = picture->picture();
    std::vector<uint8_t> pixels;
    uint8_t fourChannels = 0;
    uint32_t width = 0, height = 0;
    size_t byteCount = 0;
    return loadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false, pixels,
                               fourChannels, width, height, byteCount, kSide, kSide, false);
}

// The same through the program's tag reader, which the cache uses: what the reader itself costs.
bool tagFileCoverLoad(ZBTagFile& tags, const std::string& path)
{
    unsigned char* bytes = nullptr;
    int length = 0;
    const bool read = tags.open(ZBString(path)) && tags.getCoverArt(&bytes, &length);
    tags.close();
    std::vector<uint8_t> pixels;
    uint8_t fourChannels = 0;
    uint32_t width = 0, height = 0;
    size_t byteCount = 0;
    const bool decoded = read && loadImageFromMemory(bytes, size_t(length), false, pixels, fourChannels, width,
                                                     height, byteCount, kSide, kSide, false);
    delete[] bytes;
    return decoded;
}

// Both loops over the same files in one run, alternating, so a busy machine slows both alike.
void BM_EmbeddedCoverLoadAgainstPlainLoop(benchmark::State& state)
{
    const auto& files = coveredTracks();
    if (files.empty()) {
        state.SkipWithError("ffmpeg made no covered track");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double plainSeconds = 0, cacheSeconds = 0, readerSeconds = 0;
    ZBTagFile tags;
    size_t loads = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (const std::string& file : files)
            benchmark::DoNotOptimize(plainCoverLoad(file));
        plainSeconds += std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        for (const std::string& file : files)
            benchmark::DoNotOptimize(tagFileCoverLoad(tags, file));
        readerSeconds += std::chrono::duration<double>(Clock::now() - start).count();

        ZBArtworkCache cache(ZBArtworkCacheSettings{}, false);
        auto queue = std::make_shared<ZBArtworkReplyQueue>();
        std::unique_ptr<uint8_t[]> pixels;
        int32_t width = 0, height = 0;
        bool alpha = false;
        start = Clock::now();
        for (const std::string& file : files)
            cache.getImage(ZBString(file), ZBString(), 0, queue, pixels, width, height, alpha, kSide, kSide);
        cache.runTick();
        cacheSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        loads += drain(queue);
    }
    const double perPass = double(files.size()) * double(state.iterations());
    state.counters["plain_us_per_file"] = plainSeconds / perPass * 1e6;
    state.counters["cache_us_per_file"] = cacheSeconds / perPass * 1e6;
    state.counters["tag_reader_us_per_file"] = readerSeconds / perPass * 1e6;
    state.counters["ratio"] = plainSeconds > 0 ? cacheSeconds / plainSeconds : 0;
    if (double(loads) != perPass)
        state.SkipWithError("some covers did not load");
}
BENCHMARK(BM_EmbeddedCoverLoadAgainstPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

// 20,000 tracks scrolled past: each row's cover asked for, loaded a screenful at a time.
void BM_ResidentAfterTwentyThousandCovers(benchmark::State& state)
{
    const auto& files = coveredTracks();
    if (files.empty()) {
        state.SkipWithError("ffmpeg made no covered track");
        return;
    }
    const ZBArtworkCacheSettings settings;
    const ZBString cover(CoverFixtures::get().coverJpeg);
    for (auto _ : state) {
        const double before = process_usage::residentMb();
        ZBArtworkCache cache(settings, false);
        auto queue = std::make_shared<ZBArtworkReplyQueue>();
        std::unique_ptr<uint8_t[]> pixels;
        int32_t width = 0, height = 0;
        bool alpha = false;
        for (int track = 0; track < 20000; ++track) {
            // Each track its own name; the cover behind them all is one picture file.
            const ZBString name("/music/track" + std::to_string(track) + ".mp3");
            cache.getImage(name, cover, track, queue, pixels, width, height, alpha, kSide, kSide);
            if (track % 16 == 15) {
                cache.runTick();
                drain(queue);
            }
        }
        cache.runTick();
        drain(queue);
        state.counters["resident_growth_mb"] = process_usage::residentMb() - before;
        state.counters["cached_mb"] = double(cache.getCachedBytes()) / (1 << 20);
    }
    state.counters["bound_mb"] = double(settings.maxBytes) / (1 << 20);
}
BENCHMARK(BM_ResidentAfterTwentyThousandCovers)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
