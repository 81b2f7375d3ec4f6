#include "common/ZBSafeFile.h"

#include "common/ZBContentHash.h"
#include "common/ZBDescriptorIO.h"
#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string systemError(const char* what, const std::string& path)
{
    return std::string(what) + " '" + path + "': " + std::strerror(errno);
}

// A hard link where the file system has them (cheap, and the backup keeps the old file's
// permissions), a copy otherwise.
bool keepBackup(const std::string& path, const std::string& backup, mode_t mode)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return true;   // nothing to keep yet
    unlink(backup.c_str());
    // Only a regular file is linked: a link to a symbolic link would pass the chmod on to
    // whatever the link names. A linked file is copied, and a pipe or device is not kept at all.
    if (S_ISREG(info.st_mode) && link(path.c_str(), backup.c_str()) == 0)
        return chmod(backup.c_str(), mode) == 0;
    const int in = openRegularFile(path.c_str(), O_RDONLY, "file to back up");
    if (in < 0)
        return false;
    const int out = open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    bool ok = out >= 0 && fchmod(out, mode) == 0;
    char block[65536];
    while (ok) {
        const ssize_t got = read(in, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = writeToDescriptor(out, block, size_t(got)) == size_t(got);
    }
    close(in);
    if (out >= 0 && close(out) != 0)
        ok = false;
    return ok;
}

void syncFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

} // namespace

bool writeFileSafely(const std::string& path, std::string_view content, const ZBSafeWriteOptions& options,
                     std::string* error)
{
    std::string reason;
    const std::string temporary = path + ".tmp";
    // Whatever sits at the temporary name (a file left by a crash, or a pipe or link someone
    // planted there) is removed, and only a new file of our own is written: a pipe would hold
    // the save for ever, a link would send the content and the mode to the file it names.
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
    if (fd < 0) {
        reason = systemError("cannot create", temporary);
    } else {
        // fchmod: the umask applies to the mode given to open.
        bool ok = fchmod(fd, options.mode) == 0
                  && writeToDescriptor(fd, content.data(), content.size()) == content.size() && fsync(fd) == 0;
        if (!ok)
            reason = systemError("cannot write", temporary);
        if (close(fd) != 0 && ok) {
            ok = false;
            reason = systemError("cannot close", temporary);
        }
        // Without a backup the save still goes on: the rename keeps the file whole either way.
        if (ok && !keepBackup(path, path + ".bak", options.mode))
            ZBLOG("warning: no backup of '%s' kept: %s", path.c_str(), std::strerror(errno));
        if (ok && std::rename(temporary.c_str(), path.c_str()) != 0)
            reason = systemError("cannot replace", path);
        else if (ok) {
            syncFolderOf(path);
            return true;
        }
        unlink(temporary.c_str());
    }
    if (error)
        *error = reason;
    return false;
}

std::string keepBadFile(const std::string& path)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".bad-" + stamp;
    std::string target = base;
    struct stat info;
    for (int n = 2; lstat(target.c_str(), &info) == 0 && n < 1000; ++n)
        target = base + "-" + std::to_string(n);
    if (std::rename(path.c_str(), target.c_str()) != 0)
        return std::string();
    syncFolderOf(path);
    return target;
}

bool restoreBackupFile(const std::string& path)
{
    const std::string backup = path + ".bak";
    struct stat info;
    if (lstat(backup.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // A hard link where it can be, so the backup itself stays as it is: the next save then keeps
    // it as the backup again, and a start before that save reads it once more.
    return keepBackup(backup, path, info.st_mode & 07777);
}

void ZBSavedFileState::remember(const std::string& path, std::string_view content, Outcome outcome)
{
    remember(path, content.size(), ZBContentHash::of(content), outcome);
}

void ZBSavedFileState::remember(const std::string& path, uint64_t size, uint64_t hash, Outcome outcome)
{
    std::lock_guard guard(lock);
    filePath = path;
    state = outcome;
    contentSize = size;
    contentHash = hash;
}

void ZBSavedFileState::noteLoaded(const std::string& path, std::string_view content)
{
    remember(path, content, Outcome::Loaded);
}

void ZBSavedFileState::noteLoadedFile(const std::string& path)
{
    // A file that cannot be read counts as empty, as the loaders that found it so did.
    ZBContentHash content;
    if (FILE* file = openRegularFileStream(path.c_str(), "rb", "file")) {
        char block[65536];
        size_t got;
        while ((got = fread(block, 1, sizeof block, file)) > 0)
            content.add(std::string_view(block, got));
        if (ferror(file))
            content = ZBContentHash();
        fclose(file);
    }
    noteLoadedHash(path, content);
}

void ZBSavedFileState::noteLoadedHash(const std::string& path, const ZBContentHash& content)
{
    remember(path, content.size(), content.value(), Outcome::Loaded);
}

void ZBSavedFileState::noteMissing(const std::string& path, std::string_view content)
{
    remember(path, content, Outcome::Missing);
}

std::string ZBSavedFileState::noteDamaged(const std::string& path, std::string_view content, const char* what)
{
    const std::string kept = keepBadFile(path);
    ZBLOG("warning: the %s file '%s' cannot be read; it was kept as '%s' and is not written over", what,
          path.c_str(), kept.empty() ? "(could not be renamed)" : kept.c_str());
    remember(path, content, Outcome::Damaged);
    return kept;
}

ZBSavedFileState::Outcome ZBSavedFileState::load(const std::string& path, const char* what,
                                                 const std::function<Outcome()>& read,
                                                 const std::function<std::string()>& stateText)
{
    const Outcome first = read();
    if (first == Outcome::Loaded) {
        noteLoadedFile(path);
        return Outcome::Loaded;
    }
    if (first != Outcome::Damaged) {
        noteMissing(path, stateText());
        return Outcome::Missing;
    }
    const std::string kept = keepBadFile(path);
    const std::string keptName = kept.empty() ? "(could not be renamed)" : kept;
    if (!kept.empty()) {
        if (restoreBackupFile(path) && read() == Outcome::Loaded) {
            ZBLOG("warning: the %s file '%s' cannot be read; it was kept as '%s' and its backup '%s.bak' was "
                  "used instead",
                  what, path.c_str(), keptName.c_str(), path.c_str());
            noteLoadedFile(path);
            return Outcome::Loaded;
        }
        unlink(path.c_str());   // what was put in place of the damaged file; the backup stays
    }
    ZBLOG("warning: the %s file '%s' cannot be read and has no usable backup; it was kept as '%s' and is not "
          "written over, the defaults are used",
          what, path.c_str(), keptName.c_str());
    remember(path, stateText(), Outcome::Damaged);
    return Outcome::Damaged;
}

bool ZBSavedFileState::isUnchanged(const std::string& path, std::string_view content) const
{
    std::lock_guard guard(lock);
    return state != Outcome::NotLoaded && path == filePath && content.size() == contentSize &&
           ZBContentHash::of(content) == contentHash;
}

void ZBSavedFileState::noteWritten(const std::string& path, std::string_view content)
{
    std::lock_guard guard(lock);
    // A file written elsewhere (an export, a copy) says nothing about ours.
    if (state == Outcome::NotLoaded || path != filePath)
        return;
    state = Outcome::Loaded;
    contentSize = content.size();
    contentHash = ZBContentHash::of(content);
}

ZBSavedFileState::Outcome ZBSavedFileState::outcome() const
{
    std::lock_guard guard(lock);
    return state;
}

std::string ZBSavedFileState::path() const
{
    std::lock_guard guard(lock);
    return filePath;
}
