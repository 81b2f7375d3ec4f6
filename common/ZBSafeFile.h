#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>

class ZBContentHash;

// The one way the program replaces a file it owns (settings, library, lists, layouts): the new
// content goes to a new file "<name>.tmp" in the same folder (whatever had that name is removed
// first, never written through) with checked writes, is flushed and synced, the previous file is
// kept as "<name>.bak", the temporary file is renamed over the old one and the folder is synced.
// A crash or a full disk at any point leaves either the old or the new file whole, never a mix.
// Any thread; callers serialise writes of one path.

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

// Puts the backup the safe write kept ("<name>.bak", a regular file) in the place of path, which
// must be gone (moved aside by keepBadFile); the backup stays. False when there is none or it
// could not be copied (what was copied is left for the caller to remove).
bool restoreBackupFile(const std::string& path);

// What a loader learnt of its file, so that its saver writes only when that is safe and needed:
// never over a file the program could not read (that one is moved aside first), and only when
// the content differs from what the file holds. Any thread.
class ZBSavedFileState {
public:
    enum class Outcome { NotLoaded, Missing, Loaded, Damaged };

    // The loaders. content: the file's bytes as read, or for a missing or damaged file the
    // state the program was left with, as its saver would write it.
    void noteLoaded(const std::string& path, std::string_view content);
    // The same with the file's bytes read again from path (in blocks, never all at once).
    void noteLoadedFile(const std::string& path);
    // The same for a loader that hashed the bytes while it parsed them.
    void noteLoadedHash(const std::string& path, const ZBContentHash& content);
    void noteMissing(const std::string& path, std::string_view content);
    // Moves the damaged file aside with keepBadFile and logs one warning naming what, and where
    // it was kept. Returns the new path (empty when it could not be moved).
    std::string noteDamaged(const std::string& path, std::string_view content, const char* what);

    // The whole load of a file the safe write keeps a backup of. read() parses path into the
    // caller's state, changing it only when it returns Loaded. A file that is there but cannot
    // be read is moved aside as noteDamaged does, and its backup "<name>.bak" is put in its place
    // and read instead; the log names the file that was used. stateText() gives the state as the
    // saver would write it. Returns Loaded when either file was read, else Missing or Damaged.
    Outcome load(const std::string& path, const char* what, const std::function<Outcome()>& read,
                 const std::function<std::string()>& stateText);

    // The savers: true when content, meant for path, equals what path holds as far as this run
    // knows (read at load or written since), so writing it would change nothing.
    bool isUnchanged(const std::string& path, std::string_view content) const;
    void noteWritten(const std::string& path, std::string_view content);

    Outcome outcome() const;
    std::string path() const;

private:
    void remember(const std::string& path, std::string_view content, Outcome outcome);
    void remember(const std::string& path, uint64_t size, uint64_t hash, Outcome outcome);

    mutable std::mutex lock;
    std::string filePath;
    Outcome state = Outcome::NotLoaded;
    uint64_t contentSize = 0;
    uint64_t contentHash = 0;
};
