// Recording and broadcast encoding against the command-line encoders, in CPU seconds (this
// process for ours, the child for the tool), so a busy machine skews both alike. Five minutes of
// generated stereo audio; 300 generated 1280 x 720 pictures for the video recorder.
// Counters: cpuSeconds per run; for the tools the same work. ratio = ours / tool (target <= 1.1,
// video <= 1.2). The write benchmarks time the audio thread's copy of one 512-frame block.

#include <benchmark/benchmark.h>

#include "tests/support/RunQuietly.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codecs/ZBAudioRecorder.h"
#include "codecs/ZBAudioRecorderFFMpeg.h"
#include "codecs/ZBEncoderDelegate.h"
#include "codecs/ZBEncoderVorbis.h"
#include "codecs/ZBVideoRecorder.h"


namespace {

// Generates its audio and pictures in memory and puts the same material through our encoders and
// through child processes. Each tool run stores its CPU time in the shared map behind
// toolSeconds(), and the matching run of ours reads it back to work out a ratio, so the tool of
// each pair has to run first. registerAll() fixes that order. Audio, WAV file and map are function
// statics, built on first use and kept until the process ends.
constexpr int kRate = 44100;
constexpr int kSeconds = 300;

// Adds user and system time: whole seconds first, then microseconds divided by 1e6. RUSAGE_SELF
// covers all threads of the process, so a recorder's worker is counted too; RUSAGE_CHILDREN covers
// only children that have ended and been waited for. Callers take the difference of two readings.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}


std::string tempPath(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/norvikdecks-bench-rec-" + name;
}

// Five minutes of tones and noise, interleaved stereo float.
const std::vector<float>& track()
{
    static const std::vector<float> samples = [] {
        // 44100 x 300 x 2 = 26,460,000 floats, about 106 MB, which is why the track is built once
        // and handed out by reference.
        std::vector<float> s(size_t(kRate) * kSeconds * 2);
        // The fixed seed gives each run of the program the same noise, so encoder timings stay
        // comparable between runs.
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (size_t i = 0; i < s.size() / 2; ++i) {
            // The frequency term climbs from 220 to just under 2425 over 441000 frames, ten
            // seconds, then starts again. Both channels share this tone but draw their own noise,
            // so they are similar without being equal.
            const float tone = 0.3f * float(std::sin(2.0 * M_PI * (220.0 + double(i % 441000) / 200.0) * double(i) / kRate));
            s[2 * i] = tone + noise(rng);
            s[2 * i + 1] = tone + noise(rng);
        }
        return s;
    }();
    return samples;
}

// The track as a 16-bit WAV file for the tools, written through our own muxer.
const std::string& trackWav()
{
    static const std::string path = [] {
        const std::string wav = tempPath("track.wav");
        ZBAudioRecorderFFMpeg muxer;
        muxer.muxStartSession(ZBString(wav), nullptr);
        // The index counts floats while writeSamples() is given frames: a step of 88200 floats is
        // 44100 stereo frames. The track is exactly 300 such pieces; with a length that is not a
        // whole number of seconds the last piece would read past the end.
        for (size_t at = 0; at < track().size(); at += 2 * kRate)
            muxer.writeSamples(track().data() + at, kRate);
        muxer.muxEndSession();
        return wav;
    }();
    return path;
}

// CPU seconds of the tool runs, keyed by the extension given to BM_ToolEncode or by "video". An
// entry exists only once that tool's benchmark has run.
std::map<std::string, double>& toolSeconds()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

void reportRatio(benchmark::State& state, const std::string& tool, double ours)
{
    state.counters["cpuSeconds"] = ours;
    // The count() test comes first because operator[] would insert a zero for a missing tool and
    // the division would use it. When a filter leaves the tool out, the ratio counter is simply
    // absent.
    if (toolSeconds().count(tool))
        state.counters["ratio"] = ours / toolSeconds()[tool];
}

// Our muxer over the whole track in one-second pieces, as the recording worker hands it over.
void BM_RecorderEncode(benchmark::State& state, const std::string& extension)
{
    const std::string out = tempPath("ours." + extension);
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        ZBAudioRecorderFFMpeg muxer;
        // The rate is set before the session starts. Nothing but the extension of the output name
        // differs between the mp3, aac and flac runs.
        muxer.setBitrate(kRate, 192000);
        muxer.muxStartSession(ZBString(out), nullptr);
        for (size_t at = 0; at < track().size(); at += 2 * kRate)
            muxer.writeSamples(track().data() + at, kRate);
        // Ending the session belongs to the measured span, so whatever the muxer still has to
        // finish is charged to us, as it is to a tool that runs until it exits.
        muxer.muxEndSession();
        cpu = cpuSeconds(RUSAGE_SELF) - before;
    }
    reportRatio(state, extension, cpu);
    // Only mp3 has a second rival: the lame run is registered with the extension "lame.mp3", which
    // is the key built here.
    if (toolSeconds().count("lame." + extension))
        state.counters["ratioLame"] = cpu / toolSeconds()["lame." + extension];
}

// The extension serves both as the suffix of the output file and as the key in toolSeconds(). The
// arguments are a template, copied for each iteration, in which an argument that is exactly IN or
// OUT is replaced by a path.
void BM_ToolEncode(benchmark::State& state, const std::string& extension, std::vector<std::string> args)
{
    // Fetched before the loop so that generating the track and writing the WAV file stay out of
    // the measurement.
    const std::string wav = trackWav();
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        std::vector<std::string> command = args;
        for (std::string& arg : command) {
            if (arg == "IN")
                arg = wav;
            else if (arg == "OUT")
                arg = tempPath("tool." + extension);
        }
        if (!runQuietly(command))
            state.SkipWithError(("could not run " + args[0]).c_str());
        cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    }
    toolSeconds()[extension] = cpu;
    state.counters["cpuSeconds"] = cpu;
}

// Drops the encoded data and keeps only the sum of the two lengths, which gives the encoder's
// output a visible use without any file writing.
struct NullDelegate : ZBEncoderDelegate {
    long bytes = 0;
    void encodedDataReady(const uint8_t*, const uint8_t*, int32_t h, int32_t b) override { bytes += h + b; }
};

void BM_VorbisEncoder128(benchmark::State& state)
{
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        NullDelegate sink;
        ZBEncoderVorbis encoder(&sink);
        encoder.init(128, kRate);
        // Only whole blocks of 4096 frames are encoded: 13,230,000 frames give 3229 blocks, and
        // the last 4016 frames, under a tenth of a second, are left out.
        for (size_t at = 0; at + 4096 * 2 <= track().size(); at += 4096 * 2)
            encoder.encode(track().data() + at, 4096);
        encoder.flush();
        benchmark::DoNotOptimize(sink.bytes);
        cpu = cpuSeconds(RUSAGE_SELF) - before;
    }
    reportRatio(state, "ogg", cpu);
}

// The audio thread's side: one 512-frame block into a recording recorder's ring.
void BM_RecorderWrite512(benchmark::State& state)
{
    ZBAudioRecorder recorder;
    recorder.start(ZBString(tempPath("write.wav")));
    // 1024 floats are 512 stereo frames, the count passed to write().
    std::vector<float> block(1024, 0.25f);
    for (auto _ : state)
        benchmark::DoNotOptimize(recorder.write(block.data(), 512));
    recorder.stop();
}
BENCHMARK(BM_RecorderWrite512);

// 300 pictures of 1280 x 720 through the video recorder (encoded by its worker), CPU seconds.
uint8_t* picture(int index)
{
    // The caller owns the array and must release it with delete[].
    auto* pixels = new uint8_t[1280 * 720 * 4];
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            uint8_t* p = pixels + (size_t(y) * 1280 + size_t(x)) * 4;
            // The casts wrap at 256, which makes repeating ramps that shift with the index. For x
            // = 300, y = 200 and index 10 the first byte is 340 - 256 = 84 and the second is 410 -
            // 256 = 154.
            p[0] = uint8_t(x + index * 4);
            p[1] = uint8_t(y * 2 + index);
            p[2] = uint8_t((x ^ y) + index);
            p[3] = 255;
        }
    return pixels;
}

void BM_VideoRecorder(benchmark::State& state, int width, int height, uint32_t bitrate)
{
    // Thirty pictures of 3,686,400 bytes, about 110 MB, are prepared ahead so that drawing them
    // does not count as encoding time. The loop below cycles through them ten times.
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 30; ++i) {
        uint8_t* p = picture(i);
        frames.emplace_back(p, p + 1280 * 720 * 4);
        delete[] p;
    }
    double cpu = 0;
    for (auto _ : state) {
        // The recorder's clock, moved by hand so that picture times do not depend on how fast the
        // encoding goes. It is declared before the recorder because the lambda refers to it and it
        // must outlive the recorder; being atomic, it can be read from another thread.
        std::atomic<double> now{0.0};
        ZBVideoRecorder recorder([&] { return now.load(); });
        recorder.setFormat(width, height, 30.0, kRate, bitrate, 128000, true);
        const double before = cpuSeconds(RUSAGE_SELF);
        recorder.start(ZBString(tempPath("video.mp4")));
        for (int i = 0; i < 300; ++i) {
            // Holds the producer back while more than 20 pictures are queued, which limits the
            // memory in use. Sleeping adds next to nothing to the CPU time measured.
            while (recorder.getQueuedFrames() > 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            now.store(double(i) / 30.0);
            auto* pixels = new uint8_t[frames[size_t(i % 30)].size()];
            std::memcpy(pixels, frames[size_t(i % 30)].data(), frames[size_t(i % 30)].size());
            // A picture that is accepted belongs to the recorder; one that is refused still
            // belongs to this loop and is freed here. That is why each call gets its own copy,
            // whose cost is part of our CPU time.
            if (!recorder.addVideoFrame(pixels, 1280, 720, 0))
                delete[] pixels;
        }
        recorder.stop();
        cpu = cpuSeconds(RUSAGE_SELF) - before;
    }
    state.counters["cpuSeconds"] = cpu;
    state.counters["msPerFrame"] = cpu * 1000.0 / 300.0;
    // The tool encodes at 960 x 540 only, so the larger size has nothing to be compared with.
    if (toolSeconds().count("video") && width == 960)
        state.counters["ratio"] = cpu / toolSeconds()["video"];
}

void BM_ToolVideo(benchmark::State& state)
{
    const std::string raw = tempPath("frames.raw");
    {
        // Writes the same cycle of 30 pictures as raw RGBA, 300 x 3,686,400 bytes or about 1.1 GB
        // in the temporary folder, before the measurement starts. The file is removed at the end.
        FILE* file = std::fopen(raw.c_str(), "wb");
        for (int i = 0; i < 300; ++i) {
            uint8_t* p = picture(i % 30);
            std::fwrite(p, 1, 1280 * 720 * 4, file);
            delete[] p;
        }
        std::fclose(file);
    }
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        if (!runQuietly({"ffmpeg", "-v", "error", "-threads", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "1280x720",
                  "-r", "30", "-i", raw, "-vf", "scale=960:540", "-c:v", "mpeg4", "-b:v", "2M", "-g", "12", "-bf", "1",
                  "-f", "null", "-"}))
            state.SkipWithError("could not run ffmpeg");
        cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    }
    toolSeconds()["video"] = cpu;
    state.counters["cpuSeconds"] = cpu;
    std::remove(raw.c_str());
}

void registerAll()
{
    // One iteration is enough for minutes of material, and the benchmarks keep only the CPU time
    // of their last iteration.
    const auto once = [](benchmark::internal::Benchmark* b) { b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime(); };
    once(benchmark::RegisterBenchmark("Tool/ffmpeg_mp3_192k", BM_ToolEncode, "mp3",
                                      std::vector<std::string>{"ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", "IN",
                                                               "-c:a", "libmp3lame", "-b:a", "192k", "OUT"}));
    once(benchmark::RegisterBenchmark("Tool/lame_192", BM_ToolEncode, "lame.mp3",
                                      std::vector<std::string>{"lame", "--quiet", "-b", "192", "IN", "OUT"}));
    once(benchmark::RegisterBenchmark("Ours/mp3_192k", BM_RecorderEncode, "mp3"));
    once(benchmark::RegisterBenchmark("Tool/ffmpeg_aac_192k", BM_ToolEncode, "aac",
                                      std::vector<std::string>{"ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", "IN",
                                                               "-c:a", "aac", "-b:a", "192k", "OUT"}));
    once(benchmark::RegisterBenchmark("Ours/aac_192k", BM_RecorderEncode, "aac"));
    once(benchmark::RegisterBenchmark("Tool/ffmpeg_flac", BM_ToolEncode, "flac",
                                      std::vector<std::string>{"ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", "IN",
                                                               "-c:a", "flac", "OUT"}));
    once(benchmark::RegisterBenchmark("Ours/flac", BM_RecorderEncode, "flac"));
    once(benchmark::RegisterBenchmark("Tool/ffmpeg_vorbis_128k", BM_ToolEncode, "ogg",
                                      std::vector<std::string>{"ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", "IN",
                                                               "-c:a", "libvorbis", "-b:a", "128k", "OUT"}));
    once(benchmark::RegisterBenchmark("Ours/vorbis_128k", BM_VorbisEncoder128));
    once(benchmark::RegisterBenchmark("Tool/ffmpeg_video_960x540_2M", BM_ToolVideo));
    // The unsigned suffix matches the uint32_t bitrate parameter.
    once(benchmark::RegisterBenchmark("Ours/video_960x540_2M", BM_VideoRecorder, 960, 540, 2000000u));
    once(benchmark::RegisterBenchmark("Ours/video_1920x1080_8M", BM_VideoRecorder, 1920, 1080, 8000000u));
}

// Its initialiser runs registerAll() before main() starts, so the benchmarks are known when the
// library looks for them.
[[maybe_unused]] const bool registered = (registerAll(), true);

}  // namespace
