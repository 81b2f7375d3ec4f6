// Pictures from the video decoder: a 10 s 720p H.264 clip read picture by picture into a
// 1280 x 720 RGBA buffer, against the ffmpeg tool decoding and converting it on one thread
// (msPerPicture of both); random seeks in the same clip; CD+G pictures read in sequence; and the
// opening of a video whose header claims 16000 x 16000 pictures, refused within 100 ms with the
// peak resident memory growing by 50 MB at most.

#include <benchmark/benchmark.h>

#include "tests/support/RunQuietly.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codecs/ZBFFMpegVideo.h"
#include "tests/support/OversizedVideo.h"
#include "tests/support/ProcessUsage.h"


namespace {

// Times the video decoder on files it makes itself and keeps in the temporary folder, and on one
// video held in memory. The benchmarks that read files get a path from clipFile() or cdgFile(),
// where an empty path means the material could not be made, and skip themselves in that case.
// Decoded pictures go into an AlignedPicture buffer through seekTo(), where position -1 reads on
// in sequence and other positions count in units of kRate per second.
constexpr int kSeconds = 10;
constexpr int kPictures = kSeconds * 30;
constexpr int kRate = 44100;


std::string benchFile(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/norvikdecks-bench-" + name;
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Ten seconds of a moving test pattern at 720p, 30 pictures a second, with a key frame every
// second as video clips for mixing usually have (a seek decodes from the key frame before it),
// made once.
std::string clipFile()
{
    // A file is reused on the strength of its name alone, so a change to the recipe below needs a
    // new name, or the old clip goes on being measured.
    const std::string path = benchFile("clip720-g30.mp4");
    if (exists(path) || runQuietly({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc2=duration=" + std::to_string(kSeconds) + ":size=1280x720:rate=30",
                             "-c:v", "libx264", "-preset", "fast", "-g", "30", "-pix_fmt", "yuv420p", "-f", "mp4", path}))
        return path;
    return std::string();
}

// A minute of CD+G graphics that draws a tile in every packet.
std::string cdgFile()
{
    const std::string path = benchFile("graphics.cdg");
    if (exists(path))
        return path;
    std::ofstream out(path, std::ios::binary);
    // 300 packets a second for 60 seconds: 18000 packets of 24 bytes, 432,000 bytes in all.
    for (int i = 0; i < 60 * 300; ++i) {
        std::array<uint8_t, 24> packet{};
        packet[0] = 0x09;
        packet[1] = 6;  // tile block
        // Two colour indexes, then the tile's row from 1 to 16 and its column from 1 to 48, which
        // stay inside the border. Packet 100 has colours 4 and 6, row 5 and column 7. The
        // positions repeat after 16 x 48 = 768 packets.
        packet[4] = uint8_t(i % 16);
        packet[5] = uint8_t((i / 16) % 16);
        packet[6] = uint8_t(1 + i % 16);
        packet[7] = uint8_t(1 + (i / 16) % 48);
        // Twelve lines of six pixels each, hence the mask of six bits.
        for (int row = 0; row < 12; ++row)
            packet[size_t(8 + row)] = uint8_t((i + row) & 0x3F);
        out.write(reinterpret_cast<const char*>(packet.data()), 24);
    }
    return out ? path : std::string();
}

// A picture buffer that starts on a 16-byte boundary wherever the vector's own memory lies. The 16
// spare bytes cover the largest shift, which is 15.
struct AlignedPicture {
    explicit AlignedPicture(size_t bytes) : storage(bytes + 16) {}
    void* data()
    {
        const auto address = reinterpret_cast<uintptr_t>(storage.data());
        // An address 5 past a boundary is moved by 11. The outer remainder turns a shift of 16
        // into 0 when the address is already aligned.
        return storage.data() + (16 - address % 16) % 16;
    }
    std::vector<uint8_t> storage;
};

void BM_SequentialPictures(benchmark::State& state)
{
    const std::string path = clipFile();
    if (path.empty()) {
        state.SkipWithError("could not make the clip (ffmpeg with libx264 needed)");
        return;
    }
    AlignedPicture picture(1280 * 720 * 4);
    int pictures = 0;
    for (auto _ : state) {
        // A new decoder for each pass, so opening the clip is part of the time, as starting the
        // process is for the tool.
        ZBFFMpegVideo video(-1);
        video.setOutputSize(1280, 720, 4);
        video.Open(ZBString(path), nullptr, false);
        double seconds = 0.0;
        // The result is added to the count, so a call that delivers no picture does not improve
        // the figure.
        for (int i = 0; i < kPictures; ++i)
            pictures += video.seekTo(picture.data(), &seconds, -1, kRate, 0.0, false);
    }
    // The inverted rate is time divided by thousands of pictures, which is milliseconds per
    // picture: 300 pictures in 0.6 s give 0.3 / 0.6 = 0.5, inverted 2 ms.
    state.counters["msPerPicture"] =
        benchmark::Counter(double(pictures) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ToolPictures(benchmark::State& state)
{
    const std::string path = clipFile();
    if (path.empty()) {
        state.SkipWithError("could not make the clip (ffmpeg with libx264 needed)");
        return;
    }
    // The filter asks for the same size and pixel format as our decoder delivers, and the null
    // output keeps file writing out of the comparison.
    for (auto _ : state)
        if (!runQuietly({"ffmpeg", "-v", "error", "-threads", "1", "-i", path, "-vf", "scale=1280:720,format=rgba", "-f",
                  "null", "-"})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    state.counters["msPerPicture"] = benchmark::Counter(double(kPictures) * double(state.iterations()) / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RandomSeek(benchmark::State& state)
{
    const std::string path = clipFile();
    if (path.empty()) {
        state.SkipWithError("could not make the clip (ffmpeg with libx264 needed)");
        return;
    }
    ZBFFMpegVideo video(-1);
    video.setOutputSize(1280, 720, 4);
    video.Open(ZBString(path), nullptr, false);
    AlignedPicture picture(1280 * 720 * 4);
    double seconds = 0.0;
    // One seek to the start before timing, so that work done only for the first picture is not
    // charged to the random seeks.
    video.seekTo(picture.data(), &seconds, 0, kRate, 0.0, false);
    std::mt19937 random(7);
    // Positions stop a tenth of a second, three pictures, before the end: 441000 - 4410 = 436590.
    // This keeps a seek from landing beyond the last picture.
    std::uniform_int_distribution<int> position(0, kSeconds * kRate - kRate / 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(video.seekTo(picture.data(), &seconds, position(random), kRate, 0.0, false));
}

void BM_CdgPicture(benchmark::State& state)
{
    const std::string path = cdgFile();
    ZBFFMpegVideo video(-1);
    video.setOutputSize(-1, -1, 4);
    if (path.empty() || !video.Open(ZBString(path), nullptr, true)) {
        state.SkipWithError("could not make the graphics");
        return;
    }
    // The full CD+G canvas: 50 x 18 tiles of 6 x 12 pixels make 300 x 216, at four bytes a pixel.
    AlignedPicture picture(300 * 216 * 4);
    double seconds = 0.0;
    // The benchmark can need more pictures than the file holds. When seekTo() returns false the
    // file is opened again with the clock stopped, so reopening does not show in the time per
    // picture.
    for (auto _ : state)
        if (!video.seekTo(picture.data(), &seconds, -1, kRate, 0.0, false)) {
            state.PauseTiming();
            video.Close();
            video.Open(ZBString(path), nullptr, true);
            state.ResumeTiming();
        }
}

void BM_OpenClaiming16000Square(benchmark::State& state)
{
    const std::string bytes = videoClaimingSize(16000, 16000);
    double peakGrowthMb = 0.0;
    int opened = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The peak is reset before the baseline is read, so that memory used by earlier benchmarks
        // does not hide the growth.
        process_usage::resetPeakResident();
        const double before = process_usage::residentMb();
        state.ResumeTiming();
        {
            // The inner scope destroys the decoder before the clock stops, so cleaning up counts
            // as well. The bytes come from the stream in memory.
            ZBFFMpegVideo video(-1);
            opened += video.Open(ZBString("claimed.y4m"), std::make_shared<std::istringstream>(bytes), false) ? 1 : 0;
        }
        state.PauseTiming();
        // Keeps the worst iteration. One RGBA picture of the claimed size would take 16000 x 16000
        // x 4 bytes, about 1 GB, so buffers filled before a refusal would stand out. The counters
        // only report; nothing here compares them with a limit.
        peakGrowthMb = std::max(peakGrowthMb, process_usage::peakResidentMb() - before);
        state.ResumeTiming();
    }
    state.counters["opened"] = opened;
    state.counters["peak_growth_MB"] = peakGrowthMb;
}

} // namespace

// Wall-clock time is used because the tool works in a child process, whose CPU time the library
// does not see.
BENCHMARK(BM_SequentialPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ToolPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RandomSeek)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CdgPicture)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenClaiming16000Square)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
