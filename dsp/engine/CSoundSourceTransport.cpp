// Transport commands of the deck player: play state, pitch, direction, brake, bend, search and
// the audio-source getters.

#include <algorithm>
#include <cmath>
#include <thread>

#include "common/ZBPerfTimer.h"
#include "dsp/engine/CSoundSource.h"

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
}

// A state of -1 toggles, 0 stops and other values play. During a load the toggle flips the
// remembered request, not the playing flag.
void CSoundSource::playPause(int state)
{
    if (shuttingDown.load())
        return;
    auto loading = [this] { return loadPending.load() || downloading.load(); };
    if (loading()) {
        // While a track loads the old one must stay silent: PLAY is remembered and the worker
        // starts the deck once the new track is open. When the load ended meanwhile, the request
        // is taken back here (exactly one side takes it).
        const int asked = state == -1 ? (playWhenLoaded.load() ? 0 : 1) : (state ? 1 : 0);
        playWhenLoaded.store(asked);
        // Loading is tested again after the store because the load may have ended in between. A 0
        // from the exchange means that the worker took the request already or that a stop was
        // asked for; both leave nothing to do.
        if (loading() || playWhenLoaded.exchange(0) == 0)
            return;
        state = 1;
    }
    const int wanted = state == -1 ? (playing.load() ? 0 : 1) : (state ? 1 : 0);
    if (wanted)
        cueReturned.store(0);   // play pressed during a cue preview keeps the track playing
    // The exchange shows whether the state really changed, so a repeated play or stop reports no
    // second event.
    const int before = playing.exchange(wanted);
    if (before != wanted)
        setPlaying(wanted);
}

void CSoundSource::setPlaying(int nowPlaying) { setPlayingFrom(nowPlaying, false); }

// The audio thread's way in: no toggle, and its event goes through the ring instead of the queue.
void CSoundSource::playPauseFromAudioThread(bool play)
{
    if (shuttingDown.load())
        return;
    const int wanted = play ? 1 : 0;
    if (playing.exchange(wanted) != wanted)
        setPlayingFrom(wanted, true);
}

void CSoundSource::setPlayingFrom(int nowPlaying, bool fromAudioThread)
{
    playing.store(nowPlaying ? 1 : 0);
    // Play events are kept for streaming tracks only.
    if (streamingTrack.load()) {
        const int frame = int(std::lrint(position.load(relaxed)));
        queuePlayEvent(nowPlaying ? 0 : 1, frame, frame, fromAudioThread);
    }
}

// Kind 0 reports a start, 1 a stop and 2 a jump from first to second; starts and stops carry the
// same frame twice.
void CSoundSource::queuePlayEvent(int kind, int first, int second, bool fromAudioThread)
{
    if (!fromAudioThread) {
        playEvents.enqueue(TQueueItemPlayEvent{kind, first, second});
        return;
    }
    // Single producer (the audio thread), single consumer (the worker). A full ring drops the
    // report rather than wait.
    const unsigned written = audioEventsWritten.load(relaxed);
    // Both counters only grow, and their unsigned difference is the number of unread slots even
    // after one has wrapped: written 2 and read 4294967295 give 3.
    if (written - audioEventsRead.load(std::memory_order_acquire) >= kAudioEventSlots)
        return;
    audioEvents[written % kAudioEventSlots] = TQueueItemPlayEvent{kind, first, second};
    // Published after the slot is filled, so the worker's acquire load never uncovers a
    // half-written item.
    audioEventsWritten.store(written + 1, std::memory_order_release);
}

// Empties the ring before it looks at the queue, so the order between events of the two sources is
// not kept. Returns false when both are empty.
bool CSoundSource::popPlayEvent(TQueueItemPlayEvent& item)
{
    const unsigned read = audioEventsRead.load(relaxed);
    if (read != audioEventsWritten.load(std::memory_order_acquire)) {
        item = audioEvents[read % kAudioEventSlots];
        // Released only after the copy; earlier, the audio thread could overwrite the slot while
        // it is being read.
        audioEventsRead.store(read + 1, std::memory_order_release);
        return true;
    }
    return playEvents.try_dequeue(item);
}

// For the audio thread, as the event goes into its ring. Moves of one frame or less are not
// reported.
void CSoundSource::reportJump(double from, double to)
{
    if (std::fabs(to - from) > 1.0) {
        if (trackSource)
            trackSource->notifyPlayPosition(int(std::lrint(to)), false);
        if (streamingTrack.load(relaxed) && playing.load(relaxed))
            queuePlayEvent(2, int(std::lrint(from)), int(std::lrint(to)), true);
    }
}

void CSoundSource::stopAndRewind()
{
    if (shuttingDown.load())
        return;
    // The stop is reported at the position reached, because the rewind is only requested
    // afterwards.
    if (playing.exchange(0))
        setPlaying(0);
    seekRequest.store(0.0);
}

void CSoundSource::setPitch(int p)
{
    pitch.store(p);
    // With direction -1 and p 250 the target is -1.025; the sign carries the direction.
    const double target = direction.load() * (1.0 + p / 10000.0);
    targetSpeed.store(target);
    // Under hand control only the target changes; the commanded speed is left to the hand.
    if (!handControl.load()) {
        commandedSpeed.store(target);
        easing.store(0);
    }
}

int CSoundSource::getPitch() const
{
    // Under timecode the pitch is worked out from the commanded speed: 1.03 gives 300. A
    // standstill reads as 0, not as -10000.
    if (timecodeControl.load()) {
        const double speed = std::fabs(commandedSpeed.load());
        return speed == 0.0 ? 0 : int(std::lrint((speed - 1.0) * 10000.0));
    }
    return pitch.load();
}

void CSoundSource::setDirection(int d)
{
    d = d < 0 ? -1 : 1;
    // A turn while playing is reported as a stop and a start at the same frame, so each reported
    // stretch runs one way.
    if (d != direction.load() && streamingTrack.load() && playing.load()) {
        const int frame = int(std::lrint(position.load(relaxed)));
        queuePlayEvent(1, frame, frame);
        queuePlayEvent(0, frame, frame);
    }
    if (d != direction.load())
        syncLock.store(0);
    // Stored before setPitch, which takes the sign of the new target speed from it.
    direction.store(d);
    setPitch(pitch.load());
}

void CSoundSource::setBrake(int on)
{
    brake.store(on ? 1 : 0);
    // Releasing the brake returns to the target speed at once, without easing.
    if (!on) {
        commandedSpeed.store(targetSpeed.load());
        easing.store(0);
    }
}

void CSoundSource::setTimecodeControl(int on)
{
    timecodeControl.store(on ? 1 : 0);
    if (!on)
        commandedSpeed.store(targetSpeed.load());
}

int CSoundSource::getDisplayPosition() const
{
    double pos = position.load(relaxed);
    if (playing.load(relaxed)) {
        // Position moves only when a block is rendered, so the time since then is added on: 10 ms
        // at speed 0.5 add 0.005 * kSampleRate frames. The clamp below catches estimates that run
        // past an end of the track.
        const int64_t last = lastRenderNanos.load(relaxed);
        if (last > 0) {
            const double elapsedMs =
                double(ZBPerfTimer::readCounter() - last) * 1000.0 / double(ZBPerfTimer::readFrequency());
            pos += elapsedMs * kSampleRate * renderSpeed.load(relaxed) * 0.001;
        }
    }
    const double len = length.load(relaxed);
    return int(std::lrint(std::clamp(pos, 0.0, len)));
}

void CSoundSource::setStemVolume(int stem, float volume)
{
    if (stem >= 0 && stem < 4)
        stemVolumes[stem].store(volume);
}

float CSoundSource::getStemVolume(int stem) const
{
    return stem >= 0 && stem < 4 ? stemVolumes[stem].load() : 0.0f;
}

void CSoundSource::getStemMixSamples(float* buffer, int start, int count)
{
    // Under the deck lock: the worker frees the channel buffers only while holding it.
    std::lock_guard<std::mutex> lock(deckLock);
    const float* left = channels[0].load();
    const float* right = channels[1].load();
    const int len = length.load();
    // Acquire, so that the samples counted as decoded are visible before they are read.
    const int decodedFrames = decoded.load(std::memory_order_acquire);
    const float weight = stemVolumes[0].load();
    for (int i = 0; i < count; ++i) {
        if (!left || !right || len <= 0) {
            buffer[2 * i] = buffer[2 * i + 1] = 0.0f;
            continue;
        }
        // The sum is made in 64 bits, so start + i cannot overflow near the top of int.
        buffer[2 * i] = sampleAt(left, int64_t(start) + i, len, decodedFrames) * weight;
        buffer[2 * i + 1] = sampleAt(right, int64_t(start) + i, len, decodedFrames) * weight;
    }
}

// --- Pitch bend and search ---

void CSoundSource::startPitchBendDown()
{
    // One bend at a time: a second start would save the bent pitch as the one to restore. It also
    // lets updatePitchBend call this on each countdown step.
    if (bendingDown || bendingUp)
        return;
    bendSavedTarget = targetSpeed.load();
    bendSavedPitch = pitch.load();
    bendDisplayRate.store(bendSavedTarget);
    bendRate = -20.0;
    // The distance from the saved pitch down to -10000, a standstill: pitch 500 allows 10500.
    bendLimit = bendSavedPitch + 10000.0;
    bendingDown = true;
}

void CSoundSource::startPitchBendUp()
{
    if (bendingDown || bendingUp)
        return;
    bendSavedTarget = targetSpeed.load();
    bendSavedPitch = pitch.load();
    bendDisplayRate.store(bendSavedTarget);
    bendRate = 20.0;
    // The distance up to +10000, double speed: pitch 500 allows 9500.
    bendLimit = 10000.0 - bendSavedPitch;
    bendingUp = true;
}

void CSoundSource::stopPitchBendDown()
{
    if (!bendingDown)
        return;
    bendingDown = false;
    bendDisplayRate.store(0.0);
    // Restores pitch and target as saved, since setPitch overwrote both during the bend. Without a
    // running bend the method changes nothing.
    pitch.store(bendSavedPitch);
    targetSpeed.store(bendSavedTarget);
    if (!handControl.load())
        commandedSpeed.store(bendSavedTarget);
}

void CSoundSource::stopPitchBendUp()
{
    if (!bendingUp)
        return;
    bendingUp = false;
    bendDisplayRate.store(0.0);
    pitch.store(bendSavedPitch);
    targetSpeed.store(bendSavedTarget);
    if (!handControl.load())
        commandedSpeed.store(bendSavedTarget);
}

// The counts go down by one per updatePitchBend call. 0 ends a running bend of that direction at
// the next call, and a negative count leaves it alone.
void CSoundSource::setTimedPitchBend(int downFrames, int upFrames)
{
    timedBendDown = downFrames;
    timedBendUp = upFrames;
}

void CSoundSource::startSearch(int searchDirection)
{
    // -1 means off, 0 or more is the running counter; direction 0 therefore stops both searches.
    searchBackward = searchDirection < 0 ? 0 : -1;
    searchForward = searchDirection > 0 ? 0 : -1;
}

void CSoundSource::updatePitchBend()
{
    // Timed bends: a countdown starts the bend and ends it when it runs out.
    if (timedBendDown >= 0) {
        // With a count of 3, the first two calls bend the pitch, and the third brings the count to
        // 0 and restores it.
        if (timedBendDown > 0) {
            startPitchBendDown();
            --timedBendDown;
        }
        if (timedBendDown == 0) {
            stopPitchBendDown();
            timedBendDown = -1;
        }
    }
    if (timedBendUp >= 0) {
        if (timedBendUp > 0) {
            startPitchBendUp();
            --timedBendUp;
        }
        if (timedBendUp == 0) {
            stopPitchBendUp();
            timedBendUp = -1;
        }
    }

    if (bendingDown || bendingUp) {
        if (bendStepMode) {
            setPitch(bendSavedPitch + (bendingDown ? -200 : 200));
        } else {
            // The bend grows by 2 % a call, plus 25 while below a third of the limit: with a limit
            // of 10000, 20 becomes 45.4 and then about 71.3.
            bendRate *= 1.02;
            if (std::fabs(bendRate) <= bendLimit / 3.0)
                bendRate += bendRate < 0.0 ? -25.0 : 25.0;
            // The fabs on the limit keeps the lower bound below the upper one, which std::clamp
            // requires.
            bendRate = std::clamp(bendRate, -std::fabs(bendLimit), std::fabs(bendLimit));
            // Built on the saved pitch, not the current one, which already contains the bend.
            setPitch(bendSavedPitch + int(std::lrintf(float(bendRate))));
        }
    }

    // Search moves the seek request by whole seconds and speeds up while held.
    const int len = length.load();
    if (searchBackward >= 0 || searchForward >= 0) {
        int& counter = searchBackward >= 0 ? searchBackward : searchForward;
        const double seconds = std::min(std::max(counter, 1), 300);
        // Starts from the request still waiting, so steps add up even if no block was rendered in
        // between.
        double base = seekRequest.load();
        if (base < 0.0)
            base = position.load(relaxed);
        double target = base + (searchBackward >= 0 ? -seconds : seconds) * kSampleRate;
        // Stops at the last frame; an empty track gives 0.
        target = std::clamp(target, 0.0, std::max(0.0, double(len - 1)));
        seekRequest.store(target);
        // Grows by 1 up to a count of 20, then by a tenth, while the jump itself is held to 300
        // seconds.
        counter += std::max(1, counter / 10);
    }
}

double CSoundSource::getDisplayRate() const
{
    // During a bend the rate from before it is shown; 0 means that no bend is running.
    const double beforeBend = bendDisplayRate.load();
    return beforeBend != 0.0 ? beforeBend : targetSpeed.load();
}

// --- Audio-source operations ---

bool CSoundSource::isLoaded() { return length.load() > 0 && playing.load() != 0; }

int CSoundSource::getLengthSamples() { return trackOpen.load() ? length.load() : 0; }

double CSoundSource::getLengthSeconds() { return trackOpen.load() ? length.load() / double(kSampleRate) : 0.0; }

double CSoundSource::getBpm()
{
    const double at = position.load(relaxed);
    const double bpm = readGrid([at](const ZBBeatGrid& grid) { return grid.getBpm(at); });
    // matchTempo takes 0 as no tempo; the comparison also turns a NaN into 0.
    return bpm > 0.0 ? bpm : 0.0;
}

void CSoundSource::getTimeSignature(int& beatsPerBar, int& value2, int& value3)
{
    readGrid([&](const ZBBeatGrid& grid) { return grid.getTimeSignature(beatsPerBar, value2, value3); });
}

bool CSoundSource::getBeatInfo(double at, int& section, int& bar, int& beat, double& barPhase, double& beatPhase,
                               double& bpm, double& barLength, double& beatLength)
{
    if (at < 0.0)
        at = position.load(relaxed);
    return readGrid([&](const ZBBeatGrid& grid) {
        return grid.getBeatInfo(at, section, bar, beat, barPhase, beatPhase, bpm, barLength, beatLength);
    });
}

double CSoundSource::snapToGrid(double at, int resolution, int mode)
{
    if (at < 0.0)
        at = position.load(relaxed);
    return readGrid([&](const ZBBeatGrid& grid) { return grid.snapToGrid(at, resolution, mode); });
}

double CSoundSource::getGridPosition(int bar, int beat, int step)
{
    return readGrid([&](const ZBBeatGrid& grid) { return grid.getGridPosition(bar, beat, step); });
}

// The returned slot's reader count stays raised, so the caller must lower it after reading; until
// then publishGridLocked cannot reuse the slot.
int CSoundSource::pinGrid()
{
    // A slot counts as pinned only when it was still current after its reader count went up:
    // a writer picks only slots that are not current and have no readers.
    for (;;) {
        const int slot = currentGrid.load();
        gridReaders[size_t(slot)].fetch_add(1);
        if (currentGrid.load() == slot)
            return slot;
        // The grid changed in between: give the slot back and try the new one.
        gridReaders[size_t(slot)].fetch_sub(1);
    }
}

// One caller at a time, since two could pick the same free slot.
void CSoundSource::publishGridLocked()
{
    const int current = currentGrid.load();
    for (;;) {
        for (int slot = 0; slot < int(publishedGrids.size()); ++slot) {
            if (slot == current || gridReaders[size_t(slot)].load() != 0)
                continue;
            publishedGrids[size_t(slot)].copySectionsFrom(beatGrid);
            // Switched only after the copy is complete, so a reader never pins a half-copied grid.
            currentGrid.store(slot);
            return;
        }
        // The other slots all have readers; let them finish and look again.
        std::this_thread::yield();
    }
}

