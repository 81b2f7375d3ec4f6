// Beat-grid editing through the deck, beat and bar skips, tempo and phase sync, and keys.

#include <cmath>

#include "dsp/engine/CSoundSource.h"

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr int kMaxPitch = 5000;   // ±50 %

}  // namespace

// --- Grid ---

double CSoundSource::getBeatLengthAt(double at)
{
    // A negative argument stands for the current play position; setGridBpm and setFirstBeatAt
    // follow the same rule.
    if (at < 0.0)
        at = position.load(relaxed);
    return readGrid([at](const ZBBeatGrid& grid) { return grid.getBeatLength(at); });
}

void CSoundSource::setGridBpm(double bpm, double at)
{
    if (at < 0.0)
        at = position.load(relaxed);
    editGrid([&](ZBBeatGrid& grid) { grid.setBpm(at, bpm); });
}

void CSoundSource::adjustBeatLength(double delta)
{
    const double at = position.load(relaxed);
    editGrid([&](ZBBeatGrid& grid) { grid.changeBeatLength(at, delta); });
}

void CSoundSource::shortenBeat(double amount)
{
    const double at = position.load(relaxed);
    editGrid([&](ZBBeatGrid& grid) { grid.shortenBeat(at, amount); });
}

void CSoundSource::lengthenBeat(double amount)
{
    const double at = position.load(relaxed);
    editGrid([&](ZBBeatGrid& grid) { grid.lengthenBeat(at, amount); });
}

void CSoundSource::shiftBeatGrid(double delta)
{
    const double at = position.load(relaxed);
    editGrid([&](ZBBeatGrid& grid) { grid.shiftFirstBeat(at, delta); });
}

void CSoundSource::setFirstBeatAt(double at)
{
    if (at < 0.0)
        at = position.load(relaxed);
    editGrid([&](ZBBeatGrid& grid) { grid.setFirstBeat(at); });
}

bool CSoundSource::addGridSection()
{
    const double at = position.load(relaxed);
    // The result leaves the edit through this captured flag, so it stays false unless addSection
    // runs and reports success.
    bool added = false;
    editGrid([&](ZBBeatGrid& grid) { added = grid.addSection(at); });
    return added;
}

void CSoundSource::removeGridSection()
{
    const double at = position.load(relaxed);
    editGrid([&](ZBBeatGrid& grid) { grid.removeSection(at); });
}

int CSoundSource::getGridSectionCount()
{
    return readGrid([](const ZBBeatGrid& grid) { return grid.getSectionCount(); });
}

double CSoundSource::jumpToGridSection(int index)
{
    double beat = 0.0;
    const double start = readGrid([&](const ZBBeatGrid& grid) { return grid.getSectionStart(index, &beat); });
    // Lands 0.65 of a beat past the section's start: start 44100 with a beat of 22050 seeks to
    // 58432.5. A negative start means no seek and goes back to the caller as it is.
    if (start >= 0.0)
        seek(start + 0.65 * beat);
    return start;
}

// --- Skips ---

int CSoundSource::skipBeats(int sign, int steps)
{
    // Forward is the play direction.
    if (commandedSpeed.load(relaxed) < 0.0)
        sign = -sign;
    // A seek still waiting is the base, so quick repeated skips add up instead of each starting
    // from the old position.
    double at = seekRequest.load(relaxed);
    if (at < 0.0)
        at = position.load(relaxed);
    const int len = length.load();
    int lastBeat = -1;
    for (int step = 0; step < steps; ++step) {
        // Tested anew for each step; a refused step moves nothing. If all are refused, lastBeat
        // stays -1 and no seek is made.
        if (!deckUsable() || loopInPending.load() || handControl.load())
            continue;
        const double b = refreshBeatLength();
        lastBeat = int(b);
        if (!loopActive.load()) {
            // Without a loop, a step that would leave the track is dropped whole, not shortened to
            // the edge.
            const double to = at + sign * b;
            if (to >= 0.0 && to < len)
                at = to;
            continue;
        }
        const int start = loopStart.load(), end = loopEnd.load(), loopLen = loopLength.load();
        if (b >= loopLen)
            continue;
        // A step over a loop edge re-enters at the other one. In a loop from 1000 to 5000 with a
        // beat of 1000, forward from 4500 gives 5500 and then 1500; back from 1200 gives 200 and
        // then 4200.
        double to = at + sign * b;
        if (sign > 0 && to >= end)
            to = to - end + start;
        else if (sign < 0 && to < start)
            to = end - (start - to);
        at = to;
    }
    if (lastBeat >= 0)
        seek(at);
    return lastBeat;
}

// --- Sync ---

int CSoundSource::matchTempo(CSoundSource* other)
{
    const double own = getBpm();
    const double theirs = other->loadPending.load() ? 0.0 : other->getBpm();
    if (own <= 0.0 || theirs <= 0.0)
        return 0;
    // Pitch counts hundredths of a percent. If the other deck has 126 BPM at pitch 200 and this
    // one 120, 1.02 * 126 / 120 = 1.071, so p is 710. Past kMaxPitch the pitch is left alone and 0
    // returned.
    const long p = std::lrint(((other->getPitch() / 10000.0 + 1.0) * theirs / own - 1.0) * 10000.0);
    if (std::labs(p) > kMaxPitch)
        return 0;
    if (p != getPitch())
        setPitch(int(p));
    return 1;
}

int CSoundSource::syncTo(CSoundSource* other)
{
    if (!other || loadPending.load() || shuttingDown.load() || !ready.load())
        return 0;
    if (!playing.load()) {
        playing.store(1);
        setPlaying(1);
    }
    if (!matchTempo(other))
        return 0;
    syncMaster.store(other);
    // The release store comes after the master is stored and pairs with the acquire load in
    // syncPhase, whose relaxed read of syncMaster then sees this master.
    phaseSyncPending.store(1, std::memory_order_release);
    return 1;
}

int CSoundSource::matchBpm(CSoundSource* other)
{
    if (!other || loadPending.load() || shuttingDown.load() || !ready.load())
        return 0;
    return matchTempo(other);
}

// Pass 0 caches this deck's beat phase and length, pass 1 compares phases and moves the deck. Both
// decks must finish pass 0 before either runs pass 1, or phases of different moments are compared.
void CSoundSource::syncPhase(int pass)
{
    const double speed = renderSpeed.load(relaxed);
    if (pass == 0) {
        int section, bar, beat;
        double barPhase, beatPhase, bpm, barLen, beatLen;
        if (getBeatInfo(position.load(relaxed), section, bar, beat, barPhase, beatPhase, bpm, barLen, beatLen)) {
            // In reverse the phase is mirrored so that it still grows along the play direction:
            // 0.25 becomes 0.75.
            cachedBeatPhase.store(speed < 0.0 ? 1.0 - beatPhase : beatPhase, relaxed);
            cachedBeatLength.store(beatLen, relaxed);
        }
        return;
    }
    // While the rendered speed still differs from the commanded one the request stays pending, and
    // a later pass 1 tries again.
    if (pass != 1 || !phaseSyncPending.load(std::memory_order_acquire) || speed != commandedSpeed.load(relaxed))
        return;
    CSoundSource* master = syncMaster.load(relaxed);
    if (!master)
        return;
    // The difference is folded to half a beat at most, to take the shorter way: 0.9 against 0.1
    // gives 0.8, then -0.2.
    double d = cachedBeatPhase.load(relaxed) - master->cachedBeatPhase.load(relaxed);
    if (d > 0.5)
        d -= 1.0;
    else if (d < -0.5)
        d += 1.0;
    const double shift = (speed < 0.0 ? -1.0 : 1.0) * -d * cachedBeatLength.load(relaxed);
    if (!loadPending.load(relaxed) && !shuttingDown.load(relaxed) && ready.load(relaxed)) {
        const double at = position.load(relaxed);
        double to = at + shift;
        if (!loopActive.load(std::memory_order_acquire)) {
            if (to >= 0.0 && to <= length.load(relaxed))
                position.store(to, relaxed);
        } else {
            // In a loop, a target past an edge is moved by one beatLength towards the inside and
            // dropped if it still misses.
            const double lo = nextStart.load(relaxed), hi = nextEnd.load(relaxed);
            const int b = beatLength.load(relaxed);
            if (to < lo)
                to += b;
            else if (to > hi)
                to -= b;
            if (to >= lo && to <= hi)
                position.store(to, relaxed);
        }
    }
    // Cleared even if the move was dropped: a request gets one attempt.
    phaseSyncPending.store(0, relaxed);
}

// --- Keys ---

int CSoundSource::getOriginalKey()
{
    std::lock_guard<std::mutex> guard(deckLock);
    const int k = currentDetails.pitch_key;
    return k >= 1 && k <= 24 ? k : 0;
}

int CSoundSource::getCurrentKey()
{
    const int k = getOriginalKey();
    if (k == 0)
        return 0;
    // keyShift counts hundredths of a semitone, so 149 rounds to 1.
    const int semitones = int(std::lrintf(float(keyShift.load()) / 100.0f));
    // Shifts of a whole octave or more wrap as well, so the key stays in its group of twelve.
    const int shifted = (((k - 1) % 12 + semitones) % 12 + 12) % 12;
    // Key 22 raised by 4 semitones: 9 + 4 wraps to 1, and 12 + 1 + 1 gives key 14.
    return (k - 1) / 12 * 12 + shifted + 1;
}
