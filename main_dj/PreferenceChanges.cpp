#include "main_dj/PreferenceChanges.h"

#include <cstring>

#include "gui/ZBMainWindow.h"
#include "main_dj/ControllerValues.h"
#include "main_dj/DeckTransport.h"

void onPreferenceChanged(void* store, const char* name, ZBPreferenceType type, int32_t intValue, float floatValue,
                         const char* text, ZBPreferences::NotificationSource source)
{
    if (type != ZBPreferenceType::Int)
        return;
    if (std::strcmp(name, "RenderMaxFramerate") == 0) {
        renderMaxFramerate = intValue != 0;
    } else if (std::strcmp(name, "PitchRange") == 0) {
        applyPitchRange(0);
        applyPitchRange(1);
        setControllerValue("pitchRange", -1, intValue, 0, nullptr);
    } else if (std::strcmp(name, "RemainingTime") == 0) {
        timeDisplayMode = intValue;
    } else if (std::strncmp(name, "KeyLock", 7) == 0 && name[7] >= 'A' && name[7] <= 'D' && name[8] == '\0') {
        applyKeyLock(name[7] - 'A', intValue);
    }
}
