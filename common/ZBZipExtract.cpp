// Zip extraction for karaoke packages and imported lists, in process with minizip. The archive
// comes from outside (downloads, the user's disk), so every entry name is checked before
// anything is written: the result must stay inside the target folder.

#include "common/ZBFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <unzip.h>

#include "common/ZBLogging.h"

namespace {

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
bool makeParentFolders(const std::string& base, const std::string& relative)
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
        }
    }
    return true;
}

bool extractCurrent(unzFile zip, const std::string& path)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    // O_NOFOLLOW: never write through a link that already sits in the target folder.
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) {
        unzCloseCurrentFile(zip);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const int got = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        if (got == 0)
            break;
        if (got < 0) {
            ok = false;
            break;
        }
        for (int done = 0; done < got;) {
            const ssize_t put = write(out, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                ok = false;
                break;
            }
            done += int(put);
        }
        if (!ok)
            break;
    }
    // Closing checks the CRC of a completely read entry.
    if (unzCloseCurrentFile(zip) != UNZ_OK)
        ok = false;
    if (close(out) != 0)
        ok = false;
    if (!ok)
        unlink(path.c_str());
    return ok;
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
    std::string firstFile;
    std::string firstCdg;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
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
        if (!makeParentFolders(target, relative)) {
            ZBLOG("error: unzip: cannot create the folders of '%s'", relative.c_str());
            continue;
        }
        if (relative.back() == '/')
            continue;   // a folder entry: made above
        if (!extractCurrent(zip, target + '/' + relative)) {
            ZBLOG("error: unzip: cannot extract '%s' from '%s'", relative.c_str(), archive);
            continue;
        }
        if (firstFile.empty())
            firstFile = relative;
        if (firstCdg.empty() && endsWithNoCase(relative, ".cdg"))
            firstCdg = relative;
    }
    unzClose(zip);

    // A karaoke package is opened through its graphics file, which finds its audio beside it.
    const std::string& chosen = firstCdg.empty() ? firstFile : firstCdg;
    if (chosen.empty()) {
        ZBLOG("error: unzip: nothing extracted from '%s'", archive);
        return false;
    }
    memcpy(result, chosen.c_str(), chosen.size() + 1);
    return true;
}
