#include "main_dj/PreferenceChanges.h"

#include <cstring>

#include "gui/ZBMainWindow.h"

void onPreferenceChanged(void* store, const char* name, ZBPreferenceType type, int32_t intValue, float floatValue,
                         const char* text, ZBPreferences::NotificationSource source)
{
    if (std::strcmp(name, "RenderMaxFramerate") == 0 && type == ZBPreferenceType::Int)
        renderMaxFramerate = intValue != 0;
}
