// Cue points, the cue button and the loop engine of the deck player.

#include <algorithm>
#include <cmath>

#include "dsp/engine/CSoundSource.h"

namespace {

// Keeps the cue points and loops of a deck in atomics that command methods write and the render
// reads. A loop has two sets of bounds: loopStart, loopEnd and loopLength are being played, while
// nextStart, nextEnd and nextLength hold what is wanted next. While the deck plays, the render
// passes its position through loopFrame, which applies waiting changes and exits and wraps at the
// bounds. Commands therefore fill in the bounds first and raise loopActive, changePending or
// exitPending last, with release order. The render owns the position, so cue commands ask it to
// jump instead of moving it themselves.
constexpr auto relaxed = std::memory_order_relaxed;
constexpr int kOneBeat = 64;   // loop sizes count 1/64 beats
constexpr int kShortestReloop = 44;   // frames: a shorter last loop is no loop to go back to

}  // namespace

// log2 from the exponent and a quadratic through the mantissa in [1, 2): exact at powers of two
// and within 0.01 between them, which is all that rounding to a power of two needs.
double CSoundSource::fastLog2(double x)
{
    // Zero gives -1 instead of minus infinity, and loopInOrEnd builds on that: a press less than a
    // sixteenth from the in point becomes a loop of one sixteenth.
    if (x <= 0.0)
        return -1.0;
    int exponent = 0;
    // frexp returns a mantissa in [0.5, 1); doubling it moves it to [1, 2), the range the
    // quadratic is made for. For x = 8 the exponent is 4 and m is 1, so the result is 2 + 1 = 3.
    const double m = 2.0 * std::frexp(x, &exponent);
    return (exponent - 2) + ((2.0 - m / 3.0) * m - 2.0 / 3.0);
}

bool CSoundSource::deckUsable() const
{
    return !loadPending.load() && !shuttingDown.load() && ready.load() && trackOpen.load();
}

// Reads the grid at the current position, rounds to whole frames and leaves the result in
// beatLength, where loopFrame picks it up without going to the grid. Zero, meaning no usable beat,
// is stored as well, so an old length does not linger.
int CSoundSource::refreshBeatLength()
{
    int b = 0;
    if (!loadPending.load() && !shuttingDown.load() && ready.load()) {
        const double at = position.load(relaxed);
        b = int(std::lrint(readGrid([at](const ZBBeatGrid& grid) { return grid.getBeatLength(at); })));
    }
    beatLength.store(b, relaxed);
    return b;
}

// Gives the size in 1/64 beats, rounded to the nearest power of two on a log scale. With a beat of
// 24000 frames one unit is 375 frames, so 10000 frames are 26.7 units and count as 32, half a
// beat. Without frames or a beat the size is 0.
int CSoundSource::loopSizeFor(int frames)
{
    const int b = refreshBeatLength();
    if (frames <= 0 || b <= 0)
        return 0;
    const double x = double(frames) / (double(b) / kOneBeat);
    return int(std::lrint(std::exp2(std::round(fastLog2(x)))));
}

// Where a command should take the deck to be: the target of a seek the render has not finished,
// else the rendered position. A loop set right after a jump thus starts from the target. A
// negative request means that none is waiting.
double CSoundSource::commandPosition() const
{
    // The render clears the request only after it has stored the position the jump led to.
    const double pending = seekRequest.load(std::memory_order_acquire);
    return pending >= 0.0 ? pending : position.load(relaxed);
}

bool CSoundSource::boundaryAllows(int size) const
{
    // A loop shorter than a beat changes or ends only where a whole beat of wraps is complete.
    if (size < 1 || size >= kOneBeat)
        return true;
    // A quarter-beat loop has size 16, so 64 / 16 = 4 wraps make a beat and the counts 0, 4, 8
    // pass. A count of 0 passes too, so a loop that has not wrapped yet can change or end at once.
    return passCount.load(relaxed) % (kOneBeat / size) == 0;
}

// Keeps the bounds being played, not the waiting next ones, for reloop to bring back.
void CSoundSource::saveLastLoop()
{
    lastLoopStart.store(loopStart.load(relaxed), relaxed);
    lastLoopEnd.store(loopEnd.load(relaxed), relaxed);
    lastLoopLength.store(loopLength.load(relaxed), relaxed);
}

// Drops the loop together with any open in point, waiting change or exit. The played bounds stay
// as they are, but slipTotal is cleared, so a caller that needs it must read it first.
void CSoundSource::endLoopNow()
{
    infoChanged.store(1, relaxed);
    nextEnd.store(0, relaxed);
    loopInPending.store(0, relaxed);
    exitPending.store(0, relaxed);
    changePending.store(0, relaxed);
    slipTotal.store(0, relaxed);
    passCount.store(0, relaxed);
    // Comes last with release order, so a thread that sees the loop gone through an acquire load
    // also sees the requests cleared.
    loopActive.store(0, std::memory_order_release);
}

// Runs in the render through loopFrame, or in a command when the deck is stopped, since loopFrame
// is not called then.
void CSoundSource::applyLoopChangeNow()
{
    passCount.store(0, relaxed);
    loopStart.store(nextStart.load(relaxed), relaxed);
    loopEnd.store(nextEnd.load(relaxed), relaxed);
    // The end frame belongs to the loop, hence the + 1: 1000 to 1999 is 1000 frames.
    loopLength.store(nextEnd.load(relaxed) - nextStart.load(relaxed) + 1, relaxed);
    // Cleared only after the bounds are copied: resizeLoop, shiftLoop and loopInOrEnd take a 0
    // here as leave to work from the played bounds.
    changePending.store(0, std::memory_order_release);
    infoChanged.store(1, relaxed);
}

void CSoundSource::resetCuesAndLoops(int trackLength)
{
    for (auto& cue : cuePoints)
        cue.store(0);
    // A cue at 0 counts as not set, but the out cue starts at the track's end.
    cuePoints[kCueOut].store(trackLength);
    selectedCue.store(0);
    cuePreviewStop.store(0);
    cueHeld.store(0);
    cueReturned.store(0);
    loopActive.store(0);
    loopInPending.store(0);
    changePending.store(0);
    exitPending.store(0);
    loopStart.store(0);
    loopEnd.store(0);
    loopLength.store(0);
    nextStart.store(0);
    nextEnd.store(0);
    nextLength.store(0);
    lastLoopStart.store(0);
    lastLoopEnd.store(0);
    // A length of -1 is below the shortest reloop, so reloop refuses until a loop of this track
    // has been saved.
    lastLoopLength.store(-1);
    // A negative start marks a saved slot as empty; recallSavedLoop may then fill it.
    for (auto& bound : savedLoops)
        bound.store(-1);
    slipTotal.store(0);
    passCount.store(0);
    syncLock.store(0);
    syncMaster.store(nullptr);
    phaseSyncPending.store(0);
    touchMode.store(0);
    jogOffset.store(0.0f);
    searchAccumulator.store(0);
    scratchMode.store(0);
    infoChanged.store(1);
}

// --- Cues ---

void CSoundSource::selectCue(int index)
{
    // deleteCurrentCue and pressCue index cuePoints with selectedCue unchecked, so a bad index
    // must be turned away here.
    if (index >= 0 && index < kCueCount) {
        selectedCue.store(index);
        infoChanged.store(1);
    }
}

int CSoundSource::getCuePosition(int index)
{
    if (index == -1)
        index = selectedCue.load();
    if (!trackOpen.load() || index < 0 || index >= kCueCount)
        return 0;
    return cuePoints[size_t(index)].load();
}

// The cue counts only in the first half of the track; elsewhere the start of the track is used.
// With a length of 1000, a cue at 499 is taken and one at 500 gives 0.
int CSoundSource::getCueInPosition()
{
    const int cue = cuePoints[kCueIn].load();
    return cue < length.load() / 2 ? cue : 0;
}

// Mirrors the in cue: only a cue in the second half and before the end counts. A deleted cue,
// stored as 0, falls back to the track length.
int CSoundSource::getCueOutPosition()
{
    const int len = length.load();
    const int cue = cuePoints[kCueOut].load();
    return cue > len / 2 && cue < len ? cue : len;
}

void CSoundSource::setCuePosition(int at, int index)
{
    if (index == -1)
        index = selectedCue.load();
    if (index < 0 || index >= kCueCount)
        return;
    // A playing deck gets its cue on the grid, a stopped one exactly where asked. Zero skips the
    // snap, so it stays the value for no cue.
    if (at > 0 && playing.load())
        at = int(std::floor(snapToGrid(at, kOneBeat, 0)));
    cuePoints[size_t(index)].store(at);
    if ((index == kCueIn || index == kCueOut) && currentDetailsValid.load()) {
        // currentDetails is not atomic, so its user flags change only under deckLock here; the cue
        // points themselves need no lock.
        std::lock_guard<std::mutex> guard(deckLock);
        (index == kCueIn ? currentDetails.cue_in_user : currentDetails.cue_out_user) = at > 0;
    }
    infoChanged.store(1);
}

void CSoundSource::storeCurrentCue()
{
    setCuePosition(int(std::floor(position.load(relaxed))), -1);
    // With cueHeld cleared, the next press on a stopped deck away from the cue returns to it
    // instead of moving it.
    cueHeld.store(0);
}

void CSoundSource::deleteCurrentCue()
{
    const int index = selectedCue.load();
    cuePoints[size_t(index)].store(0);
    if ((index == kCueIn || index == kCueOut) && currentDetailsValid.load()) {
        std::lock_guard<std::mutex> guard(deckLock);
        (index == kCueIn ? currentDetails.cue_in_user : currentDetails.cue_out_user) = false;
    }
    infoChanged.store(1);
}

ZBString CSoundSource::getCueColor(int index)
{
    static const char* const colours[12] = {"#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#FF00FF", "#00FFFF",
                                            "#FF3F3F", "#3FFF3F", "#3F3FFF", "#FFFF3F", "#FF3FFF", "#3FFFFF"};
    if (index == -1)
        index = selectedCue.load();
    if (!trackOpen.load() || index < 0 || index >= kCueCount)
        return ZBString("#000000");
    return ZBString(index < 12 ? colours[index] : "#FFFFFF");
}

bool CSoundSource::isCueLedOn() const
{
    return cueHeld.load() && (!playing.load() || handControl.load());
}

// What a press does depends on the state. Stopped on the cue, it starts playing until releaseCue;
// playing exactly on the cue, it does nothing. Stopped elsewhere with cueHeld set, it moves the
// cue to the position. Otherwise it sends the deck back to the cue.
void CSoundSource::pressCue()
{
    if (!ready.load())
        return;
    const int cue = trackOpen.load() ? cuePoints[size_t(selectedCue.load())].load() : 0;
    const double at = position.load(relaxed);
    // An exact comparison works because the render puts the position on the cue's whole frame when
    // it goes back, and a stopped deck does not advance.
    if (at == double(cue)) {
        if (!playing.load()) {
            playPause(-1);
            cueReturned.store(1);
        }
        return;
    }
    if (!playing.load() && cueHeld.load()) {
        cuePoints[size_t(selectedCue.load())].store(int(std::floor(at)));
        cueHeld.store(0);
        infoChanged.store(1);
        return;
    }
    cueHeld.store(0);
    cueReturned.store(0);
    // The render takes this flag at the start of its next block, stops the deck and jumps to the
    // cue selected at that moment.
    cuePreviewStop.store(1, std::memory_order_release);
}

void CSoundSource::releaseCue()
{
    // Only a press that started playback from the cue sets cueReturned; after other presses the
    // release does nothing.
    if (!cueReturned.load())
        return;
    const int cue = trackOpen.load() ? cuePoints[size_t(selectedCue.load())].load() : 0;
    if (std::fabs(getPosition() - cue) >= 4.0)
        pressCue();
}

int CSoundSource::jumpToCurrentCue()
{
    if (!playing.load()) {
        playing.store(1);
        setPlaying(1);
    }
    cueHeld.store(0);
    // The loop has to end before the seek, or loopFrame would pull a cue outside its bounds back
    // into the loop. An in point without a loop has no bounds worth saving.
    if (loopActive.load() || loopInPending.load()) {
        if (loopActive.load())
            saveLastLoop();
        endLoopNow();
    }
    const int cue = getCuePosition(-1);
    syncLock.store(0);
    // A cue press still waiting would stop the deck in the next block, just after this jump
    // started it.
    cuePreviewStop.store(0);
    seek(cue);   // the render reports the jump
    return cue;
}

// --- Loops ---

int CSoundSource::getActiveLoopSize() const { return loopActive.load() ? loopLength.load() : -1; }

// Counts 1/64 beats, unlike getActiveLoopSize, which counts frames. It is 0 without a loop, and
// also when there is no beat length.
int CSoundSource::getLoopSize() { return loopActive.load() ? loopSizeFor(loopLength.load()) : 0; }

// Makes a loop of n/64 beats that ends at the playhead, so forward play wraps at once. The size
// already playing ends the loop instead.
bool CSoundSource::startLoop(int n)
{
    if (!deckUsable())
        return false;
    if (loopActive.load() && getLoopSize() == n) {
        exitLoop(0);
        return true;
    }
    // Lengths count beats: without a grid there is no loop to make (and none is ended here).
    const int b = refreshBeatLength();
    if (b <= 0)
        return false;
    loopInPending.store(0);
    // The product is formed in 64 bits because beats times frames can exceed an int. For n = 32
    // and a beat of 24000, f is 12000.
    const int f = int(int64_t(n) * b / kOneBeat);
    if (loopActive.load()) {
        // A running loop keeps its end and moves its start; loopFrame makes the switch when the
        // boundary rule and the position allow it.
        const int end = nextEnd.load();
        nextStart.store(end - f + 1);
        nextLength.store(end - nextStart.load() + 1);
        changePending.store(1, std::memory_order_release);
    } else {
        passCount.store(0);
        const int end = int(std::floor(commandPosition()));
        // Near the start of the track the loop is cut short at frame 0.
        const int start = std::max(0, end - f);
        loopEnd.store(end);
        nextEnd.store(end);
        loopStart.store(start);
        nextStart.store(start);
        loopLength.store(end + 1 - start);
        nextLength.store(end + 1 - start);
        slipTotal.store(0);
    }
    loopActive.store(1, std::memory_order_release);
    infoChanged.store(1);
    return true;
}

// Unlike startLoop, which it hands over to in slip mode, this loop runs forward from its start.
// Asking for another size keeps the start and moves the end.
bool CSoundSource::toggleBeatLoop(int n, bool snap)
{
    if (slipMode.load())
        return startLoop(n);
    if (!deckUsable())
        return false;
    const bool active = loopActive.load() != 0;
    if (active) {
        const int size = getLoopSize();
        if (size == n) {
            saveLastLoop();
            if (!loopInPending.load() || !boundaryAllows(size))
                exitPending.store(1, std::memory_order_release);
            else
                endLoopNow();
            return true;
        }
    }
    const int b = refreshBeatLength();
    if (b <= 0)
        return false;
    loopInPending.store(0);
    if (!active) {
        passCount.store(0);
        const double at = commandPosition();
        // Loops of a beat or more can start on the grid; shorter ones start where the deck is,
        // since a snap could move them by more than their own length.
        const int start = snap && n >= kOneBeat ? int(std::lrint(snapToGrid(at, kOneBeat, -1))) : int(std::floor(at));
        loopStart.store(start);
        nextStart.store(start);
    }
    // h is the first frame after the loop. From 48000 with n = 128 and a beat of 24000 it is
    // 96000, so the loop ends at 95999 and has 48000 frames.
    const double h = nextStart.load() + double(n) * b / kOneBeat;
    // A loop that does not fit in the track is refused, and one already running goes on unchanged.
    if (std::lrint(h) >= length.load()) {
        if (!active)
            nextEnd.store(0);
        return false;
    }
    const int end = int(std::lrint(h - 1));
    nextEnd.store(end);
    nextLength.store(end - nextStart.load() + 1);
    if (active) {
        changePending.store(1, std::memory_order_release);
    } else {
        loopEnd.store(end);
        loopLength.store(end - loopStart.load() + 1);
        slipTotal.store(0);
    }
    infoChanged.store(1);
    loopActive.store(1, std::memory_order_release);
    return true;
}

// One button with three roles: the first press sets the in point, the second closes the loop, and
// further presses halve it.
bool CSoundSource::loopInOrEnd()
{
    if (!deckUsable())
        return false;
    const double at = position.load(relaxed);
    const double speed = renderSpeed.load(relaxed);
    const int len = length.load();
    if (!loopActive.load() && !loopInPending.load()) {
        // The in point is the beat start unless the press is more than 1/8 beat past it.
        const double b = refreshBeatLength();
        if (b <= 0)
            return false;
        passCount.store(0);
        // The probe lies an eighth of a beat ahead in the direction of play, 3000 frames for a
        // beat of 24000, so a press slightly before a beat can still take that beat.
        const double probe = speed >= 0.0 ? at + b * 8 / kOneBeat : at - b * 8 / kOneBeat;
        const int in = int(std::lrint(snapToGrid(probe, kOneBeat, speed >= 0.0 ? -1 : 1)));
        loopStart.store(in);
        nextStart.store(in);
        loopInPending.store(1);
        return true;
    }
    if (!loopActive.load()) {
        loopInPending.store(0);
        const double b = refreshBeatLength();
        const int in = loopStart.load();
        // The loop is the power-of-two number of sixteenths above the distance pressed.
        const double sixteenths = std::floor(std::fabs(at - in) / (b * 0.0625));
        // With a beat of 24000 a sixteenth is 1500 frames. A press 7500 frames from the in point
        // is 5 sixteenths, so k = 2 and r = 8 sixteenths, or 12000 frames. Exactly 4 sixteenths
        // also give 8.
        const int k = int(std::floor(fastLog2(sixteenths)));
        const double r = b * std::exp2(k + 1) / 16.0;
        // The in point is already dropped here, so after a refusal the next press sets a new one.
        if (std::lrint(in + r) >= len) {
            nextEnd.store(0);
            return false;
        }
        int start = in;
        int end = int(std::lrint(in + r - 1));
        // In reverse play the in point becomes the end, and the loop lies before it.
        if (in > at && speed < 0.0) {
            start = int(std::lrint(in - r + 1));
            end = in;
        }
        loopStart.store(start);
        nextStart.store(start);
        loopEnd.store(end);
        nextEnd.store(end);
        loopLength.store(end - start + 1);
        nextLength.store(end - start + 1);
        slipTotal.store(0);
        infoChanged.store(1);
        loopActive.store(1, std::memory_order_release);
        return true;
    }
    // One change at a time: a press while another waits is accepted but has no effect.
    if (changePending.load(std::memory_order_acquire))
        return true;
    const int half = loopLength.load() / 2;
    const int newEnd = nextEnd.load() - half;
    // Halving stops at size 4, a sixteenth of a beat. The press still counts as handled.
    if (loopSizeFor(nextLength.load() - half) < 4 || newEnd > len - 1)
        return true;
    nextEnd.store(newEnd);
    nextLength.store(newEnd - loopStart.load() + 1);
    changePending.store(1, std::memory_order_release);
    // A stopped deck does not run loopFrame, so the change is made here if the playhead lies
    // inside the new bounds.
    if (!playing.load() && at > nextStart.load() && at < newEnd)
        applyLoopChangeNow();
    return true;
}

bool CSoundSource::reloop()
{
    if (!deckUsable())
        return false;
    const int start = lastLoopStart.load();
    const int end = lastLoopEnd.load();
    const int frames = lastLoopLength.load();
    // The saved end is checked against the current track length, since a loop past the last frame
    // could not wrap.
    if (frames < kShortestReloop || start < 0 || end >= length.load())
        return false;
    loopStart.store(start);
    nextStart.store(start);
    loopEnd.store(end);
    nextEnd.store(end);
    loopLength.store(frames);
    nextLength.store(frames);
    loopInPending.store(0);
    changePending.store(0);
    exitPending.store(0);
    passCount.store(0);
    slipTotal.store(0);
    infoChanged.store(1);
    // The playhead is not moved here. The next played frame does it in loopFrame: from past the
    // end to the start, from before the start to the end.
    loopActive.store(1, std::memory_order_release);
    return true;
}

// Returns 0 when nothing is left to wait for. When the exit is left to the render, it returns the
// loop length in frames or, with an in point open, the beats of wraps completed.
int CSoundSource::exitLoop(int immediately)
{
    int result = 0;
    if (loopActive.load()) {
        saveLastLoop();
        result = loopLength.load();
    } else if (!loopInPending.load()) {
        return 0;
    }
    if (!immediately && !loopInPending.load()) {
        exitPending.store(1, std::memory_order_release);
        return result;
    }
    const int size = loopActive.load() ? getLoopSize() : 0;
    if (!immediately && !boundaryAllows(size)) {
        exitPending.store(1, std::memory_order_release);
        // boundaryAllows refuses only sizes 1 to 63, so the divisor cannot be 0 here. Five passes
        // at size 16 give 5 / 4 = 1 beat.
        return passCount.load() / (kOneBeat / size);
    }
    endLoopNow();
    return 0;
}

// Moves only the end, by delta frames. It refuses while a change waits or if less than a sixteenth
// of a beat would remain, and stops at the last frame of the track.
bool CSoundSource::resizeLoop(int delta)
{
    if (!loopActive.load() || changePending.load(std::memory_order_acquire) || loadPending.load() || !ready.load())
        return false;
    if (loopSizeFor(nextLength.load() + delta) < 4)
        return false;
    const int newEnd = std::min(nextEnd.load() + delta, length.load() - 1);
    nextEnd.store(newEnd);
    nextLength.store(newEnd - loopStart.load() + 1);
    changePending.store(1, std::memory_order_release);
    const double at = position.load(relaxed);
    if (!playing.load() && at > nextStart.load() && at < newEnd)
        applyLoopChangeNow();
    return true;
}

bool CSoundSource::shiftLoop(int delta)
{
    if (!loopActive.load() || changePending.load(std::memory_order_acquire))
        return false;
    // Shifting starts from the played bounds, so the next ones must agree with them; nextLength
    // then stays right without being stored.
    if (nextStart.load() != loopStart.load() || nextEnd.load() != loopEnd.load()
        || nextLength.load() != loopLength.load())
        return false;
    const int newStart = loopStart.load() + delta;
    const int newEnd = loopEnd.load() + delta;
    // Refused rather than clamped, because cutting one end would change the loop's length.
    if (newStart < 0 || newEnd > length.load() - 1)
        return false;
    nextStart.store(newStart);
    nextEnd.store(newEnd);
    changePending.store(1, std::memory_order_release);
    const double at = position.load(relaxed);
    if (!playing.load() && at > newStart && at < newEnd)
        applyLoopChangeNow();
    return true;
}

void CSoundSource::setSavedLoop(int index, int start, int end)
{
    if (index < 0 || index >= kSavedLoops || !deckUsable())
        return;
    // A slot is a pair of neighbours, start then end: slot 3 uses entries 6 and 7.
    savedLoops[size_t(2 * index)].store(start);
    savedLoops[size_t(2 * index + 1)].store(end);
    infoChanged.store(1);
}

int CSoundSource::getSavedLoopStart(int index) const
{
    return index < 0 || index >= kSavedLoops ? -1 : savedLoops[size_t(2 * index)].load();
}

// An empty slot stores the running loop, if there is one. A slot whose start matches the running
// loop ends it, and any other filled slot starts its loop.
void CSoundSource::recallSavedLoop(int index)
{
    if (index < 0 || index >= kSavedLoops || !deckUsable())
        return;
    const int start = savedLoops[size_t(2 * index)].load();
    const int end = savedLoops[size_t(2 * index + 1)].load();
    if (start < 0) {
        if (loopActive.load())
            setSavedLoop(index, loopStart.load(), loopEnd.load());
        return;
    }
    if (loopActive.load() && start == loopStart.load()) {
        loopEnd.store(end);
        exitLoop(0);
        return;
    }
    loopStart.store(start);
    nextStart.store(start);
    loopEnd.store(end);
    nextEnd.store(end);
    loopLength.store(end - start + 1);
    nextLength.store(end - start + 1);
    loopInPending.store(0);
    changePending.store(0);
    exitPending.store(0);
    passCount.store(0);
    slipTotal.store(0);
    infoChanged.store(1);
    loopActive.store(1, std::memory_order_release);
    // Comes after the loop is published, so a deck started here plays under it from the first
    // frame.
    playPause(1);
}

bool CSoundSource::getLoopLabel(ZBString fallback, ZBString* out, bool withCount)
{
    if (!out)
        return false;
    const int q = getLoopSize();
    if (q <= 0) {
        *out = fallback;
        return false;
    }
    // Whole beats show as a number and shorter loops as a fraction: 128 gives 2, and 16 gives 1/4.
    const int shown = q >= kOneBeat ? q / kOneBeat : kOneBeat / q;
    const char16_t* form = q >= kOneBeat ? (withCount ? u"%d  #%d" : u"%d") : (withCount ? u"1/%d  #%d" : u"1/%d");
    *out = ZBString::formatted(form, shown, passCount.load());
    return true;
}

void CSoundSource::slicerCommand(int, int, int) {}
void CSoundSource::setLoopRoll(int, int) {}
void CSoundSource::setSlicer(int, int, int, int, int, int) {}
void CSoundSource::enableSlicer(int, int, bool) {}

void CSoundSource::getSlicerState(int* a, int* b, int* c)
{
    if (a)
        *a = 0;
    if (b)
        *b = 0;
    if (c)
        *c = 0;
}

// Rebuilds the marker list in the member array and hands out a pointer to it. The caller does not
// own the entries, and the next call overwrites them.
void CSoundSource::updateDisplayInfo(TMarkerEntry** entries, int* count)
{
    int n = 0;
    const int len = length.load();
    // Positions are fractions of the track; without a length they become 0 instead of dividing by
    // zero.
    const float scale = len > 0 ? 1.0f / float(len) : 0.0f;
    const int selected = selectedCue.load();
    auto add = [&](ZBString label, int at, int kind) {
        // Markers beyond the array are dropped, so the order of the add calls is their priority,
        // with saved loops last.
        if (n >= kMarkerEntries)
            return;
        markers[size_t(n)].label = std::move(label);
        markers[size_t(n)].position = float(at) * scale;
        markers[size_t(n)].kind = kind;
        ++n;
    };
    if (autoCueing.load()) {
        const int in = cuePoints[kCueIn].load();
        const int outCue = cuePoints[kCueOut].load();
        // The half-track rule of getCueInPosition applies, except that a selected cue is shown
        // wherever it lies.
        if (in > 0 && (in < len / 2 || selected == kCueIn))
            add(ZBString("In"), in, 1);
        if (outCue > 0 && outCue < len - 1 && (outCue > len / 2 || selected == kCueOut))
            add(ZBString("Out"), outCue, 2);
    }
    for (int i = 0; i < 16; ++i) {
        const int at = cuePoints[size_t(i)].load();
        if (at > 0 && i != selected)
            add(ZBString::formatted(u"%d", i + 1), at, 4);
    }
    if (selected < 16 && cuePoints[size_t(selected)].load() > 0)
        add(ZBString::formatted(u"%d", selected + 1), cuePoints[size_t(selected)].load(), 8);
    const bool active = loopActive.load() != 0;
    if (active) {
        add(ZBString(">"), loopStart.load(), 64);
        add(ZBString(), loopEnd.load(), 128);
    }
    for (int i = 0; i < kSavedLoops; ++i) {
        const int start = savedLoops[size_t(2 * i)].load();
        const int end = savedLoops[size_t(2 * i + 1)].load();
        // A saved loop that is playing is already in the list as the active loop.
        if (start < 0 || (active && start == loopStart.load() && end == loopEnd.load()))
            continue;
        add(ZBString::formatted(u"%d", i + 1), start, 16);
        add(ZBString(), end, 32);
    }
    // Only the n entries written in this call are sorted; those behind them are left over from
    // earlier calls. Markers at equal positions keep the order they were added in.
    std::stable_sort(markers.begin(), markers.begin() + n,
                     [](const TMarkerEntry& a, const TMarkerEntry& b) { return a.position < b.position; });
    *entries = markers.data();
    *count = n;
}

// Takes the position after the render's advance and returns the one to play. The order matters: a
// waiting change comes first, then an exit, and the wrap last, so it uses the bounds that now
// hold.
double CSoundSource::loopFrame(double pos)
{
    if (loopInPending.load(relaxed) && !loopActive.load(relaxed)) {
        const int b = beatLength.load(relaxed);
        // An in point that was never closed is given up 32 beats away, 768000 frames for a beat of
        // 24000.
        if (b > 0 && std::fabs(pos - loopStart.load(relaxed)) >= 32.0 * b)
            endLoopNow();
        return pos;
    }
    if (!loopActive.load(std::memory_order_acquire))
        return pos;
    const int b = beatLength.load(relaxed);
    int length0 = loopLength.load(relaxed);
    // The size for the boundary rule, computed without touching the grid.
    int size = 0;
    if (b > 0 && length0 > 0)
        size = int(std::lrint(std::exp2(std::round(fastLog2(double(length0) / (double(b) / kOneBeat))))));

    if (changePending.load(std::memory_order_acquire) && boundaryAllows(size)) {
        const int ns = nextStart.load(relaxed), ne = nextEnd.load(relaxed);
        const int ls = loopStart.load(relaxed), le = loopEnd.load(relaxed);
        if (ns == ls && ne == le) {
            changePending.store(0, relaxed);
        } else {
            // A zero count keeps the boundary open, so the change can be tried again on the next
            // frames until the position fits or the loop wraps.
            passCount.store(0, relaxed);
            const bool inside = pos > ns && pos < ne;
            // Lets a loop move by about its own length as the playhead leaves the old one.
            // Shifting 1000 to 1999 by 1000 frames is applied at 2000, which is the new start, so
            // play runs straight on.
            const bool farMove = std::abs(ns - ls) > length0 - 50 && (pos < ls || pos > le);
            if (inside || farMove) {
                applyLoopChangeNow();
                length0 = loopLength.load(relaxed);
            }
        }
    }
    if (exitPending.load(std::memory_order_acquire) && boundaryAllows(size)) {
        // Read before endLoopNow clears it. In slip mode three wraps of 12000 frames put the deck
        // 36000 frames ahead, where it would be without the loop.
        const int slip = slipTotal.load(relaxed);
        endLoopNow();
        if (slipMode.load(relaxed))
            pos += slip;
        return pos;
    }
    const int ls = loopStart.load(relaxed), le = loopEnd.load(relaxed);
    if (pos > le || pos < ls) {
        // Works in both directions: past the end goes to the start, before the start to the end.
        // The position lands on the bound itself, and any overshoot is dropped.
        const double to = pos > le ? ls : le;
        reportJump(pos, to);
        pos = to;
        passCount.fetch_add(1, relaxed);
        slipTotal.fetch_add(length0, relaxed);
    }
    return pos;
}
