#pragma once

#include <cstdint>

#include "common/ZBString.h"

class ZBDrawNode;

// The karaoke show's singer rotation: the next singer's song onto deck A, songs added to the
// singers list under the singer's name (in a fixed rotation order when asked), rows added to the
// side list and rows removed. GUI thread; the callbacks run while the skin routes an event, under
// the skin lock. Every question opens once the event has returned and is answered through the
// dialog handler.

// load_next_singer (release) ends the turn of the singer on stage (their song leaves their line,
// which goes to the bottom), loads the next singer's song onto deck A and marks that singer as on
// stage, the list's cursor on them; remove (press) removes the selected rows, else the cursor row,
// of the current list.
#define ZB_KARAOKE_ROTATION_CONTROL_CALLBACKS(X) X(FKaraokeRotation) X(FRemoveLine)

#define ZB_DECLARE_KARAOKE_ROTATION_CONTROL(name) void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_KARAOKE_ROTATION_CONTROL_CALLBACKS(ZB_DECLARE_KARAOKE_ROTATION_CONTROL)
#undef ZB_DECLARE_KARAOKE_ROTATION_CONTROL

// The question before the rotation replaces deck A's track: only while more than this many
// frames (20 s) of the playing track remain.
inline constexpr double kSingerOnAirFrames = 882000;

// Adds the track for a singer to the list the side list shows, or (rowToEdit >= 0) renames that
// line's singer. The singer's name is asked first (its default the name on rowToEdit, else on the
// cursor row); an empty answer cancels. A singer who has a line gets the song on it; a new singer
// goes after the last new singer while the fixed rotation is on, else at the end. keyAdjust and
// addBeforeLine are logged only: new and edited lines start without key adjustment.
void addTrackToKaraokeSingersRotationList(int32_t trackId, const ZBString& singerName, float keyAdjust,
                                          bool needsApproval, int32_t rowToEdit, int32_t addBeforeLine,
                                          bool dontShowDialog, const char* callerTag);

// The playlist's selection or cursor row to the side list: to a singers list through
// addTrackToKaraokeSingersRotationList; to another list as rows, a karaoke song with its singer's
// name (a cancelled name leaves it empty).
void addToSidelist();

// Whether a singer's song can be played here: a link of a registered streaming service, an
// existing file or the empty-source marker (ending in "$"). Music-library links of other
// platforms cannot be opened and count as missing.
bool isPlayableSingerSong(const ZBString& location);

// Installs the rotation where the track lists find it (drops on the side list). Start-up.
void installKaraokeRotation();
// The singer of the last new line, kept for the life of the process; tests start afresh.
ZBString lastAddedSingerName();
void resetLastAddedSinger();
