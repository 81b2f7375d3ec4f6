#include "common/ZBZipGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "common/ZBDescriptorIO.h"
#include "common/ZBFileSystem.h"

namespace {

// Creates a new file beside path (O_EXCL and O_NOFOLLOW: never an existing file or link) and
// returns its descriptor, or -1.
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

} // namespace

int zipReadCurrentEntryInfo(unzFile archive, unz_file_info64* info, std::string* name)
{
    // Most names fit the first read; a longer one is read again into a buffer of its own size.
    char shortName[512];
    int err = unzGetCurrentFileInfo64(archive, info, shortName, sizeof shortName, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK)
        return err;
    if (info->size_filename < sizeof shortName) {
        name->assign(shortName, info->size_filename);
    } else {
        std::vector<char> longName(info->size_filename + 1, 0);
        err = unzGetCurrentFileInfo64(archive, info, longName.data(), uLong(longName.size()),
                                      nullptr, 0, nullptr, 0);
        if (err != UNZ_OK)
            return err;
        name->assign(longName.data(), info->size_filename);
    }
    // A zero byte inside the name ends it, as it would for every file function.
    name->resize(std::min(name->size(), name->find('\0')));
    return UNZ_OK;
}

std::string zipSafeEntryPath(const std::string& entryName)
{
    std::string name = entryName;
    std::replace(name.begin(), name.end(), '\\', '/');   // archives made on Windows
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
    if (!clean.empty() && name.back() == '/')
        clean += '/';   // keeps the folder mark of a folder entry
    return clean;
}

bool zipEntryIsLink(const unz_file_info64& info)
{
    return ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

std::string zipJoinPath(const std::string& base, const std::string& relative)
{
    if (base.empty())
        return relative;
    return base.back() == '/' ? base + relative : base + '/' + relative;
}

ZBZipGuard::ZBZipGuard(unzFile archive)
{
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive, &global) == UNZ_OK)
        directoryEntries = global.number_entry;
    // The first entry's directory record starts the central directory: everything before it is
    // the archive's data. minizip has checked that this offset lies inside the file.
    uint64_t dataBytes = 0;
    unz64_file_pos current;
    if (unzGetFilePos64(archive, &current) == UNZ_OK) {
        if (unzGoToFirstFile(archive) == UNZ_OK)
            dataBytes = uint64_t(unzGetOffset64(archive));
        unzGoToFilePos64(archive, &current);
    }
    allowed = std::min(kZBZipMaxTotalBytes,
                       std::max(kZBZipExpansionFloorBytes, dataBytes * kZBZipMaxExpansion));
}

bool ZBZipGuard::claimName(const std::string& rawName, const std::string& usedName)
{
    const auto [claimed, added] = claimedNames.emplace(usedName, rawName);
    return added || claimed->second == rawName;
}

bool ZBZipGuard::makeParentFolders(const std::string& base, const std::string& relative)
{
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        const std::string folder = zipJoinPath(base, relative.substr(0, slash));
        struct stat info;
        if (lstat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;   // a file or a link where the archive wants a folder
        } else if (mkdir(folder.c_str(), 0777) == 0) {
            folders.push_back(folder);
        } else if (errno != EEXIST || !lstatIsRealFolder(folder)) {
            return false;
        }
    }
    return true;
}

bool ZBZipGuard::makeFolder(const std::string& base, const std::string& relative)
{
    std::string name = relative;
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    if (name.empty())
        return false;
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        if (!lstatIsRealFolder(zipJoinPath(base, name.substr(0, slash))))
            return false;
    const std::string folder = zipJoinPath(base, name);
    if (lstatIsRealFolder(folder))
        return true;
    if (mkdir(folder.c_str(), 0777) != 0)
        return false;
    folders.push_back(folder);
    return true;
}

ZBZipGuard::WriteResult ZBZipGuard::writeOpenedEntry(unzFile archive, const std::string& path,
                                                     char* buffer, unsigned bufferSize)
{
    WriteResult result;
    std::string partial;
    const int out = createPartialFile(path, partial);
    if (out < 0) {
        unzCloseCurrentFile(archive);
        result.status = Written::cannotCreate;
        return result;
    }
    for (;;) {
        const int got = unzReadCurrentFile(archive, buffer, bufferSize);
        if (got == 0)
            break;
        if (got < 0) {
            result = {Written::readFailed, got};
            break;
        }
        written += uint64_t(got);
        if (written > allowed) {
            result.status = Written::overLimit;
            break;
        }
        if (writeToDescriptor(out, buffer, size_t(got)) != size_t(got)) {
            result.status = Written::writeFailed;
            break;
        }
    }
    // Closing checks the CRC of a completely read entry.
    const int closed = unzCloseCurrentFile(archive);
    if (closed != UNZ_OK && result.status == Written::ok)
        result = {Written::checkFailed, closed};
    if (close(out) != 0 && result.status == Written::ok)
        result.status = Written::writeFailed;
    if (result.status == Written::ok && rename(partial.c_str(), path.c_str()) != 0)
        result.status = Written::cannotCreate;
    if (result.status == Written::ok) {
        if (writtenFiles.insert(path).second)
            files.push_back(path);
    } else {
        unlink(partial.c_str());
    }
    return result;
}

void ZBZipGuard::removeWritten() const
{
    for (auto file = files.rbegin(); file != files.rend(); ++file)
        unlink(file->c_str());
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        rmdir(folder->c_str());
}
