#pragma once

#include "codecs/ZBDecoderManager.h"
#include "dsp/engine/ZBDeckTrackSource.h"

// A deck's track source in the program: the deck's own decoder manager.
class ZBDeckDecoderSource : public ZBDeckTrackSource {
public:
    explicit ZBDeckDecoderSource(int deckIndex) : manager(deckIndex) {}

    // One second per read is what the deck asks for.
    bool open(ZBCodecParams& request) override { return manager.open(request, 1.0f); }
    int read(float* dst, int frames, int position) override { return manager.readSamples(dst, frames, position); }
    void close() override { manager.close(); }
    void notifyPlayPosition(int frame, bool loopActive) override { manager.notifyPlayPosition(frame, loopActive); }
    bool hadErrors(double& goodFraction) override
    {
        goodFraction = manager.hasError() ? manager.getErrorFraction() : 1.0;
        return manager.hasError();
    }

private:
    ZBDecoderManager manager;
};
