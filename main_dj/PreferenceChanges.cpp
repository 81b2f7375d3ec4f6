/*
 * Applies a changed setting to the running engine, matching it by name and integer type; other
 * settings fall through with no effect.
 */
#include "main_dj/PreferenceChanges.h"

#include <cstring>

#include "common/ZBLogging.h"
#include "dsp/engine/ZBMixer.h"
#include "gui/ZBMainWindow.h"
#include "main_dj/EngineGlobals.h"
#include "main_dj/MixerControls.h"

void onPreferenceChanged(void* store, const char* name, ZBPreferenceType type, int32_t intValue, float floatValue,
                         const char* text, ZBPreferences::NotificationSource source)
{
    // The name must not be null, as strcmp reads it at once. Any non-zero value counts as on.
    if (std::strcmp(name, "RenderMaxFramerate") == 0 && type == ZBPreferenceType::Int)
        renderMaxFramerate = intValue != 0;
    else if (std::strcmp(name, "CrossfaderCurve") == 0 && type == ZBPreferenceType::Int && mixer)
        mixer->setCrossfaderCurve(intValue, false);
    else if (std::strcmp(name, "BMQFillerPlayerVolume") == 0 && type == ZBPreferenceType::Int && mixer &&
             fillerPlayerChannelIndex >= 0) {
        // Reached only with a mixer and a channel index of 0 or more; a change that comes earlier
        // is dropped here.
        mixer->setSourceVolume(fillerPlayerChannelIndex, intValue);
        ZBLOG("BMQFillerPlayerVolume fillerPlayerChIndex=%d, valuei=%d", fillerPlayerChannelIndex, intValue);
    }
}
