// Construction, track loading, decoding and closing of the deck player.

#include "dsp/engine/CSoundSource.h"

#include <sys/mman.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/ZBLogging.h"
#include "common/ZBPerfTimer.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBThread.h"
#include "database/ZBDatabase.h"
#include "database/ZBStripeFile.h"
#include "dsp/analysis/ZBAudioDetection.h"
#include "dsp/analysis/ZBLevelEnvelope.h"
#include "dsp/effects/ZBDenormals.h"
#include "dsp/engine/ZBDeckDecoderSource.h"
#include "dsp/engine/ZBServiceStreams.h"

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr int kStreamingPriority = 0;
constexpr int kStreamingPeriodMs = 157;
// Play events pushed by the audio thread must find room without allocating.
constexpr size_t kPlayEventCapacity = 1024;
// How long closing waits for the audio thread to leave the track. A render block takes
// microseconds; this only guards against a stalled device thread.
constexpr auto kLeaveTrackTimeout = std::chrono::seconds(2);
constexpr int kEnvelopePointsPerSecond = 441;
// The detector needs more than three seconds of envelope to find a tempo.
constexpr int kMinAnalysisPoints = 1323;

std::string utf8(const ZBString& text) { return text.toStdString(); }

// A channel buffer straight from the system: zero-filled, and on large pages where the system
// offers them, so that writing a whole track does not fault on every 4 KB page.
float* allocateChannel(size_t frames)
{
    const size_t bytes = frames * sizeof(float);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    // Only a hint: if it is refused, the memory still works with normal pages, so the result is
    // not checked.
    madvise(memory, bytes, MADV_HUGEPAGE);
    return static_cast<float*>(memory);
}

void freeChannel(float* channel, size_t frames)
{
    // munmap needs the size used for the mapping, which is why allocatedFrames and retiredFrames
    // travel with the pointers.
    if (channel)
        munmap(channel, frames * sizeof(float));
}

}  // namespace

CSoundSource::CSoundSource(int index, ZBString stripes)
    : CSoundSource(index, std::move(stripes), std::make_unique<ZBDeckDecoderSource>(index))
{
}

CSoundSource::CSoundSource(int index, ZBString stripes, std::unique_ptr<ZBDeckTrackSource> source)
    : deckIndex(index),
      stripesFolder(std::move(stripes)),
      trackSource(std::move(source)),
      aliveToken(std::make_shared<std::atomic<CSoundSource*>>(this)),
      playEvents(kPlayEventCapacity, 1, 4)
{
    // Every request asks for 44100 Hz stereo float.
    request.format.sampleRate = kSampleRate;
    request.format.channels = 2;
    request.format.bitsPerSample = 32;
    request.format.sampleBits = 32;
    levelEnvelope = std::make_unique<ZBLevelEnvelope>(kSampleRate, true, true, true, true, true);
    bpmDetector.reset(createBpmDetector(true, false, true));
    bpmDetector->setBeatMarkerLevels(55.0f, 65.0f);
    // The two curves are squared cosine and sine, so they add up to 1 at each index and a splice
    // of matching material keeps its level; halfway through both are 0.5.
    for (int a = 0; a < kSpliceOverlap; ++a) {
        const double x = double(a) / kSpliceOverlap * M_PI / 2.0;
        fadeOutCurve[a] = float(std::cos(x) * std::cos(x));
        fadeInCurve[a] = float(std::sin(x) * std::sin(x));
    }
    // Created last, because the worker's function uses the members set up above.
    streamingThread = std::make_unique<ZBThread>(
        [this](void*) {
            processLoadRequest();
            return true;
        },
        nullptr, kStreamingPriority, kStreamingPeriodMs, "SC-streaming");
}

CSoundSource::~CSoundSource()
{
    // Order matters: the flag refuses new loads and ends a running decode, the emptied token cuts
    // off service callbacks, and the worker goes before closeTrack so that the two do not work on
    // the same track.
    shuttingDown.store(1);
    aliveToken->store(nullptr);
    streamingThread.reset();
    closeTrack();
    {
        std::lock_guard<std::mutex> lock(deckLock);
        request.stream.reset();
        request.serviceData.reset();
        serviceData.reset();
    }
    for (float*& retired : retiredChannels) {
        freeChannel(retired, retiredFrames);
        retired = nullptr;
    }
    TQueueItemPlayEvent item;
    while (popPlayEvent(item)) {
    }
}

void CSoundSource::setLoadCallback(EventCallback callback, ZBDispatchQueueBase* queue)
{
    eventCallback = std::move(callback);
    callbackQueue = queue;
}

// Only records the request and wakes the worker; opening and decoding happen in
// processLoadRequest. Returns 1 when the request was taken and 0 while shutting down or while an
// earlier request is pending. A track unknown to the database is still loaded, with detailsValid
// false.
int CSoundSource::loadTrack(const ZBCodecParams& wanted, const TZBDatabaseTrack* details)
{
    if (shuttingDown.load() || loadPending.load())
        return 0;
    playPause(0);
    loadEvent.store(kLoadStarted);
    ready.store(0);
    TZBDatabaseTrack found;
    bool valid = true;
    if (details) {
        found = *details;
    } else if (!ZBDatabase::getInstance()->findTrack(-1, wanted.path, &found)) {
        valid = false;
        ZBLOG("error: desiredSong_Details not valid (deck id=%d)", deckIndex);
        found.reset(true);
    }
    {
        std::lock_guard<std::mutex> lock(deckLock);
        desiredDetails = std::move(found);
        detailsValid.store(valid);
        request.path = wanted.path;
        request.videoPath = wanted.videoPath;
        request.stream = wanted.stream;
        request.serviceData = wanted.serviceData;
        request.keepStream = wanted.keepStream;
        request.deckFlag = wanted.deckFlag;
        request.keyShift = wanted.keyShift;
        // Any download still on its way now belongs to an abandoned request.
        requestSerial.fetch_add(1);
    }
    // Set after the request is complete: the worker reads loadPending with acquire, so once it
    // sees true it also sees the fields written above.
    if (loadPending.exchange(true)) {
        // Another GUI-thread caller got in first; its request stands.
        return 0;
    }
    streamingThread->wakeUp();
    return 1;
}

float CSoundSource::getLoadProgress() const
{
    const int len = length.load();
    // In double, since decoded * 100 leaves the int range from about 21.5 million frames, roughly
    // eight minutes of audio.
    return len > 0 ? float(double(decoded.load()) * 100.0 / len) : 0.0f;
}

const float* CSoundSource::getDisplayLevels(int band) const
{
    // Bands 0, 1 and 2 are full, low and high; other numbers give null. The pointer is good only
    // until closeTrack frees the envelopes.
    static constexpr int kDisplayBands[] = {kEnvelopeFull, kEnvelopeLow, kEnvelopeHigh};
    return band >= 0 && band < 3 ? envelopes[size_t(kDisplayBands[band])] : nullptr;
}

float CSoundSource::copyWaveformOverview(std::vector<float>& out)
{
    // closeTrack frees the envelopes under this lock, so the copy cannot meet a freed buffer.
    std::lock_guard<std::mutex> lock(deckLock);
    const float* full = envelopes[kEnvelopeFull];
    if (full && points > 0)
        out.assign(full, full + points);
    else
        out.clear();
    return gainNormalisation.load();
}

ZBString CSoundSource::takeStatusText()
{
    // Reads and empties the text in one locked step, so that one message is handed out once;
    // getStatusText leaves it in place.
    std::lock_guard<std::mutex> lock(deckLock);
    ZBString text = statusText;
    statusText = ZBString();
    return text;
}

ZBString CSoundSource::getStatusText()
{
    std::lock_guard<std::mutex> lock(deckLock);
    return statusText;
}

ZBString CSoundSource::getLoadedPath()
{
    std::lock_guard<std::mutex> lock(deckLock);
    return trackOpen.load() ? request.path : ZBString();
}

ZBString CSoundSource::getArtist()
{
    std::lock_guard<std::mutex> lock(deckLock);
    return trackOpen.load() && detailsValid.load() ? currentDetails.tag(TAG_ARTIST) : ZBString();
}

ZBString CSoundSource::getTitle()
{
    std::lock_guard<std::mutex> lock(deckLock);
    return trackOpen.load() && detailsValid.load() ? currentDetails.tag(TAG_TITLE) : ZBString();
}

TZBDatabaseTrack CSoundSource::getCurrentDetails()
{
    std::lock_guard<std::mutex> lock(deckLock);
    return currentDetails;
}

// Receives the outcome of a download. A stream is put into the request and the worker woken to
// open it; without one, the error text becomes the status and a waiting PLAY is dropped. An empty
// error resets loadEvent to 0 instead of reporting a failure.
bool CSoundSource::onServiceTrackReady(uint64_t forRequest, std::shared_ptr<std::istream> stream,
                                       std::shared_ptr<ZBIntegrationPluginData> data, ZBString error)
{
    if (shuttingDown.load())
        return true;
    std::unique_lock<std::mutex> lock(deckLock);
    // Each accepted loadTrack raises requestSerial, so a download started for an older request no
    // longer matches.
    if (forRequest != requestSerial.load() || (stream && loadPending.load())) {
        // The user asked for another track meanwhile; that request stands.
        lock.unlock();
        ZBLOG("warning: deck %d: dropped a download that arrived after another load request", deckIndex);
        return true;
    }
    if (stream) {
        request.stream = std::move(stream);
        request.serviceData = std::move(data);
        request.keepStream = true;
        lock.unlock();
        // Raised before downloading is cleared, so that one of the two flags is set at each moment
        // of the hand-over.
        loadPending.store(true);
        downloading.store(false);
        streamingThread->wakeUp();
    } else {
        statusText = error;
        lock.unlock();
        downloading.store(false);
        playWhenLoaded.store(0);   // nothing comes to play
        loadEvent.store(error.isEmpty() ? 0 : kLoadFailed);
    }
    return true;
}

bool CSoundSource::onServiceTrackProgress(float progress, std::shared_ptr<std::atomic<bool>> cancel)
{
    if (shuttingDown.load() && cancel)
        cancel->store(true);
    downloadProgress.store(progress);
    loadEvent.store(kLoadDownloadProgress);
    return true;
}

// One pass of the worker: reports playback, then serves a pending request. A local track is opened
// and decoded in the same pass, while a service link takes two: the first starts the download, and
// the second, woken by onServiceTrackReady, opens the stream.
void CSoundSource::processLoadRequest()
{
    if (workerBusy.exchange(1))
        return;
    reportPlayback();
    if (loadPending.load(std::memory_order_acquire)) {
        // This request replaces any download an earlier one waited for.
        downloading.store(false);
        ZBString path;
        bool hasStream;
        {
            std::lock_guard<std::mutex> lock(deckLock);
            path = request.path;
            hasStream = request.stream != nullptr;
        }
        ZBLOG(" *|* requesting loading track '%s', CloseSource", utf8(path).c_str());
        closeTrack();
        if (path != lastServiceLink)
            ZBLOG(" *|* requesting different track (cancel any currently loaded/loading song)");

        ZBServiceStreams* streams = deckServiceStreams();
        const bool serviceLink = streams && !path.isEmpty() && streams->claimsLink(path);
        // On the second pass the stream is present and the path equals lastServiceLink, so loading
        // goes on below. The closeTrack above returned early then, because the first pass had
        // already closed the track, and so left the stream in the request.
        if (serviceLink && (!hasStream || path != lastServiceLink)) {
            // The service fetches the track on its own queue; its done callback asks again.
            lastServiceLink = path;
            const uint64_t forRequest = requestSerial.load();   // stable while the request is pending
            // Still loading while the service downloads: set before the request is let go.
            downloading.store(true);
            loadPending.store(false);
            // Callbacks may outlive the deck. They hold the token weakly and find null in it once
            // the destructor has cleared it.
            std::weak_ptr<std::atomic<CSoundSource*>> alive = aliveToken;
            const bool asked = streams->fetchTrack(
                path, deckIndex,
                [alive, forRequest](std::shared_ptr<std::istream> stream,
                                    std::shared_ptr<ZBIntegrationPluginData> data, ZBString error) {
                    auto token = alive.lock();
                    CSoundSource* deck = token ? token->load() : nullptr;
                    return deck ? deck->onServiceTrackReady(forRequest, std::move(stream), std::move(data),
                                                            std::move(error))
                                : true;
                },
                [alive](float progress, std::shared_ptr<std::atomic<bool>> cancel) {
                    auto token = alive.lock();
                    CSoundSource* deck = token ? token->load() : nullptr;
                    if (!deck) {
                        if (cancel)
                            cancel->store(true);
                        return true;
                    }
                    return deck->onServiceTrackProgress(progress, std::move(cancel));
                },
                &ZBGlobalTaskDispatch::getInstance()->mainQueue);
            // The service left between the look-up and the request: nothing will come.
            if (!asked)
                onServiceTrackReady(forRequest, nullptr, nullptr, ZBString());
            workerBusy.store(0);
            return;
        }
        if (serviceLink) {
            // The stream is used up by this load, so the same link must be fetched afresh next
            // time.
            lastServiceLink = ZBString();
            ZBLOG(" *|* loading same integration plugin track '%s'", utf8(path).c_str());
        }

        ZBLOG(" *|* OpenSource track stream=%d", hasStream ? 1 : 0);
        // Taken while the request is still pending: once it is not, the next request may
        // already be filling these in.
        bool playAfterLoad;
        float keyShiftRequest;
        {
            std::lock_guard<std::mutex> lock(deckLock);
            playAfterLoad = request.deckFlag;
            keyShiftRequest = request.keyShift;
            request.deckFlag = false;
            request.keyShift = 0.0f;
        }
        // The key shift and the start of playback have to follow this call, since it resets the
        // transport and would wipe both.
        loadTrackData();
        // From here loadTrack accepts another request. It waits until the decode below is through,
        // but if it arrives in time it makes that decode skip its analysis.
        loadPending.store(false);
        // PLAY pressed while the track loaded: it plays from here (a failed load drops it).
        if (playWhenLoaded.exchange(0) && trackOpen.load())
            playPause(1);
        if (playAfterLoad)
            startDelay.store(0.0f);   // the render starts playback 0.65 s later
        if (keyShiftRequest != 0.0f)
            keyShift.store(int(std::lrintf(keyShiftRequest * 100.0f)));
        if (trackOpen.load())
            decodeWholeTrack();
    }
    workerBusy.store(0);
}

void CSoundSource::resetTransportForNewTrack()
{
    // Runs on the worker while no track is open: the audio thread touches none of this then.
    if (playing.load()) {
        setPlaying(0);
        playing.store(0);
    }
    position.store(0.0);
    seekRequest.store(-1.0);
    spliceLength = 0;
    previousCorrection = 0;
    segmentCounter = 0;
    handControl.store(0);
    stopSpeedRequest.store(0);
    brake.store(0);
    easing.store(0);
    direction.store(1);
    pitch.store(0);
    // With the goal and both speeds at 1 and no step, the new track starts at normal speed instead
    // of finishing a ramp from the last one.
    targetSpeed.store(1.0);
    commandedSpeed.store(1.0);
    rampGoal = 1.0;
    renderSpeed.store(1.0);
    speedStep = 0.0;
    keyShift.store(0);
    heldAtEnd = false;
    lastFrame[0] = lastFrame[1] = 0.0f;
}

// Opens the requested track and prepares the deck for it without decoding the audio into the
// channels. It opens the source, checks the length, allocates channels and envelopes, resets the
// transport, loads the stored details and only then sets trackOpen. Returns 1 on success; on
// failure it returns 0 with length 0 and kLoadFailed, except when a track is still open, where
// nothing changes.
int CSoundSource::loadTrackData()
{
    if (trackOpen.load())
        return 0;
    // The request is the worker's from here until loadPending is cleared; the deck lock only
    // keeps getLoadedPath and the service callbacks from reading it half written.
    std::unique_lock<std::mutex> lock(deckLock);
    beatGrid.setMarkBuffer(nullptr, 0);
    beatGrid.setSections(nullptr, 4, 4, 8);
    publishGridLocked();
    currentFileName = request.path;
    statusText = ZBString();
    currentDetails = desiredDetails;
    currentDetailsValid.store(detailsValid.load());
    request.format.multichannel = false;
    // open works on a copy, so the lock is not held through slow file access.
    ZBCodecParams opening = request;
    lock.unlock();

    needsAnalysis = true;
    analysed = false;
    startDelay.store(-1.0f);
    playedTotal.store(0);
    playedAccumulator.store(0);

    const bool opened = trackSource && !opening.path.isEmpty() && trackSource->open(opening);
    {
        // The open may have let go of the stream (a failed open with keepStream does).
        std::lock_guard<std::mutex> relock(deckLock);
        request.stream = opening.stream;
    }
    if (!opened) {
        length.store(0);
        loadEvent.store(kLoadFailed);
        return 0;
    }
    seekRequest.store(-1.0);
    const int frames = opening.format.frames;
    if (frames <= 0 || frames >= kMaxTrackFrames) {
        trackSource->close();
        length.store(0);
        if (frames > 0) {
            std::lock_guard<std::mutex> lock(deckLock);
            statusText = ZBString("file too big to load in memory");
        }
        loadEvent.store(kLoadFailed);
        return 0;
    }
    {
        std::lock_guard<std::mutex> relock(deckLock);
        streamingTrack.store(request.stream != nullptr);
        // The service data moves from the request to the deck, where reportPlayback and closeTrack
        // use it for as long as this track is open.
        serviceData = std::move(request.serviceData);
        request.serviceData.reset();
    }
    bpmDetector->startAnalysis(frames, 0);   // no key analysis in the deck
    levelEnvelope->reset();
    gainNormalisation.store(1.0f);
    ZBLOG("allowUseSplitAudio=%d, trackInMinutes=%.2f, totalStems=%d, isStemFile=%d", int(allowSplitAudio.load()),
          frames / 2646000.0, 1, 0);

    decoded.store(0);
    // Zero-filled: what the decode has not reached yet plays as silence. For long tracks the
    // pages come from the system already zeroed, so this costs nothing up front.
    float* left = allocateChannel(size_t(frames));
    float* right = allocateChannel(size_t(frames));
    if (!left || !right) {
        freeChannel(left, size_t(frames));
        freeChannel(right, size_t(frames));
        trackSource->close();
        length.store(0);
        {
            std::lock_guard<std::mutex> lock(deckLock);
            statusText = ZBString("file too big to load in memory");
        }
        loadEvent.store(kLoadFailed);
        return 0;
    }
    allocatedFrames = size_t(frames);
    // One envelope point covers 100 frames, 441 per second: a track of 13230000 frames, five
    // minutes, has 132300 points.
    const int pointCount = int(std::lrint(frames * 0.01));
    {
        std::lock_guard<std::mutex> lock(deckLock);
        for (float*& envelope : envelopes)
            envelope = static_cast<float*>(std::calloc(size_t(pointCount) + 1, sizeof(float)));
        points = pointCount;
    }
    resetTransportForNewTrack();
    // Channels and length are released before trackOpen goes up. The audio thread looks at that
    // flag first, so it does not meet a track whose buffers, cues or details are half set.
    channels[0].store(left, std::memory_order_release);
    channels[1].store(right, std::memory_order_release);
    length.store(frames, std::memory_order_release);
    resetCuesAndLoops(frames);
    loadDetailsFromDatabase();
    fadeCount = kFadeLength;
    closed.store(false);
    trackOpen.store(1, std::memory_order_seq_cst);
    ready.store(1);
    loadEvent.store(kLoadOpened);
    postEvent(0.0f, float(position.load() / kSampleRate));
    return 1;
}

// Reads the track one second at a time into the two channels, feeds each chunk to the analysis and
// publishes the new frame count. After the last chunk it starts the tempo analysis or, for a track
// with a stored grid, only draws the marks. False means that a buffer was missing or could not be
// allocated, not that decoding had errors; those are judged at the end.
bool CSoundSource::decodeWholeTrack()
{
    float* left = channels[0].load();
    float* right = channels[1].load();
    if (!left || !right) {
        ZBLOG("error: could not get audio data buffer");
        return false;
    }
    std::vector<float> chunkBuffer;
    try {
        chunkBuffer.resize(size_t(kSampleRate) * 2);
    } catch (const std::bad_alloc&) {
        ZBLOG("error: could not get temp audio data buffer");
        return false;
    }
    // Decoders and analysers alike slow down badly on denormal numbers after the audio falls silent.
    const ZBScopedDenormalsOff denormalsOff;
    const int64_t started = ZBPerfTimer::readCounter();
    const int len = length.load();
    int done = 0;
    for (int second = 0; done < len; ++second) {
        // The last chunk may be shorter: 100000 frames are read as 44100, 44100 and 11800. Chunks
        // start on whole seconds, which feedAnalysis relies on for its envelope offset.
        const int chunk = std::min(kSampleRate, len - done);
        int got = trackSource->read(chunkBuffer.data(), chunk, done);
        if (got < chunk) {
            // A short read is padded with silence and counted as a full chunk, so later audio
            // keeps its place. The max covers a negative return value.
            std::fill(chunkBuffer.begin() + 2 * std::max(got, 0), chunkBuffer.begin() + 2 * chunk, 0.0f);
            ZBLOG("error: totalFramesRead(so far)=%d, TotalSamples=%d, framesRead=%d, framesToRead=%d", done, len, got,
                  chunk);
        }
        for (int i = 0; i < chunk; ++i) {
            left[done + i] = chunkBuffer[2 * i];
            right[done + i] = chunkBuffer[2 * i + 1];
        }
        if (shuttingDown.load())
            break;
        // This loop keeps the worker busy, so playback reports must be made from inside it, here
        // every five seconds of decoded audio.
        if (second % 5 == 0)
            reportPlayback();
        feedAnalysis(chunkBuffer.data(), chunk, second);
        done += chunk;
        // Publishes the frames just written to the audio thread.
        decoded.store(done, std::memory_order_release);
        // Reported again only once the last report was acknowledged; never over a newer event.
        int acknowledged = 0;
        loadEvent.compare_exchange_strong(acknowledged, kLoadDecoding);
    }

    // A decode ended by shutdown stays below this share and is not analysed. A newer pending
    // request also skips the analysis, as the track is about to be closed.
    if (trackOpen.load() && !analysed && len > 0 && double(decoded.load()) * 100.0 / len >= 99.9999
        && !shuttingDown.load() && !loadPending.load()) {
        analysed = true;
        if (needsAnalysis) {
            analyzeLoadedTrack();
        } else {
            std::lock_guard<std::mutex> lock(deckLock);
            // Marks are added to the envelope values, so with a stored grid they can be drawn only
            // now that the decode has written the whole envelope.
            beatGrid.drawMarks(-1);
        }
        loadEvent.store(kLoadComplete);
    }

    double goodFraction = 1.0;
    const bool hasError = trackSource->hadErrors(goodFraction);
    // Below 85 percent good data the failure replaces kLoadComplete as the last event, yet the
    // track stays open.
    if (hasError && goodFraction < 0.85) {
        {
            std::lock_guard<std::mutex> lock(deckLock);
            statusText = ZBString("errors while decoding track");
        }
        loadEvent.store(kLoadFailed);
    }
    const double seconds = double(ZBPerfTimer::readCounter() - started) / double(ZBPerfTimer::readFrequency());
    ZBLOG("total time = %.2f s (loading = %.2f s, stems = %.2f s), hasError = %d (%.2f)", seconds, seconds, 0.0,
          int(hasError), goodFraction);
    return true;
}

// Saves the track's details, tells the listeners and the service, takes the track away from the
// audio thread and frees its buffers. Does nothing when no track is open. Must be called without
// deckLock, which it and its helpers take themselves.
void CSoundSource::closeTrack()
{
    if (!trackOpen.load())
        return;
    postEvent(-1.0f, float(position.load() / kSampleRate));
    // Runs while the grid and envelopes still exist, since it reads the sections and may write the
    // stripe from them.
    saveDetailsToDatabase();
    std::shared_ptr<ZBIntegrationPluginData> data;
    {
        std::lock_guard<std::mutex> lock(deckLock);
        data = serviceData;
    }
    ZBServiceStreams* streams = deckServiceStreams();
    if (data && streams) {
        const float played = float(playedTotal.load() / double(kSampleRate));
        streams->deliverPlaybackEvent(data, {3, played, played});
    }
    streamingTrack.store(false);

    // The audio thread checks the open flag at the start of every block; once it is cleared,
    // wait until a render that may have started before has left, then close and free.
    trackOpen.store(0, std::memory_order_seq_cst);
    const auto deadline = std::chrono::steady_clock::now() + kLeaveTrackTimeout;
    bool left = true;
    // Both the cleared flag and this load are sequentially consistent. Weaker ordering could let
    // the load run ahead of the store and miss a render that still saw the track as open.
    while (inRender.load(std::memory_order_seq_cst)) {
        if (std::chrono::steady_clock::now() > deadline) {
            left = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    trackSource->close();
    decoded.store(0);
    {
        std::lock_guard<std::mutex> lock(deckLock);
        float* buffers[2] = {channels[0].exchange(nullptr), channels[1].exchange(nullptr)};
        for (int c = 0; c < 2; ++c) {
            // What an earlier close had to keep is freed first, because the slot may be needed
            // again just below.
            freeChannel(retiredChannels[c], retiredFrames);
            retiredChannels[c] = nullptr;
            if (left) {
                freeChannel(buffers[c], allocatedFrames);
            } else {
                // Never free what a stalled render may still read; keep it until the next close.
                retiredChannels[c] = buffers[c];
            }
        }
        retiredFrames = left ? 0 : allocatedFrames;
        allocatedFrames = 0;
        length.store(0);
        // The grid writes marks into an envelope, so it must drop the pointer before the envelopes
        // are freed.
        beatGrid.setMarkBuffer(nullptr, 0);
        for (float*& envelope : envelopes) {
            std::free(envelope);
            envelope = nullptr;
        }
        points = 0;
        request.stream.reset();
        request.serviceData.reset();
        serviceData.reset();
    }
    if (!left)
        ZBLOG("error: deck %d: the audio thread did not leave the track in time", deckIndex);
    closed.store(true);
}

// Sends what was played to the callback and the streaming service. Called from each worker pass
// and from the decode loop, it drains the queued events only while the service still owns the
// track data.
void CSoundSource::reportPlayback()
{
    std::shared_ptr<ZBIntegrationPluginData> data;
    {
        std::lock_guard<std::mutex> lock(deckLock);
        data = serviceData;
    }
    // One second is taken per call and the rest kept: 100000 accumulated frames leave 55900, which
    // the next call reports on. fetch_sub also keeps frames that are added in between.
    if (playedAccumulator.load() >= kSampleRate) {
        playedAccumulator.fetch_sub(kSampleRate);
        const int played = int(playedTotal.load());
        if (data)
            queuePlayEvent(4, played, played);
        postEvent(float(played / double(kSampleRate)), float(position.load() / kSampleRate));
    }
    ZBServiceStreams* streams = deckServiceStreams();
    if (data && streams && streams->hasOwner(data)) {
        if (streams->ownerWantsPositionEvents(data)) {
            const int frame = int(std::lrint(position.load()));
            queuePlayEvent(5, frame, frame);
        }
        TQueueItemPlayEvent item;
        while (popPlayEvent(item))
            streams->deliverPlaybackEvent(data, {item.kind, float(item.first / double(kSampleRate)),
                                                 float(item.second / double(kSampleRate))});
    }
}

// Takes deckLock for the file name, so a caller must not hold it: std::mutex is not recursive.
void CSoundSource::postEvent(float value, float seconds)
{
    if (!eventCallback)
        return;
    ZBString fileName;
    {
        std::lock_guard<std::mutex> lock(deckLock);
        fileName = currentFileName;
    }
    if (fileName.isEmpty())
        return;
    // The queued block gets copies and no pointer to the deck, so it can run after the deck is
    // gone.
    EventCallback callback = eventCallback;
    const int deck = deckIndex;
    ZBGlobalTaskDispatch::getInstance()->async(
        [callback, deck, value, seconds, fileName]() { return callback(deck, value, seconds, fileName); },
        callbackQueue);
}

void CSoundSource::feedAnalysis(const float* chunk, int frames, int second)
{
    // Each full second fills 441 points, so chunk 3 starts at point 1323.
    const size_t at = size_t(second) * kEnvelopePointsPerSecond;
    {
        std::lock_guard<std::mutex> lock(deckLock);
        if (!envelopes[kEnvelopeFull])
            return;
        float* const full = envelopes[kEnvelopeFull] + at;
        float* const low = envelopes[kEnvelopeLow] + at;
        float* const high = envelopes[kEnvelopeHigh] + at;
        // Either branch fills the display envelopes; the detector's version also gets the analysis
        // envelope that is later passed to finishAnalysis.
        if (needsAnalysis)
            bpmDetector->feedFloatWithLevels(chunk, frames, 2, envelopes[kEnvelopeAnalysis] + at, false,
                                             *levelEnvelope, full, low, nullptr, high, nullptr);
        else
            levelEnvelope->processInterleaved(chunk, frames, 2, full, low, nullptr, high, nullptr);
    }
    const float peak = levelEnvelope->getPeak();
    // Normalises to full scale: a peak of 0.5 gives 2. Peaks up to 0.05 leave the gain alone,
    // which keeps it below 20 for near silence.
    if (peak > 0.05f)
        gainNormalisation.store(1.0f / peak);
}

// Finds tempo, grid and gain from the envelopes the decode filled, then stores them. The results
// are written to currentDetails under the lock, while the database call works on a copy after it
// is released. Without a tempo the database record is not updated here and only the cue search
// follows.
void CSoundSource::analyzeLoadedTrack()
{
    loadEvent.store(kLoadAnalysing);
    const int len = length.load();
    ZBString path;
    TZBDatabaseTrack record;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(deckLock);
        currentDetails.pgain = 0.0f;
        currentDetails.pgainValid = false;
        if (detectKey.load() && overwriteKey.load())
            currentDetails.pitch_key = 0;
        if (points > kMinAnalysisPoints) {
            int firstBeat = 0;
            bpmDetector->finishAnalysis(envelopes[kEnvelopeAnalysis], points, -1, envelopes[kEnvelopeLow], &firstBeat);
            const double bpm = bpmDetector->getBpm();
            // A tempo of 0 means none was found: no grid, and nothing divides by it.
            if (bpm > 0.0) {
                const double downbeat = findDownbeatOffset(envelopes[kEnvelopeFull], points, bpm, firstBeat, 4);
                currentDetails.bgs = {TZBGridSection{bpm, downbeat}};
                // Frames to milliseconds at 44100 Hz: 13230000 / 44.1 is 300000, five minutes.
                currentDetails.duration_ms = int32_t(std::lrintf(float(len / 44.1)));
                currentDetails.analysed = true;
                currentDetails.tag(TAG_BPM) = formatTrackBpm(bpm);
                currentDetails.tag(TAG_TIME) = formatTrackTime(currentDetails.duration_ms);
                if (bpmDetector->hasGain()) {
                    currentDetails.pgain = bpmDetector->getGain();
                    currentDetails.pgainValid = true;
                }
                const ZBBeatGridPairs pairs{{bpm, downbeat}};
                // Only after finishAnalysis and findDownbeatOffset have read the envelopes,
                // because the grid changes the low one with its marks.
                beatGrid.setMarkBuffer(envelopes[kEnvelopeLow], points);
                beatGrid.setSections(&pairs, 4, 4, 8);
                publishGridLocked();
                found = true;
                saveStripe(&currentDetails, stripesFolder, envelopes[kEnvelopeFull], points);
                stripeDirty = false;
            }
        }
        path = trackOpen.load() ? request.path : ZBString();
        record = currentDetails;
    }
    if (found) {
        ZBDatabase::getInstance()->updateTrack(path, &record.bgs, record.duration_ms, false, -1, record.pgainValid,
                                               record.pgain, ZBString(), 0.0f, record.stripe);
    } else {
        // A track without a beat (speech, ambient, a tone) is no failure: it just has no tempo.
        ZBLOG("deck %d: no tempo found in this track; it gets no beat grid", deckIndex);
    }
    detectAutoCuePoints();
    if (!playing.load() && autoCueing.load())
        seek(cuePoints[kCueIn].load());
    needsAnalysis = false;
}

// Copies the stored loops, cues and grid from currentDetails to the deck's live fields. A stored
// grid switches off needsAnalysis, so decodeWholeTrack only has to draw marks; a readable stripe
// supplies the full envelope before decoding, which is enough to find the cue points early.
void CSoundSource::loadDetailsFromDatabase()
{
    if (!currentDetailsValid.load()) {
        ZBLOG("error: loadDetailsFromDatabase: not valid");
        return;
    }
    std::unique_lock<std::mutex> lock(deckLock);
    stripeDirty = true;
    for (int i = 0; i < kSavedLoops; ++i) {
        const TZBTrackLoop& loop = currentDetails.loop[i];
        // An empty loop is stored as -1 in both places, so an unset start cannot leave a stray end
        // behind.
        savedLoops[size_t(2 * i)].store(loop.in > 0 ? loop.in : -1);
        savedLoops[size_t(2 * i + 1)].store(loop.in > 0 ? loop.out : -1);
    }
    for (int i = 0; i < TZBDatabaseTrack::kCueCount; ++i)
        cuePoints[size_t(i)].store(std::max(0, currentDetails.cue[i]));
    if (currentDetails.cue_in > 0)
        cuePoints[kCueIn].store(currentDetails.cue_in);
    if (currentDetails.cue_out > 0)
        cuePoints[kCueOut].store(currentDetails.cue_out);
    const int current = currentDetails.currentcue;
    selectedCue.store(current >= 0 && current < 16 ? current : 0);
    infoChanged.store(1);
    const std::vector<TZBGridSection>& sections = currentDetails.bgs;
    ZBLOG("loadDetailsFromDatabase: '%s' cueSel=%d; cue0=%d, cue1=%d, cue2=%d (currentSong_Details.current_cue=%d), "
          "bgs=%d, bpm0=%.3f, stripe=%s",
          currentDetails.tag(TAG_TITLE).toStdString().c_str(), selectedCue.load(), currentDetails.cue[0],
          currentDetails.cue[1], currentDetails.cue[2], current, int(sections.size()),
          sections.empty() ? 0.0 : sections.front().bpm, currentDetails.stripe.toStdString().c_str());
    // A track without a key is analysed again when keys are wanted.
    if (detectKey.load() && currentDetails.pitch_key < 1)
        return;
    // The sections are used only when the first has a tempo of at least 40; otherwise
    // needsAnalysis stays on and the tempo is found anew.
    if (!sections.empty() && sections.front().bpm >= 40.0) {
        ZBBeatGridPairs pairs;
        for (const TZBGridSection& section : sections)
            pairs.push_back({section.bpm, section.cdb});
        beatGrid.setMarkBuffer(envelopes[kEnvelopeLow], points);
        beatGrid.setSections(&pairs, 4, 4, 8);
        publishGridLocked();
        needsAnalysis = false;
    }
    if (!envelopes[kEnvelopeFull] || !readStripe(currentDetails, stripesFolder, envelopes[kEnvelopeFull], points))
        return;
    stripeDirty = false;
    // detectAutoCuePoints locks deckLock itself and would deadlock here.
    lock.unlock();
    detectAutoCuePoints();
    if (autoCueing.load())
        seek(cuePoints[kCueIn].load());
}

// Sets cue-in to the first envelope point louder than autoCueStartDb and cue-out to the last one
// louder than autoCueEndDb. A cue set by the user is kept. The searches cover opposite halves of
// the track, so two detected points cannot cross.
void CSoundSource::detectAutoCuePoints()
{
    const int len = length.load();
    // Tracks under a minute, 2646000 frames, keep the cues they have.
    if (len < 60 * kSampleRate)
        return;
    std::lock_guard<std::mutex> lock(deckLock);
    const float* envelope = envelopes[kEnvelopeFull];
    if (!envelope || points <= 0)
        return;
    // Beat marks ride on the envelope values; take them off before measuring the level.
    auto levelDb = [&](int i) {
        // With the mark of 55 removed, a value of 55.3 counts as 0.3.
        float v = envelope[i];
        if (v > 50.0f && v < 60.0f)
            v -= 55.0f;
        else if (v > 60.0f && v < 70.0f)
            v -= 65.0f;
        else if (v > 70.0f && v < 80.0f)
            v -= 75.0f;
        if (v <= 0.0f)
            return -318.7;
        // Dividing log2 by 3.3125 approximates log10, as log2(10) is about 3.32; a level of 0.5
        // comes out near -6 dB.
        return 20.0 * fastLog2(v) / 3.3125;
    };
    const bool valid = currentDetailsValid.load();
    if (!(currentDetails.cue_in_user && cuePoints[kCueIn].load() > 0)) {
        int in = 0;
        // Points are 100 frames apart, so point 441 means frame 44100. Frame 0 remains if the
        // first half is too quiet.
        for (int i = 0; i < points / 2; ++i) {
            if (levelDb(i) > autoCueStartDb.load()) {
                in = 100 * i;
                break;
            }
        }
        cuePoints[kCueIn].store(in);
        if (valid)
            currentDetails.cue_in_user = false;
    }
    const int out0 = cuePoints[kCueOut].load();
    // A user's cue-out counts only if it lies inside the track; 0 or the very end is searched
    // again.
    if (!(currentDetails.cue_out_user && out0 > 0 && out0 < len - 1)) {
        int out = 100 * (points - 1);
        for (int i = points - 1; i > points / 2; --i) {
            if (levelDb(i) > autoCueEndDb.load()) {
                out = 100 * i;
                break;
            }
        }
        cuePoints[kCueOut].store(out);
        if (valid)
            currentDetails.cue_out_user = false;
    }
    infoChanged.store(1);
}

void CSoundSource::setDisplayEq(float low, float mid, float high, float gain)
{
    if (!trackOpen.load() || !ready.load())
        return;
    std::lock_guard<std::mutex> lock(deckLock);
    // A value of -100 or lower leaves that control as stored, so a caller can change one without
    // knowing the others.
    if (low > -100.0f)
        currentDetails.eql = low;
    if (mid > -100.0f)
        currentDetails.eqm = mid;
    if (high > -100.0f)
        currentDetails.eqh = high;
    if (gain > -100.0f) {
        currentDetails.pgain = gain;
        currentDetails.pgainValid = true;
    }
}

void CSoundSource::getDisplayEq(float* low, float* mid, float* high, float* gain)
{
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (trackOpen.load()) {
        std::lock_guard<std::mutex> lock(deckLock);
        values[0] = currentDetails.eql;
        values[1] = currentDetails.eqm;
        values[2] = currentDetails.eqh;
        values[3] = currentDetails.pgainValid ? currentDetails.pgain : 0.0f;
    }
    *low = values[0];
    *mid = values[1];
    *high = values[2];
    *gain = values[3];
}

// Gathers the live grid, loops and cues back into currentDetails, the reverse of
// loadDetailsFromDatabase, and merges a copy into the database after the lock is released.
void CSoundSource::saveDetailsToDatabase()
{
    if (!currentDetailsValid.load()) {
        ZBLOG("error: saveDetailsToDatabase: not valid");
        return;
    }
    TZBDatabaseTrack record;
    {
        std::lock_guard<std::mutex> lock(deckLock);
        ZBBeatGridPairs pairs;
        beatGrid.getSections(&pairs);
        currentDetails.bgs.clear();
        for (const ZBBeatGridPair& pair : pairs)
            currentDetails.bgs.push_back({pair.bpm, pair.firstBeat});
        for (int i = 0; i < kSavedLoops; ++i) {
            currentDetails.loop[i].in = savedLoops[size_t(2 * i)].load();
            currentDetails.loop[i].out = savedLoops[size_t(2 * i + 1)].load();
        }
        for (int i = 0; i < TZBDatabaseTrack::kCueCount; ++i)
            currentDetails.cue[i] = cuePoints[size_t(i)].load();
        currentDetails.cue_in = cuePoints[kCueIn].load();
        currentDetails.cue_out = cuePoints[kCueOut].load();
        const int selected = selectedCue.load();
        currentDetails.currentcue = selected < 16 ? selected : 0;
        if (stripeDirty && envelopes[kEnvelopeFull]
            && saveStripe(&currentDetails, stripesFolder, envelopes[kEnvelopeFull], points))
            stripeDirty = false;
        // Copied after saveStripe, which gets a pointer to currentDetails, so that the record
        // includes whatever that call changed.
        record = currentDetails;
    }
    ZBDatabase::getInstance()->mergeTrackDetails(&record, false);
}
