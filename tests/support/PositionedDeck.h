#pragma once

#include <atomic>
#include <string>

#include "codecs/ZBDecoderManager.h"
#include "dsp/engine/ZBAudioSource.h"

// A loaded deck that only has a position (set by the test, from any thread) and a length: what a
// deck's video renderer asks of the deck it follows.
class PositionedDeck : public ZBAudioSource {
public:
    static constexpr double kEngineRate = 44100.0;

    explicit PositionedDeck(double length = 10.0) : lengthSeconds(length) {}

    void playPause(bool) override {}
    bool isLoaded() override { return true; }
    double getPosition() override { return seconds.load() * kEngineRate; }
    int getLengthSamples() override { return int(lengthSeconds * kEngineRate); }
    double getLengthSeconds() override { return lengthSeconds; }
    double getBpm() override { return 120.0; }
    bool getBeatInfo(double, int&, int&, int&, double&, double&, double&, double&, double&) override { return false; }
    void render(float*, int) override {}
    void syncPhase(int) override {}

    std::atomic<double> seconds{0.0};
    double lengthSeconds;
};

// The request a deck's loader makes for a file with a video: stereo float at the engine's rate.
inline ZBCodecParams videoRequestFor(const std::string& path)
{
    ZBCodecParams request;
    request.path = ZBString(path);
    request.videoPath = ZBString(path);
    request.format = ZBAudioFormat{44100, 2, 32, 32, 0, false};
    return request;
}
