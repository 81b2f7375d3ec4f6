/*
 * Advances the user interface by one tick: mainFrameCallback refuses nested entry, makes sure the
 * service table is filled and hands dt to runFrame. That function first runs the GUI queue and
 * controller input, then, once the window and the audio engine exist, refreshes meters, deck
 * displays and the other layers. Work is thinned out by time accumulators and by a ten-step phase
 * counter. The fields of state are used without a lock, so they belong to the frame's thread,
 * while backgroundTasks and skinRequest carry their own mutexes because other threads write them.
 */
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/ZBFrameUpdate.h"

#include <algorithm>
#include <chrono>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "common/ZBAppFolders.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "dsp/engine/ZBMixer.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBackImage.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeJogWheel.h"
#include "gui_nodes/ZBNodePlayLive.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "gui_nodes/ZBNodeSoundDisplay.h"
#include "gui_nodes/ZBNodeVUMeter.h"
#include "controllers/ZBControllerManager.h"
#include "main_dj/deck/BeatAndCrossfade.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/controllers/ControllerFeedback.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/deck/DeckDisplays.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/mixer/SamplerControls.h"
#include "main_dj/deck/DeckLoopsAndCues.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/video/PreviewFillerPlayer.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/video/SongRequestConnector.h"
#include "main_dj/mixer/RecordingControls.h"
#include "main_dj/lists/TrackInfoPanel.h"
#include "main_dj/video/VideoControls.h"
#include "opengl_directx/ZBVideoMix.h"
#include "main_dj/controllers/ZBMidiQueue.h"
#include "soundio/ZBMidiDevices.h"

std::atomic<float> lastFrameSeconds{0.0f};

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr float kMidiPollPeriod = 0.3f;
constexpr float kLedPeriod = 0.065f;
constexpr float kControllerTickPeriod = 0.02f;
constexpr float kSamplerPeriod = 0.066f;
constexpr float kBatteryPeriod = 1.55f;
constexpr float kStartupDelay = 0.5f;
constexpr float kBroadcastCheckDelay = 3.0f;

struct FrameState {
    bool firstFrameDone = false;
    float midiPoll = 0, leds = 0, controllerTick = 0, samplers = 0, battery = 0;
    // Negative means not armed. Arming sets it to 0 and runFrame counts it up.
    float startupTimer = -1;
    // Advanced before it is used, so the first full frame after a reset has phase 1.
    int32_t framePhase = 0;
    float spinnerAngle = 0;
    // Counts up from 0. It becomes -1 once the connection has been checked, which keeps the check
    // from repeating.
    float broadcastCheckTimer = 0;
    ZBCPUUsageState cpu;
    bool running = false;   // re-entrancy guard
};
FrameState state;

// Written by the analysis thread, read here.
struct BackgroundTasks {
    std::mutex lock;
    std::string text;
    bool textChanged = false;
    bool spinnerActive = false;
    bool spinnerRestart = false;   // a run started: the update turns the spinner back to 0
} backgroundTasks;

ZBFrameServices services;

// The skin the skin-script command asked for; any thread sets it, the update takes it.
struct SkinRequest {
    std::mutex lock;
    std::string name;
    bool pending = false;
} skinRequest;

// Clears the flag as it copies the name, so a request is handed out once. Of several requests made
// between two frames the last name wins. When it answers false, name is left as it was.
bool takeSkinRequest(std::string& name)
{
    std::lock_guard<std::mutex> guard(skinRequest.lock);
    if (!skinRequest.pending)
        return false;
    skinRequest.pending = false;
    name = skinRequest.name;
    return true;
}

// A control that is not found is skipped, so a skin may leave out any meter.
void setMeter(const char* name, int32_t deck, float level)
{
    if (auto* meter = mainSkinControlOf<ZBNodeVUMeter>(name, deck))
        meter->setLevel(level);
}
void setMeterDb(const char* name, int32_t deck, float decibels)
{
    if (auto* meter = mainSkinControlOf<ZBNodeVUMeter>(name, deck))
        meter->setLevelDb(decibels);
}

// The index must be valid for deckPlayers. The result may be null, and the callers here test it.
CSoundSource* deckPlayer(int32_t deck)
{
    return deckPlayers[deck];
}

bool isDeckPlaying(int32_t deck)
{
    CSoundSource* player = deckPlayer(deck);
    return player && player->getLengthSamples() > 0 && player->isPlaying();
}

// Runs once for each arming of the start-up timer. Only lists that are not visible are brought up
// to date here.
void runStartupStep()
{
    if (auto* browser = mainSkinControlOf<ZBNodeBrowser>("browser"); browser && !browser->isVisibleInTree())
        browser->update();
    for (const char* name : {"playlist", "sidelist"})
        if (auto* list = mainSkinControlOf<ZBNodePlaylist>(name))
            if (!list->isVisibleInTree())
                list->applyPendingList();
    if (wasAppDataFolderCreated()) {
        ZBLOG(" * * * load default content * * *");
        services.loadDefaultContent();
    }
    if (services.isPlaylistEmpty())
        // The add-files dialog opens after this frame, so frames go on beneath it.
        ZBGlobalTaskDispatch::getInstance()->postToMain([] { FAddDialog(0, 100, -1, nullptr); });
}

// Called when the phase wraps, which is every tenth full frame. Both controls show the figure for
// this process.
void updateCpuMeters()
{
    float system = 0, process = 0;
    getCPUUsage(&state.cpu, &system, &process);
    setMeter("vm_cpu", -1, process);
    setMeter("vm_cpu2", -1, process);
}

// Copies the shared fields under the lock and touches the skin controls after releasing it, so the
// thread reporting progress does not wait for GUI work.
void updateBackgroundTasks(float dt)
{
    std::string text;
    bool textChanged, spinnerActive;
    {
        std::lock_guard<std::mutex> guard(backgroundTasks.lock);
        textChanged = backgroundTasks.textChanged;
        backgroundTasks.textChanged = false;
        spinnerActive = backgroundTasks.spinnerActive;
        if (textChanged)
            text = backgroundTasks.text;
        // The angle belongs to the frame's thread. Other threads ask for a restart through this
        // flag instead of writing the angle themselves.
        if (backgroundTasks.spinnerRestart)
            state.spinnerAngle = 0;
        backgroundTasks.spinnerRestart = false;
    }
    ZBDrawNode* label = mainSkinControl("background_tasks_remaining");
    if (textChanged && label)
        setText(label, ZBString(text));
    auto* spinner = mainSkinControlOf<ZBNodeBackImage>("img_background_tasks_spinner");
    if (spinnerActive) {
        // 55 degrees a second is a full turn in about 6.5 seconds. With dt 0.02 the angle goes
        // from 359.5 to 360.6 and wraps to 0.6; one subtraction is enough for any frame shorter
        // than a turn.
        state.spinnerAngle += 55.0f * dt;
        if (state.spinnerAngle > 360.0f)
            state.spinnerAngle -= 360.0f;
        if (spinner)
            spinner->setMaskValue(state.spinnerAngle);
    }
    // Set on every full frame, not just on a change, so the controls of a newly loaded skin take
    // the right visibility too.
    if (spinner)
        spinner->setVisible(spinnerActive, false);
    if (label)
        label->setVisible(spinnerActive, false);
}

void updateDeckDisplays()
{
    for (int32_t deck = 0; deck < 2; ++deck) {
        CSoundSource* player = deckPlayer(deck);
        // The position is in samples: 441000 gives 10 seconds. A deck without a player shows 0.
        if (auto* wheel = mainSkinControlOf<ZBNodeJogWheel>("deck_wheel", deck))
            wheel->setPlayTime(player ? player->getPosition() / kSampleRate : 0.0, 33);
        if (auto* live = mainSkinControlOf<ZBNodePlayLive>("deck_playlive", deck))
            live->setPlaying(isDeckPlaying(deck));
        // The PLAY switch shows what the deck does, whatever pressed or stopped it (a load, the
        // end of the track, a controller): a lit PLAY always plays.
        const bool playing = player && player->isPlayingOrStarting();
        // Written only when it differs, so a switch that is already right is left alone. A deck
        // that is still starting counts as playing here.
        if (ZBDrawNode* play = mainSkinControl("deck_play_pause", deck); play && getSwitchState(play) != playing)
            setSwitchState(play, playing, false);
    }
}

// The deck's cue and loop points on its position bar, in the look of its waveform display: the
// cue-in and cue-out points in the cursor colour, cue points in the cue colour (the selected one
// thicker), loops in the loop colour.
void updatePositionMarkers(int32_t deck)
{
    CSoundSource* player = deckPlayer(deck);
    auto* bar = mainSkinControlOf<ZBNodeSliderKnob>("deck_pos", deck);
    if (!player || !bar)
        return;
    // Opaque black stands in when the skin has no waveform display to take colours from.
    ZBNodeSoundDisplay::Colour cursor{0, 0, 0, 1}, cue{0, 0, 0, 1}, loop{0, 0, 0, 1};
    if (auto* display = mainSkinControlOf<ZBNodeSoundDisplay>("sd_deck", deck)) {
        cursor = display->cursorColour;
        cue = display->cueColour;
        loop = display->loopColour;
    }
    CSoundSource::TMarkerEntry* entries = nullptr;
    int count = 0;
    player->updateDisplayInfo(&entries, &count);
    static std::array<ZBSliderMarker, CSoundSource::kMarkerEntries> markers;
    // Keeps the loop inside the fixed array whatever count came back; a negative count becomes 0.
    count = std::clamp(count, 0, int(markers.size()));
    for (int i = 0; i < count; ++i) {
        const CSoundSource::TMarkerEntry& entry = entries[i];
        ZBSliderMarker& marker = markers[size_t(i)];
        // The array is static and shared by both decks, so each slot starts from defaults.
        // Otherwise the line width 2 of a selected cue would stay on whichever marker used the
        // slot next.
        marker = ZBSliderMarker();
        marker.text = entry.label;
        marker.position = entry.position;
        marker.kind = entry.kind;
        // Kinds are single bits compared as whole values. An entry with two bits set, such as 5,
        // would match no case and keep the default colour.
        switch (entry.kind) {
        case 1:
        case 2:
            marker.color = cursor;
            break;
        case 4:
            marker.color = cue;
            break;
        case 8:
            marker.color = cue;
            marker.lineWidth = 2;
            break;
        case 16:
        case 32:
        case 64:
        case 128:
            marker.color = loop;
            break;
        default:
            break;
        }
    }
    bar->setMarkers(markers.data(), count);
}

// Later sources override earlier ones: video recording beats broadcasting, which beats the
// engine's recorder. It must be called once every ten frames, because the connection timer below
// relies on that.
float recordSeconds(float dt)
{
    float seconds = services.engineRecordedSeconds();
    if (services.isBroadcasting()) {
        seconds = services.broadcastStreamedSeconds();
        if (state.broadcastCheckTimer >= 0) {
            // With dt 0.016 each call adds 0.16, so the nineteenth call reaches 3.04 and triggers
            // the check.
            state.broadcastCheckTimer += 10.0f * dt;   // ten frames' worth
            if (state.broadcastCheckTimer > kBroadcastCheckDelay) {
                if (!services.isBroadcastConnected()) {
                    // Only the broadcast stops: the DJ's own recording goes on.
                    ZBLOG("stopping broadcasting because we lost the server connection anyway");
                    services.stopBroadcast();
                }
                // Ends the check whatever the answer was; restartBroadcastCheck sets the timer to
                // 0 for another one.
                state.broadcastCheckTimer = -1;
            }
        }
    }
    if (services.isVideoRecording())
        seconds = services.videoRecordedSeconds();
    return seconds;
}

// Holds the text and pad work that is fine at a tenth of the frame rate.
void runPhaseSix(float dt)
{
    services.updateTrackInfoPanel();
    char clock[256] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The buffer starts empty, so a failed conversion shows no time. In the C locale 21:05 reads
    // "09:05PM".
    if (localtime_r(&now, &local))
        std::strftime(clock, sizeof clock, "%I:%M%p", &local);
    if (ZBDrawNode* node = mainSkinControl("time"))
        setText(node, ZBString(clock));
    const float seconds = recordSeconds(dt);
    if (ZBDrawNode* node = mainSkinControl("record_time"))
        setText(node, ZBString(formatRecordTime(seconds)));
    for (int32_t deck = 0; deck < 2; ++deck) {
        stepCuePadHolds(deck);
        // Called through the service entry although the function is defined above, so a
        // replacement installed there is the one that runs.
        services.updatePositionMarkers(deck);
        stepSavedLoopPadHolds(deck);
    }
}

// Left and right are reused for each reading. Controls without a side show the louder channel: -12
// and -6 dB give -6.
void updateLevelMeters()
{
    if (!mixer)
        return;
    float left = 0, right = 0;
    mixer->getMasterVuLevel(left, right);
    setMeterDb("vm_masterl", -1, left);
    setMeterDb("vm_masterr", -1, right);
    mixer->getMicVuLevel(left, right);
    setMeterDb("vm_microphone", -1, std::max(left, right));
    setMeterDb("vm_microphonel", -1, left);
    setMeterDb("vm_microphoner", -1, right);
    for (int32_t deck = 0; deck < 2; ++deck) {
        mixer->getSourceVuLevel(deck, left, right);
        setMeterDb("vm_deck", deck, std::max(left, right));
        setMeterDb("vm_deckl", deck, left);
        setMeterDb("vm_deckr", deck, right);
    }
}

void updateDeckTransport()
{
    for (int32_t deck = 0; deck < 2; ++deck) {
        CSoundSource* player = deckPlayer(deck);
        if (!player)
            continue;
        stepFastSearch(deck);
        player->updatePitchBend();
        const bool locked = player->isSyncLocked();
        // A skin may have either button or both, and each one found lights while the deck is sync
        // locked.
        for (const char* name : {"deck_sync", "deck_sync2"})
            if (auto* button = mainSkinControlOf<ZBNodeButton>(name, deck))
                button->setOver(locked);
    }
}

void runFrame(float dt)
{
    ZBGlobalTaskDispatch::getInstance()->runGUIQueue();
    lastFrameSeconds.store(dt);
    if (!state.firstFrameDone) {
        state.firstFrameDone = true;
        services.selectFirstFrameVideo();
    }
    if (runPeriodicStep(state.midiPoll, dt, kMidiPollPeriod))
        services.checkMidiDeviceChanges();
    // Built afresh each frame, so a service replaced between frames takes effect on the next one.
    ZBMidiDrainActions actions;
    actions.controllersConnect = [] { services.controllersConnect(); };
    actions.processMidiShortcutMessage = services.processMidiShortcutMessage;
    drainMidiQueue(actions);
    services.controllersFrame(dt);

    // Everything above also runs during start-up, which keeps the MIDI queue drained. Below this
    // point the phase and the start-up timer advance too, so both stand still until the window and
    // engine are ready.
    if (!mainWindow || !engineInitialized.load())
        return;

    std::string skinName;
    // Posted instead of run on the spot, so this frame finishes with the skin it began with. The
    // lambda holds its own copy of the name.
    if (takeSkinRequest(skinName))
        ZBGlobalTaskDispatch::getInstance()->postToMain([skinName] { services.changeSkin(skinName); });
    if (runPeriodicStep(state.leds, dt, kLedPeriod))
        services.updateControllerLeds();
    if (state.startupTimer >= 0) {
        state.startupTimer += dt;
        if (state.startupTimer > kStartupDelay) {
            // Disarmed before the step runs, so an arming made during the step would not be
            // overwritten.
            state.startupTimer = -1;
            runStartupStep();
        }
    }
    // Phases spread the slower jobs over ten frames: 0 for the CPU meters and preview, 2 for the
    // pitch reset, 6 for clocks and pads.
    if (++state.framePhase > 9) {
        state.framePhase = 0;
        updateCpuMeters();
    }
    if (runPeriodicStep(state.battery, dt, kBatteryPeriod)) {
        // Starts at full, which is what the meter shows if the call leaves the value alone.
        float level = 1;
        getBatteryLevel(&level);
        setMeter("vm_battery", -1, level);
    }
    updateBackgroundTasks(dt);
    // The steady clock never goes backwards, so setting the system time cannot upset the intervals
    // measured from it.
    if (audioEngine)
        audioEngine->superviseDevices(
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    updateDeckDisplays();
    services.updateKaraokeLayer();
    updateSongRequestQueue();
    sendWaitingDeckLoads();
    // Called on every full frame for both decks, whether or not a track has just been loaded.
    for (int32_t deck = 0; deck < 2; ++deck)
        services.onTrackLoaded(deck, dt);
    if (runPeriodicStep(state.controllerTick, dt, kControllerTickPeriod))
        services.controllersTick();
    if (runPeriodicStep(state.samplers, dt, kSamplerPeriod))
        services.updateSamplers();
    if (state.framePhase == 6)
        runPhaseSix(dt);
    if (state.framePhase == 2)
        stepSlowPitchReset();
    // Runs every second frame, so it passes twice the current dt to stand for the time since its
    // last run.
    if (state.framePhase % 2 == 0)
        services.updateFillerPlayer(2 * dt);
    if (state.framePhase == 0)
        services.updatePreview();
    updateLevelMeters();
    updateDeckTransport();
    services.updateBeatAndCrossfade();
}

}  // namespace

void mainFrameCallback(float dt)
{
    // A frame that would start inside another (a nested event loop) is skipped.
    if (state.running)
        return;
    frameServices();   // installs the services on first use
    state.running = true;
    runFrame(dt);
    state.running = false;
}

void setAnalyzeProgressText(int32_t remaining)
{
    std::lock_guard<std::mutex> guard(backgroundTasks.lock);
    if (remaining > 0) {
        backgroundTasks.text = std::to_string(remaining) + " remaining";
        backgroundTasks.textChanged = true;
        // Only the first positive count after an idle spell restarts the spinner; later counts let
        // it turn on from where it is.
        if (!backgroundTasks.spinnerActive) {
            backgroundTasks.spinnerActive = true;
            backgroundTasks.spinnerRestart = true;
        }
    } else {
        // A repeated 0 marks no change, so the label is not rewritten for nothing.
        if (!backgroundTasks.text.empty())
            backgroundTasks.textChanged = true;
        backgroundTasks.text.clear();
        backgroundTasks.spinnerActive = false;
    }
}

// Reads both fields under one lock so that they match, and leaves textChanged set for the frame to
// consume.
ZBAnalyzeProgress readAnalyzeProgress()
{
    std::lock_guard<std::mutex> guard(backgroundTasks.lock);
    return {backgroundTasks.text, backgroundTasks.spinnerActive};
}

void requestSkinChange(const std::string& skinName)
{
    std::lock_guard<std::mutex> guard(skinRequest.lock);
    skinRequest.name = skinName;
    skinRequest.pending = true;
}

// Calling it again before the step has run starts the delay anew.
void armStartupTimer()
{
    state.startupTimer = 0;
}

// Clears the running guard along with the rest of state, so call it between frames, never from
// inside one. The service table is left as it is.
void resetFrameUpdate()
{
    state = FrameState();
    for (ZBDeckMotion& deck : deckMotion)
        deck = ZBDeckMotion();
    lastFrameSeconds.store(0);
    resetTrackInfoPanel();
    resetFillerPlayerTimer();
    {
        // The inner scope releases this mutex before the next one is taken, so the two are not
        // held together here.
        std::lock_guard<std::mutex> guard(skinRequest.lock);
        skinRequest.pending = false;
    }
    std::lock_guard<std::mutex> guard(backgroundTasks.lock);
    backgroundTasks.text.clear();
    backgroundTasks.textChanged = false;
    backgroundTasks.spinnerActive = false;
    backgroundTasks.spinnerRestart = false;
}

void restartBroadcastCheck()
{
    state.broadcastCheckTimer = 0;
}

int32_t currentFramePhase()
{
    return state.framePhase;
}

ZBFrameServices& frameServices()
{
    // The language runs this initialiser once, on the first call. resetFrameServices must
    // therefore write to services directly: calling frameServices from there would re-enter the
    // initialisation.
    static bool installed = (resetFrameServices(), true);
    (void)installed;
    return services;
}

void resetFrameServices()
{
    services.checkMidiDeviceChanges = checkMidiDeviceChanges;
    services.controllersConnect = [] { controllersConnect(true); };
    services.controllersFrame = controllersFrame;
    services.processMidiShortcutMessage = processMidiShortcutMessage;
    services.selectFirstFrameVideo = [] {
        for (int32_t deck = 0; deck < 2; ++deck)
            SetVideoEffect(kVideoRenderApi, deck, 0, 0);
        SetVideoTransition(kVideoRenderApi, 0);
    };
    services.changeSkin = [](const std::string& pattern) { changeSkin(pattern); };
    services.updateControllerLeds = updateControllerLeds;
    services.controllersTick = controllersTick;
    services.loadDefaultContent = [] {
        loadDefaultSamplerBank();
        loadDefaultOverlays();
    };
    services.isPlaylistEmpty = [] {
        auto* playlist = mainSkinControlOf<ZBNodePlaylist>("playlist");
        ZBList* list = playlist ? playlist->getList() : nullptr;
        // A missing playlist control or a missing list counts as empty.
        return !list || list->getCount() < 1;
    };
    services.updateKaraokeLayer = updateVideoOverlayFrame;
    services.onTrackLoaded = onTrackLoaded;
    services.updateSamplers = updateSamplers;
    services.updatePositionMarkers = updatePositionMarkers;
    // The entries not assigned by name in this function are left to the two installers, which
    // receive the table. An entry still empty when a frame calls it would throw
    // std::bad_function_call.
    installFillerFrameServices(services);
    services.updateBeatAndCrossfade = updateBeatAndCrossfade;
    installRecordingFrameServices(services);
    services.updateTrackInfoPanel = updateTrackInfoPanel;
}

bool runPeriodicStep(float& accumulator, float dt, float period)
{
    accumulator += dt;
    if (accumulator > period) {
        // Subtracting instead of zeroing keeps the average rate: 0.25 plus 0.1 against a period of
        // 0.3 leaves 0.05 for the next run.
        accumulator -= period;
        return true;
    }
    return false;
}

std::string formatRecordTime(float seconds)
{
    // Written as a negation so that NaN is turned away as well. A positive time below half a
    // second still gives "00:00", 75.6 gives "01:16" and 3725 gives "62:05".
    if (!(seconds > 0))
        return "";
    const long total = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
    return text;
}

std::string formatRatingStars(float rating)
{
    // Halves round away from zero, so 3.5 gives four filled stars and one empty. Negative ratings
    // give five empty stars, and a rating of 7 gives seven filled ones because nothing caps it.
    const long filled = std::max(0L, std::lround(rating));
    std::string stars;
    for (long i = 0; i < filled; ++i)
        stars += "\u2605";
    for (long i = filled; i < 5; ++i)
        stars += "\u2606";
    return stars;
}

