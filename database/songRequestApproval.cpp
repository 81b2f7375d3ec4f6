/*
 * Passes approval reports to one replaceable function, held in an atomic pointer shared by all
 * threads.
 */
#include "database/songRequestApproval.h"

#include <atomic>

namespace {
std::atomic<ZBSongRequestApprovalHook> installedHook{nullptr};
}  // namespace

void setSongRequestApprovalHook(ZBSongRequestApprovalHook hook) { installedHook.store(hook); }

void onSongRequestApproval(bool approved, int trackId, const ZBString& fileName, const ZBString& singerName, float kadj)
{
    // Loads the pointer once, so a removal between the test and the call cannot lead to calling
    // null.
    if (ZBSongRequestApprovalHook hook = installedHook.load()) hook(approved, trackId, fileName, singerName, kadj);
}
