#pragma once

#include "common/ZBString.h"

// The song-request approval hook: the track lists report every song of a karaoke singer line
// that the DJ approves, denies or removes. The deck control layer installs the real hook at
// start-up; until then reports go nowhere.

using ZBSongRequestApprovalHook = void (*)(bool approved, int trackId, const ZBString& fileName,
                                           const ZBString& singerName, float kadj);

// Any thread; null removes the hook.
void setSongRequestApprovalHook(ZBSongRequestApprovalHook hook);

// Any thread, with no list or database lock held. Returns at once when no hook is installed.
void onSongRequestApproval(bool approved, int trackId, const ZBString& fileName, const ZBString& singerName,
                           float kadj);
