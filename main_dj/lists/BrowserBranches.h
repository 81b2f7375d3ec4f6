#pragma once

#include <cstdint>

#include "common/ZBPreferences.h"

class ZBSkin;

// The browser's top branches (0 to 14) and the preferences that keep them open or closed
// between runs: "BrowserExpandedUserLists" to "BrowserExpandedKaraokeNet".
constexpr int32_t kBrowserBranchPreferenceCount = 15;
extern const char* const kBrowserBranchPreferences[kBrowserBranchPreferenceCount];

// Opens or closes the branch of the main window's browser that the preference keeps; false for
// a name that is not a branch preference. Takes the skin lock (passing through when held).
bool applyBrowserBranchPreference(const char* name, ZBPreferenceType type, int32_t value);

// Stores each branch of the skin's browser: 1 open, 0 closed. Nothing without a browser.
void storeBrowserBranches(ZBSkin& skin, ZBPreferences& preferences);
