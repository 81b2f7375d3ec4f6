#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "main_dj/deck/DeckTransport.h"

// The per-frame update: the heartbeat of the user interface. The main window calls
// mainFrameCallback once per frame on the GUI thread, under the skin lock, with the frame time
// the render thread measured. It runs the "GUI" queue, dispatches queued controller messages and
// refreshes what changes by itself: meters, clocks, deck displays, held buttons and the search
// and ramp timers that control callbacks start.

void mainFrameCallback(float dt);

// The dt of the current frame; the automix fade reads it from other threads.
extern std::atomic<float> lastFrameSeconds;

// The update advances the per-deck search counters and pitch ramp that the deck transport
// callbacks start (deckMotion, main_dj/deck/DeckTransport.h).

// The background-task text ("%d remaining" or empty) and spinner, set by the key analysis.
// Any thread: a positive count shows the text and starts the spinner, 0 or less hides both.
void setAnalyzeProgressText(int32_t remaining);
// The progress as the next frame will show it. Any thread.
struct ZBAnalyzeProgress {
    std::string text;
    bool spinnerActive = false;
};
ZBAnalyzeProgress readAnalyzeProgress();

// Asks for a skin change; the next frame posts it to the "main" queue. Any thread.
void requestSkinChange(const std::string& skinName);

// Arms the half-second start-up timer; engine start-up calls it at its end.
void armStartupTimer();

// A broadcast started: its server connection is checked once, about three seconds of frames on.
void restartBroadcastCheck();

// Puts the update's own state back to the start of the process (tests, a fresh start-up).
void resetFrameUpdate();
// 0..9, advanced once per frame; work tied to a phase runs once every ten frames.
int32_t currentFramePhase();

// The operations of other layers the update calls: the layers' own, installed on first use
// (tests install fakes).
struct ZBFrameServices {
    std::function<void()> checkMidiDeviceChanges;
    std::function<void()> controllersConnect;
    // Every frame: the MIDI controllers a reconnect left waiting for their moment.
    std::function<void(float dt)> controllersFrame;
    std::function<void(int32_t status, int32_t channel, int32_t data1, int32_t data2, int32_t time)>
        processMidiShortcutMessage;
    std::function<void()> selectFirstFrameVideo;
    std::function<void(const std::string& skinName)> changeSkin;
    std::function<void()> updateControllerLeds;
    std::function<void()> controllersTick;
    std::function<void()> loadDefaultContent;
    // Whether the playlist holds no item (the add-files dialog then opens after start-up).
    std::function<bool()> isPlaylistEmpty;
    std::function<void()> updateKaraokeLayer;
    std::function<void(int32_t deck, float dt)> onTrackLoaded;
    std::function<void()> updateSamplers;
    std::function<void(int32_t deck)> updatePositionMarkers;
    std::function<void(float dt)> updateFillerPlayer;   // even phases
    std::function<void()> updatePreview;                 // phase 0
    std::function<void()> updateBeatAndCrossfade;
    // Record time: the engine's recorder; the broadcaster's and video recorder's when active.
    std::function<float()> engineRecordedSeconds;
    std::function<bool()> isBroadcasting;
    std::function<float()> broadcastStreamedSeconds;
    std::function<bool()> isBroadcastConnected;
    std::function<void()> stopBroadcast;
    std::function<bool()> isVideoRecording;
    std::function<float()> videoRecordedSeconds;
    std::function<void()> updateTrackInfoPanel;
};
// The installed services; change members on the GUI thread between frames.
ZBFrameServices& frameServices();
// Every member back to the layers' own operation.
void resetFrameServices();

// --- Pieces of the update, exposed for their callers and tests ----------------------------------

// Adds dt; when the sum exceeds period, takes one period off and answers true. One run per call,
// however long dt was: the rest is kept for the following frames.
bool runPeriodicStep(float& accumulator, float dt, float period);

// "mm:ss" with unlimited minutes for a positive time, rounded to the second; "" for 0 or less.
std::string formatRecordTime(float seconds);

// The rating rounded: that many filled stars, then empty ones up to five (UTF-8).
std::string formatRatingStars(float rating);
