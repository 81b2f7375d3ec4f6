/*
 * Helpers that take a downloaded track from bytes on disk to a stream handed to the caller. A
 * download goes into a partial file under a random name, which moveTo renames into place or the
 * destructor deletes, so an unfinished download does not stay under its final name. A finished
 * file can then be unpacked from a zip, read whole into memory, wrapped as a stream and posted to
 * the callback's queue.
 */
#include "integrations/ZBKaraokeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBMemoryIStream.h"
#include "common/ZBZipGuard.h"
#include "net/zipExtraction.h"

namespace {

constexpr int kPartialNameAttempts = 16;

}  // namespace

// Returns the bytes written; anything below size means failure. A short write continues from where
// it stopped: of 10 bytes, 6 taken leaves 4 for the next call.
size_t writeAllBytes(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += size_t(written);
    }
    return done;
}

ZBPartialFile::~ZBPartialFile()
{
    closeFile();
    if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        ZBLOG("%s: error: cannot delete partial download", logPrefix.c_str());
}

// folder must end in a slash and extension has no dot: "Temp/", "song", 512 and "zip" give
// "Temp/song_512.zip".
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
        // Only a name already in use is worth another number; a missing folder or full disk would
        // fail the same way again.
        if (errno != EEXIST)
            break;
    }
    return false;
}

bool ZBPartialFile::closeFile()
{
    const bool ok = fd < 0 || ::close(fd) == 0;
    // Forgotten even when close fails, so a second call cannot close a descriptor number that has
    // since been reused.
    fd = -1;
    return ok;
}

bool ZBPartialFile::moveTo(const std::string& target)
{
    // Closing comes first because a write error may surface only there; path is then kept, and the
    // destructor deletes the file.
    if (!closeFile() || std::rename(path.c_str(), target.c_str()) != 0)
        return false;
    path.clear();
    return true;
}

// The result comes from malloc and belongs to the caller. An empty file, or one that shrinks while
// being read, gives null and size 0.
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
    int64_t got = 0;
    while (bytes && got < info.st_size) {
        const ssize_t read = ::read(fd, bytes + got, size_t(info.st_size - got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        got += read;
    }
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
        // The buffer is released here on failure, so the caller must not touch bytes after a null
        // result.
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
    // The lambda is mutable because it moves the stream out, so the task can hand it over only
    // once.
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
            // A second entry of the same name is refused before anything is opened, and the
            // declared size is checked before writing starts.
            ok = !found && info.uncompressed_size <= guard.allowedBytes() && unzOpenCurrentFile(archive) == UNZ_OK &&
                 guard.writeOpenedEntry(archive, target, buffer.data(), unsigned(buffer.size())).status ==
                     ZBZipGuard::Written::ok;
            found = true;
        }
    }
    // The walk must reach the end of the list: a bad entry after the wanted one still fails the
    // whole archive, and the file already written is removed below.
    ok = ok && found && step == UNZ_END_OF_LIST_OF_FILE;
    unzClose(archive);
    if (!ok)
        guard.removeWritten();
    return ok;
}
