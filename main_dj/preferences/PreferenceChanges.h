#pragma once

#include "common/ZBPreferences.h"

// The one listener of the settings store: applies each change to the running program. Runs on
// the thread of the change, with no store lock held.
void onPreferenceChanged(void* store, const char* name, ZBPreferenceType type, int32_t intValue, float floatValue,
                         const char* text, ZBPreferences::NotificationSource source);
