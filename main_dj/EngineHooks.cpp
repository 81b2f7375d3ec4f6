/*
 * Callbacks with fixed answers, plus one that passes a list request to the browser node.
 */
#include "main_dj/EngineHooks.h"

#include "gui_nodes/ZBNodeBrowser.h"


int audioOutputCallback(float*, int frames, int, void*)
{
    return frames;
}

// The untyped pointer must really hold a ZBNodeBrowser, since static_cast checks nothing.
ZBList* createDatabaseList(const ZBString& name, int type, int subtype, void* browser)
{
    auto* node = static_cast<ZBNodeBrowser*>(browser);
    return node ? node->getOrCreateList(name, type, subtype) : nullptr;
}

void nextMixZoneTrackCallback(char* path, int capacity, float&, double&, double&, ZBSimpleMixZone&)
{
    if (path && capacity > 0)
        path[0] = 0;
}

bool scratchThreadTick(void*)
{
    return true;
}

bool analyzeThreadTick(void*)
{
    return true;
}
