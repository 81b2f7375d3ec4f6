/*
 * Plays short samples held wholly in memory, with looping, speed, tempo sync to the live deck, a
 * filter and recording. Loading builds a new Sample off the audio thread and swaps the pointer;
 * renderEpoch, odd while a block or a phase sync runs, tells the loader when the old one may be
 * deleted. playPause() works out the rate and asks for a phase match, which syncPhase() carries
 * out, and render() then steps through the frames. A table of live players lets
 * writeSamplerRecordings() reach each of them without a lock.
 */
#include "dsp/engine/ZBSamplerPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "codecs/ZBDecoderManager.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "dsp/effects/ZBStereoCutoffFilter.h"
#include "dsp/engine/CSoundSource.h"

namespace {

constexpr int kSampleRate = 44100;
constexpr int kReadChunkFrames = 44100;
// Frames in a minute, 2646000; divided by a tempo it gives the length of a beat.
constexpr double kFramesPerMinute = 60.0 * kSampleRate;
constexpr int kDecoderOwner = 50;
constexpr int kMaxSyncPitch = 5000;  // 1/100 percent: +-50 %

std::atomic<ZBSamplerRecorderFactory> recorderFactory{nullptr};
std::atomic<ZBLiveDeckProvider> liveDeckProvider{nullptr};

// The live players. A destroyed player gives its place back, so a program started again in
// the same process finds room. The audio thread walks the table without a lock; a player that
// leaves waits until no walk that may have seen it is still under way.
std::atomic<ZBSamplerPlayer*> players[ZBSamplerPlayer::kMaxPlayers];
// Walks of the table now under way. A walk counts itself before it reads an entry, so
// forgetPlayer() either hides the player from it or sees the count and waits.
std::atomic<int> activeWalks{0};
std::mutex createLock;

void forgetPlayer(ZBSamplerPlayer* player)
{
    {
        std::lock_guard guard(createLock);
        for (std::atomic<ZBSamplerPlayer*>& entry : players)
            if (entry.load() == player)
                entry.store(nullptr);
    }
    // Waits after the lock is released, so creating players is not held up meanwhile.
    while (activeWalks.load() != 0)
        std::this_thread::yield();
}

} // namespace

void setSamplerRecorderFactory(ZBSamplerRecorderFactory factory) { recorderFactory.store(factory); }
void setLiveDeckProvider(ZBLiveDeckProvider provider) { liveDeckProvider.store(provider); }

// Null while no provider is set; playPause() then starts without sync.
ZBAudioSource* getLiveDeck()
{
    ZBLiveDeckProvider provider = liveDeckProvider.load();
    return provider ? provider() : nullptr;
}

// Takes the first free place and returns null when all are in use. Deleting the player gives its
// place back through the destructor.
ZBSamplerPlayer* createSamplerPlayer(int slotId)
{
    std::lock_guard guard(createLock);
    for (std::atomic<ZBSamplerPlayer*>& entry : players)
        if (!entry.load()) {
            auto* player = new ZBSamplerPlayer(slotId);
            entry.store(player);
            return player;
        }
    return nullptr;
}

void writeSamplerRecordings(const float* frames, int count)
{
    // Must stay ahead of the first entry read, and the decrement behind the last use of a player,
    // or a player could be destroyed while it is written to.
    activeWalks.fetch_add(1);
    for (std::atomic<ZBSamplerPlayer*>& entry : players)
        if (ZBSamplerPlayer* player = entry.load())
            player->writeRecording(frames, count);
    activeWalks.fetch_sub(1);
}

ZBSamplerPlayer::ZBSamplerPlayer(int slotId)
    : slotId(slotId), decoder(std::make_unique<ZBDecoderManager>(kDecoderOwner)),
      filter(std::make_unique<ZBStereoCutoffFilter>())
{
    filterSequence.store(2);  // a first set of settings waits for the first block
}

ZBSamplerPlayer::~ZBSamplerPlayer()
{
    // Comes first, so no recording walk can still reach this player when its sample and recorder
    // go.
    forgetPlayer(this);
    unload();
    if (recorder)
        recorder->stop();
}

// The swap and the audio thread's entry into a block are sequentially consistent: either the
// block sees the new sample, or this side sees the block under way and waits for its end.
void ZBSamplerPlayer::replaceSample(Sample* next)
{
    // Callers hold controlLock, so only one swap runs at a time and copyFrames() can rely on its
    // sample staying alive.
    Sample* old = sample.exchange(next);
    if (!old)
        return;
    // A block that began before the swap may still read the old sample: wait for it to end.
    const uint32_t epoch = renderEpoch.load();
    // An even epoch means that no block is running, and one that starts later finds the new
    // sample. It is enough to wait for any change: the block that held the old pointer has then
    // ended.
    if (epoch & 1u)
        while (renderEpoch.load() == epoch)
            std::this_thread::yield();
    delete old;
}

void ZBSamplerPlayer::unload()
{
    std::lock_guard guard(controlLock);
    playing.store(false);
    // Without a beat count getBpm() gives 0, so a new sample is not tempo-synced until its beats
    // are set.
    beats.store(0);
    pitch.store(0);
    path = ZBString();
    replaceSample(nullptr);
}

bool ZBSamplerPlayer::loadFile(const ZBString& file)
{
    // Takes controlLock itself, so it must run before the lock below.
    unload();
    std::lock_guard guard(controlLock);
    path = file;
    ZBCodecParams request;
    request.path = file;
    request.format.sampleRate = kSampleRate;
    request.format.channels = 2;
    request.format.bitsPerSample = request.format.sampleBits = 32;
    if (!decoder->open(request, 1.0f))
        return false;
    int length = request.format.frames;
    // The whole sample is kept in memory, which is why its length is limited.
    if (length < 1 || length > kMaxFrames) {
        decoder->close();
        return false;
    }
    int start = 0;
    TZBDatabaseTrack track;
    ZBDatabase* library = ZBDatabase::getInstance();
    if (library && library->findTrack(-1, file, &track) && track.cue_in > 0 && track.cue_out > 0 &&
        track.cue_out >= track.cue_in) {
        start = track.cue_in;
        // Both cue points belong to the range, hence the 1: cues 1000 and 5000 in a file of 10000
        // frames give 4001 frames. A cue_in at or past the end of the file leaves 0 and the load
        // fails.
        length = std::min(track.cue_out - track.cue_in + 1, length - std::min(start, length));
        if (length < 1) {
            decoder->close();
            return false;
        }
    }
    auto next = std::make_unique<Sample>();
    next->frames = std::make_unique<float[]>(size_t(length) * 2);  // zeroed: a short read leaves silence
    next->length = length;
    for (int done = 0; done < length;) {
        const int want = std::min(kReadChunkFrames, length - done);
        const int got = decoder->readSamples(next->frames.get() + size_t(done) * 2, want, start + done);
        // A read that ends early is no failure: the sample keeps its full length and the rest
        // stays silent.
        if (got <= 0)
            break;
        done += got;
    }
    decoder->close();
    // Position and speed are reset before the sample is published, so the first block that sees it
    // does not start with the values of the old one.
    position.store(0.0);
    playbackRate.store(1.0);
    baseSpeed.store(1);
    phaseSyncRequest.store(false);
    replaceSample(next.release());
    return true;
}

bool ZBSamplerPlayer::loadSamples(const float* frames, int frameCount)
{
    unload();
    // The old sample is gone even when the new frames are refused.
    if (!frames || frameCount < 1 || frameCount > kMaxFrames)
        return false;
    auto next = std::make_unique<Sample>();
    next->frames = std::make_unique<float[]>(size_t(frameCount) * 2);
    // The frames are copied, so the caller may free its buffer after the call.
    std::memcpy(next->frames.get(), frames, size_t(frameCount) * 2 * sizeof(float));
    next->length = frameCount;
    std::lock_guard guard(controlLock);
    position.store(0.0);
    playbackRate.store(1.0);
    baseSpeed.store(1);
    phaseSyncRequest.store(false);
    replaceSample(next.release());
    return true;
}

void ZBSamplerPlayer::setPosition(double frame)
{
    // Not checked against the length: render() treats a frame past the end like any other run off
    // the end, and wraps or stops.
    if (sample.load())
        position.store(frame);
}

void ZBSamplerPlayer::playPause(bool play)
{
    const bool loaded = sample.load() != nullptr;
    if (!play) {
        // The audio thread clears the history before the next block it filters.
        filterResetRequested.store(true, std::memory_order_release);
        playing.store(false);
    }
    // Pausing rewinds, so it works as a stop. Starting rewinds too unless the sample loops; a loop
    // starts from the current position.
    if ((!play || !loop.load()) && loaded)
        position.store(0.0);
    if (!loaded)
        return;
    if (!play)
        return;
    if (autoSync.load()) {
        if (ZBAudioSource* deck = getLiveDeck()) {
            playing.store(true);
            const double own = getBpm();
            const double master = deck->getBpm();
            if (own != 0.0 && master != 0.0) {
                auto* soundSource = dynamic_cast<CSoundSource*>(deck);
                const double deckPitch = soundSource ? soundSource->getPitch() : 0;
                // The pitch, in hundredths of a percent, that brings the sample to the deck's
                // tempo. With 120 BPM here, 126 on the deck and no deck pitch, g is 500 and the
                // rate becomes 1.05. At 70 against 140, g is 10000, beyond the limit, and the
                // sample starts without sync.
                const long g = std::lround(((deckPitch / 10000.0 + 1.0) * master / own - 1.0) * 10000.0);
                if (std::labs(g) <= kMaxSyncPitch) {
                    pitch.store(int(g));
                    syncMaster.store(deck);
                    phaseSyncRequest.store(true);
                    playbackRate.store(baseSpeed.load() * (1.0 + g / 10000.0));
                }
            }
        }
    }
    playing.store(true);
}

// Answers whether the sample plays, not whether one is held: a stopped player counts as not
// loaded.
bool ZBSamplerPlayer::isLoaded() { return playing.load(); }

double ZBSamplerPlayer::getPosition() { return sample.load() ? position.load() : 0.0; }

int ZBSamplerPlayer::getLengthSamples()
{
    Sample* current = sample.load();
    return current ? current->length : 0;
}

double ZBSamplerPlayer::getLengthSeconds() { return getLengthSamples() / double(kSampleRate); }

double ZBSamplerPlayer::getBpm()
{
    const int length = getLengthSamples();
    const int count = beats.load();
    if (length <= 0 || count == 0)
        return 0.0;
    // Assumes the beats fill the sample evenly: 4 beats in 88200 frames give 120 BPM.
    return kFramesPerMinute * count / length;
}

double ZBSamplerPlayer::beatLengthFrames()
{
    const double bpm = getBpm();
    // With no usable tempo a beat counts as half a second, as at 120 BPM. This also keeps the
    // callers from dividing by zero.
    return bpm <= 1.0 ? 22050.0 : kFramesPerMinute / bpm;
}

bool ZBSamplerPlayer::getBeatInfo(double at, int& section, int& bar, int& beat, double& barPhase,
                                  double& beatPhase, double& bpm, double& barLength, double& beatLength)
{
    if (!sample.load())
        return false;
    // A negative position asks for the current one, which is how syncPhase() calls it.
    if (at < 0)
        at = position.load();
    beatLength = beatLengthFrames();
    // The phase runs down from 1 to 0 within a beat: with beats of 22050 frames, frame 5512.5
    // gives 0.75. Backward playback mirrors it to 0.25, so it still falls as the sample plays.
    double phase = std::clamp(1.0 - std::fmod(at, beatLength) / beatLength, 0.0, 1.0);
    if (playbackRate.load() < 0)
        phase = 1.0 - phase;
    section = 0;
    bar = beat = 1;
    beatPhase = phase;
    barPhase = 0.0;
    bpm = 0.0;
    barLength = 0.0;
    return true;
}

void ZBSamplerPlayer::syncPhase(int pass)
{
    // The request stays set until a pass 1 with a known master has handled it.
    if (pass != 1 || !phaseSyncRequest.load())
        return;
    ZBAudioSource* master = syncMaster.load();
    if (!master)
        return;
    // Everything below reads the sample, own beat info included: inside the epoch a load waits.
    renderEpoch.fetch_add(1);
    Sample* current = sample.load();
    int section, bar, beat;
    double barPhase, ownPhase, masterPhase, bpm, barLength, ownBeat, masterBeat;
    const bool ownOk = current && getBeatInfo(-1.0, section, bar, beat, barPhase, ownPhase, bpm, barLength, ownBeat);
    // A master that tells no beat (nothing loaded yet) leaves the sample where it starts.
    const bool masterOk =
        ownOk && master->getBeatInfo(-1.0, section, bar, beat, barPhase, masterPhase, bpm, barLength, masterBeat);
    if (masterOk) {
        double d = ownPhase - masterPhase;
        // Phases wrap around, so the gap is folded into -0.5 to 0.5: 0.9 against 0.1 gives 0.8,
        // which becomes -0.2. The sample is thus moved by half a beat at most.
        if (d > 0.5)
            d -= 1.0;
        else if (d < -0.5)
            d += 1.0;
        const double length = current->length;
        const double sign = playbackRate.load() < 0 ? -1.0 : 1.0;
        const double next = sign * -d * ownBeat + position.load();
        if (next >= 0 && next < length)
            position.store(next);
        else if (loop.load())
            position.store(next - std::floor(next / length) * length);
    }
    renderEpoch.fetch_add(1, std::memory_order_release);
    phaseSyncRequest.store(false);
}

void ZBSamplerPlayer::render(float* out, int frameCount)
{
    // Makes the epoch odd before the sample pointer is read; in the other order a loader could
    // delete the sample this block is about to use. Each way out has to make it even again, or
    // replaceSample() would wait forever.
    renderEpoch.fetch_add(1);
    Sample* current = sample.load();
    if (!current || !playing.load()) {
        std::fill(out, out + size_t(frameCount) * 2, 0.0f);
        renderEpoch.fetch_add(1, std::memory_order_release);
        return;
    }
    const int length = current->length;
    const float* data = current->frames.get();
    const double step = baseSpeed.load() * playbackRate.load();
    const bool looping = loop.load();
    const double startPosition = position.load();
    double pos = startPosition;
    int frame = 0;
    for (; frame < frameCount; ++frame) {
        pos += step;
        if (pos > length - 1) {
            if (!looping) {
                pos = 0.0;
                break;
            }
            // A loop restarts exactly at the first frame, or at the last one when playing
            // backward; the fraction by which it overshot is dropped.
            pos = 0.0;
        } else if (pos < 0) {
            pos = length - 1;
            if (!looping)
                break;
        }
        const int i = int(pos);
        const float f = float(pos - i);
        // Position is at most length - 1 here, so the neighbour passes the end only on the last
        // frame, where f is 0. The wrap to 0 keeps the index inside the data.
        const int next = i + 1 < length ? i + 1 : 0;
        out[frame * 2] = (1.0f - f) * data[i * 2] + f * data[next * 2];
        out[frame * 2 + 1] = (1.0f - f) * data[i * 2 + 1] + f * data[next * 2 + 1];
    }
    // Only a sample that does not loop leaves the loop early. The rest of the block is silenced
    // and playback ends.
    if (frame < frameCount) {
        std::fill(out + size_t(frame) * 2, out + size_t(frameCount) * 2, 0.0f);
        playing.store(false);
    }
    // A position set by a control thread during this block wins over the block's own advance.
    double expected = startPosition;
    position.compare_exchange_strong(expected, pos);
    renderEpoch.fetch_add(1, std::memory_order_release);

    // From here on the sample is not touched, so the filter runs outside the epoch. An odd
    // sequence means that setFilter() is in the middle of writing.
    const uint32_t seq = filterSequence.load(std::memory_order_acquire);
    if (!(seq & 1u) && seq != filterTaken.load(std::memory_order_relaxed)) {
        const int type = filterType.load(std::memory_order_relaxed);
        const float cutoff = filterCutoff.load(std::memory_order_relaxed);
        const float q = filterQ.load(std::memory_order_relaxed);
        // An unchanged sequence proves that the three values belong together. Otherwise
        // filterTaken stays as it was and the next playing block tries again.
        if (filterSequence.load(std::memory_order_acquire) == seq) {
            // The history stays: a knob turned while the sample plays glides, it does not click.
            filter->setParams(cutoff, type, q);
            appliedCutoff = cutoff;
            filterTaken.store(seq, std::memory_order_relaxed);
        }
    }
    // The plain load spares most blocks the costlier exchange; the exchange then uses up the
    // request, so one stop clears the history once.
    if (filterResetRequested.load(std::memory_order_relaxed) &&
        filterResetRequested.exchange(false, std::memory_order_acquire))
        filter->reset();
    // A cutoff of 0 or below switches the filter off.
    if (appliedCutoff > 0)
        filter->process(out, frameCount * 4);
}

void ZBSamplerPlayer::setFilter(int type, float cutoffHz, float q)
{
    // Keeps two setters apart. Interleaved, their increments could make the sequence even while
    // values are still being written.
    std::lock_guard guard(controlLock);
    filterSequence.fetch_add(1, std::memory_order_acq_rel);
    filterType.store(type, std::memory_order_relaxed);
    filterCutoff.store(cutoffHz, std::memory_order_relaxed);
    filterQ.store(q, std::memory_order_relaxed);
    filterSequence.fetch_add(1, std::memory_order_release);
}

bool ZBSamplerPlayer::setRecording(bool on, const ZBString& file)
{
    std::lock_guard guard(controlLock);
    if (!on) {
        if (recorder) {
            // Hidden from the audio thread before it is stopped. The recorder object is kept for
            // the next recording, so a pointer loaded just before stays valid.
            liveRecorder.store(nullptr);
            recorder->stop();
        }
        return true;
    }
    if (!recorder) {
        ZBSamplerRecorderFactory factory = recorderFactory.load();
        if (!factory)
            return false;
        recorder.reset(factory());
        if (!recorder)
            return false;
    }
    const bool started = recorder->start(file);
    // Published only after a successful start, so the audio thread does not write to a recorder
    // that failed to open its file.
    if (started)
        liveRecorder.store(recorder.get());
    return started;
}

void ZBSamplerPlayer::writeRecording(const float* frames, int count)
{
    ZBSamplerRecorder* target = liveRecorder.load(std::memory_order_acquire);
    if (target && target->isRecording())
        target->write(frames, count);
}

ZBString ZBSamplerPlayer::getRecordingPath() const
{
    return recorder ? recorder->getPath() : ZBString();
}

double ZBSamplerPlayer::getRecordedSeconds() const { return recorder ? recorder->getRecordedSeconds() : 0.0; }

std::vector<float> ZBSamplerPlayer::copyFrames()
{
    // Holding the lock keeps a load from deleting the sample during the copy.
    std::lock_guard guard(controlLock);
    Sample* current = sample.load();
    if (!current)
        return {};
    return std::vector<float>(current->frames.get(), current->frames.get() + size_t(current->length) * 2);
}

ZBString ZBSamplerPlayer::getFilePath() const
{
    std::lock_guard guard(const_cast<std::mutex&>(controlLock));
    return path;
}
