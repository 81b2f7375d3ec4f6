#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "codecs/ZBCodecBase.h"
#include "common/ZBString.h"
#include "concurrentqueue.h"
#include "database/TZBDatabaseTrack.h"
#include "dsp/engine/ZBAudioSource.h"
#include "dsp/engine/ZBBeatGrid.h"
#include "dsp/engine/ZBDeckTrackSource.h"

class ZBAudioDetection;
class ZBDispatchQueueBase;
class ZBLevelEnvelope;
class ZBIntegrationPluginData;
class ZBThread;

// The deck player: one per deck. It loads a track on its "SC-streaming" worker, decodes it whole
// into memory (zero-filled, so what is not decoded yet plays as silence) and renders it on the
// audio thread with per-frame speed ramps, a cubic read and, with key lock, splicing that keeps
// the track's pitch.
//
// Units: positions and lengths in frames at 44100 Hz; pitch in 1/100 percent; key shift in cents.
//
// Threads: render() and syncPhase() run on the audio thread; loadTrack(), the transport setters
// and the getters on the GUI thread (the getters from any thread); loading, decoding, closing and
// play reports on the deck's "SC-streaming" worker. Every field that crosses threads is an atomic;
// the deck lock guards the beat grid, the envelopes, the load request and the status text. The
// grid's readers (mixer and sync on the audio thread among them) never take the lock: they read
// an immutable copy that the writers publish.
class CSoundSource : public ZBAudioSource {
public:
    // Called with (deck, value, seconds, file name): value 0 a track opened, -1 a track closed,
    // otherwise the played seconds.
    using EventCallback = std::function<bool(int deck, float value, float seconds, ZBString fileName)>;

    struct TQueueItemPlayEvent {
        int kind;     // 0 started, 1 stopped, 2 jump, 3 closed, 4 one more second, 5 position
        int first;
        int second;
    };

    enum LoadEvent {
        kLoadStarted = 1,
        kLoadOpened = 2,
        kLoadFailed = 4,
        kLoadDecoding = 8,
        kLoadAnalysing = 16,
        kLoadComplete = 32,
        kLoadDownloadProgress = 8192,
    };

    static constexpr int kSampleRate = 44100;
    static constexpr int kMaxBlockFrames = 4410;
    static constexpr int kFadeLength = 441;            // 10 ms
    static constexpr int kSegmentLength = 3528;        // 80 ms splice segments
    static constexpr int kSpliceOverlap = 400;
    static constexpr int kMaxTrackFrames = 555660000;  // 210 minutes
    static constexpr double kAutoplayDelaySeconds = 0.65;

    // Reads its tracks through a decoder manager of its own.
    CSoundSource(int deckIndex, ZBString stripesFolder);
    // Reads its tracks through source (owned).
    CSoundSource(int deckIndex, ZBString stripesFolder, std::unique_ptr<ZBDeckTrackSource> source);
    ~CSoundSource() override;
    CSoundSource(const CSoundSource&) = delete;
    CSoundSource& operator=(const CSoundSource&) = delete;

    // GUI thread, at start-up. The callback is posted on queue (run at once on the worker when
    // queue is null).
    void setLoadCallback(EventCallback callback, ZBDispatchQueueBase* queue);

    // --- Loading (GUI thread) ---
    // Takes path, videoPath, stream, serviceData, keepStream, deckFlag (play after loading) and
    // keyShift (semitones) of the request. details: the track's library record when the caller
    // has it; otherwise the library is asked by path. 1 accepted, 0 refused because a request is
    // already pending. An empty path unloads.
    int loadTrack(const ZBCodecParams& request, const TZBDatabaseTrack* details = nullptr);
    // Any thread. The last load event; the user interface acts on it and sets it back to 0.
    int getLoadEvent() const { return loadEvent.load(); }
    void setLoadEvent(int event) { loadEvent.store(event); }
    // Reads the load event and acknowledges it in one step, so that an event the worker stores
    // between the read and the acknowledgement is not wiped out. Any thread (the UI's poll).
    int takeLoadEvent() { return loadEvent.exchange(0); }
    float getLoadProgress() const;
    ZBString getStatusText();
    // The load-error text, emptied as it is read (the deck display shows it once).
    ZBString takeStatusText();
    ZBString getLoadedPath();
    ZBString getArtist();
    ZBString getTitle();
    // A copy of the loaded track's record (with the analysis results once complete).
    TZBDatabaseTrack getCurrentDetails();
    bool isStreamingTrack() const { return streamingTrack.load(); }
    bool isClosed() const { return closed.load(); }
    void clearClosed() { closed.store(false); }
    void setUseSplitAudio(bool on) { allowSplitAudio.store(on); }
    bool getUseSplitAudio() const { return allowSplitAudio.load(); }
    int getDecodedFrames() const { return decoded.load(); }
    // The waveform overview: the full-band envelope (one value per 100 frames) copied under the
    // deck lock, so the caller never holds a buffer a later load frees; empty without a track.
    // Returns the scale that normalises the track's peak. Any thread but the audio thread.
    float copyWaveformOverview(std::vector<float>& out);

    // Service clients' callbacks (on the service queue). forRequest names the load request the
    // download was asked for; a delivery for any earlier request is dropped.
    bool onServiceTrackReady(uint64_t forRequest, std::shared_ptr<std::istream> stream,
                             std::shared_ptr<ZBIntegrationPluginData> data, ZBString error);
    bool onServiceTrackProgress(float progress, std::shared_ptr<std::atomic<bool>> cancel);
    float getDownloadProgress() const { return downloadProgress.load(); }

    // --- Worker steps ("SC-streaming") ---
    void processLoadRequest();
    int loadTrackData();
    bool decodeWholeTrack();
    void closeTrack();
    void reportPlayback();
    void analyzeLoadedTrack();
    void loadDetailsFromDatabase();
    void saveDetailsToDatabase();

    // --- Transport (GUI thread unless said) ---
    void playPause(int state);   // 1 play, 0 pause, -1 toggle; also from the audio thread
    void setPlaying(int playing);
    // Audio thread: play (true) or pause without allocating (a timecode needle drop).
    void playPauseFromAudioThread(bool play);
    void stopAndRewind();
    void setPitch(int pitch);
    int getPitch() const;
    void setDirection(int direction);
    int getDirection() const { return direction.load(); }
    void setKeyLock(int on) { keyLock.store(on ? 1 : 0); }
    int getKeyLock() const { return keyLock.load(); }
    void setKeyShift(int cents) { keyShift.store(cents); }
    double getKeyShift() const { return keyShift.load(); }
    void setBrake(int on);
    bool isBraking() const { return brake.load() != 0; }
    void setTimecodeControl(int on);
    bool isTimecodeControlled() const { return timecodeControl.load() != 0; }
    // Audio thread (the live input): the speed the timecode signal commands.
    void setTimecodeSpeed(double speed) { commandedSpeed.store(speed); }
    bool isPlaying() const { return playing.load() != 0; }
    // Playing, or PLAY pressed while a track loads (the deck starts once it is open): what the
    // deck's PLAY light shows.
    bool isPlayingOrStarting() const
    {
        return playWhenLoaded.load() != 0 || (playing.load() != 0 && trackOpen.load() != 0);
    }
    void seek(double position) { seekRequest.store(position); }
    int getDisplayPosition() const;
    double getRenderSpeed() const { return renderSpeed.load(); }
    void setStemVolume(int stem, float volume);
    float getStemVolume(int stem) const;
    // count stereo frames from start (wrapping at the end), weighted by the first stem volume.
    void getStemMixSamples(float* buffer, int start, int count);

    // Pitch bend and search, driven once per display frame by updatePitchBend().
    void startPitchBendDown();
    void startPitchBendUp();
    void stopPitchBendDown();
    void stopPitchBendUp();
    void setPitchBendStepMode(bool on) { bendStepMode = on; }
    void setTimedPitchBend(int downFrames, int upFrames);
    // Ends both bends where they are, without going back to the pitch saved at their start.
    void cancelPitchBends() { bendingDown = bendingUp = false; }
    void startSearch(int direction);   // -1 backwards, 1 forwards, 0 stops
    void updatePitchBend();

    // --- Cue points (GUI thread): 0..15 hot cues, 16 cue in, 17 cue out; 0 = unset ---
    static constexpr int kCueCount = 18;
    static constexpr int kCueIn = 16;
    static constexpr int kCueOut = 17;
    void pressCue();
    void releaseCue();
    int jumpToCurrentCue();
    void selectCue(int index);
    int getSelectedCue() const { return selectedCue.load(); }
    void storeCurrentCue();
    void setCuePosition(int position, int index);   // index -1: the selected cue
    void deleteCurrentCue();
    int getCuePosition(int index);
    int getCueInPosition();
    int getCueOutPosition();
    ZBString getCueColor(int index);
    bool isCueLedOn() const;

    // --- Loops (GUI thread); sizes in 1/64 beat, positions in frames ---
    static constexpr int kSavedLoops = 8;
    bool startLoop(int sixtyfourths);
    bool toggleBeatLoop(int sixtyfourths, bool snap);
    bool loopInOrEnd();
    int exitLoop(int immediately);
    bool resizeLoop(int delta);
    bool shiftLoop(int delta);
    void setSavedLoop(int index, int start, int end);
    void recallSavedLoop(int index);
    int getSavedLoopStart(int index) const;
    int getActiveLoopSize() const;
    int getLoopSize();
    bool getLoopLabel(ZBString fallback, ZBString* out, bool withCount);
    // Makes the loop last left the active loop again. Refused (false, nothing changes) while the
    // deck is loading or has no open track, and when the last loop is shorter than 44 frames.
    bool reloop();
    void setSlipModeForLoops(bool on) { slipMode.store(on ? 1 : 0); }
    bool isSlipModeForLoops() const { return slipMode.load() != 0; }
    bool isLoopActive() const { return loopActive.load(std::memory_order_acquire) != 0; }
    // A loop-in point is set and waits for its end.
    bool isLoopInPending() const { return loopInPending.load() != 0; }
    int getLoopStart() const { return loopStart.load(); }
    int getLoopEnd() const { return loopEnd.load(); }
    int getPassCount() const { return passCount.load(); }
    // The slicer and the loop roll are not built: their pads call these, and nothing happens.
    void slicerCommand(int command, int on, int state);
    void setLoopRoll(int sixtyfourths, int pressed);
    void setSlicer(int deck, int sixtyfourths, int slicerLoop, int pad, int slices, int pressed);
    void enableSlicer(int sixtyfourths, int slicerLoop, bool on);
    void getSlicerState(int* a, int* b, int* c);
    // Any thread: true once when loop or cue display data changed since the last call.
    bool takeInfoChanged() { return infoChanged.exchange(0) != 0; }

    // Waveform markers, rebuilt once per display frame.
    struct TMarkerEntry {
        ZBString label;
        float position = 0.0f;   // fraction of the track length
        int kind = 0;            // 1 cue in, 2 cue out, 4 hot cue, 8 selected, 16/32 saved loop, 64/128 active loop
    };
    static constexpr int kMarkerEntries = 32;
    void updateDisplayInfo(TMarkerEntry** entries, int* count);
    void setAutoCueing(bool on) { autoCueing.store(on); }
    bool getAutoCueing() const { return autoCueing.load(); }
    // The waveform display brackets its drawing with these (the deck lock).
    void lock() { deckLock.lock(); }
    void unlock() { deckLock.unlock(); }
    // What the waveform display reads between lock() and unlock(): the level bands (0 full band,
    // 1 low band, which also carries the beat grid's marks, 2 high band; one value per 100
    // frames; null without a track) and their length. Valid only while the lock is held.
    const float* getDisplayLevels(int band) const;
    int getDisplayLevelCount() const { return points; }
    // Any thread: the scale that normalises the track's loudest level.
    float getNormalisationGain() const { return gainNormalisation.load(); }
    // Any thread: the tempo ratio the waveform scrolls at: the deck's, or while a pitch bend lasts
    // the one from before the bend (negative while the deck runs backwards).
    double getDisplayRate() const;
    // Any thread: a loop start is set and its end not yet.
    bool isLoopPending() const { return loopInPending.load() != 0; }

    // --- Grid editing (GUI thread; a negative position is the play position) ---
    double getBeatLengthAt(double position);
    void setGridBpm(double bpm, double position);
    void adjustBeatLength(double delta);
    void shortenBeat(double amount);
    void lengthenBeat(double amount);
    void shiftBeatGrid(double delta);
    void setFirstBeatAt(double position);
    bool addGridSection();
    void removeGridSection();
    int getGridSectionCount();
    // Seeks just past the section's first beat; returns that beat (negative: no such section).
    double jumpToGridSection(int index);

    // --- Skips, sync and keys (GUI thread) ---
    void skipBeatForward() { skipBeats(1, 1); }
    void skipBeatBackward() { skipBeats(-1, 1); }
    void skipBarForward() { skipBeats(1, 4); }
    void skipBarBackward() { skipBeats(-1, 4); }
    // Matches other's tempo (pitch within ±50 %), starts playback and aligns the beats on the
    // next block. 1 done, 0 refused.
    int syncTo(CSoundSource* other);
    int matchBpm(CSoundSource* other);
    void setSyncLock(bool on) { syncLock.store(on ? 1 : 0); }
    bool isSyncLocked() const { return syncLock.load() != 0; }
    int getOriginalKey();
    int getCurrentKey();
    double getCachedBeatPhase() const { return cachedBeatPhase.load(std::memory_order_relaxed); }

    // --- Jog wheel and scratch (GUI thread, except updateScratch on the "scratch" thread) ---
    static constexpr int kScriptReference = -100;   // moveJogWheel: value comes from a script
    void startJogTouch();
    void releaseJogTouch();
    void setJogTouched(bool touched);
    void moveJogWheel(int value, int reference, int encoding, bool forceTouch, int resolution);
    void startScratch(int value, bool absolute);
    void scratchMove(int value);
    void stopScratch();
    void updateScratch(int limit);
    int searchJogWheel(int movement, int resolution);
    void setScratchMode(bool on) { scratchMode.store(on ? 1 : 0); }
    bool getScratchMode() const { return scratchMode.load() != 0; }
    bool isHandControlled() const { return handControl.load() != 0; }
    bool isEasing() const { return easing.load() != 0; }

    // --- Track EQ, gain and analysis preferences (GUI thread) ---
    // Values of -100 or less leave the stored value as it is.
    void setDisplayEq(float low, float mid, float high, float gain);
    void getDisplayEq(float* low, float* mid, float* high, float* gain);
    void setAutoCueThresholds(float startDb, float endDb)
    {
        autoCueStartDb.store(startDb);
        autoCueEndDb.store(endDb);
    }
    void setKeyDetection(bool detect, bool overwrite)
    {
        detectKey.store(detect);
        overwriteKey.store(overwrite);
    }
    float getAutoCueStartDb() const { return autoCueStartDb.load(); }
    float getAutoCueEndDb() const { return autoCueEndDb.load(); }
    bool getKeyDetection() const { return detectKey.load(); }
    bool getKeyOverwrite() const { return overwriteKey.load(); }
    // Worker: cue in and out from the full-band envelope (tracks of 60 s or more).
    void detectAutoCuePoints();

    // --- Audio-source operations ---
    void playPause(bool play) override { playPause(play ? 1 : 0); }
    bool isLoaded() override;
    double getSpeed() override { return commandedSpeed.load(); }
    double getPosition() override { return position.load(); }
    int getLengthSamples() override;
    double getLengthSeconds() override;
    double getBpm() override;
    void getTimeSignature(int& beatsPerBar, int& value2, int& value3) override;
    bool getBeatInfo(double position, int& section, int& bar, int& beat, double& barPhase,
                     double& beatPhase, double& bpm, double& barLength, double& beatLength) override;
    double snapToGrid(double position, int resolution, int mode) override;
    double getGridPosition(int bar, int beat, int step) override;
    void render(float* out, int frameCount) override;   // audio thread
    void syncPhase(int pass) override;                  // audio thread

    // "SC-streaming" worker: takes the next queued play event.
    bool popPlayEvent(TQueueItemPlayEvent& item);

private:
    friend class CSoundSourceProbe;   // tests

    // Copies the grid into a published slot no reader holds and makes it current. Caller holds
    // the deck lock; waits only while readers hold both other slots.
    void publishGridLocked();
    // Any thread, lock-free: pins the current published grid until released.
    int pinGrid();
    void releaseGrid(int slot) { gridReaders[size_t(slot)].fetch_sub(1); }
    template <typename Read>
    auto readGrid(Read read)
    {
        const int slot = pinGrid();
        auto result = read(publishedGrids[size_t(slot)]);
        releaseGrid(slot);
        return result;
    }

    void renderDirect(float* out, int frames);
    void reportJump(double from, double to);
    float sampleAt(const float* channel, int64_t frame, int len, int decodedFrames) const;
    int searchSplice(int64_t windowStart, int spliceLength, const float* left, const float* right,
                     int len, int decodedFrames) const;
    double correlate(int64_t windowStart, int64_t lag, const float* left, const float* right, int len,
                     int decodedFrames) const;
    void resetTransportForNewTrack();
    void postEvent(float value, float seconds);
    void freeTrackBuffers();
    void feedAnalysis(const float* chunk, int frames, int second);
    // fromAudioThread: the render's events go through a fixed ring of their own, because the
    // shared queue allocates the first time a new thread pushes.
    void queuePlayEvent(int kind, int first, int second, bool fromAudioThread = false);
    void setPlayingFrom(int playing, bool fromAudioThread);

    // Loop size in 1/64 beats for a loop of frames at the play position (0 when none); also
    // refreshes the stored beat length.
    int loopSizeFor(int frames);
    // Where the next block plays from: a jump asked for but not yet taken by the render, else the
    // play position. A loop set right after a jump starts where the jump lands.
    double commandPosition() const;
    static double fastLog2(double x);
    int refreshBeatLength();
    bool deckUsable() const;
    bool boundaryAllows(int size) const;
    void saveLastLoop();
    void endLoopNow();
    void applyLoopChangeNow();
    void resetCuesAndLoops(int trackLength);
    int skipBeats(int sign, int steps);   // the beat length of the last step taken, or -1
    void takeHandControl();
    int clampToTrack(double target) const;
    int matchTempo(CSoundSource* other);
    // Edits the grid under the deck lock and publishes it to the lock-free readers.
    template <typename Edit>
    void editGrid(Edit edit)
    {
        std::lock_guard<std::mutex> guard(deckLock);
        edit(beatGrid);
        publishGridLocked();
    }
    // Audio thread: the loop's pending change, exit and wrap for one frame.
    double loopFrame(double pos);

    const int deckIndex;
    const ZBString stripesFolder;
    std::unique_ptr<ZBDeckTrackSource> trackSource;
    EventCallback eventCallback;
    ZBDispatchQueueBase* callbackQueue = nullptr;

    std::mutex deckLock;   // beat grid, envelopes, request, status text, current file name
    ZBBeatGrid beatGrid;
    // The grid as readers see it: three copies, so a writer always finds one that is neither
    // current nor pinned by a reader (two readers pinning both others make it wait briefly).
    std::array<ZBBeatGrid, 3> publishedGrids;
    std::atomic<int> currentGrid{0};
    std::array<std::atomic<int>, 3> gridReaders{};
    // Counts accepted load requests; a service download carries the count of its own.
    std::atomic<uint64_t> requestSerial{0};

    // Load request, handed over by loadPending.
    ZBCodecParams request;
    ZBString lastServiceLink;   // worker only
    std::shared_ptr<ZBIntegrationPluginData> serviceData;   // under deckLock
    // Lets late service callbacks find out that the deck is gone.
    std::shared_ptr<std::atomic<CSoundSource*>> aliveToken;
    ZBString currentFileName;
    ZBString statusText;
    TZBDatabaseTrack desiredDetails;   // under deckLock
    TZBDatabaseTrack currentDetails;   // under deckLock
    std::atomic<bool> detailsValid{false};          // of the requested track
    std::atomic<bool> currentDetailsValid{false};   // of the open track: a later request does not change it
    std::unique_ptr<ZBLevelEnvelope> levelEnvelope;   // worker only
    std::unique_ptr<ZBAudioDetection> bpmDetector;    // worker only

    moodycamel::ConcurrentQueue<TQueueItemPlayEvent> playEvents;   // GUI thread and worker push
    static constexpr unsigned kAudioEventSlots = 64;
    std::array<TQueueItemPlayEvent, kAudioEventSlots> audioEvents{};   // audio thread pushes
    std::atomic<unsigned> audioEventsWritten{0};
    std::atomic<unsigned> audioEventsRead{0};

    std::atomic<int> loadEvent{0};
    std::atomic<float> downloadProgress{0.0f};
    std::atomic<bool> loadPending{false};
    std::atomic<bool> downloading{false};   // a service fetches the requested track
    std::atomic<int> workerBusy{0};
    std::atomic<int> shuttingDown{0};
    std::atomic<int> trackOpen{0};
    std::atomic<int> ready{1};
    std::atomic<int> length{0};
    std::atomic<int> decoded{0};   // published after the frames are written
    std::atomic<bool> streamingTrack{false};
    bool needsAnalysis = false;    // worker only
    bool analysed = false;         // worker only
    std::atomic<float*> channels[2] = {nullptr, nullptr};
    std::atomic<float> stemVolumes[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // One value per 100 frames: full band (the waveform), low band (also the grid's marks),
    // high band, and the detector's analysis stripe.
    enum { kEnvelopeFull, kEnvelopeLow, kEnvelopeHigh, kEnvelopeAnalysis };
    std::array<float*, 4> envelopes{};   // under deckLock
    int points = 0;                      // under deckLock
    std::atomic<float> gainNormalisation{1.0f};
    std::atomic<bool> allowSplitAudio{false};
    std::atomic<int64_t> playedTotal{0};
    std::atomic<int> playedAccumulator{0};
    std::atomic<bool> closed{false};
    std::atomic<bool> inRender{false};   // the audio thread is inside render()
    // Buffers the audio thread did not let go of in time; freed once it has.
    float* retiredChannels[2] = {nullptr, nullptr};
    size_t retiredFrames = 0;
    size_t allocatedFrames = 0;   // worker only: the length the channel buffers were made for

    // Transport, written by the GUI thread and read once per block by the audio thread.
    std::atomic<double> position{0.0};
    std::atomic<double> seekRequest{-1.0};
    std::atomic<int> playing{0};
    std::atomic<int> playWhenLoaded{0};   // PLAY pressed during a load; the worker takes it
    std::atomic<int> direction{1};
    std::atomic<int> pitch{0};
    std::atomic<double> targetSpeed{1.0};
    std::atomic<double> commandedSpeed{1.0};
    std::atomic<double> renderSpeed{1.0};
    std::atomic<int> easing{0};
    std::atomic<int> handControl{0};
    std::atomic<int> brake{0};
    std::atomic<int> timecodeControl{0};
    std::atomic<int> keyLock{0};
    std::atomic<int> keyShift{0};
    std::atomic<int> stopSpeedRequest{0};
    std::atomic<float> startDelay{-1.0f};
    std::atomic<int64_t> lastRenderNanos{0};

    // Audio thread only (reset by the worker while no track is open).
    double rampGoal = 1.0;
    double speedStep = 0.0;
    int fadeCount = 0;
    float lastFrame[2] = {0.0f, 0.0f};
    bool heldAtEnd = false;
    int segmentCounter = 0;
    int spliceLength = 0;
    int previousCorrection = 0;
    std::array<float, kSpliceOverlap> fadeOutCurve{};   // cos^2 over the overlap
    std::array<float, kSpliceOverlap> fadeInCurve{};    // sin^2 over the overlap

    // GUI thread only: pitch bend and search.
    bool bendStepMode = false;
    bool bendingDown = false;
    bool bendingUp = false;
    double bendRate = 0.0;
    double bendLimit = 0.0;
    int bendSavedPitch = 0;
    double bendSavedTarget = 1.0;
    std::atomic<double> bendDisplayRate{0.0};   // bendSavedTarget while a bend lasts, else 0
    int timedBendDown = -1;
    int timedBendUp = -1;
    int searchBackward = -1;
    int searchForward = -1;

    std::unique_ptr<ZBThread> streamingThread;

    // Cues and loops. Commands on the GUI thread set these; the render takes them over per
    // frame. changePending, exitPending and cuePreviewStop hand over with release/acquire.
    std::array<std::atomic<int>, kCueCount> cuePoints{};
    std::atomic<int> selectedCue{0};
    std::atomic<int> cuePreviewStop{0};
    std::atomic<int> cueHeld{0};
    std::atomic<int> cueReturned{0};
    std::atomic<int> infoChanged{0};
    std::atomic<bool> autoCueing{true};
    std::atomic<int> loopActive{0};
    std::atomic<int> loopInPending{0};
    std::atomic<int> beatLength{0};
    std::atomic<int> loopStart{0}, loopEnd{0}, loopLength{0};
    std::atomic<int> nextStart{0}, nextEnd{0}, nextLength{0};
    std::atomic<int> changePending{0};
    std::atomic<int> exitPending{0};
    std::atomic<int> lastLoopStart{0}, lastLoopEnd{0}, lastLoopLength{-1};
    std::array<std::atomic<int>, 2 * kSavedLoops> savedLoops{};   // start, end pairs; -1 empty
    std::atomic<int> slipMode{0};
    std::atomic<int> slipTotal{0};
    std::atomic<int> passCount{0};
    std::atomic<int> syncLock{0};
    std::atomic<CSoundSource*> syncMaster{nullptr};
    std::atomic<int> phaseSyncPending{0};
    // The beat information at the play position, cached by the mixer's first preparation pass
    // (audio thread); the other deck's alignment reads it in the next pass.
    std::atomic<double> cachedBeatPhase{0.0};
    std::atomic<double> cachedBeatLength{0.0};

    // Jog wheel and pointer scratch: written by the GUI and "scratch" threads as whole words;
    // the render reads only the commanded speed, hand control and the stop-speed request.
    std::atomic<int> touchMode{0};
    std::atomic<int> touchHeld{0};
    std::atomic<int> scratchMode{0};
    std::atomic<int> wasPlaying{0};
    std::atomic<int> anchor{0};
    std::atomic<float> jogOffset{0.0f};
    std::atomic<float> jogStep{0.0f};
    std::atomic<int> releaseCountdown{0};
    std::atomic<int> lastBackwards{0};
    std::atomic<int> absoluteScratch{0};
    std::atomic<int> scratchTotal{0};
    std::atomic<int> scratchFirst{0};
    std::atomic<int> scratchLast{0};
    std::atomic<int> scratchLastDelta{0};
    std::atomic<int> searchAccumulator{0};
    std::array<TMarkerEntry, kMarkerEntries> markers;   // display thread only
    bool stripeDirty = false;   // worker only: the full-band envelope goes to the stripe file at close
    std::atomic<float> autoCueStartDb{-10.0f};
    std::atomic<float> autoCueEndDb{-12.0f};
    std::atomic<bool> detectKey{false};
    std::atomic<bool> overwriteKey{false};
};
