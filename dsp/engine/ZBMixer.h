#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class ZBAudioSource;
class ZBMixerChannel;

// The mixing desk: up to 16 sources summed into one output per deck, an auxiliary output, the
// headphones and the master, with trims, volume faders, the crossfader and its curves, the
// headphone cue/program mix, master, headphone and microphone faders, talk-over, on-air, balance
// and the master output mode. It also runs the automix, which reports automatic crossfades to its
// owner without moving anything itself.
//
// Sources keep fixed places in the main desk: 0 and 1 the deck channels, 2 the pre-listen player
// (headphones only), 3 the karaoke filler player, 4..11 the samplers.
//
// Units: fader positions are steps (0..steps - 1), gains dB or linear as named, audio interleaved
// stereo float at 44100 Hz.
//
// Threads: renderOutputs and render run on the audio thread; every setter and getter may run on
// GUI, controller and script threads at the same time. Setters only store atomics; the audio
// thread reads them once per block and glides gain changes over 100 frames. The level meters are
// summed and published by the audio thread; a reading asks it to start new sums. The automix
// operations run on the owner's periodic-update thread. addSource, setMicChannel and
// setMasterChannel belong to set-up, before the audio thread renders.
class ZBMixer {
public:
    static constexpr int kMaxSources = 16;
    static constexpr int kRampFrames = 100;

    enum AutomixDirection { kAutomixTowardA = 1, kAutomixTowardB = 2 };
    enum AutomixEvent { kAutomixProgress = 0, kAutomixFadeOutPoint = 1, kAutomixFadeStarted = 2, kAutomixFadeFinished = 3 };
    // (position 0..127 for the crossfader, direction, event, the flag given to startAutomix, owner)
    using AutomixEventCallback = std::function<void(int, AutomixDirection, AutomixEvent, bool, void*)>;
    // (1 when the fade starts from near side A, 0 otherwise; 1 toward B, 0 toward A; flag, owner)
    using AutomixStartCallback = std::function<void(int, int, bool, void*)>;

    // maxFrames: the largest block any render call passes (at least 32).
    explicit ZBMixer(int maxFrames);
    ~ZBMixer();
    ZBMixer(const ZBMixer&) = delete;
    ZBMixer& operator=(const ZBMixer&) = delete;

    // Set-up. The index of the new source, or -1 when all 16 places are taken.
    int addSource(ZBAudioSource* source);
    int getSourceCount() const;
    // The source added at that place; null outside 0 .. count - 1.
    ZBAudioSource* getSource(int index) const;
    bool setMicChannel(ZBMixerChannel* channel);
    void setMasterChannel(ZBMixerChannel* channel);

    void setSourceGainDb(int index, float dB);
    float getSourceGainDb(int index);
    void setSourceVolume(int index, int position);
    float getSourceVolumeDb(int index);
    void setSourceCueLevel(int index, int position);
    // Full headphone level: the source skips the cue part of the cue/program mix.
    void setSourceOption(int index, int flag);
    // side -1 thru, 0 A, 1 B.
    void setCrossfaderAssign(int side, int index);
    int getCrossfaderAssign(int index);
    void setCrossfader(int position);
    int getCrossfader() const;
    // curve -1: a hard cut at the middle; 0..positions - 3: how many positions each side stays
    // at full level from its own end.
    void setCrossfaderCurve(int curve, bool customTables);
    void setCrossfaderSteps(int positions);
    void setVolumeSteps(int steps);
    void setCuePgmMix(int position);
    void setCueCrossfader(int position);

    void setMasterVolume(int position);
    void setMasterGain(float dB);
    float getMasterGain();
    void setMonitorVolume(int position);
    void setMonitorGain(float dB);
    float getMonitorGain();
    void setMicVolume(int position);
    void setMicGain(float dB);
    float getMicGainDb();
    void setMasterBalance(float balance); // -1 left .. 1 right
    // 0 stereo, 1 swapped, 2 mono, 3 left on both sides, 4 right on both sides.
    void setMasterKaraokeMode(int mode);
    int getMasterKaraokeMode();
    void setPhonesSplit(int flag);
    void setOnAir(int flag);
    void setTalkOver(int flag);
    // Off: the decks reach their outputs trimmed only and the master at 0.75 (faders bypassed).
    void setCrossfaderAndVolumesEnabled(int flag);
    int getCrossfaderAndVolumesEnabled() const { return crossfaderAndVolumes.load(); }

    // RMS levels in dB since the last reading; each reading starts new sums.
    void getSourceVuLevel(int index, float& left, float& right);
    void getMasterVuLevel(float& left, float& right);
    void getMicVuLevel(float& left, float& right);

    // Audio thread. Any output may be null (the deck outputs each); frames <= maxFrames.
    void renderOutputs(float* deckOut[2], float* aux, float* phones, float* master, int frames);
    // Audio thread. The single-output mix of the mix zone; phones may be null.
    void render(float* master, float* phones, int frames);

    // --- Automix (owner's update thread) ---
    void setAutomixCallbacks(AutomixEventCallback onEvent, AutomixStartCallback onStart, void* owner);
    void setAutomixParams(bool enabled, float fadeSeconds, bool callbackFlag, float leadSeconds);
    // mode 0: away from the side the crossfader is on; 1 toward A; other values toward B. A
    // negative fade time takes the stored one.
    void startAutomix(int mode, float fadeSeconds, bool flag);
    void startAutomixNow();
    void restartAutomix(bool force);
    void requestAutomixStop();
    void tickAutomix(float elapsedSeconds);
    bool checkAutomixTrigger(int side, float elapsedSeconds);
    bool isAutomixFading() const { return automixFading; }
    float getAutomixPosition() const { return automixPosition; }

    // The fader curve as a gain: 1 at the top step, 0 at step 0; offsetDb added before conversion.
    float faderGain(int position, float offsetDb) const;

private:
    // Summed by the audio thread and published once per block; a reader asks for new sums.
    class LevelMeter {
    public:
        // About 24 s at 44100 Hz: an unread meter then halves its sums and count.
        static constexpr int kMaxMeterFrames = 1 << 20;
        void beginBlock();                        // audio thread
        void add(float left, float right);       // audio thread, one frame
        void addBlock(const float* block, int frames);
        void publish();                           // audio thread
        void read(float& sumLeft, float& sumRight, int& count); // any thread; then asks for new sums
    private:
        float sumLeft = 0, sumRight = 0;
        int count = 1;
        std::atomic<uint32_t> sequence{0};
        std::atomic<float> publishedLeft{0}, publishedRight{0};
        std::atomic<int> publishedCount{1};
        std::atomic<bool> resetRequested{false};
    };

    struct Source {
        ZBAudioSource* source = nullptr;
        std::unique_ptr<float[]> buffer;
        std::atomic<float> trim{1.0f};
        std::atomic<int> volumePosition{0};
        std::atomic<float> volumeGain{0.0f};
        std::atomic<int> cuePosition{0};
        std::atomic<float> cueGain{0.0f};
        std::atomic<int> fullCueLevel{0};
        std::atomic<int> side{-1};
        std::atomic<float> crossfaderGain{1.0f};
        // Audio thread: the glide of trim x volume x crossfader, held as gain + 1.
        double target = 1.0, current = 1.0, factor = 1.0;
        LevelMeter meter;
    };

    bool validIndex(int index) const { return index >= 0 && index < sourceCount.load(std::memory_order_acquire); }
    float curveDb(int position) const;
    float crossfaderSideGain(int side, int position) const;
    float cueCurveGain(int distance) const;
    void updateCuePgmGains();
    void updateFaderGains();
    void takeSourceGains(int frames);
    float smoothedGain(Source& slot);
    static void flushDenormals(float* block, int frames);
    void applyBalanceAndMode(float* master, int frames);
    void meterRead(LevelMeter& meter, float trimDb, float& left, float& right);

    int maxFrames;
    std::array<Source, kMaxSources> sources;
    std::atomic<int> sourceCount{0};

    std::atomic<int> volumeSteps{128};
    std::atomic<float> volumeBase{1.0f};
    std::atomic<int> crossfaderPositions{128};
    std::atomic<int> crossfaderPosition{0};
    std::atomic<int> crossfaderCurve{0};
    std::atomic<float> crossfaderBase{1.0f};
    std::atomic<int> customCrossfaderTables{0};

    std::atomic<int> cuePgmPosition{0};
    std::atomic<float> cuePart{1.0f};
    std::atomic<float> programPart{0.0f};
    std::atomic<int> cueCrossfaderPosition{0};
    std::atomic<int> phonesSplit{0};

    // A fader with a gain in dB beside it; the audio thread reads only the product, `linear`.
    struct OutputFader {
        std::atomic<int> position{127};
        std::atomic<float> gainDb{0.0f};
        std::atomic<float> linear{1.0f};
    };
    void setFaderPosition(OutputFader& fader, int position);
    void setFaderGainDb(OutputFader& fader, float dB);
    void refreshFader(OutputFader& fader);

    OutputFader masterFader;
    std::atomic<float> balance{0.0f};
    std::atomic<float> balanceLeft{1.0f}, balanceRight{1.0f};
    std::atomic<int> outputMode{0};

    OutputFader monitorFader;

    std::atomic<ZBMixerChannel*> micChannel{nullptr};
    std::unique_ptr<float[]> micBuffer;
    OutputFader micFader;
    std::atomic<int> onAir{0};
    std::atomic<int> talkOver{0};

    std::atomic<ZBMixerChannel*> masterChannel{nullptr};
    LevelMeter masterMeter, phonesMeter, micMeter;
    std::atomic<int> crossfaderAndVolumes{1};

    // Automix: the owner's update thread only.
    bool automixEnabled = false;
    bool automixFading = false;
    bool automixReportedFading = false;
    AutomixDirection automixDirection = kAutomixTowardB;
    float automixSpeed = 0.1f;
    float automixPosition = 63.0f;
    float automixFadeSeconds = 0.0f;
    float automixLeadSeconds = -1.0f;
    bool automixTriggered = false;
    bool automixCallbackFlag = false;
    bool automixStartFlag = false;
    float automixCountdown = -1.0f;
    std::atomic<bool> automixStopRequested{false};
    void* automixOwner = nullptr;
    AutomixEventCallback automixEventCallback;
    AutomixStartCallback automixStartCallback;
};
