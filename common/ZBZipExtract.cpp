// Zip extraction for karaoke packages and imported lists, in process with minizip. Every entry
// goes through the shared checks and limits of ZBZipGuard before anything is written.

#include "common/ZBFileSystem.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include <unzip.h>

#include "common/ZBLogging.h"
#include "common/ZBZipArchiveFile.h"
#include "common/ZBZipGuard.h"

namespace {

bool endsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t length = strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

} // namespace

// Extracts archive into targetFolder and puts into result the path, relative to that folder, of
// the first .cdg file written, or of the first file when there is none. result needs room for
// kZBUnzipResultSize bytes. An entry that fails is logged and skipped, so true means that at least
// one file was written, not that all were.
bool unzipWithExternalTool(const char* archive, const char* targetFolder, const char* unused,
                           char* result)
{
    // Emptied before the checks, so a false return leaves an empty string.
    if (result)
        result[0] = 0;
    if (!archive || !archive[0] || !targetFolder || !targetFolder[0] || !result)
        return false;
    std::string target = targetFolder;
    if (target.size() > 1 && target.back() == '/')
        target.pop_back();
    // A folder made here is not known to the guard and stays when the archive is refused.
    if (!isDirectory(ZBString(target)) && !createDirectory(ZBString(target))) {
        ZBLOG("error: unzip: cannot create folder '%s'", target.c_str());
        return false;
    }

    unzFile zip = zipOpenArchiveFile(archive);
    if (!zip) {
        ZBLOG("error: unzip: cannot open archive '%s'", archive);
        return false;
    }
    ZBZipGuard guard(zip);
    // A refusal gives up the whole archive: it ends the loop and has everything written removed
    // below.
    const char* refusal = guard.tooManyEntries() ? "too many entries" : nullptr;

    std::string firstFile;
    std::string firstCdg;
    std::vector<char> buffer(64 * 1024);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && !refusal;
         status = unzGoToNextFile(zip)) {
        if (!guard.countEntry()) {
            refusal = "too many entries";
            break;
        }
        unz_file_info64 info;
        std::string entryName;
        // An unreadable record ends the loop without a refusal, so the files written so far stay.
        if (zipReadCurrentEntryInfo(zip, &info, &entryName) != UNZ_OK)
            break;
        const std::string relative = zipSafeEntryPath(entryName);
        // The length limit makes the memcpy at the end fit: the longest accepted path is one byte
        // shorter than the result buffer, which leaves the terminator its place.
        if (relative.empty() || relative.size() >= size_t(kZBUnzipResultSize) || zipEntryIsLink(info)) {
            ZBLOG("error: unzip: refusing entry '%s' of '%s'", entryName.c_str(), archive);
            continue;
        }
        // For "a/b/" this makes both "a" and "a/b", since everything up to the last slash counts
        // as parents.
        if (!guard.makeParentFolders(target, relative)) {
            ZBLOG("error: unzip: cannot create the folders of '%s'", relative.c_str());
            continue;
        }
        if (relative.back() == '/')
            continue;   // a folder entry: made above
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            ZBLOG("error: unzip: cannot extract '%s' from '%s'", relative.c_str(), archive);
            continue;
        }
        // writeOpenedEntry closes the entry however it ends, so no branch below does.
        const ZBZipGuard::WriteResult written =
            guard.writeOpenedEntry(zip, target + '/' + relative, buffer.data(), unsigned(buffer.size()));
        if (written.status == ZBZipGuard::Written::overLimit) {
            refusal = "it expands too far";
            break;
        }
        if (written.status != ZBZipGuard::Written::ok) {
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
        guard.removeWritten();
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
