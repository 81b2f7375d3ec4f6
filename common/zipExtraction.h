#pragma once

// Zip archives unpacked into folders and tested for karaoke graphics, over minizip. The song
// catalogues of the karaoke services and karaoke packages come from outside, so every entry goes
// through the shared checks and limits of ZBZipGuard: absolute names, drive letters, ".." parts
// (with either separator) and symbolic links are refused, no link is followed, and an archive
// that holds too many entries or expands too far is refused with what it wrote removed again.
//
// Every function may run on any thread; each works on its own archive handle and buffers. Two
// calls must not extract into the same target files at once. Paths are 8-bit strings (UTF-8 on
// this system). Result codes are minizip's (0 for success, negative for errors);
// kZipAllocationFailed stands for an allocation failure. Messages go to zipLog only.
//
// Entry names are used with every byte of value 128 or more replaced by "_"; an entry that this
// replacement would fold onto an earlier entry of another name is refused. '\' in entry names
// separates folders as '/' does. A target path of kZipPathBufferSize bytes or more is refused.
// With the overwrite flag off an existing target is left as it is and its entry skipped.

#include <cstddef>
#include <cstdint>

#include <minizip/unzip.h>

inline constexpr int kZipAllocationFailed = -104;
inline constexpr size_t kZipPathBufferSize = 2048;
inline constexpr unsigned kZipCopyBlockSize = 8192;
inline constexpr size_t kZipShortPathSize = 4096;

// Unpacks every entry with its folders into folder. 1 when the whole archive was unpacked; 0
// when it cannot be opened ("error: can not open file '%s'\n"), cannot be read, or when any entry
// failed or was refused, so a half-unpacked archive never counts as unpacked. An entry refused
// for its path or as a link stops the extraction and removes everything it wrote, as an archive
// over the limits does. The table of contents goes to the zip log first.
int unzipToFolder(const char* utf8ArchivePath, const char* folder, int overwrite);

// True when some entry's name ends with "cdg" in any letter case (names shorter than three
// characters never match). False when the archive cannot be opened or read (nothing is logged)
// or no entry matches.
bool zipContainsCdg(const char* utf8Path);

// Opens the archive ("error(zip): can not open file '%s'\n" and 0 when it cannot) and unpacks
// its MP3, WAV and CDG entries without their folders with zipExtractKaraokeEntries.
int unzipKaraokeFiles(const char* utf8ArchivePath, const char* folder, int overwrite,
                      char* cdgName, size_t cdgNameSize);

// Unpacks every entry of the open archive whose name ends in "mp3", "wav" or "cdg" (any letter
// case). For a CDG entry, when cdgName is given, copies into it (cut to cdgNameSize - 1 bytes,
// always terminated) the entry's name from the character after its first '/' or '\' (the whole
// name when it has none). 1 when every such entry was unpacked (also for an empty archive), 0 at
// the first that failed or was refused.
int zipExtractKaraokeEntries(unzFile archive, int withoutPath, int overwrite, const char* password,
                             const char* folder, char* cdgName, size_t cdgNameSize);

// Finds the entry by name with minizip's default case rule (case-sensitive here) and unpacks it.
// 0 when it was unpacked, 1 when it failed or was refused, 2 when there is no such entry ("file %s
// not found in the zipfile\n").
int zipExtractEntry(unzFile archive, const char* entryName, int withoutPath, int overwrite,
                    const char* password, const char* folder);

// Unpacks the open archive's entries from the current one on, stopping at the first error.
// Returns 0.
int zipExtractAll(unzFile archive, int withoutPath, int overwrite, const char* password,
                  const char* folder);

// Writes the archive's table of contents to the zip log, a header and one row per entry (size,
// method, compressed size, ratio, date, time, CRC-32, name). Returns 0.
int zipListEntries(unzFile archive);

// Unpacks the archive's current entry below folder (only its last name part when *withoutPath is
// set). 0 when it was unpacked, when an existing target was kept (overwrite off), and when the
// entry was refused or could not be written (both logged and skipped; the loops above count them
// as failures); minizip's error code when the archive could not be read, -1 when the disk refused
// the data, kZipAllocationFailed without memory. A written file gets the entry's date and time.
int zipExtractCurrentEntry(unzFile archive, const int* withoutPath, const int* overwrite,
                           const char* password, const char* folder);

// Opens the archive; when that fails, tries once more with its short form, if any. The handle is
// released with unzClose; null when the archive cannot be opened.
unzFile zipOpen(const char* utf8Path);

// Writes the path's short (8.3) form into out (kZipShortPathSize bytes). File systems here keep
// no short names: out is always empty.
void getShortPathUtf8(const char* utf8Path, char* out);

// Creates the folder and every missing parent. 1 when done (an existing folder included), 0 when
// a part could not be made because its parent is missing ("couldn't create directory %s\n") or
// the path is empty.
int zipMakeDirs(const char* path);

// Creates one folder level; 0 on success, -1 when the system refused.
int zipMakeDir(const char* path);

// Sets the file's modification time to the DOS date and time (read as local time) and keeps its
// access time; the file systems here keep no creation time. False when the system refused.
bool zipSetFileTime(const char* path, uint32_t dosDate);

// The name's last three characters are "cdg" in any letter case.
bool isCdgFileName(const char* name);
// The name's last three characters are "mp3", "wav" or "cdg" in any letter case.
bool isKaraokeMediaFileName(const char* name);

// The module's log channel: "-- znd: ", the formatted text cut at 3,999 characters and a line
// break, written to stderr (the debugger output here) while the logger copies its lines there;
// never to the log file.
void zipLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
