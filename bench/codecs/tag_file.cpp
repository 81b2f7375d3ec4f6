// Reading tags: 1,000 copies of a small tagged MP3 read through ZBTagFile (every field and the
// audio properties) against a bare TagLib loop reading the same frames, and fetching a 500 KB
// embedded cover picture.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include "bench/TaggedMp3.h"
#include "codecs/ZBTagFile.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr int kCoverBytes = 500 * 1024;

// kFiles copies of one small tagged MP3; empty when ffmpeg failed.
const std::vector<std::string>& taggedCopies()
{
    static const std::vector<std::string> paths = bench::taggedMp3Copies("tags", kFiles);
    return paths;
}

// The same tone with a 500 KB picture in an APIC frame.
const std::string& coverFile()
{
    static const std::string path = [] {
        const std::string target = bench::tempFolder() + "cover.mp3";
        fs::copy_file(taggedCopies().front(), target);
        std::vector<char> bytes(kCoverBytes);
        std::mt19937 random(5);
        for (char& b : bytes) b = static_cast<char>(random());
        TagLib::MPEG::File file(target.c_str());
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/jpeg");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
        file.ID3v2Tag(true)->addFrame(frame);
        file.save();
        return target;
    }();
    return path;
}

// Seconds to read every copy through ZBTagFile.
double readWithTagFile()
{
    const auto start = std::chrono::steady_clock::now();
    ZBTagFile tags;
    ZBString text;
    for (const std::string& path : taggedCopies()) {
        tags.open(ZBString(path));
        for (int field = 0; field < kTagFieldCount; ++field) tags.getField(static_cast<TagField>(field), &text);
        int sampleRate, channels, bits, bitRate, lengthMs;
        int64_t size;
        tags.getAudioProperties(&sampleRate, &channels, &bits, &bitRate, &lengthMs, &size);
        benchmark::DoNotOptimize(text);
        tags.close();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds to read the same frames, items and properties with a bare FileRef per file.
double readWithTagLib()
{
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : taggedCopies()) {
        TagLib::FileRef ref(path.c_str());
        if (TagLib::Tag* tag = ref.tag()) {
            benchmark::DoNotOptimize(tag->artist().to8Bit(true));
            benchmark::DoNotOptimize(tag->title().to8Bit(true));
            benchmark::DoNotOptimize(tag->album().to8Bit(true));
            benchmark::DoNotOptimize(tag->genre().to8Bit(true));
            benchmark::DoNotOptimize(tag->comment().to8Bit(true));
            benchmark::DoNotOptimize(tag->year());
            benchmark::DoNotOptimize(tag->track());
        }
        if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file()))
            if (TagLib::ID3v2::Tag* id3 = mpeg->ID3v2Tag()) {
                for (const char* id : {"TBPM", "TKEY"}) {
                    const TagLib::ID3v2::FrameList frames = id3->frameList(id);
                    if (!frames.isEmpty())
                        benchmark::DoNotOptimize(frames.front()->toString().to8Bit(true));
                }
            }
        if (TagLib::AudioProperties* props = ref.audioProperties()) {
            benchmark::DoNotOptimize(props->sampleRate());
            benchmark::DoNotOptimize(props->channels());
            benchmark::DoNotOptimize(props->bitrate());
            benchmark::DoNotOptimize(props->lengthInMilliseconds());
        }
        benchmark::DoNotOptimize(fs::file_size(path));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both loops in one run, alternating, so the ratio compares like with like.
void BM_TagFileVersusTagLib(benchmark::State& state)
{
    if (taggedCopies().size() != kFiles) {
        state.SkipWithError("ffmpeg could not make the tagged file");
        return;
    }
    readWithTagLib();   // warms the page cache
    double ours = 0, plain = 0;
    for (auto _ : state) {
        ours += readWithTagFile();
        plain += readWithTagLib();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ms_per_file"] = ours / runs / kFiles * 1000.0;
    state.counters["taglib_ms_per_file"] = plain / runs / kFiles * 1000.0;
    state.counters["ratio"] = ours / plain;
}
BENCHMARK(BM_TagFileVersusTagLib)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GetCoverArt(benchmark::State& state)
{
    if (taggedCopies().empty()) {
        state.SkipWithError("ffmpeg could not make the tagged file");
        return;
    }
    // Opening is part of it: a caller showing a track's cover opens the file to get it.
    const ZBString path(coverFile());
    ZBTagFile tags;
    int length = 0;
    for (auto _ : state) {
        unsigned char* bytes = nullptr;
        tags.open(path);
        tags.getCoverArt(&bytes, &length);
        benchmark::DoNotOptimize(bytes);
        delete[] bytes;
        tags.close();
    }
    state.counters["bytes"] = length;
}
BENCHMARK(BM_GetCoverArt)->Unit(benchmark::kMillisecond);

}  // namespace
