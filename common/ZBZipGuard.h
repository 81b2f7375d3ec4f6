#pragma once

// The checks and limits every extraction of a zip archive goes through. Archives come from
// outside (downloads, the user's disk), so every entry name is checked before anything is
// written (the result must stay inside the target folder and no link is ever made or followed)
// and limits on entries, bytes and expansion keep a small hostile archive from filling the disk.
// What one extraction wrote is remembered, so a refused archive leaves nothing behind.
//
// Paths here are 8-bit strings with '/' separators. A guard belongs to one extraction on one
// thread.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <unzip.h>

// Karaoke packages hold a few files; catalogues and lists a few thousand at most.
inline constexpr uint64_t kZBZipMaxEntries = 10000;
inline constexpr uint64_t kZBZipMaxTotalBytes = uint64_t(4) << 30;
// Music and video hardly compress; graphics tracks and texts do, but not by a hundred times over
// a whole archive. Small archives may expand freely up to the floor.
inline constexpr uint64_t kZBZipMaxExpansion = 100;
inline constexpr uint64_t kZBZipExpansionFloorBytes = uint64_t(32) << 20;

// Reads the current entry's information and its whole name, however long its header says it
// is. Returns minizip's result code (UNZ_OK on success).
int zipReadCurrentEntryInfo(unzFile archive, unz_file_info64* info, std::string* name);

// The entry's path below the target with '/' separators ('\' of archives made on Windows counts
// as one, "." parts and doubled separators dropped; a folder entry keeps its trailing '/'), or
// empty when the entry must be refused: absolute, with a drive letter, or with a ".." part.
std::string zipSafeEntryPath(const std::string& name);

// Whether the entry was stored as a symbolic link (archives made on Unix keep the file's mode in
// the upper half of the external attributes).
bool zipEntryIsLink(const unz_file_info64& info);

// base joined with relative: relative alone when base is empty, otherwise base, a '/' unless
// base already ends with one, and relative.
std::string zipJoinPath(const std::string& base, const std::string& relative);

class ZBZipGuard {
public:
    enum class Written {
        ok,
        cannotCreate,   // the new file could not be made beside the target
        readFailed,     // the archive's data could not be read (code holds minizip's error)
        writeFailed,    // the disk refused the bytes
        checkFailed,    // closing the entry failed, e.g. a CRC mismatch (code holds the error)
        overLimit,      // the extraction would write more than the archive may expand to
    };
    struct WriteResult {
        Written status = Written::ok;
        int code = 0;   // minizip's code for readFailed and checkFailed, else 0
    };

    // Reads the archive's entry count and how many bytes lie before its central directory (the
    // size its expansion is measured against). The archive stays on the entry it was on.
    explicit ZBZipGuard(unzFile archive);

    // The archive's directory claims more entries than any archive may hold.
    bool tooManyEntries() const { return directoryEntries > kZBZipMaxEntries; }

    // Counts one more visited entry (a directory's count may lie); false once there are more
    // than any archive may hold.
    bool countEntry() { return ++visitedEntries <= kZBZipMaxEntries; }

    // Records that the entry named rawName is written as usedName (after the caller's rewriting
    // of its bytes). False when an earlier entry of another raw name was already written as
    // usedName: two entries must not be folded onto one file by the rewriting.
    bool claimName(const std::string& rawName, const std::string& usedName);

    // Creates the folders of relative below base up to its last '/', each only where missing.
    // False when a part exists as something else than a folder (a link, a file) or cannot be
    // made.
    bool makeParentFolders(const std::string& base, const std::string& relative);

    // Creates the one folder relative (trailing '/' allowed) below base; its parents must already
    // exist as folders, none of them a link. False when it is not a folder afterwards.
    bool makeFolder(const std::string& base, const std::string& relative);

    // Writes the archive's current entry, already opened by the caller, to path: the bytes go to a
    // new file beside it (never an existing file or link) that replaces path only once the whole
    // entry was read and its CRC checked, so a damaged entry never destroys a good file of the same
    // name. Copies in blocks of bufferSize bytes through buffer. Always closes the entry.
    WriteResult writeOpenedEntry(unzFile archive, const std::string& path, char* buffer,
                                 unsigned bufferSize);

    // Removes every file and folder this guard wrote or made, latest first.
    void removeWritten() const;

    uint64_t allowedBytes() const { return allowed; }

private:
    uint64_t directoryEntries = 0;
    uint64_t visitedEntries = 0;
    uint64_t allowed = kZBZipExpansionFloorBytes;
    uint64_t written = 0;
    std::vector<std::string> files;   // in the order written, for removal
    std::unordered_set<std::string> writtenFiles;
    std::vector<std::string> folders;
    std::map<std::string, std::string> claimedNames;   // used name -> raw name
};
