#pragma once

#include <cstdint>

#include "common/ZBPreferences.h"

class ZBDrawNode;
struct ZBFrameServices;

// The small player beside the lists: the preview player that pre-listens the selected row, or,
// with the filler player switched on in the preferences, the filler mix zone that plays
// background music between karaoke singers. The per-frame update starts the filler when the decks
// fall silent, stops it while a deck plays and shows the progress of either player. GUI thread.

// ss_preview (press; right press), preview (release), filler_player_pos (release), random (press).
#define ZB_PREVIEW_FILLER_CONTROL_CALLBACKS(X) \
    X(FSsPreview) X(FSsPreviewRightPress) X(FPreview) X(FFillerPlayerPos) X(FRandom)

#define ZB_DECLARE_PREVIEW_FILLER_CONTROL(name) void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_PREVIEW_FILLER_CONTROL_CALLBACKS(ZB_DECLARE_PREVIEW_FILLER_CONTROL)
#undef ZB_DECLARE_PREVIEW_FILLER_CONTROL

// Tag of a call from a list's context menu: it always uses the preview player.
inline constexpr int32_t kListMenuTag = 10;

// The filler is wanted: switched on by ss_preview in filler mode, off by it and by the setting.
// GUI thread.
extern bool fillerPlayerEnabled;

// Filler mode: "BMQEnableFillerPlayer" is set and the call does not come from a list's menu.
bool isFillerMode(int32_t tag);

// The preview player's event function: at the end of the file the player is closed on the "main"
// queue (the notice comes from the player's streaming thread).
void closePreviewPlayer(int flags, int tag, int playerNumber, void* user);

// Frame steps: every second frame with twice the frame time (the zone's fades, filler start and
// stop); every tenth frame the progress sliders and the switch.
void updateFillerPlayer(float dt);
void updatePreview();
// Installs both steps into the per-frame update.
void installFillerFrameServices(ZBFrameServices& services);
// The filler's timer and last deck state back to the start (the per-frame update's reset).
void resetFillerPlayerTimer();
// The timer and the filler-enabled flag (start-up).
void resetFillerPlayer();

// Setting rows: "BMQEnableFillerPlayer" switched off stops the filler; "Random" lights random.
void applyFillerPlayerSetting(int32_t value);
void applyRandomSetting(int32_t value);
