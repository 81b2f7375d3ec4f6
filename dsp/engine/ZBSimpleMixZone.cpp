/*
 * Alternates two preview players on a private mixer and fades the zone as a whole. Each tick
 * advances the mixer's automix, whose events arrive in onAutomixEvent: they move the crossfader
 * and, when a fade starts, load the next file into the incoming player. Separately, tick ramps one
 * level for both sources, in the direction that setAutomix or startNext chose. The active index
 * ties this together, since transport, seeking and the getters all act on that player.
 */
#include "dsp/engine/ZBSimpleMixZone.h"

#include <algorithm>
#include <cmath>

#include "common/ZBLogging.h"
#include "dsp/engine/ZBPreviewPlayer.h"

namespace {
constexpr int kMixerFrames = 22050;
constexpr float kFullLevel = 127.0f;
} // namespace

ZBSimpleMixZone::ZBSimpleMixZone(NextFileFunction nextFile, float fadeSeconds, bool automixEnabled, int tag,
                                 float fadeInSeconds, float fadeOutSeconds, bool noThreads)
    : nextFile(std::move(nextFile)), fadeSeconds(fadeSeconds), tag(tag),
      fadeInRate(kFullLevel / std::max(0.01f, fadeInSeconds)), fadeOutRate(kFullLevel / std::max(0.01f, fadeOutSeconds)),
      mixer(std::make_unique<ZBMixer>(kMixerFrames))
{
    for (auto& player : players) {
        player = std::make_unique<ZBPreviewPlayer>(0, true, noThreads);
        mixer->addSource(player.get());
    }
    mixer->setVolumeSteps(128);
    mixer->setCrossfaderSteps(128);
    mixer->setCrossfaderCurve(50, false);
    mixer->setCrossfaderAssign(0, 0);
    mixer->setCrossfaderAssign(1, 1);
    // Both sources start silent to match the initial level of 0; tick raises them.
    mixer->setSourceVolume(0, 0);
    mixer->setSourceVolume(1, 0);
    mixer->setCrossfader(0);
    mixer->setCueCrossfader(63);
    mixer->setAutomixCallbacks(
        [this](int position, ZBMixer::AutomixDirection direction, ZBMixer::AutomixEvent event, bool, void*) {
            onAutomixEvent(position, direction, event);
        },
        [](int, int, bool, void*) {}, this);
    automixOn = automixEnabled;
    mixer->setAutomixParams(automixEnabled, fadeSeconds, false, -1.0f);
}

ZBSimpleMixZone::~ZBSimpleMixZone() = default;

void ZBSimpleMixZone::setNotifyFunction(NotifyFunction function, void* user)
{
    notify = function;
    notifyUser = user;
}

void ZBSimpleMixZone::notifyOwner(int event)
{
    if (notify)
        notify(event, tag, notifyUser);
}

// Acts on the active player at once; the gradual stop goes through setAutomix(false), which ends
// here when the level reaches 0.
void ZBSimpleMixZone::setPlaying(int mode)
{
    ZBPreviewPlayer& player = *players[active];
    const bool start = mode == -1 ? !player.isPlaying() : mode == 1;
    automixOn = start;
    if (start) {
        player.playPause(true);
        mixer->setAutomixParams(true, fadeSeconds, false, -1.0f);
    } else {
        mixer->setAutomixParams(false, fadeSeconds, false, -1.0f);
        mixer->requestAutomixStop();
        player.playPause(false);
    }
    notifyOwner(player.isPlaying() ? 1 : 0);
}

void ZBSimpleMixZone::setAutomix(bool on, bool startNow)
{
    if (!on) {
        // Only starts the fade-out; the player keeps running until tick brings the level to 0.
        fadeDirection = -1;
        return;
    }
    fadeDirection = 1;
    setPlaying(1);
    if (startNow)
        mixer->startAutomixNow();
}

void ZBSimpleMixZone::startNext()
{
    mixer->restartAutomix(true);
    fadeDirection = 1;
    setPlaying(1);
}

void ZBSimpleMixZone::setFadeTime(float seconds)
{
    fadeSeconds = seconds;
    // A new fade time must not set a stopped zone pulling files.
    mixer->setAutomixParams(automixOn, seconds, false, -1.0f);
}

void ZBSimpleMixZone::onAutomixEvent(int position, ZBMixer::AutomixDirection direction, ZBMixer::AutomixEvent event)
{
    mixer->setCrossfader(position);
    if (event != ZBMixer::kAutomixFadeStarted || !nextFile)
        return;
    const int target = direction == ZBMixer::kAutomixTowardB ? 1 : 0;
    char path[kPathCapacity];
    float gainDb = 0.0f;
    double startSeconds = 0.0;
    double endSeconds = -1.0;
    for (int attempt = 0; attempt < kNextFileAttempts; ++attempt) {
        // Clear what an earlier attempt left, so an old gain or region cannot stick to the next
        // file.
        path[0] = '\0';
        gainDb = 0.0f;
        startSeconds = 0.0;
        endSeconds = -1.0;
        nextFile(path, kPathCapacity, gainDb, startSeconds, endSeconds, *this);
        // Bounds the string even if the callback filled the whole buffer.
        path[kPathCapacity - 1] = '\0';
        if (path[0] != '\0')
            break;
    }
    if (path[0] == '\0')
        return;
    ZBPreviewPlayer& player = *players[target];
    player.close();
    if (!player.OpenFileName(ZBString(path))) {
        ZBLOG("error - file '%s' not opened ok", path);
        return;
    }
    mixer->setSourceGainDb(target, gainDb);
    player.setStartSeconds(startSeconds);
    player.setEndSeconds(endSeconds);
    if (startSeconds != 0.0)
        player.seekToFrame(player.getStartFrame());
    // Switched only after a successful open, so on failure the getters stay with the previous
    // player. From here they report the incoming file, although the crossfade has just begun.
    active = target;
    notifyOwner(2);
}

void ZBSimpleMixZone::tick(float elapsedSeconds)
{
    mixer->tickAutomix(elapsedSeconds);
    if (fadeDirection == 0)
        return;
    // With a 2 s fade-in, a 0.5 s tick adds 31.75, so four ticks reach 127 from silence.
    level += fadeDirection > 0 ? elapsedSeconds * fadeInRate : -elapsedSeconds * fadeOutRate;
    if (level <= 0.0f) {
        fadeDirection = 0;
        level = 0.0f;
        // The fade-out is complete, so the transport stops now; the volumes below still go to 0.
        setPlaying(0);
    } else if (level >= kFullLevel) {
        level = kFullLevel;
        fadeDirection = 0;
    }
    const int volume = int(std::lround(level));
    mixer->setSourceVolume(0, volume);
    mixer->setSourceVolume(1, volume);
}

void ZBSimpleMixZone::seekToFraction(double x)
{
    ZBPreviewPlayer& player = *players[active];
    // The fraction is not clamped here: 0.25 of 441000 samples seeks to frame 110250.
    player.seekToFrame(int(std::lround(player.getLengthSamples() * x)));
}

double ZBSimpleMixZone::getProgress()
{
    ZBPreviewPlayer& player = *players[active];
    const int length = player.getLengthSamples();
    // An empty player reports 0 instead of dividing by its zero length.
    return length <= 0 ? 0.0 : player.getPosition() / length;
}

bool ZBSimpleMixZone::isLoaded() { return players[active]->isLoaded(); }
double ZBSimpleMixZone::getPosition() { return players[active]->getPosition(); }
int ZBSimpleMixZone::getLengthSamples() { return players[active]->getLengthSamples(); }
double ZBSimpleMixZone::getLengthSeconds() { return players[active]->getLengthSeconds(); }

void ZBSimpleMixZone::render(float* out, int frameCount) { mixer->render(out, nullptr, frameCount); }
