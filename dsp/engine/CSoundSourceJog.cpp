// Jog wheel, touch platter, pointer scratch and search wheel: they all hold the deck by hand and
// set the speed the render ramps to.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dsp/engine/CSoundSource.h"

namespace {

// Each pair turns hand travel into frames, then the remaining distance into a speed: a jog gap of
// 1890 frames commands speed 1.0.
constexpr double kJogFramesPerUnit = 41.0;
constexpr double kJogSpeedDivisor = 1890.0;
constexpr double kScratchFramesPerUnit = 31.0;
constexpr double kScratchSpeedDivisor = 2250.0;

}  // namespace

int CSoundSource::clampToTrack(double target) const
{
    // An empty track gives last = 0, so the clamp bounds never cross and the result is 0.
    const int last = std::max(0, length.load() - 1);
    return int(std::clamp(target, 0.0, double(last)));
}

void CSoundSource::takeHandControl()
{
    // Later moves are measured from this anchor, so it must be taken before the deck starts to
    // follow the hand.
    anchor.store(int(std::floor(position.load())));
    easing.store(0);
    // Read before playing is forced to 1 below, otherwise the release could not restore a stopped
    // deck.
    const int before = playing.load();
    wasPlaying.store(trackOpen.load() ? before : 0);
    if (!before) {
        stopSpeedRequest.store(1);
        cueHeld.store(1);   // moved by hand while stopped: the next cue press stores here
    }
    commandedSpeed.store(0.0);
    playing.store(1);
    // Stored last with release order: updateScratch loads it with acquire and so sees the anchor
    // and mode set before it.
    handControl.store(1, std::memory_order_release);
}

void CSoundSource::startJogTouch()
{
    // A repeated touch must not run takeHandControl again, since wasPlaying would then record the
    // forced playing state.
    if (handControl.load())
        return;
    searchAccumulator.store(0);
    releaseCountdown.store(0);
    scratchFirst.store(0);
    touchMode.store(1);
    takeHandControl();
}

void CSoundSource::releaseJogTouch()
{
    if (!handControl.load() || !touchMode.load())
        return;
    playing.store(wasPlaying.load());
    commandedSpeed.store(targetSpeed.load());
    touchMode.store(0);
    // startJogTouch does not clear the offset, so it is zeroed here for the next touch to start at
    // its own anchor.
    jogOffset.store(0.0f);
    searchAccumulator.store(0);
    handControl.store(0, std::memory_order_release);
}

void CSoundSource::setJogTouched(bool touched)
{
    // Set before the touch starts, because updateScratch lets an unheld touch time out.
    touchHeld.store(touched ? 1 : 0);
    if (touched)
        startJogTouch();
    else
        releaseJogTouch();
}

void CSoundSource::moveJogWheel(int value, int reference, int encoding, bool forceTouch, int resolution)
{
    if (loadPending.load())
        return;
    searchAccumulator.store(0);
    bool backwards = false;
    int g = 0;
    const bool script = reference == kScriptReference;
    if (script) {
        // The floor of 4 keeps the divisor above zero; value 1 at resolution 128 gives 1936 / 128
        // = 15.
        g = std::max(1, std::abs(value) * 22 * 88 / std::max(resolution, 4));
        backwards = value < 0;
    } else if (encoding == 2 || encoding == 0x8000 || encoding == 0x10000 || encoding == 0x100000) {
        // Relative MIDI values around the centre 64.
        backwards = value < 64;
        // With encoding 2, value 67 gives 30 forwards and 61 gives 30 backwards.
        const int factor = encoding == 2 ? 10 : (encoding == 0x8000 ? 3 : 6);
        g = factor * std::abs(value - 64);
    } else {
        // An absolute wheel position against the previous one (which may have wrapped).
        const int difference = std::abs(value - reference);
        if (value > reference) {
            // A large jump counts as a wrap: 2 to 126 differs by 124 and is backwards, 126 to 2 is
            // forwards.
            backwards = difference > 96;
        } else if (value < reference) {
            backwards = difference < 97;
        } else if (value == 64 || value == 65) {
            backwards = value == 64;
            g = 10;
        } else {
            backwards = lastBackwards.load() != 0;
        }
        // Larger differences leave g at 0, which the touched branch replaces with 10.
        if (difference >= 1 && difference <= 69)
            g = 6 * difference;
    }
    lastBackwards.store(backwards ? 1 : 0);

    if (handControl.load() && touchMode.load()) {
        if (g <= 0)
            g = 10;
        jogStep.store(float(g));
        const float offset = jogOffset.load() + (backwards ? -float(g) : float(g));
        jogOffset.store(offset);
        // The target comes from the anchor plus the summed offset, so rounding does not build up
        // from step to step.
        const int target = clampToTrack(std::lrintf(float(anchor.load()) + offset * float(kJogFramesPerUnit)));
        commandedSpeed.store((target - position.load()) / kJogSpeedDivisor);
        // updateScratch counts this up to its limit, so the higher start releases sooner: with
        // limit 20, after 16 calls instead of 18.
        releaseCountdown.store(script ? 5 : 3);
    } else if (!playing.load() || forceTouch || scratchMode.load()) {
        // This message only takes hold of the deck; its g is not added to the offset.
        startJogTouch();
        releaseCountdown.store(3);
    } else {
        // A playing deck's untouched wheel nudges: a short 2 % bend.
        if (backwards) {
            setTimedPitchBend(4, timedBendUp > 0 ? 1 : timedBendUp);
        } else {
            setTimedPitchBend(timedBendDown > 0 ? 1 : timedBendDown, 4);
        }
        setPitchBendStepMode(true);
    }
}

void CSoundSource::startScratch(int value, bool absolute)
{
    if ((handControl.load() && touchMode.load()) || loadPending.load())
        return;
    absoluteScratch.store(absolute ? 1 : 0);
    scratchTotal.store(0);
    // First and last start equal, so the deck stands still until the pointer moves.
    scratchFirst.store(value);
    scratchLast.store(value);
    scratchLastDelta.store(0);
    touchMode.store(0);
    takeHandControl();
}

void CSoundSource::scratchMove(int value)
{
    if (!handControl.load() || touchMode.load())
        return;
    int target;
    if (absoluteScratch.load()) {
        const int total = scratchTotal.load() + value;
        scratchTotal.store(total);
        target = clampToTrack(double(anchor.load()) + total);
    } else {
        // A falling value moves forwards: from 300 to 290 is 310 frames, or speed 0.138 while the
        // position is still at the anchor.
        target = clampToTrack(anchor.load() + (scratchFirst.load() - value) * kScratchFramesPerUnit);
        scratchLastDelta.store(scratchLast.load() - value);
        scratchLast.store(value);
    }
    commandedSpeed.store((target - position.load()) / kScratchSpeedDivisor);
}

void CSoundSource::stopScratch()
{
    if (!handControl.load() || touchMode.load())
        return;
    // The hand's speed must be read before targetSpeed overwrites it below.
    const double s = std::fabs(commandedSpeed.load());
    // Absolute scratches leave this delta at 0, so they neither ease out nor fling.
    const int lastDelta = std::abs(scratchLastDelta.load());
    const bool keyLocked = keyLock.load() != 0;
    if (s > 1.5 && wasPlaying.load() && lastDelta > 14 && !keyLocked)
        easing.store(1);
    if (s > 0.25 && !wasPlaying.load() && lastDelta > 20) {
        // A fling starts a stopped deck.
        if (!keyLocked)
            easing.store(1);
        wasPlaying.store(1);
    }
    commandedSpeed.store(targetSpeed.load());
    playing.store(wasPlaying.load());
    handControl.store(0, std::memory_order_release);
}

// Repeats the speed calculation as the position advances, so the deck slows towards its target
// instead of running on at the last commanded speed. In touch mode it also counts calls and lets
// go after the limit, unless the platter is held.
void CSoundSource::updateScratch(int limit)
{
    if (!handControl.load(std::memory_order_acquire))
        return;
    if (touchMode.load()) {
        const int target = clampToTrack(std::lrintf(jogOffset.load() * float(kJogFramesPerUnit) + float(anchor.load())));
        commandedSpeed.store((target - position.load()) / kJogSpeedDivisor);
        const int ticks = releaseCountdown.load() + 1;
        releaseCountdown.store(ticks);
        if (ticks > limit && !touchHeld.load()) {
            releaseJogTouch();
            releaseCountdown.store(0);
        }
        return;
    }
    const int total = absoluteScratch.load() ? scratchTotal.load()
                                             : int((scratchFirst.load() - scratchLast.load()) * kScratchFramesPerUnit);
    commandedSpeed.store((clampToTrack(double(anchor.load()) + total) - position.load()) / kScratchSpeedDivisor);
}

int CSoundSource::searchJogWheel(int movement, int resolution)
{
    int sum = searchAccumulator.load();
    // A reversal restarts the sum with the new movement, and a zero movement clears it.
    const bool sameSign = (sum > 0 && movement > 0) || (sum < 0 && movement < 0) || (sum == 0 && movement == 0);
    sum = sameSign ? sum + movement : movement;
    searchAccumulator.store(sum);
    // Returns the running sum until the travel passes 4 % of the resolution: at 128, a sum of 5
    // waits and 6 skips. Zero resolution leaves before the division.
    if (resolution == 0 || std::fabs(double(sum) / resolution) <= 0.04)
        return sum;
    const int beat = skipBeats(sum < 0 ? -1 : 1, 4);
    searchAccumulator.store(0);
    // A negative skip result becomes 1 while a load is pending, otherwise 0.
    return beat >= 0 ? beat : (loadPending.load() ? 1 : 0);
}
