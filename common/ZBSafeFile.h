#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// The one way the program replaces a file it owns (settings, library, lists, layouts): the new
// content goes to "<name>.tmp" in the same folder with checked writes, is flushed and synced,
// the previous file is kept as "<name>.bak", the temporary file is renamed over the old one and
// the folder is synced. A crash or a full disk at any point leaves either the old or the new
// file whole, never a mix. Any thread; callers serialise writes of one path.

struct ZBSafeWriteOptions {
    // Permission bits of the new file and of the backup (the umask does not apply).
    mode_t mode = 0644;
};

// True when the file now holds content. On false the previous file is untouched, no temporary
// file is left behind, and error (when given) receives the reason.
bool writeFileSafely(const std::string& path, std::string_view content,
                     const ZBSafeWriteOptions& options = {}, std::string* error = nullptr);

// Moves a file that could not be read aside as "<name>.bad-<YYYYMMDD-HHMMSS>" (with "-2", "-3"
// ... when that name is taken), so that the next save never overwrites what the user may still
// want to rescue. Returns the new path, or an empty text when the rename failed.
std::string keepBadFile(const std::string& path);
