#pragma once

#include <cstdint>
#include <string>

#include "common/ZBPreferences.h"

class ZBDrawNode;
class ZBMenu;
struct ZBFrameServices;

// The three ways the master leaves the program: an audio recording to a file (the engine's
// recorder), a video recording of the video mix with the master sound, and a live stream to an
// Icecast or Shoutcast server. The `recording` and `recording_audio` buttons and the recording
// menu drive them; the buttons always show what runs: `recording` lit while anything runs,
// `recording_audio` lit too while the audio recording is the one shown. GUI thread.

#define ZB_RECORDING_CONTROL_CALLBACKS(X) X(FRecording) X(FRecordingAudio) X(FRecordingMenuPress)

// `recording` (left release): a start asks for an audio recording; a stop ends what runs, the
// video recording first, else the broadcast, else the audio recording.
void FRecording(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
// `recording_audio`: value ≠ 0 asks for a file and starts an audio recording, 0 stops it. Without
// a node the value is the switch state of `recording`.
void FRecordingAudio(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
// `recording` (right press): pops the recording menu once the click has been handled.
void FRecordingMenuPress(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);

// value ≠ 0 writes the broadcast settings into the stream sender and starts it; 0 stops it.
void toggleBroadcasting(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
// value ≠ 0 asks for a file and starts a video recording; 0 stops it.
void toggleVideoRecording(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
// The recording menu's commands: 100 audio recording, 105 broadcast, 110/120/130/140 a video
// recording at 640×360, 960×540, 1280×720 or 1920×1080 (30 frames a second); others nothing.
void onRecordingMenu(ZBDrawNode* node, int32_t unused, int32_t item);

// True from a broadcast start until it is stopped (a lost connection stops it).
extern bool broadcastActive;
// True while a video recording started here runs.
extern bool videoRecordingActive;

// The recording file's name as the user typed it, with ".mp3" added when its file name holds
// none of ".mp3", ".aac", ".fla", ".aif", ".wav" (any case); the folders do not count.
std::string audioRecordingPath(const std::string& chosen);
// The same for a video: ".mp4" added unless the file name holds ".mp4" or ".mpg".
std::string videoRecordingPath(const std::string& chosen);
// The stream bitrate in kbit/s of a "BroadcastEncBitrate" index: 64, 96, 128, 192, 320; 128 else.
int32_t broadcastBitrateFor(int32_t index);

// Start-up and shutdown: the video recorder and the stream sender (the output tap feeds both),
// and the recording menu.
void createRecordingObjects();
void deleteRecordingObjects();
// The per-frame update's record time and broadcast check read these.
void installRecordingFrameServices(ZBFrameServices& services);
// "BroadcastType": a Shoutcast server chosen by the user takes MP3 (the only codec it carries).
void applyBroadcastTypeChange(int32_t value, ZBPreferences::NotificationSource source);
// The recording menu once a right press made it; null before (tests).
ZBMenu* getRecordingMenu();
// Back to the start of the process (tests).
void resetRecordingControls();
