#include "integrations/runtime/ZBKaraokeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "common/ZBDescriptorIO.h"
#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBMemoryIStream.h"
#include "common/ZBZipGuard.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "net/ZBCurlStreambuf.h"
#include "net/ZBCurlTransport.h"
#include "common/zipExtraction.h"

namespace {

constexpr int kPartialNameAttempts = 16;
constexpr size_t kTransferBlockBytes = 4096;

}  // namespace

bool isPlainFileName(const std::string& name)
{
    const bool hasControl =
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return !name.empty() && name != "." && name.find("..") == std::string::npos &&
           name.find_first_of("/\\") == std::string::npos && !hasControl;
}

ZBFileTransfer streamUrlToFile(const std::string& url, int fd, const ZBServiceConfig& config,
                               const std::shared_ptr<std::atomic<bool>>& cancel, const std::function<bool()>& stopping,
                               const std::function<void(int64_t, int64_t)>& progress, const char* logPrefix,
                               int64_t* received)
{
    const auto canceled = [&] { return (stopping && stopping()) || (cancel && cancel->load()); };
    const std::string shownUrl = urlWithoutQuery(url);
    int64_t written = 0;
    if (received)
        *received = 0;
    try {
        ZBCurlStreambuf transfer(url, nullptr, "", false, config.connectTimeoutSeconds);
        transfer.setAbortFlag(cancel);
        transfer.setTransportSettings({config.caFile, config.stallSeconds});
        const int started = transfer.start();
        const int status = transfer.getResponseCode();
        const int64_t announced = transfer.getContentLength64();
        if (canceled())
            return ZBFileTransfer::canceled;
        if (started != 0 || status < 200 || status > 299) {
            // An error page is not the file.
            ZBLOG("%s: error: cannot get url: '%s' (status %d)", logPrefix, shownUrl.c_str(), status);
            return ZBFileTransfer::failed;
        }
        if (fd < 0)
            return ZBFileTransfer::failed;
        std::istream body(&transfer);
        char block[kTransferBlockBytes];
        while (!canceled()) {
            body.read(block, std::streamsize(sizeof block));
            const size_t got = size_t(body.gcount());
            if (got == 0)
                break;
            if (writeToDescriptor(fd, block, got) != got) {
                ZBLOG("%s: error: cannot write the download to disk", logPrefix);
                return ZBFileTransfer::failed;
            }
            written += int64_t(got);
            if (received)
                *received = written;
            if (progress)
                progress(written, announced);
        }
        if (canceled())
            return ZBFileTransfer::canceled;
        if (transfer.getTransferResult() != 0 || (announced > 0 && written != announced)) {
            // A cut or stalled transfer is not the file.
            ZBLOG("%s: error: download of '%s' ended after %lld bytes (result %d)", logPrefix, shownUrl.c_str(),
                  static_cast<long long>(written), transfer.getTransferResult());
            return ZBFileTransfer::failed;
        }
        return ZBFileTransfer::complete;
    } catch (const std::exception& problem) {
        ZBLOG("%s: error: download: %s", logPrefix, problem.what());
        return canceled() ? ZBFileTransfer::canceled : ZBFileTransfer::failed;
    }
}

namespace {

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAsciiAlnum(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "<stem>_<digits>.<extension>" as ZBPartialFile::create makes it.
bool isPartialFileName(const std::string& name, const char* extension)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return false;
    const std::string suffix = name.substr(dot + 1);
    if (extension ? suffix != extension : !std::all_of(suffix.begin(), suffix.end(), isAsciiAlnum))
        return false;
    const size_t underscore = name.rfind('_', dot);
    if (underscore == std::string::npos || underscore == 0 || underscore + 1 == dot)
        return false;
    return std::all_of(name.begin() + std::ptrdiff_t(underscore + 1), name.begin() + std::ptrdiff_t(dot),
                       isAsciiDigit);
}

}  // namespace

int sweepPartialFiles(const std::string& folder, const char* extension, const char* logPrefix)
{
    DIR* listing = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!listing)
        return 0;
    const int folderFd = ::dirfd(listing);
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat info = {};
        if (!isPartialFileName(name, extension) ||
            ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(folderFd, name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    if (removed > 0)
        ZBLOG("%s: removed %d unfinished download(s) left in '%s'", logPrefix, removed, folder.c_str());
    return removed;
}

ZBPartialFile::~ZBPartialFile()
{
    closeFile();
    if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        ZBLOG("%s: error: cannot delete partial download", logPrefix.c_str());
}

bool ZBPartialFile::create(const std::string& folder, const std::string& stem, const std::string& extension)
{
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> number(0, 32767);
    for (int attempt = 0; attempt < kPartialNameAttempts; ++attempt) {
        const std::string candidate = folder + stem + "_" + std::to_string(number(random)) + "." + extension;
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            path = candidate;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

bool ZBPartialFile::closeFile()
{
    const bool ok = fd < 0 || ::close(fd) == 0;
    fd = -1;
    return ok;
}

bool ZBPartialFile::moveTo(const std::string& target)
{
    if (!closeFile() || std::rename(path.c_str(), target.c_str()) != 0)
        return false;
    path.clear();
    return true;
}

char* readWholeFile(const std::string& path, int64_t* size)
{
    *size = 0;
    const int fd = openRegularFile(path.c_str(), O_RDONLY, "downloaded song");
    if (fd < 0)
        return nullptr;
    struct stat info = {};
    char* bytes = nullptr;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        bytes = static_cast<char*>(std::malloc(size_t(info.st_size)));
    const int64_t got = bytes ? int64_t(readFromDescriptor(fd, bytes, size_t(info.st_size))) : 0;
    ::close(fd);
    if (!bytes || got != info.st_size) {
        std::free(bytes);
        return nullptr;
    }
    *size = got;
    return bytes;
}

std::shared_ptr<std::istream> memoryTrackStream(char* bytes, int64_t size)
{
    try {
        return std::make_shared<ZBMemoryIStream>(bytes, size, true);
    } catch (const std::bad_alloc&) {
        std::free(bytes);
        return nullptr;
    }
}

void postTrackDone(ZBDispatchQueueBase* queue, const ZBIntegrationPlugin::DoneCallback& done,
                   std::shared_ptr<std::istream> stream, const char* error)
{
    if (!done)
        return;
    ZBString text(error);
    ZBGlobalTaskDispatch::getInstance()->async(
        [done, stream = std::move(stream), text]() mutable { return done(std::move(stream), nullptr, text); }, queue);
}

bool extractSingleZipEntry(const std::string& archivePath, const std::string& entryName, const std::string& target,
                           const char* logPrefix)
{
    unzFile archive = zipOpen(archivePath.c_str());
    if (!archive)
        return false;
    ZBZipGuard guard(archive);
    bool ok = !guard.tooManyEntries();
    bool found = false;
    std::vector<char> buffer(kZipCopyBlockSize);
    int step = ok ? unzGoToFirstFile(archive) : UNZ_OK;
    for (; ok && step == UNZ_OK; step = unzGoToNextFile(archive)) {
        unz_file_info64 info = {};
        std::string name;
        ok = guard.countEntry() && zipReadCurrentEntryInfo(archive, &info, &name) == UNZ_OK;
        const std::string safe = ok ? zipSafeEntryPath(name) : std::string();
        if (!ok || safe.empty() || zipEntryIsLink(info)) {
            ZBLOG("%s: error: archive entry refused: '%s'", logPrefix, name.c_str());
            ok = false;
        } else if (safe == entryName) {
            ok = !found && info.uncompressed_size <= guard.allowedBytes() && unzOpenCurrentFile(archive) == UNZ_OK &&
                 guard.writeOpenedEntry(archive, target, buffer.data(), unsigned(buffer.size())).status ==
                     ZBZipGuard::Written::ok;
            found = true;
        }
    }
    ok = ok && found && step == UNZ_END_OF_LIST_OF_FILE;
    unzClose(archive);
    if (!ok)
        guard.removeWritten();
    return ok;
}
