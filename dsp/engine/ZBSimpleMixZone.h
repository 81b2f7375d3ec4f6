#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "database/TZBDatabaseTrack.h"
#include "dsp/engine/ZBAudioSource.h"
#include "dsp/engine/ZBMixer.h"

class ZBPreviewPlayer;

// An endless run of files from two preview players on a private mixer, crossfaded from one to
// the next by the mixer's automix; the karaoke filler. The whole zone fades in when started and
// out when stopped.
//
// Threads: the automix, tick and the controls run on the owner's periodic-update thread; render
// runs on the audio thread and reads the private mixer's gains without a lock.
class ZBSimpleMixZone : public ZBAudioSource {
public:
    static constexpr int kPathCapacity = 4096;
    static constexpr int kNextFileAttempts = 5;
    // Fills the UTF-8 path (empty: none), the gain in dB and the region in seconds.
    using NextFileFunction =
        std::function<void(char* path, int capacity, float& gainDb, double& startSeconds, double& endSeconds, ZBSimpleMixZone& zone)>;
    // 0 stopped, 1 playing, 2 a new file began; with the zone's tag and the user data.
    using NotifyFunction = void (*)(int event, int tag, void* user);

    ZBSimpleMixZone(NextFileFunction nextFile, float fadeSeconds, bool automixEnabled, int tag, float fadeInSeconds,
                    float fadeOutSeconds, bool noThreads = false);
    ~ZBSimpleMixZone() override;

    void setPlaying(int mode);  // -1 toggles, 1 starts, anything else stops
    void setAutomix(bool on, bool startNow);
    void startNext();
    void tick(float elapsedSeconds);
    void setFadeTime(float seconds);
    float getFadeTime() const { return fadeSeconds; }
    void seekToFraction(double x);
    double getProgress();
    void setNotifyFunction(NotifyFunction function, void* user);

    void playPause(bool play) override { setPlaying(play ? 1 : 0); }
    bool isLoaded() override;
    double getPosition() override;
    int getLengthSamples() override;
    double getLengthSeconds() override;
    double getBpm() override { return 0.0; }
    bool getBeatInfo(double, int&, int&, int&, double&, double&, double&, double&, double&) override { return false; }
    void render(float* out, int frameCount) override;
    void syncPhase(int) override {}

    int getTag() const { return tag; }
    int getActivePlayerIndex() const { return active.load(); }
    ZBPreviewPlayer& getPlayer(int index) { return *players[index]; }
    float getZoneLevel() const { return level; }

private:
    void onAutomixEvent(int position, ZBMixer::AutomixDirection direction, ZBMixer::AutomixEvent event);
    void notifyOwner(int event);

    NextFileFunction nextFile;
    float fadeSeconds;
    const int tag;
    float fadeInRate;
    float fadeOutRate;
    int fadeDirection = 0;  // 1 in, -1 out, 0 still
    bool automixOn = false; // the private mixer's automix, on while the zone plays
    float level = 0.0f;     // 0..127
    std::atomic<int> active{0};  // read by getters on any thread
    NotifyFunction notify = nullptr;
    void* notifyUser = nullptr;
    TZBDatabaseTrack track;

    std::unique_ptr<ZBMixer> mixer;
    std::unique_ptr<ZBPreviewPlayer> players[2];
};
