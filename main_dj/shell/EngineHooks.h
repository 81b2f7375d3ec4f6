#pragma once

#include <cstdint>

#include "common/ZBString.h"

class ZBList;
class ZBSimpleMixZone;

// The callbacks engine start-up registers on the engine and the window. Most are the seams
// where later parts of the shell hang their work.

// The master output tap: the master mix of every block before limiting (audio thread).
int audioOutputCallback(float* master, int frames, int channels, void* user);
// The library's list factory: the browser's list of that name and kind; null without a browser.
ZBList* createDatabaseList(const ZBString& name, int type, int subtype, void* browser);
// The mix zone's next track: the next automix entry's file (empty without one), no gain, the whole file.
void nextMixZoneTrackCallback(char* path, int capacity, float& gainDb, double& startSeconds, double& endSeconds,
                              ZBSimpleMixZone& zone);
// The worker threads' bodies, one step each; true keeps the thread running.
bool scratchThreadTick(void* user);
bool analyzeThreadTick(void* user);
