// Deck loading times for a local MP3: to the first audible frame with play-after-load, and to a
// fully decoded and analysed five-minute track.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codecs/ZBCodecBase.h"
#include "dsp/engine/CSoundSource.h"

namespace {

using Clock = std::chrono::steady_clock;

// Five minutes of a tone that beeps every second, made once with ffmpeg.
const std::string& fiveMinuteMp3()
{
    // The lambda runs once per process, so both benchmarks share one path, and a failed ffmpeg run
    // is remembered as an empty string instead of being tried again.
    static const std::string path = [] {
        const std::string file = std::filesystem::temp_directory_path() / "norvik-bench-deck-5min.mp3";
        // Only existence is checked, so a change to the command below takes effect once the old
        // file has been deleted.
        if (!std::filesystem::exists(file)) {
            const std::string command = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:beep_factor=4:duration=300 "
                                        "-ac 2 -ar 44100 -b:a 192k '" + file + "'";
            if (std::system(command.c_str()) != 0)
                return std::string();
        }
        return file;
    }();
    return path;
}

ZBCodecParams requestFor(const std::string& path, bool playAfterLoad)
{
    ZBCodecParams request;
    request.path = ZBString(path.c_str());
    request.deckFlag = playAfterLoad;
    return request;
}

// Empties the deck between iterations by loading an empty path. The request is repeated until
// loadTrack returns 1, then the load thus started is awaited; here kLoadFailed is the expected
// end, not an error.
void unload(CSoundSource& deck)
{
    while (deck.loadTrack(requestFor("", false)) != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (deck.getLoadEvent() != CSoundSource::kLoadFailed)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BM_DeckLoadToAnalysed5MinMp3(benchmark::State& state)
{
    const std::string& file = fiveMinuteMp3();
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    CSoundSource deck(0, ZBString("/tmp"));
    for (auto _ : state) {
        const auto start = Clock::now();
        deck.loadTrack(requestFor(file, false));
        while (deck.getLoadEvent() != CSoundSource::kLoadComplete)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // UseManualTime reports this value. It is taken before unload, so emptying the deck is not
        // counted; the poll above can add a little over 200 microseconds.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        unload(deck);
        state.ResumeTiming();
    }
}

// The device is paced in real time (512-frame blocks); the time runs from the load request to
// the first block with sound.
void BM_DeckLoadToFirstAudioAutoplayMp3(benchmark::State& state)
{
    const std::string& file = fiveMinuteMp3();
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    CSoundSource deck(0, ZBString("/tmp"));
    for (auto _ : state) {
        // Both flags are captured by reference, so they must outlive the thread; the join below
        // sees to that.
        std::atomic<bool> heard{false};
        std::atomic<bool> stop{false};
        std::thread device([&] {
            std::vector<float> block(2 * 512);
            auto next = Clock::now();
            while (!stop.load()) {
                deck.render(block.data(), 512);
                // Silence means exactly 0.0f in both channels. The break leaves only this scan,
                // and the thread goes on rendering until stop is set.
                for (float s : block)
                    if (s != 0.0f) {
                        heard = true;
                        break;
                    }
                // The integer division gives 11,609 microseconds per block. Adding it to next, not
                // to the current time, keeps render time from stretching the pace.
                next += std::chrono::microseconds(512 * 1000000LL / 44100);
                std::this_thread::sleep_until(next);
            }
        });
        const auto start = Clock::now();
        deck.loadTrack(requestFor(file, true));
        while (!heard.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        stop = true;
        // Joined before unload, so this thread makes no render call while the deck is being
        // emptied.
        device.join();
        state.PauseTiming();
        unload(deck);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_DeckLoadToAnalysed5MinMp3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeckLoadToFirstAudioAutoplayMp3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
