/*
 * Feeds one live input to the mixer, either as plain audio or as the control signal of a linked
 * deck. Control threads flip timecodeMode, and render reads it once per block: with the mode off
 * or no deck, the input frames go straight out; otherwise the analyzer's speed and position values
 * steer the deck, which renders the block. Without a deck the queries return fixed fallback
 * values.
 */
#include "dsp/engine/CLiveInputSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBTimecodeAnalyzer.h"

CLiveInputSource::CLiveInputSource(CSoundSource* d, int frames)
    : bufferFrames(std::max(frames, kMinBufferFrames)),
      buffer(new float[size_t(bufferFrames) * 2]()),
      deck(d),
      analyzer(std::make_unique<ZBTimecodeAnalyzer>())
{
    savedKeyLock.store(deck ? deck->getKeyLock() : 0);
}

CLiveInputSource::~CLiveInputSource() = default;

void CLiveInputSource::setTimecodeMode(bool on)
{
    timecodeMode.store(on ? 1 : 0);
    if (!deck)
        return;
    // The saved flag comes from construction or the last saveKeyLock, not from the moment the mode
    // was switched on.
    if (on)
        deck->setKeyLock(false);
    else
        deck->setKeyLock(savedKeyLock.load());
}

void CLiveInputSource::saveKeyLock()
{
    savedKeyLock.store(deck ? deck->getKeyLock() : 0);
}

void CLiveInputSource::playPause(bool) {}

bool CLiveInputSource::isLoaded()
{
    return true;
}

double CLiveInputSource::getPosition()
{
    return deck ? deck->getPosition() : 0.0;
}

int CLiveInputSource::getLengthSamples()
{
    return deck ? deck->getLengthSamples() : -1;
}

double CLiveInputSource::getLengthSeconds()
{
    return deck ? deck->getLengthSeconds() : -1.0;
}

double CLiveInputSource::getBpm()
{
    return deck ? deck->getBpm() : 0.0;
}

bool CLiveInputSource::getBeatInfo(double, int&, int&, int&, double&, double&, double&, double&, double&)
{
    return false;
}

void CLiveInputSource::syncPhase(int pass)
{
    if (deck)
        deck->syncPhase(pass);
}

void CLiveInputSource::render(float* out, int frames)
{
    frames = std::clamp(frames, 0, bufferFrames);
    std::memcpy(out, buffer.get(), size_t(frames) * 2 * sizeof(float));
    if (!timecodeMode.load(std::memory_order_relaxed) || !deck)
        return;
    const double speed = analyzer->analyze(buffer.get(), frames);
    const int d = analyzer->getValue();
    const int e = analyzer->getPreviousValue();
    // Two consecutive code words agreeing within 2 are trusted; a value that moved by more than
    // one step from the last trusted one is a needle drop.
    if (d > 0 && e > 0 && std::abs(e - d) < 3) {
        // lastAccepted starts at 0, so a first value above 1 also seeks. Value 100 lands on frame
        // 448000.
        if (std::abs(lastAccepted - d) > 1) {
            const double target = double(d) * kFramesPerValue;
            if (target < double(deck->getLengthSamples())) {
                deck->playPauseFromAudioThread(true);
                deck->seek(target);
            }
        }
        // Kept even when the target lies past the track's end, so the same value does not count as
        // a new jump in the next block.
        lastAccepted = d;
    }
    deck->setTimecodeSpeed(speed);
    deck->render(out, frames);
}
