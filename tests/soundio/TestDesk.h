#pragma once

#include <array>
#include <cmath>
#include <memory>

#include "dsp/engine/ZBAudioSource.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "dsp/engine/ZBMixerSetup.h"

// A sine source that keeps its phase across blocks (left and right at their own levels), so a
// mix rendered in any block sizes comes out the same.
class ToneSource : public ZBAudioSource {
public:
    ToneSource(double hz, float left, float right) : hz(hz), left(left), right(right) {}
    void playPause(bool) override {}
    bool isLoaded() override { return true; }
    double getPosition() override { return double(position); }
    int getLengthSamples() override { return -1; }
    double getLengthSeconds() override { return -1.0; }
    double getBpm() override { return 0.0; }
    bool getBeatInfo(double, int&, int&, int&, double&, double&, double&, double&, double&) override { return false; }
    void syncPhase(int) override {}
    void render(float* out, int frames) override
    {
        for (int i = 0; i < frames; ++i, ++position) {
            const float v = hz == 0.0 ? 1.0f : float(std::sin(2.0 * M_PI * hz * double(position) / 44100.0));
            out[2 * i] = left * v;
            out[2 * i + 1] = right * v;
        }
    }

private:
    double hz;
    float left;
    float right;
    long long position = 0;
};

// The main desk as the application sets it up: two deck channels, the pre-listen and filler
// places, eight samplers, microphone and master channels. The mixer-channel registry must exist.
struct TestDesk {
    // othersToo false: deck A alone makes a sound.
    explicit TestDesk(double deckAHz = 1000.0, float deckALevel = 0.5f, bool othersToo = true)
        : deckA(deckAHz, deckALevel, deckALevel * 0.5f),
          deckB(700.0, othersToo ? 0.2f : 0.0f, othersToo ? 0.3f : 0.0f),
          sampler(300.0, othersToo ? 0.1f : 0.0f, othersToo ? 0.05f : 0.0f),
          preListen(2000.0, othersToo ? 0.25f : 0.0f, othersToo ? 0.25f : 0.0f),
          mixer(22050)
    {
        channels[0] = std::make_unique<ZBMixerChannel>(&deckA, nullptr, false);
        channels[1] = std::make_unique<ZBMixerChannel>(&deckB, nullptr, false);
        microphone = std::make_unique<ZBMixerChannel>(nullptr, nullptr, true);
        master = std::make_unique<ZBMixerChannel>(nullptr, nullptr, true);
        ZBMixerSources sources;
        sources.decks[0] = channels[0].get();
        sources.decks[1] = channels[1].get();
        sources.preListen = &preListen;
        sources.samplers[0] = &sampler;
        sources.microphone = microphone.get();
        sources.master = master.get();
        ok = setUpMixer(mixer, sources);
    }

    ToneSource deckA;
    ToneSource deckB;
    ToneSource sampler;
    ToneSource preListen;
    std::array<std::unique_ptr<ZBMixerChannel>, 2> channels;
    std::unique_ptr<ZBMixerChannel> microphone;
    std::unique_ptr<ZBMixerChannel> master;
    ZBMixer mixer;
    bool ok = false;
};

// The five buses of a desk rendered directly: what the engine must route.
struct Buses {
    explicit Buses(int frames) : frames(frames)
    {
        for (auto& b : bus)
            b.assign(size_t(frames) * 2, 0.0f);
    }
    void render(ZBMixer& mixer)
    {
        float* decks[2] = {bus[0].data(), bus[1].data()};
        mixer.renderOutputs(decks, bus[2].data(), bus[3].data(), bus[4].data(), frames);
    }
    enum { kDeckA, kDeckB, kAux, kPhones, kMaster };
    int frames;
    std::array<std::vector<float>, 5> bus;
};
