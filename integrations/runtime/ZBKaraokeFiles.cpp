/*
 * Downloads files to disk, reads them back into memory and unpacks single archive entries.
 * ZBPartialFile supplies a fresh file whose descriptor streamUrlToFile can fill; moveTo then puts
 * it in place, and without that step the destructor deletes it. sweepPartialFiles recognises the
 * same naming pattern to clear what a crash left. readWholeFile and memoryTrackStream both treat
 * the bytes as one malloc'd block, so it must be released with free.
 */
#include "integrations/runtime/ZBKaraokeFiles.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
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
// How often a download that broke off is taken up again where it stopped.
constexpr int kResumeAttempts = 3;

// Failures a new connection may well not meet again: a connection cut or reset, a stall.
bool isTransientFailure(int result)
{
    return result == CURLE_PARTIAL_FILE || result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR ||
           result == CURLE_OPERATION_TIMEDOUT;
}

// Whether a Content-Range ("bytes 1000-4999/5000") continues a body of total bytes at offset.
bool continuesAt(const std::string& contentRange, int64_t offset, int64_t total)
{
    long long first = -1, last = -1, whole = -1;
    if (std::sscanf(contentRange.c_str(), "bytes %lld-%lld/%lld", &first, &last, &whole) != 3)
        return false;
    // For offset 1000 and total 5000, only "bytes 1000-4999/5000" passes. An answer that starts at
    // 0 would be appended behind the bytes already there and spoil the file.
    return first == offset && last == total - 1 && whole == total;
}

}  // namespace

bool isPlainFileName(const std::string& name)
{
    const bool hasControl =
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    // ".." is refused wherever it stands, so "a..b" fails too. Bytes from 0x80 up pass, which
    // keeps UTF-8 names usable.
    return !name.empty() && name != "." && name.find("..") == std::string::npos &&
           name.find_first_of("/\\") == std::string::npos && !hasControl;
}

// Each round of the loop opens one connection: the first asks for the whole body, later ones for
// the part from written onwards. total, rangesAllowed and validator are set only while nothing is
// written, so a resumed answer is measured against the one that supplied the first bytes. fd
// should be an empty file, since written counts from 0 and serves as the resume offset.
ZBFileTransfer streamUrlToFile(const std::string& url, int fd, const ZBServiceConfig& config,
                               const std::shared_ptr<std::atomic<bool>>& cancel, const std::function<bool()>& stopping,
                               const std::function<void(int64_t, int64_t)>& progress, const char* logPrefix,
                               int64_t* received)
{
    const auto canceled = [&] { return (stopping && stopping()) || (cancel && cancel->load()); };
    const std::string shownUrl = urlWithoutQuery(url);
    const int64_t cap = config.maxDownloadBytes;
    const auto refuseLarge = [&] {
        ZBLOG("%s: error: download of '%s' is larger than %lld MiB; refused", logPrefix, shownUrl.c_str(),
              static_cast<long long>(cap >> 20));
        return ZBFileTransfer::failed;
    };
    int64_t written = 0;
    int64_t total = -1;          // the whole body's length, as the first answer announced it
    bool rangesAllowed = false;  // the server takes a resume where the file stops
    std::string validator;       // the first answer's strong ETag: a resume must be of the same file
    if (received)
        *received = 0;
    try {
        for (int attempt = 0;; ++attempt) {
            ZBCurlStreambuf::Map headers;
            if (written > 0) {
                headers["Range"] = "bytes=" + std::to_string(written) + "-";
                // With If-Range, a server whose file has changed sends the whole new file with
                // status 200, which the check for 206 turns into a failure instead of a mix of two
                // versions.
                if (!validator.empty())
                    headers["If-Range"] = validator;
            }
            ZBCurlStreambuf transfer(url, &headers, "", false, config.connectTimeoutSeconds);
            transfer.setAbortFlag(cancel);
            transfer.setTransportSettings(config.transport());
            const int started = transfer.start();
            const int status = transfer.getResponseCode();
            // Asked before the status is judged, because an aborted transfer would otherwise be
            // logged and reported as failed.
            if (canceled())
                return ZBFileTransfer::canceled;
            if (written == 0) {
                if (started != 0 || status < 200 || status > 299) {
                    // An error page is not the file.
                    ZBLOG("%s: error: cannot get url: '%s' (status %d)", logPrefix, shownUrl.c_str(), status);
                    return ZBFileTransfer::failed;
                }
                total = transfer.getContentLength64();
                rangesAllowed = strcasecmp(transfer.findResponseHeader("Accept-Ranges").c_str(), "bytes") == 0;
                validator = transfer.findResponseHeader("ETag");
                if (validator.rfind("W/", 0) == 0)
                    validator.clear();  // a weak one may not guard a range
            } else if (started != 0 || status != 206 ||
                       !continuesAt(transfer.findResponseHeader("Content-Range"), written, total)) {
                ZBLOG("%s: error: cannot resume '%s' at %lld bytes (status %d)", logPrefix, shownUrl.c_str(),
                      static_cast<long long>(written), status);
                return ZBFileTransfer::failed;
            }
            // An unknown length is -1 and passes here; the check on each block then holds the
            // limit.
            if (total > cap)
                return refuseLarge();
            if (fd < 0)
                return ZBFileTransfer::failed;
            std::istream body(&transfer);
            char block[kTransferBlockBytes];
            while (!canceled()) {
                body.read(block, std::streamsize(sizeof block));
                const size_t got = size_t(body.gcount());
                if (got == 0)
                    break;
                // Compared before writing, so the file never grows past the limit: with a limit of
                // 10000 and 8192 bytes written, a full block would make 12288 and is refused.
                if (written + int64_t(got) > cap)
                    return refuseLarge();
                if (writeToDescriptor(fd, block, got) != got) {
                    ZBLOG("%s: error: cannot write the download to disk", logPrefix);
                    return ZBFileTransfer::failed;
                }
                written += int64_t(got);
                if (received)
                    *received = written;
                if (progress)
                    progress(written, total);
            }
            if (canceled())
                return ZBFileTransfer::canceled;
            const int result = transfer.getTransferResult();
            // Without an announced length, the transfer's own result is the only sign of a whole
            // body.
            if (result == 0 && (total < 0 || written == total))
                return ZBFileTransfer::complete;
            // A cut or stalled transfer is not the file; where the server allows, the rest is
            // asked for again from where the file stops.
            ZBLOG("%s: error: download of '%s' ended after %lld bytes (result %d)", logPrefix, shownUrl.c_str(),
                  static_cast<long long>(written), result);
            // A resume needs a known length to check the answer against. attempt is 0 on the first
            // connection, so the fourth broken one, attempt 3, gives up. A result of 0 with a
            // wrong byte count is not transient and fails at once.
            if (!rangesAllowed || total <= 0 || !isTransientFailure(result) || attempt >= kResumeAttempts)
                return ZBFileTransfer::failed;
            ZBLOG("%s: resuming '%s' at %lld bytes", logPrefix, shownUrl.c_str(), static_cast<long long>(written));
        }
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
    // The last underscore before the dot counts, so a stem may hold underscores: "my_song_123.zip"
    // gives the digits "123". "_123.zip" has no stem and "song_.zip" no digits; both are refused.
    const size_t underscore = name.rfind('_', dot);
    if (underscore == std::string::npos || underscore == 0 || underscore + 1 == dot)
        return false;
    return std::all_of(name.begin() + std::ptrdiff_t(underscore + 1), name.begin() + std::ptrdiff_t(dot),
                       isAsciiDigit);
}

}  // namespace

// Must not run during a download into the folder, whose file matches the pattern and would be
// unlinked. A finished file with such a name and extension would go as well.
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
        // AT_SYMLINK_NOFOLLOW examines a link itself rather than its target, so S_ISREG rejects
        // it.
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

// path is set only between a successful create and a successful moveTo, so a file moved into place
// is not deleted here.
ZBPartialFile::~ZBPartialFile()
{
    closeFile();
    if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        ZBLOG("%s: error: cannot delete partial download", logPrefix.c_str());
}

// Call it once per object: another success would overwrite fd and path, leaving the first file
// neither closed nor deleted.
bool ZBPartialFile::create(const std::string& folder, const std::string& stem, const std::string& extension)
{
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> number(0, 32767);
    for (int attempt = 0; attempt < kPartialNameAttempts; ++attempt) {
        const std::string candidate = folder + stem + "_" + std::to_string(number(random)) + "." + extension;
        // O_EXCL makes checking and creating one step: a taken name, even a link, fails with
        // EEXIST, so two downloads cannot end up in one file.
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            path = candidate;
            return true;
        }
        // Only a taken name is worth another number; a missing folder would fail the same way
        // again.
        if (errno != EEXIST)
            break;
    }
    return false;
}

bool ZBPartialFile::closeFile()
{
    // close can report a write error held back until now, so its result counts. fd is reset either
    // way, as closing the same number again could hit a file opened since.
    const bool ok = fd < 0 || ::close(fd) == 0;
    fd = -1;
    return ok;
}

bool ZBPartialFile::moveTo(const std::string& target)
{
    // On failure path stays set and the destructor removes the file. rename works only within one
    // file system, so target must be on the same one.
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
    // The count must match the size taken beforehand: a file that shrank meanwhile is refused
    // rather than played short.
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
        // No stream exists to own the bytes here; the caller gives them up in either case.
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

// Walks the archive once and writes the wanted entry when it meets it, so a bad entry further on
// is noticed only after target was written; removeWritten then undoes that. entryName must have
// the form zipSafeEntryPath returns, since that is what it is compared with.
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
            // found makes a second entry of the same name fail before it is opened, and the
            // declared size is checked before any byte is unpacked.
            ok = !found && info.uncompressed_size <= guard.allowedBytes() && unzOpenCurrentFile(archive) == UNZ_OK &&
                 guard.writeOpenedEntry(archive, target, buffer.data(), unsigned(buffer.size())).status ==
                     ZBZipGuard::Written::ok;
            found = true;
        }
    }
    // Any other end code means the walk broke off and later entries went unchecked.
    ok = ok && found && step == UNZ_END_OF_LIST_OF_FILE;
    unzClose(archive);
    if (!ok)
        guard.removeWritten();
    return ok;
}
