/*
 * Lists zip archives and extracts them whole, by entry name or only their karaoke media files.
 * Extraction goes through extractCurrentEntry, which works on the entry the archive stands on; its
 * callers move the archive along. A ZipRun lives for one call and gathers the guard's records and
 * the failure flags, and its finish decides whether the files written are removed. Functions given
 * an unzFile leave it open. Success is 1 in some functions and 0 in others, so look at each before
 * testing its result.
 */
#include "common/zipExtraction.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "common/ZBLogging.h"
#include "common/ZBZipArchiveFile.h"
#include "common/ZBZipGuard.h"

namespace {

constexpr size_t kLogTextSize = 4000;   // 3,999 characters and the terminator

// Names are used as plain bytes; anything outside ASCII becomes "_".
std::string scrubbed(std::string name)
{
    // Each byte is replaced on its own, so "é" in UTF-8 becomes "__". Different names can end up
    // alike; claimName in extractCurrentEntry deals with that.
    for (char& c : name)
        if (static_cast<unsigned char>(c) >= 128)
            c = '_';
    return name;
}

bool endsWithNoCase(const char* name, const char* suffix)
{
    if (!name)
        return false;
    const size_t length = std::strlen(name);
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && strcasecmp(name + length - suffixLength, suffix) == 0;
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;   // a link counts as there, wherever it points
}

// One extraction: the shared checks and limits, and whether any entry failed on the way.
struct ZipRun {
    explicit ZipRun(unzFile archive) : guard(archive) {}

    ZBZipGuard guard;
    bool entryFailed = false;   // an entry was refused or could not be written or read
    bool overLimit = false;     // the archive was refused as a whole: what it wrote goes again
    bool unsafeEntry = false;   // an entry named a place outside the target, or was a link

    // Logs and tells whether the archive's directory claims more entries than allowed.
    bool refusesCrowdedArchive()
    {
        if (!guard.tooManyEntries())
            return false;
        zipLog("error: the zipfile has more than %llu entries\n", (unsigned long long)kZBZipMaxEntries);
        overLimit = true;
        return true;
    }

    // Removes what a refused archive wrote; with rollBackUnsafe also what an archive holding an
    // unsafe entry wrote before it.
    void finish(bool rollBackUnsafe = false) const
    {
        if (overLimit || (rollBackUnsafe && unsafeEntry))
            guard.removeWritten();
    }
};

// Extracts the entry the archive stands on into folderName, null meaning the working directory.
// UNZ_OK means that the caller may go on to the next entry, not that this one was written: a
// refused entry or a file that cannot be created also gives UNZ_OK and only sets run.entryFailed.
// Another value asks the caller to stop.
int extractCurrentEntry(unzFile archive, bool withoutPath, bool overwrite, const char* password,
                        const char* folderName, ZipRun& run)
{
    unz_file_info64 info;
    std::string rawName;
    int err = zipReadCurrentEntryInfo(archive, &info, &rawName);
    if (err != UNZ_OK) {
        zipLog("error %d with zipfile in unzGetCurrentFileInfo\n", err);
        run.entryFailed = true;
        return err;
    }
    const std::string name = scrubbed(rawName);
    if (!run.guard.countEntry()) {
        zipLog("error: the zipfile has more than %llu entries\n", (unsigned long long)kZBZipMaxEntries);
        run.overLimit = run.entryFailed = true;
        return UNZ_BADZIPFILE;
    }

    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kZipCopyBlockSize]);
    if (!buffer) {
        zipLog("Error allocating memory\n");
        run.entryFailed = true;
        return kZipAllocationFailed;
    }

    const std::string relative = zipSafeEntryPath(name);
    const bool unsafe = relative.empty() || zipEntryIsLink(info);
    // claimName is asked only for a safe entry. Once "é.cdg" has claimed "__.cdg", "ü.cdg" is
    // refused, while a second entry with the raw name "é.cdg" passes.
    if (unsafe || !run.guard.claimName(rawName, name)) {
        zipLog("error: refusing entry %s\n", name.c_str());
        run.entryFailed = true;
        run.unsafeEntry = run.unsafeEntry || unsafe;
        return UNZ_OK;
    }
    const std::string folder = folderName ? folderName : "";
    const bool folderEntry = relative.back() == '/';
    if (folderEntry && withoutPath)
        return UNZ_OK;
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name is taken.
    const std::string baseName = relative.substr(relative.rfind('/') + 1);
    const std::string writeName = withoutPath ? baseName : relative;
    const std::string target = zipJoinPath(folder, writeName);
    if (target.size() >= kZipPathBufferSize) {
        zipLog("error: path too long for %s\n", name.c_str());
        run.entryFailed = true;
        return UNZ_OK;
    }
    if (folderEntry) {
        // A folder entry makes only its own folder; the files inside make any missing parents.
        zipLog("creating directory: %s\n", name.c_str());
        // Fails when a parent is missing, as for "a/b/" before anything made "a"; the result is
        // not used, since makeParentFolders makes both once a file such as "a/b/x.cdg" comes.
        run.guard.makeFolder(folder, relative);
        return UNZ_OK;
    }

    err = unzOpenCurrentFilePassword(archive, password);
    if (err != UNZ_OK) {
        zipLog("error %d with zipfile in unzOpenCurrentFilePassword\n", err);
        unzCloseCurrentFile(archive);
        run.entryFailed = true;
        return err;
    }
    if (!overwrite && pathExists(target)) {
        // Never a question on standard input: without overwrite an existing file is kept.
        zipLog("The file %s exists and is kept\n", writeName.c_str());
        return unzCloseCurrentFile(archive);
    }
    // A plain file name skips this step, so a missing folder is not made for it and
    // writeOpenedEntry reports cannotCreate.
    if (writeName.find('/') != std::string::npos) {
        // The caller's folder may be missing as well as the entry's own.
        struct stat folderInfo;
        // stat follows links, so the caller's folder may itself be a link; makeParentFolders
        // refuses links only in the parts below it. Folders made by zipMakeDirs are not in the
        // guard's list and stay after a removal.
        if (!folder.empty() && stat(folder.c_str(), &folderInfo) != 0)
            zipMakeDirs(folder.c_str());
        if (!run.guard.makeParentFolders(folder, writeName)) {
            zipLog("error opening %s\n", writeName.c_str());
            run.entryFailed = true;
            // writeOpenedEntry is not reached here, so the entry must be closed on this path too.
            err = unzCloseCurrentFile(archive);
            if (err != UNZ_OK)
                zipLog("error %d with zipfile in unzCloseCurrentFile\n", err);
            return err;
        }
    }

    const ZBZipGuard::WriteResult written =
        run.guard.writeOpenedEntry(archive, target, buffer.get(), kZipCopyBlockSize);
    if (written.status != ZBZipGuard::Written::ok)
        run.entryFailed = true;
    switch (written.status) {
    case ZBZipGuard::Written::ok:
        // Only now, as the rename has put a new file at target and a time set earlier would be
        // lost with the old one.
        zipSetFileTime(target.c_str(), uint32_t(info.dosDate));
        return UNZ_OK;
    case ZBZipGuard::Written::cannotCreate:
        zipLog("error opening %s\n", writeName.c_str());
        return UNZ_OK;   // skipped: the extraction goes on with the next entry
    case ZBZipGuard::Written::readFailed:
        zipLog("error %d with zipfile in unzReadCurrentFile\n", written.code);
        return written.code;
    case ZBZipGuard::Written::writeFailed:
        zipLog("error in writing extracted file\n");
        return -1;
    case ZBZipGuard::Written::checkFailed:
        zipLog("error %d with zipfile in unzCloseCurrentFile\n", written.code);
        return written.code;
    case ZBZipGuard::Written::overLimit:
        zipLog("error: the zipfile expands beyond %llu bytes\n",
               (unsigned long long)run.guard.allowedBytes());
        run.overLimit = true;
        return UNZ_BADZIPFILE;
    }
    return UNZ_INTERNALERROR;
}

const char* methodName(const unz_file_info64& info)
{
    switch (info.compression_method) {
    case 0:
        return "Stored";
    case Z_DEFLATED:
        if (info.flag & 4)
            return "Defl:F";
        return (info.flag & 2) ? "Defl:X" : "Defl:N";
    case Z_BZIP2ED:
        return "BZip2 ";
    default:
        return "Unkn. ";
    }
}

} // namespace

void zipLog(const char* format, ...)
{
    if (!ZBLogging::getInstance()->isDebuggerOutputOn())
        return;
    static constexpr char kPrefix[] = "-- znd: ";
    constexpr size_t prefixLength = sizeof kPrefix - 1;
    char line[prefixLength + kLogTextSize + 1];
    std::memcpy(line, kPrefix, prefixLength);
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(line + prefixLength, kLogTextSize, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, so it is capped: for 5,000
    // characters length becomes 8 + 3,999 = 4,007, and the line feed takes the terminator's place.
    // A negative result leaves the prefix alone.
    size_t length = prefixLength + (formatted < 0 ? 0 : std::min(size_t(formatted), kLogTextSize - 1));
    line[length++] = '\n';
    // One write per call, so lines of different threads do not interleave.
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line, length);
}

bool isCdgFileName(const char* name)
{
    return endsWithNoCase(name, "cdg");
}

bool isKaraokeMediaFileName(const char* name)
{
    return endsWithNoCase(name, "mp3") || endsWithNoCase(name, "wav") || endsWithNoCase(name, "cdg");
}

void getShortPathUtf8(const char*, char* out)
{
    if (out)
        out[0] = 0;
}

unzFile zipOpen(const char* utf8Path)
{
    if (!utf8Path || !*utf8Path)
        return nullptr;
    if (unzFile archive = zipOpenArchiveFile(utf8Path))
        return archive;
    char shortPath[kZipShortPathSize];
    getShortPathUtf8(utf8Path, shortPath);
    return shortPath[0] ? zipOpenArchiveFile(shortPath) : nullptr;
}

int zipMakeDir(const char* path)
{
    return mkdir(path, 0777);
}

// Makes the folder and its missing parents. The whole path is tried first; if that fails, for
// instance because the folder exists, each prefix is tried from the top. A null or empty path
// gives 0.
int zipMakeDirs(const char* path)
{
    if (!path || !*path)
        return 0;
    std::string folder = path;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (zipMakeDir(folder.c_str()) == 0)
        return 1;
    // For "/a/b" this tries "/a" and then "/a/b": starting at 1 passes over the leading slash, and
    // the round at folder.size() takes the whole path.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        const std::string prefix = folder.substr(0, at);
        if (zipMakeDir(prefix.c_str()) != 0 && errno == ENOENT) {
            zipLog("couldn't create directory %s\n", prefix.c_str());
            return 0;
        }
    }
    return 1;
}

// Sets the file's modification time from a DOS date as zip entries carry it: local time without a
// zone, in steps of two seconds.
bool zipSetFileTime(const char* path, uint32_t dosDate)
{
    std::tm local = {};
    // The year field counts from 1980 and tm_year from 1900, so 44 becomes 124. A month field of 7
    // becomes 6, as tm_mon starts at 0, and a seconds field of 5 becomes 10.
    local.tm_year = int((dosDate >> 25) & 0x7f) + 80;
    local.tm_mon = int((dosDate >> 21) & 0x0f) - 1;
    local.tm_mday = int((dosDate >> 16) & 0x1f);
    local.tm_hour = int((dosDate >> 11) & 0x1f);
    local.tm_min = int((dosDate >> 5) & 0x3f);
    local.tm_sec = int(dosDate & 0x1f) * 2;
    // Lets mktime find out whether daylight saving time held on that day; 0 would move summer
    // times by an hour.
    local.tm_isdst = -1;
    const time_t when = std::mktime(&local);
    if (when == time_t(-1))
        return false;
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    return utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Logs a table of the entries and returns 0 in every case. It leaves the archive on the last entry
// it reached, so a caller must go back to the first before extracting.
int zipListEntries(unzFile archive)
{
    unz_global_info64 global;
    int err = unzGetGlobalInfo64(archive, &global);
    if (err != UNZ_OK) {
        zipLog("error %d with zipfile in unzGetGlobalInfo \n", err);
        return 0;
    }
    unzGoToFirstFile(archive);
    zipLog("  Length  Method     Size Ratio   Date    Time   CRC-32     Name\n");
    zipLog("  ------  ------     ---- -----   ----    ----   ------     ----\n");
    for (uint64_t i = 0; i < global.number_entry; ++i) {
        unz_file_info64 info;
        std::string name;
        err = zipReadCurrentEntryInfo(archive, &info, &name);
        if (err != UNZ_OK) {
            zipLog("error %d with zipfile in unzGetCurrentFileInfo\n", err);
            break;
        }
        // Compressed size as a percentage of the full size: 250 of 1,000 bytes gives 25. An empty
        // entry gives 0 instead of a division by zero.
        const unsigned long ratio =
            info.uncompressed_size > 0
                ? (unsigned long)(info.compressed_size * 100 / info.uncompressed_size)
                : 0;
        zipLog("%8llu", (unsigned long long)info.uncompressed_size);
        zipLog("  %6s%c", methodName(info), (info.flag & 1) ? '*' : ' ');
        zipLog("%8llu", (unsigned long long)info.compressed_size);
        zipLog(" %3lu%%  %2.2lu-%2.2lu-%2.2lu  %2.2lu:%2.2lu  %8.8lx   %s\n", ratio,
               (unsigned long)info.tmu_date.tm_mon + 1, (unsigned long)info.tmu_date.tm_mday,
               (unsigned long)info.tmu_date.tm_year % 100, (unsigned long)info.tmu_date.tm_hour,
               (unsigned long)info.tmu_date.tm_min, (unsigned long)info.crc,
               scrubbed(name).c_str());
        if (i + 1 < global.number_entry) {
            err = unzGoToNextFile(archive);
            if (err != UNZ_OK) {
                zipLog("error %d with zipfile in unzGoToNextFile\n", err);
                break;
            }
        }
    }
    return 0;
}

// A null withoutPath or overwrite counts as 0. Each call has a fresh guard, so the limits and name
// claims do not add up over several calls. The result is extractCurrentEntry's, so a refused entry
// also gives UNZ_OK.
int zipExtractCurrentEntry(unzFile archive, const int* withoutPath, const int* overwrite,
                           const char* password, const char* folder)
{
    ZipRun run(archive);
    const int result = extractCurrentEntry(archive, withoutPath && *withoutPath,
                                           overwrite && *overwrite, password, folder, run);
    run.finish();
    return result;
}

// Returns 1 only when every entry the directory counts was dealt with and none failed; files kept
// because overwrite is 0 do not spoil that. After a plain failure, such as a bad CRC, the files
// written before it stay.
int unzipToFolder(const char* utf8ArchivePath, const char* folder, int overwrite)
{
    unzFile archive = zipOpen(utf8ArchivePath);
    if (!archive) {
        zipLog("error: can not open file '%s'\n", utf8ArchivePath ? utf8ArchivePath : "");
        return 0;
    }
    zipListEntries(archive);

    ZipRun run(archive);
    bool complete = !run.refusesCrowdedArchive();
    unz_global_info64 global;
    int err = unzGetGlobalInfo64(archive, &global);
    if (err != UNZ_OK) {
        zipLog("error %d with zipfile in unzGetGlobalInfo \n", err);
        complete = false;
    }
    if (complete && global.number_entry > 0) {
        err = unzGoToFirstFile(archive);
        for (uint64_t i = 0; complete && err == UNZ_OK && i < global.number_entry; ++i) {
            // unsafeEntry needs its own test, because a refused entry returns UNZ_OK.
            if (extractCurrentEntry(archive, false, overwrite != 0, nullptr, folder, run) != UNZ_OK ||
                run.unsafeEntry) {
                complete = false;
                break;
            }
            if (i + 1 < global.number_entry) {
                err = unzGoToNextFile(archive);
                if (err != UNZ_OK)
                    zipLog("error %d with zipfile in unzGoToNextFile\n", err);
            }
        }
        if (err != UNZ_OK)
            complete = false;
    }
    unzClose(archive);
    // An archive that tries to write outside its folder is not trusted with what it wrote inside.
    run.finish(true);
    return complete && !run.entryFailed && !run.overLimit ? 1 : 0;
}

// Looks only at the entries' names, unpacks nothing and stops at the first match. An archive that
// cannot be opened or read gives false, as one without such a file does.
bool zipContainsCdg(const char* utf8Path)
{
    unzFile archive = zipOpen(utf8Path);
    if (!archive)
        return false;
    bool found = false;
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive, &global) == UNZ_OK && unzGoToFirstFile(archive) == UNZ_OK) {
        std::string name;
        for (;;) {
            unz_file_info64 info;
            if (zipReadCurrentEntryInfo(archive, &info, &name) != UNZ_OK)
                break;
            if (isCdgFileName(scrubbed(name).c_str())) {
                found = true;
                break;
            }
            if (unzGoToNextFile(archive) != UNZ_OK)
                break;
        }
    }
    unzClose(archive);
    return found;
}

// Extracts only the entries with a karaoke media name and returns 1, or 0 at the first failure.
// cdgName is left as it was when no name ends in "cdg"; with several, the last one visited stays.
// It is filled before the extraction, so it may be set although the result is 0.
int zipExtractKaraokeEntries(unzFile archive, int withoutPath, int overwrite, const char* password,
                             const char* folder, char* cdgName, size_t cdgNameSize)
{
    ZipRun run(archive);
    if (run.refusesCrowdedArchive())
        return 0;
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive, &global) == UNZ_OK && global.number_entry == 0)
        return 1;
    int err = unzGoToFirstFile(archive);
    if (err != UNZ_OK) {
        zipLog("error %d with zipfile in unzGoToFirstFile \n", err);
        return 0;
    }
    int result = 1;
    for (;;) {
        unz_file_info64 info;
        std::string rawName;
        if (zipReadCurrentEntryInfo(archive, &info, &rawName) != UNZ_OK) {
            result = 0;
            break;
        }
        const std::string name = scrubbed(rawName);
        if (isKaraokeMediaFileName(name.c_str())) {
            if (cdgName && cdgNameSize > 0 && isCdgFileName(name.c_str())) {
                const size_t separator = name.find_first_of("/\\");
                const std::string shown = separator == std::string::npos ? name : name.substr(separator + 1);
                const size_t length = std::min(shown.size(), cdgNameSize - 1);
                std::memcpy(cdgName, shown.data(), length);
                cdgName[length] = 0;
            }
            // A refused entry still returns UNZ_OK, so the flag is cleared before the call and
            // read after it to judge this entry alone; the earlier value is then joined in again.
            const bool failedBefore = run.entryFailed;
            run.entryFailed = false;
            const int extracted = extractCurrentEntry(archive, withoutPath != 0, overwrite != 0, password,
                                                      folder, run);
            const bool failed = extracted != UNZ_OK || run.entryFailed;
            run.entryFailed = run.entryFailed || failedBefore;
            if (failed) {
                result = 0;
                break;
            }
        }
        err = unzGoToNextFile(archive);
        if (err == UNZ_END_OF_LIST_OF_FILE)
            break;
        if (err != UNZ_OK) {
            zipLog("error %d with zipfile in unzGoToNextFile\n", err);
            result = 0;
            break;
        }
    }
    // Called without rollBackUnsafe: unlike in unzipToFolder, files written before an unsafe entry
    // stay, and only an archive over the limits loses them.
    run.finish();
    return result;
}

// Passes 1 for withoutPath, so the files land directly in folder, which must already exist.
int unzipKaraokeFiles(const char* utf8ArchivePath, const char* folder, int overwrite,
                      char* cdgName, size_t cdgNameSize)
{
    unzFile archive = zipOpen(utf8ArchivePath);
    if (!archive) {
        zipLog("error(zip): can not open file '%s'\n", utf8ArchivePath ? utf8ArchivePath : "");
        return 0;
    }
    const int result = zipExtractKaraokeEntries(archive, 1, overwrite, nullptr, folder, cdgName, cdgNameSize);
    unzClose(archive);
    return result;
}

// Returns 0 when the entry was extracted or an existing file was kept, 1 when it failed and 2 when
// it was not found. On a match the archive is left standing on that entry.
int zipExtractEntry(unzFile archive, const char* entryName, int withoutPath, int overwrite,
                    const char* password, const char* folder)
{
    if (!entryName || unzLocateFile(archive, entryName, 0) != UNZ_OK) {
        zipLog("file %s not found in the zipfile\n", entryName ? entryName : "");
        return 2;
    }
    ZipRun run(archive);
    const int extracted = extractCurrentEntry(archive, withoutPath != 0, overwrite != 0, password, folder, run);
    run.finish();
    return extracted == UNZ_OK && !run.entryFailed ? 0 : 1;
}

// Starts at the entry the archive stands on, not at the first, so its position on the call
// matters. Refused entries are skipped, and an error that stops the loop shows only in the log, as
// the result is 0 in each case.
int zipExtractAll(unzFile archive, int withoutPath, int overwrite, const char* password,
                  const char* folder)
{
    ZipRun run(archive);
    if (run.refusesCrowdedArchive())
        return 0;
    unz_global_info64 global;
    int err = unzGetGlobalInfo64(archive, &global);
    if (err != UNZ_OK) {
        zipLog("error %d with zipfile in unzGetGlobalInfo \n", err);
        return 0;
    }
    for (uint64_t i = 0; i < global.number_entry; ++i) {
        if (extractCurrentEntry(archive, withoutPath != 0, overwrite != 0, password, folder, run) != UNZ_OK)
            break;
        err = unzGoToNextFile(archive);
        if (err == UNZ_END_OF_LIST_OF_FILE)
            break;
        if (err != UNZ_OK) {
            zipLog("error %d with zipfile in unzGoToNextFile\n", err);
            break;
        }
    }
    run.finish();
    return 0;
}
