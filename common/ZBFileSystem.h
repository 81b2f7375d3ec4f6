#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/ZBString.h"

class wxString;

// File and folder operations on the program's paths. Wide paths are ZBString, narrow paths are
// UTF-8 byte strings. Everything here may be called from any thread; the drive table is guarded.

// --- Existence ---------------------------------------------------------------------------------

// True when the path names an existing file or folder. The literal path is tried first; when it
// does not exist and its last component holds * or ?, true when any entry of its folder matches
// (without regard to case).
bool fileExists(const ZBString& path);
bool fileExistsA(const char* path);
// True when the path, with one trailing separator removed, exists and is a folder.
bool isDirectory(const ZBString& path);
// True when the path is a folder or a symbolic link to one (the path taken as it is).
bool statIsFolder(const std::string& path);
// True when the path itself is a folder, not a symbolic link to one.
bool lstatIsRealFolder(const std::string& path);
// Finds a file whose name differs from the path's only in letter case (a karaoke "x.cdg" beside
// "X.MP3"); the literal path wins when it exists. True and the existing path in found.
bool findFileNoCase(const ZBString& path, ZBString* found);

// --- Files -------------------------------------------------------------------------------------

// Creates one folder (parents are not created); true when the system created it.
bool createDirectory(const ZBString& path);
// Delete a file; true when the system removed it.
bool deleteFile(const ZBString& path);
bool removeFile(const char* path);
// Reads the whole file into a new malloc'd buffer with one zero byte after the data; the caller
// frees it. length (may be null) receives the size without the extra byte. False, with a null
// buffer, for a null path, a file that cannot be opened or read, one that is not a regular file
// (logged, see openRegularFile), an empty file or one too large for an int.
bool readFileToBuffer(const char* path, char** buffer, int* length = nullptr);
// The C stream of fopen with a C mode text ("rb", "wb", "a+b"), or null.
FILE* openFile(const ZBString& path, const ZBString& mode);
FILE* openFileWx(const wxString& path, const wxString& mode);

// --- Files named from outside ------------------------------------------------------------------
// Skins, dropped files, playlists, tags and pictures name files that strangers made. A named
// pipe would block the reader until someone writes to it, and a device such as /dev/zero never
// ends, so these open only regular files (links followed): anything else is refused with one log
// line naming what the file was wanted for, and opening never waits for a pipe's writer.

// A descriptor (close-on-exec, blocking reads) of the regular file at path opened with flags
// (O_RDONLY, O_RDWR, O_WRONLY with O_CREAT/O_TRUNC...), or -1: errno is EINVAL for a file that
// is not regular (logged), else the system's. what names the use in the log line ("skin file").
int openRegularFile(const char* path, int flags, const char* what, mode_t mode = 0644);
// The same relative to an open folder; logName is the path shown in the log line.
int openRegularFileAt(int folder, const char* name, int flags, const char* what, const char* logName,
                      mode_t mode = 0644);
// True when path names a regular file (links followed). Anything else that exists (a folder
// too) is logged as refused; a missing path is not.
bool isRegularFile(const char* path, const char* what);
// A C stream ("rb", "r+b") of the regular file at path, or null.
FILE* openRegularFileStream(const char* path, const char* mode, const char* what);
// Reads the whole regular file at path into bytes (empty for an empty file). False, with bytes
// empty, when it cannot be opened or read, is not a regular file, or holds more than maxBytes
// (logged).
bool readRegularFile(const char* path, std::string& bytes, size_t maxBytes, const char* what);

// --- Folders -----------------------------------------------------------------------------------
// Hidden entries are included, "." and ".." never. Symbolic links are never followed when
// deleting, copying or moving: a link is copied as a link, so these never reach outside the
// folders they are given.

// Copies every file of source into target (created when missing), replacing existing files
// unless overwrite is false (then files already in the target are kept and count as copied);
// with recursive also every subfolder. True only when everything was copied; a file that could
// not be copied is logged and skipped.
bool copyFolder(const ZBString& source, const ZBString& target, bool recursive, bool overwrite = true);
// Deletes the folder and everything in it. True when the folder is gone (also when it did not
// exist as a folder).
bool removeFolderRecursive(const ZBString& path);
// Moves the content of source into target (created when missing) and removes source. Without
// copyThenDelete each entry is renamed; with it the tree is copied and only the files that were
// copied are deleted. True only when everything moved and the source folder is gone.
bool moveFolder(const ZBString& source, const ZBString& target, bool copyThenDelete);

// --- Listing -----------------------------------------------------------------------------------

// A sorted folder listing with a cursor; made by findFirstFile, freed by freeFileList.
struct ZBFileList {
    struct Entry {
        ZBString name;
        bool isFolder = false;
    };
    int32_t cursor = 0;
    std::vector<Entry> entries;
};

// Lists the entries of folder matching pattern (* and ? wildcards, without regard to case),
// sorted by name without regard to case, and hands out the first. False, with a null list,
// when nothing matches. name and isFolder may be null.
bool findFirstFile(const ZBString& folder, const ZBString& pattern, ZBFileList** list,
                   ZBString* name, bool* isFolder);
// The next entry; false at the end.
bool findNextFile(ZBFileList* list, ZBString* name, bool* isFolder);
void freeFileList(ZBFileList* list);
// True when the folder holds a file (not a folder) other than ".DS_Store".
bool folderHasFiles(const ZBString& folder);
bool folderHasSubfolders(const ZBString& folder);

// --- Drives ------------------------------------------------------------------------------------
// The file browser's drive branch: "/", the home folder and the mounts under /media, /run/media
// and /mnt. Roots end with a separator.

inline constexpr int32_t kZBDriveKindCD = 300;
inline constexpr int32_t kZBDriveKindOther = 100;
inline constexpr int kZBMaxDrives = 64;

// Rebuilds the table from /proc/self/mounts and $HOME; returns the count.
int refreshDriveList();
// The same from a given mount table and home folder (tests).
int refreshDriveListFrom(const char* mountsFile, const char* homeFolder);
ZBString getDriveName(int n);   // empty when n is out of range
ZBString getDriveRoot(int n);   // empty when n is out of range
int getDriveKind(int n);        // kZBDriveKindCD or kZBDriveKindOther; -1 when out of range

// --- Archives ----------------------------------------------------------------------------------

// The longest name unzipWithExternalTool writes into its result, terminator included.
inline constexpr int kZBUnzipResultSize = 1024;

// Extracts the zip archive into targetFolder (created when missing, one level), in process.
// Entries with an absolute path, a drive letter or a ".." component, and symbolic links, are
// refused and skipped, so nothing is written outside the target (checks of ZBZipGuard). On success returns true and writes into result (at
// least kZBUnzipResultSize bytes) the extracted file's path relative to the target: the first
// ".cdg" entry when there is one, else the first extracted file. An entry that fails its CRC
// is skipped and leaves any earlier file of its name as it was. False when the archive cannot
// be read or nothing was extracted; also when it has more than 10000 entries or would write
// more than 4 GB or more than 100 times its own data (beyond the first 32 MB): then whatever
// was written is removed again. The third argument is not read.
bool unzipWithExternalTool(const char* archive, const char* targetFolder, const char* unused,
                           char* result);
