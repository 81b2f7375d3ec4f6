#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "codecs/ZBCodecBase.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBDeckTrackSource.h"

// Reaches into a deck for the tests that must hold its lock or call its splice search alone.
class CSoundSourceProbe {
public:
    static std::mutex& deckLock(CSoundSource& deck) { return deck.deckLock; }
    static int searchSplice(const CSoundSource& deck, int64_t windowStart, int spliceLength, const float* left,
                            const float* right, int len)
    {
        return deck.searchSplice(windowStart, spliceLength, left, right, len, len);
    }
};

namespace deckfixtures {

constexpr int kRate = 44100;

// Interleaved stereo audio generated for a test.
using Audio = std::vector<float>;

inline Audio tone(double hz, double seconds, float amplitude = 0.5f)
{
    const int frames = int(seconds * kRate);
    Audio a(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        a[2 * i] = a[2 * i + 1] = amplitude * float(std::sin(2.0 * M_PI * hz * i / kRate));
    return a;
}

inline Audio noise(double seconds, uint32_t seed = 7)
{
    const int frames = int(seconds * kRate);
    Audio a(size_t(frames) * 2);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.9f, 0.9f);
    for (float& s : a)
        s = value(random);
    return a;
}

// A click (a short decaying burst) on every beat at the given tempo.
inline Audio clicks(double bpm, double seconds)
{
    const int frames = int(seconds * kRate);
    Audio a(size_t(frames) * 2, 0.0f);
    const double beat = 2646000.0 / bpm;
    for (double start = 0; start < frames; start += beat) {
        for (int i = 0; i < 441 && int(start) + i < frames; ++i) {
            const float v = 0.8f * float(std::exp(-i / 60.0) * std::sin(2.0 * M_PI * 2000.0 * i / kRate));
            a[2 * (size_t(start) + i)] = a[2 * (size_t(start) + i) + 1] = v;
        }
    }
    return a;
}

// Hands the deck generated audio. Reads can be held back chunk by chunk to watch a decode.
class FakeTrackSource : public ZBDeckTrackSource {
public:
    explicit FakeTrackSource(Audio audio) : audio(std::move(audio)) {}

    bool open(ZBCodecParams& request) override
    {
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            opening = true;
            gateChanged.notify_all();
            gateChanged.wait(lock, [&] { return !openHeld; });
            opening = false;
        }
        if (request.path == ZBString("missing"))
            return false;
        if (request.path == ZBString("empty"))
            request.format.frames = 0;
        else if (request.path == ZBString("huge"))
            request.format.frames = CSoundSource::kMaxTrackFrames;
        else
            request.format.frames = int(audio.size() / 2);
        isOpen = true;
        return true;
    }

    int read(float* dst, int frames, int position) override
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        gateChanged.wait(lock, [&] { return chunksRead < chunksAllowed; });
        ++chunksRead;
        const int available = std::max(0, int(audio.size() / 2) - position);
        const int n = std::min(frames, available);
        std::copy(audio.begin() + 2 * size_t(position), audio.begin() + 2 * size_t(position + n), dst);
        return n;
    }

    void close() override { isOpen = false; }

    // Lets n more chunk reads through (a negative n lets everything through).
    void allowChunks(int n)
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        chunksAllowed = n < 0 ? INT32_MAX : chunksRead + n;
        gateChanged.notify_all();
    }
    void holdReads()
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        chunksAllowed = chunksRead;
    }
    // Holds the next opens until allowOpen; waitForOpen waits until one is held there.
    void holdOpen()
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        openHeld = true;
    }
    bool waitForOpen()
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        return gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return opening; });
    }
    void allowOpen()
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        openHeld = false;
        gateChanged.notify_all();
    }

    const Audio audio;
    std::atomic<bool> isOpen{false};

private:
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    int chunksRead = 0;
    int chunksAllowed = INT32_MAX;
    bool openHeld = false;
    bool opening = false;
};

inline ZBCodecParams requestFor(const char* path, bool playAfterLoad = false)
{
    ZBCodecParams request;
    request.path = ZBString(path);
    request.deckFlag = playAfterLoad;
    return request;
}

// How long a test waits for another thread before it fails: a sanitizer build on a busy machine
// decodes a minute of audio in over 20 s.
#ifdef NORVIK_SANITIZED
constexpr std::chrono::seconds kWaitBound{120};
#else
constexpr std::chrono::seconds kWaitBound{20};
#endif

// Waits for a condition that another thread brings about; fails after a generous timeout.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kWaitBound)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A deck with a fake source and helpers to play it through a pumped audio thread.
struct DeckUnderTest {
    explicit DeckUnderTest(Audio audio)
    {
        auto fake = std::make_unique<FakeTrackSource>(std::move(audio));
        source = fake.get();
        char pattern[] = "/tmp/deck-stripes-XXXXXX";
        if (mkdtemp(pattern))
            stripes = pattern;
        deck = std::make_unique<CSoundSource>(0, ZBString(stripes), std::move(fake));
    }
    ~DeckUnderTest()
    {
        deck.reset();   // closes the track, which may write its stripe
        if (!stripes.empty())
            std::filesystem::remove_all(stripes);
    }

    // Loads a track and waits until it is decoded.
    bool loadAndDecode(bool playAfterLoad = false)
    {
        if (deck->loadTrack(requestFor("track.wav", playAfterLoad)) != 1)
            return false;
        return waitUntil([&] { return deck->getLoadEvent() == CSoundSource::kLoadComplete; });
    }

    // Renders frames in blocks of blockFrames and returns the interleaved output.
    Audio renderFrames(int frames, int blockFrames = 512)
    {
        Audio out(size_t(frames) * 2);
        for (int done = 0; done < frames; done += blockFrames) {
            const int n = std::min(blockFrames, frames - done);
            deck->render(out.data() + 2 * size_t(done), n);
        }
        return out;
    }

    std::string stripes;   // this deck's own stripes folder, removed with it
    FakeTrackSource* source;
    std::unique_ptr<CSoundSource> deck;
};

}  // namespace deckfixtures
