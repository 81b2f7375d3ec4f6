// Picture decoding: a 1280 × 1200 PNG skin picture against netpbm's pngtopnm on the same file
// (spawned and waited for, as the figure to compare with), the checks that come before every
// decode, and a 500 × 500 JPEG cover decoded and scaled to 128 × 128. The bytes a kept skin
// picture costs are reported as a counter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/image.h>
#include <wx/mstream.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "gui/ZBImageLoading.h"
#include "gui/ZBMainImage.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A picture with gradients and noise, so the encoders cannot compress it to nothing.
wxImage makePicture(int width, int height, bool withAlpha)
{
    wxImage image(width, height, false);
    if (withAlpha)
        image.InitAlpha();
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            image.SetRGB(x, y, uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t(noise >> 24));
            if (withAlpha)
                image.SetAlpha(x, y, uint8_t((x + y) & 0xFF));
        }
    return image;
}

struct BenchFiles {
    fs::path folder;
    std::string png;
    std::vector<uint8_t> jpeg;

    BenchFiles()
    {
        ZBLogging::getInstance()->setDebuggerOutput(false);
        wxInitAllImageHandlers();
        folder = fs::temp_directory_path() / ("norvik-image-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        png = (folder / "skin.png").string();
        makePicture(1280, 1200, true).SaveFile(png, wxBITMAP_TYPE_PNG);
        wxMemoryOutputStream out;
        makePicture(500, 500, false).SaveFile(out, wxBITMAP_TYPE_JPEG);
        jpeg.resize(out.GetSize());
        out.CopyTo(jpeg.data(), jpeg.size());
    }
    ~BenchFiles()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

BenchFiles& files()
{
    static BenchFiles instance;
    return instance;
}

void BM_DecodeSkinPicturePng(benchmark::State& state)
{
    const std::string path = files().png;
    for (auto _ : state) {
        std::vector<std::vector<uint8_t>> frames;
        int32_t count = 0;
        uint8_t fourChannels = 0;
        uint32_t width = 0, height = 0;
        if (!loadImageFromFile(path.c_str(), false, false, frames, count, fourChannels, width, height, false)) {
            state.SkipWithError("the picture did not decode");
            break;
        }
        benchmark::DoNotOptimize(frames.data());
    }
}
BENCHMARK(BM_DecodeSkinPicturePng)->Unit(benchmark::kMillisecond);

// What a decode now does before it decodes: the file read as a regular file and its header
// checked against the limits. Its time against BM_DecodeSkinPicturePng is the cost of the checks
// (target: at most 2 %).
void BM_HeaderCheckOfSkinPicturePng(benchmark::State& state)
{
    const std::string path = files().png;
    std::string bytes;
    if (!readRegularFile(path.c_str(), bytes, kMaxImageFileBytes, "picture")) {
        state.SkipWithError("the picture cannot be read");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(isRegularFile(path.c_str(), "picture"));
        benchmark::DoNotOptimize(probeImageHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
}
BENCHMARK(BM_HeaderCheckOfSkinPicturePng)->Unit(benchmark::kMicrosecond);

// pngtopnm on the same file, output thrown away, timed from start to exit.
void BM_PngtopnmSameFile(benchmark::State& state)
{
    std::string program = "pngtopnm";
    std::string file = files().png;
    char* arguments[] = {program.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawnp(&child, "pngtopnm", &actions, nullptr, arguments, environ) != 0) {
            state.SkipWithError("pngtopnm (netpbm) is not installed");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("pngtopnm refused the file");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_PngtopnmSameFile)->Unit(benchmark::kMillisecond);

void BM_DecodeAndScaleJpegCover(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = files().jpeg;
    for (auto _ : state) {
        std::vector<uint8_t> pixels;
        uint8_t fourChannels = 0;
        uint32_t width = 0, height = 0;
        size_t bytes = 0;
        if (!loadImageFromMemory(jpeg.data(), jpeg.size(), true, pixels, fourChannels, width, height, bytes, 128, 128,
                                 false)) {
            state.SkipWithError("the cover did not decode");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DecodeAndScaleJpegCover)->Unit(benchmark::kMillisecond);

// What a kept skin picture costs: its pixel buffer's capacity against width × height × 4.
void BM_KeptPictureBytes(benchmark::State& state)
{
    ZBMainImage::PictureSet set;
    for (auto _ : state) {
        if (!ZBMainImage::decode(files().png, 1, set)) {
            state.SkipWithError("the picture did not decode");
            break;
        }
    }
    if (!set.pictures.empty()) {
        const auto& picture = set.pictures[0];
        state.counters["keptBytes"] = double(picture.pixels.capacity());
        state.counters["bytesPerPixel"] = double(picture.pixels.capacity()) / (double(picture.width) * picture.height);
    }
}
BENCHMARK(BM_KeptPictureBytes)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
