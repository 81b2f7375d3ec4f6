#pragma once

#include <cstdint>

#include "common/ZBPreferences.h"

// The preference rows of the shell's services, the library, the decks' analysis options and the
// karaoke show: applies a change by its exact name. False for a name that is not one of them.
// Runs on the thread of the change.
bool applyShellPreferenceRow(const char* name, ZBPreferenceType type, int32_t value, const char* text,
                             ZBPreferences::NotificationSource source);

// The browser's plugin type of each service that a "Disable…" setting switches off.
int32_t disabledServicePluginType(const char* name);
