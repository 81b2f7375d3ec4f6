// The sampler's control layer: a pad press to the first audible frame (in 128-frame blocks of
// the slot, target one block), and writing and reading back a sampler file of eight slots
// (target 2 ms for both).

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/HeadlessProgram.h"
#include "common/ZBString.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/mixer/SamplerControls.h"

namespace {

// Drives the sampler through its control functions, with no window and no sound card. EightSlots
// writes a short tone for each slot, publishes its players in samplerPlayers and loads the tones;
// each benchmark builds its own set before the timed loop. The pad benchmark renders slot 0 by
// hand until it hears something, and the other three write or read one sampler file in the same
// temporary folder.
constexpr int kBlock = 128;

// Eight slots loaded from short WAV files in a folder of their own.
struct EightSlots {
    std::string folder;
    std::unique_ptr<ZBSamplerPlayer> players[kSamplerSlots];

    EightSlots()
    {
        folder = (std::filesystem::temp_directory_path() / "norvik-bench-sampler-file").string();
        std::filesystem::create_directories(folder);
        for (int slot = 0; slot < kSamplerSlots; ++slot) {
            players[slot].reset(createSamplerPlayer(slot));
            // The array gets a bare pointer while players keeps the ownership, so the destructor
            // has to clear the array before the players go.
            samplerPlayers[slot] = players[slot].get();
            const std::string path = folder + "/pad" + std::to_string(slot) + ".wav";
            writeWav(path, 4410);
            loadSamplerSlot(slot, ZBString(path), nullptr, 0, 127, 0, 4, false, true);
        }
    }
    ~EightSlots()
    {
        for (ZBSamplerPlayer*& player : samplerPlayers)
            player = nullptr;
        std::error_code ignored;
        // With an error_code a failed removal is dropped instead of throwing out of the
        // destructor.
        std::filesystem::remove_all(folder, ignored);
    }

    // Writes 16-bit stereo PCM with the same sine in both channels. The 4410 frames used here last
    // a tenth of a second and make 8820 samples, or 17640 data bytes.
    static void writeWav(const std::string& path, int frames)
    {
        std::vector<int16_t> samples(size_t(frames) * 2);
        for (int i = 0; i < frames; ++i)
            samples[size_t(i) * 2] = samples[size_t(i) * 2 + 1] = int16_t(8000 * std::sin(i * 0.05));
        const uint32_t bytes = uint32_t(samples.size() * 2);
        std::string header = "RIFF";
        // Appends the low bytes of value, lowest first, as RIFF wants: 44100 in four bytes becomes
        // 44 AC 00 00.
        auto put = [&header](uint32_t value, int size) {
            for (int i = 0; i < size; ++i)
                header.push_back(char((value >> (8 * i)) & 0xff));
        };
        // The RIFF size leaves out the 8 bytes before "WAVE": 4 for that word, 24 for the format
        // chunk and 8 for the data chunk's header make 36, so 17676 here.
        put(36 + bytes, 4);
        header += "WAVEfmt ";
        put(16, 4), put(1, 2), put(2, 2), put(44100, 4), put(44100 * 4, 4), put(4, 2), put(16, 2);
        header += "data";
        put(bytes, 4);
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(header.data(), 1, header.size(), file);
        std::fwrite(samples.data(), 1, bytes, file);
        std::fclose(file);
    }
};

void BM_PadPressToFirstSound(benchmark::State& state)
{
    EightSlots slots;
    std::vector<float> out(size_t(kBlock) * 2);
    int64_t blocks = 0, presses = 0;
    for (auto _ : state) {
        // Stops slot 0 so that each press starts it anew; this call is part of the measured time.
        FSamplerStop(0, 0, -1, nullptr);
        playSamplerSlot(1, 0, -1, nullptr);
        // Blocks count from 1, so sound in the first block after the press adds 1, which is the
        // target.
        for (int block = 1; block <= 64; ++block) {
            samplerPlayers[0]->syncPhase(0);
            samplerPlayers[0]->syncPhase(1);
            samplerPlayers[0]->syncPhase(2);
            samplerPlayers[0]->render(out.data(), kBlock);
            bool sounding = false;
            for (float v : out)
                sounding |= std::fabs(v) > 1e-4f;
            if (sounding) {
                blocks += block;
                break;
            }
        }
        ++presses;
    }
    state.counters["blocks_to_sound"] = double(blocks) / double(presses);
}

void BM_SaveEightSlots(benchmark::State& state)
{
    EightSlots slots;
    const std::string file = slots.folder + "/sampler.xml";
    for (auto _ : state)
        saveSamplerFile(ZBString(file));
}

void BM_LoadEightSlots(benchmark::State& state)
{
    EightSlots slots;
    const std::string file = slots.folder + "/sampler.xml";
    // Loading needs a file to read, so one is saved before the timed loop.
    saveSamplerFile(ZBString(file));
    for (auto _ : state)
        loadSamplerFile(ZBString(file), ZBString());
}

void BM_SaveAndLoadEightSlots(benchmark::State& state)
{
    EightSlots slots;
    const std::string file = slots.folder + "/sampler.xml";
    for (auto _ : state) {
        saveSamplerFile(ZBString(file));
        loadSamplerFile(ZBString(file), ZBString());
    }
}

}  // namespace

BENCHMARK(BM_PadPressToFirstSound)->Iterations(1000)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);
BENCHMARK(BM_SaveEightSlots)->Iterations(200)->Unit(benchmark::kMillisecond)->Setup(bench::withoutStartedProgram);
BENCHMARK(BM_LoadEightSlots)->Iterations(200)->Unit(benchmark::kMillisecond)->Setup(bench::withoutStartedProgram);
BENCHMARK(BM_SaveAndLoadEightSlots)->Iterations(200)->Unit(benchmark::kMillisecond)->Setup(bench::withoutStartedProgram);
