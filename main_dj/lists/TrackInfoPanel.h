#pragma once

#include <cstdint>
#include <string>

struct TZBDatabaseTrack;

// The track information panel follows the cursor of the active list: it is rebuilt only when
// the list or its cursor changed since the previous call, so editing the tags of the item under
// an unchanged cursor shows only after the cursor moves. GUI thread, under the skin lock.
void updateTrackInfoPanel();
// Forgets the list and cursor shown, so the next call rebuilds the panel.
void resetTrackInfoPanel();

// "-" for no date, else the local date and time ("%c"); "" when the time cannot be converted.
std::string formatDateAdded(int64_t secondsSince1970);
// "-" when never played, else "<n> time(s), last on <local date and time>".
std::string formatLastPlayed(int64_t secondsSince1970, int32_t playCount);
