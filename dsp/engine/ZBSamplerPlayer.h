#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/ZBString.h"
#include "dsp/engine/ZBAudioSource.h"

class ZBDecoderManager;
class ZBStereoCutoffFilter;

// What a sampler slot records into: the program's audio recorder behind a narrow seam, so the
// slot does not depend on which recorder the engine builds.
class ZBSamplerRecorder {
public:
    virtual ~ZBSamplerRecorder() = default;
    virtual bool start(const ZBString& path) = 0;
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    // Audio thread: queues count stereo frames.
    virtual int write(const float* frames, int count) = 0;
    virtual ZBString getPath() const = 0;
    virtual float getRecordedSeconds() const = 0;
};
using ZBSamplerRecorderFactory = ZBSamplerRecorder* (*)();
// Start-up installs the recorder maker; without one a slot cannot record.
void setSamplerRecorderFactory(ZBSamplerRecorderFactory factory);

// The deck on air, the sampler's tempo master. Start-up installs the provider; null means none.
using ZBLiveDeckProvider = ZBAudioSource* (*)();
void setLiveDeckProvider(ZBLiveDeckProvider provider);
ZBAudioSource* getLiveDeck();

// One sampler slot: a short sample held fully in memory, played once or looped at any speed with
// linear interpolation, optionally following the tempo and beat phase of the deck on air, through
// a low- or high-pass filter.
//
// Threads: render and syncPhase run on the audio thread; loads, transport and settings come from
// GUI, controller and script threads. A load builds the new sample aside and swaps it in whole;
// the old one is freed only after the audio thread has left any block that could still read it.
class ZBSamplerPlayer : public ZBAudioSource {
public:
    static constexpr int kMaxFrames = 1323000;  // 30 s at 44100 Hz
    static constexpr int kMaxPlayers = 64;

    explicit ZBSamplerPlayer(int slotId);
    ~ZBSamplerPlayer() override;

    bool loadFile(const ZBString& path);
    bool loadSamples(const float* frames, int frameCount);
    void unload();
    void setPosition(double frame);

    void playPause(bool play) override;
    bool isLoaded() override;
    // Any thread: the slot is playing.
    bool isPlaying() const { return playing.load(); }
    double getPosition() override;
    int getLengthSamples() override;
    double getLengthSeconds() override;
    double getBpm() override;
    bool getBeatInfo(double position, int& section, int& bar, int& beat, double& barPhase,
                     double& beatPhase, double& bpm, double& barLength, double& beatLength) override;
    void render(float* out, int frameCount) override;
    void syncPhase(int pass) override;

    void setPlaybackRate(double rate) { playbackRate.store(rate); }
    double getPlaybackRate() const { return playbackRate.load(); }
    int getBaseRate() const { return baseSpeed.load(); }
    int getPitch() const { return pitch.load(); }
    void setLoop(bool on) { loop.store(on); }
    bool getLoop() const { return loop.load(); }
    void setBeats(int count) { beats.store(count); }
    int getBeats() const { return beats.load(); }
    void setAutoSync(bool on) { autoSync.store(on); }
    bool getAutoSync() const { return autoSync.load(); }
    // type 1 low-pass, 0 high-pass; cutoff -1 switches the filter off. Applied at the next block.
    void setFilter(int type, float cutoffHz, float q);
    bool setRecording(bool on, const ZBString& path);
    ZBString getRecordingPath() const;
    double getRecordedSeconds() const;
    ZBString getFilePath() const;
    // Control threads: a copy of the sample's stereo frames (empty without a sample).
    std::vector<float> copyFrames();
    int getSlotId() const { return slotId; }

    // Tests add their fake decoders here.
    ZBDecoderManager& decoderManager() { return *decoder; }

    // Audio thread: passes the program output to every slot that records.
    void writeRecording(const float* frames, int count);

private:
    struct Sample {
        std::unique_ptr<float[]> frames;
        int length = 0;
    };
    void replaceSample(Sample* next);
    double beatLengthFrames();

    const int slotId;
    std::unique_ptr<ZBDecoderManager> decoder;
    std::unique_ptr<ZBStereoCutoffFilter> filter;
    std::unique_ptr<ZBSamplerRecorder> recorder;
    std::atomic<ZBSamplerRecorder*> liveRecorder{nullptr};

    std::mutex controlLock;  // control threads only; the audio thread never takes it
    ZBString path;

    std::atomic<Sample*> sample{nullptr};
    std::atomic<uint32_t> renderEpoch{0};  // odd while the audio thread is inside a block

    std::atomic<bool> playing{false};
    std::atomic<double> position{0.0};
    std::atomic<bool> loop{true};
    std::atomic<int> beats{0};
    std::atomic<int> baseSpeed{1};
    std::atomic<int> pitch{0};
    std::atomic<double> playbackRate{1.0};
    std::atomic<bool> autoSync{false};
    std::atomic<ZBAudioSource*> syncMaster{nullptr};
    std::atomic<bool> phaseSyncRequest{false};

    // The three filter settings travel together: writers bump the sequence to odd, store, bump
    // it to even; the audio thread takes a set only when it saw the same even number around it.
    std::atomic<uint32_t> filterSequence{0};
    std::atomic<uint32_t> filterTaken{0};
    std::atomic<int> filterType{1};
    std::atomic<float> filterCutoff{-1.0f};
    std::atomic<float> filterQ{0.7071f};
    // Set by a stop; the audio thread clears the filter history before it filters again.
    std::atomic<bool> filterResetRequested{false};
    float appliedCutoff = -1.0f;  // audio thread
};

// Null while kMaxPlayers live; a destroyed player gives its place back.
ZBSamplerPlayer* createSamplerPlayer(int slotId);
// Audio thread: feeds the program output to every slot that records.
void writeSamplerRecordings(const float* frames, int count);
