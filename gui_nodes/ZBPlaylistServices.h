#pragma once

#include <cstdint>

#include "common/ZBString.h"

class ZBDrawNode;
class ZBList;

// What the track list node asks of layers above it: the karaoke singers rotation (deck control
// layer, installed at start-up) and the karaoke shop's service plugin. Those layers install their
// functions here. Until they do, adding to the rotation does nothing, and the shop's entry logs
// "TODO: IMPLEMENT ME" once and leaves the tap to the list. GUI thread, under the skin lock.
struct ZBPlaylistServices {
    // Adds the track for the singer to the karaoke singers rotation; rowToEdit -1 adds a line,
    // addBefore the line to insert before; showDialog asks for the singer's name first.
    void (*addTrackToKaraokeSingersRotationList)(int32_t trackId, const ZBString& singerName, float keyAdjust,
                                                 bool needsApproval, int32_t rowToEdit, int32_t addBefore,
                                                 bool showDialog, const char* callerTag);
    // The karaoke shop plugin's answer to a tap on a row of its tracks; true when it handled the
    // tap. Stands for finding the plugin of type id 5 and calling its row-tap handler.
    bool (*karaokeShopRowClicked)(int32_t row, float x, float y, float width, float height, int32_t button,
                                  ZBDrawNode* node, ZBList* list);
};

// The installed functions (never null: unset entries are the stand-ins).
ZBPlaylistServices& playlistServices();
// Puts the stand-ins back (tests, shutdown).
void resetPlaylistServices();
