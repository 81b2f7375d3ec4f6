// Zip extraction for karaoke packages and imported lists, in process with minizip. The archive
// comes from outside (downloads, the user's disk), so every entry name is checked before
// anything is written: the result must stay inside the target folder, and limits on entries,
// bytes and expansion keep a small hostile archive from filling the disk.

#include "common/ZBFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unzip.h>

#include "common/ZBLogging.h"

namespace {

// Karaoke packages hold a few files; lists a few thousand at most.
constexpr uint64_t kMaxEntries = 10000;
constexpr uint64_t kMaxTotalBytes = uint64_t(4) << 30;
// Music and video hardly compress; graphics tracks and texts do, but not by a hundred times
// over a whole archive. Small archives may expand freely up to the floor.
constexpr uint64_t kMaxExpansion = 100;
constexpr uint64_t kExpansionFloorBytes = uint64_t(32) << 20;

// What one extraction may still write, and what it has written so far (for removal on refusal).
struct ExtractionBudget {
    uint64_t allowedBytes = 0;
    uint64_t writtenBytes = 0;
    std::vector<std::string> files;
    std::vector<std::string> folders;

    bool exceeded() const { return writtenBytes > allowedBytes; }
    void noteFile(const std::string& path)
    {
        if (std::find(files.begin(), files.end(), path) == files.end())
            files.push_back(path);
    }
    void removeWritten() const
    {
        for (const std::string& file : files)
            unlink(file.c_str());
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
            rmdir(folder->c_str());
    }
};

// The entry's path below the target with '/' separators, or empty when the entry must be
// refused: absolute, with a drive letter, with a ".." component, or too long to report.
std::string safeEntryPath(std::string name)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';   // archives made on Windows
    if (name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':'))
        return {};
    std::string clean;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return {};
        if (!part.empty() && part != ".") {
            if (!clean.empty())
                clean += '/';
            clean += part;
        }
        start = end + 1;
    }
    if (clean.size() >= size_t(kZBUnzipResultSize))
        return {};
    if (name.back() == '/' && !clean.empty())
        clean += '/';   // keeps the folder mark of a folder entry
    return clean;
}

bool endsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t length = strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// Creates every folder of relative (a path below base, '/' separated) up to its last separator.
bool makeParentFolders(const std::string& base, const std::string& relative,
                       ExtractionBudget& budget)
{
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        const std::string folder = base + '/' + relative.substr(0, slash);
        struct stat info;
        if (lstat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;   // a file or a link where the archive wants a folder
        } else if (mkdir(folder.c_str(), 0777) != 0) {
            return false;
        } else {
            budget.folders.push_back(folder);
        }
    }
    return true;
}

enum class EntryResult { written, failed, overLimit };

// Creates a new file beside path (O_EXCL: never an existing file or link) and returns its
// descriptor, or -1.
int createPartialFile(const std::string& path, std::string& partial)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A short name of its own, so a long entry name cannot make it too long for the folder.
        partial = path.substr(0, path.rfind('/') + 1) + ".unzip-" + std::to_string(getpid()) + "-" +
                  std::to_string(counter++);
        const int out = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out >= 0 || errno != EEXIST)
            return out;
    }
    return -1;
}

// Writes the current entry to path. The bytes go to a new file beside it that replaces path
// only once the entry's CRC has been checked, so a damaged entry never destroys a good file of
// the same name extracted before it.
EntryResult extractCurrent(unzFile zip, const std::string& path, ExtractionBudget& budget)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return EntryResult::failed;
    std::string partial;
    const int out = createPartialFile(path, partial);
    if (out < 0) {
        unzCloseCurrentFile(zip);
        return EntryResult::failed;
    }
    EntryResult result = EntryResult::written;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const int got = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        if (got == 0)
            break;
        if (got < 0) {
            result = EntryResult::failed;
            break;
        }
        budget.writtenBytes += uint64_t(got);
        if (budget.exceeded()) {
            result = EntryResult::overLimit;
            break;
        }
        for (int done = 0; done < got;) {
            const ssize_t put = write(out, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                result = EntryResult::failed;
                break;
            }
            done += int(put);
        }
        if (result != EntryResult::written)
            break;
    }
    // Closing checks the CRC of a completely read entry.
    if (unzCloseCurrentFile(zip) != UNZ_OK && result == EntryResult::written)
        result = EntryResult::failed;
    if (close(out) != 0 && result == EntryResult::written)
        result = EntryResult::failed;
    if (result == EntryResult::written && rename(partial.c_str(), path.c_str()) != 0)
        result = EntryResult::failed;
    if (result == EntryResult::written)
        budget.noteFile(path);
    else
        unlink(partial.c_str());
    return result;
}

} // namespace

bool unzipWithExternalTool(const char* archive, const char* targetFolder, const char* unused,
                           char* result)
{
    if (result)
        result[0] = 0;
    if (!archive || !archive[0] || !targetFolder || !targetFolder[0] || !result)
        return false;
    std::string target = targetFolder;
    if (target.size() > 1 && target.back() == '/')
        target.pop_back();
    if (!isDirectory(ZBString(target)) && !createDirectory(ZBString(target))) {
        ZBLOG("error: unzip: cannot create folder '%s'", target.c_str());
        return false;
    }

    unzFile zip = unzOpen64(archive);
    if (!zip) {
        ZBLOG("error: unzip: cannot open archive '%s'", archive);
        return false;
    }
    struct stat archiveInfo;
    const uint64_t archiveBytes = stat(archive, &archiveInfo) == 0 ? uint64_t(archiveInfo.st_size) : 0;
    ExtractionBudget budget;
    budget.allowedBytes =
        std::min(kMaxTotalBytes, std::max(kExpansionFloorBytes, archiveBytes * kMaxExpansion));
    // The directory's count may lie; the loop counts again.
    unz_global_info64 global;
    const bool tooMany = unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry > kMaxEntries;
    const char* refusal = tooMany ? "too many entries" : nullptr;
    uint64_t entries = 0;

    std::string firstFile;
    std::string firstCdg;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && !refusal;
         status = unzGoToNextFile(zip)) {
        if (++entries > kMaxEntries) {
            refusal = "too many entries";
            break;
        }
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        std::vector<char> nameBuffer(info.size_filename + 1, 0);
        if (unzGetCurrentFileInfo64(zip, &info, nameBuffer.data(), uLong(nameBuffer.size()),
                                    nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        const std::string entryName(nameBuffer.data());
        const std::string relative = safeEntryPath(entryName);
        if (relative.empty()) {
            ZBLOG("error: unzip: refusing entry '%s' of '%s'", entryName.c_str(), archive);
            continue;
        }
        if (!makeParentFolders(target, relative, budget)) {
            ZBLOG("error: unzip: cannot create the folders of '%s'", relative.c_str());
            continue;
        }
        if (relative.back() == '/')
            continue;   // a folder entry: made above
        const EntryResult written = extractCurrent(zip, target + '/' + relative, budget);
        if (written == EntryResult::overLimit) {
            refusal = "it expands too far";
            break;
        }
        if (written == EntryResult::failed) {
            ZBLOG("error: unzip: cannot extract '%s' from '%s'", relative.c_str(), archive);
            continue;
        }
        if (firstFile.empty())
            firstFile = relative;
        if (firstCdg.empty() && endsWithNoCase(relative, ".cdg"))
            firstCdg = relative;
    }
    unzClose(zip);
    if (refusal) {
        ZBLOG("error: unzip: refusing '%s': %s; removing what was extracted", archive, refusal);
        budget.removeWritten();
        return false;
    }

    // A karaoke package is opened through its graphics file, which finds its audio beside it.
    const std::string& chosen = firstCdg.empty() ? firstFile : firstCdg;
    if (chosen.empty()) {
        ZBLOG("error: unzip: nothing extracted from '%s'", archive);
        return false;
    }
    memcpy(result, chosen.c_str(), chosen.size() + 1);
    return true;
}
