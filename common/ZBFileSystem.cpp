/*
 * Answers questions about paths, copies, moves and deletes folder trees, reads files, lists
 * folders and keeps a list of drives, all over POSIX calls. Tree work goes through listFolder,
 * which takes a snapshot of a folder as DirEntry records; their isLink flag keeps the tree
 * functions from descending into linked subfolders. Opens that must yield a regular file meet in
 * openRegularFileAt, which checks the name before the open and the descriptor after it. A listing
 * starts with findFirstFile, goes on with findNextFile and ends with freeFileList. The drive list
 * is the one shared state, guarded by driveLock and empty until the first refresh.
 */
#include "common/ZBFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>

#include <wx/string.h>

#include "common/ZBDescriptorIO.h"
#include "common/ZBLogging.h"

// Follows links, so a link to a folder counts as a folder. A path that cannot be examined gives
// false, just as a missing one does.
bool statIsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Looks at the name itself: a link to a folder gives false. The deleting code relies on this to
// stay out of linked folders.
bool lstatIsRealFolder(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

struct DirEntry {
    std::string name;
    bool isFolder = false;   // a folder, or a link to one
    bool isLink = false;     // a symbolic link (never descended into when deleting)
};

// An empty folder gives the bare name, which is relative to the current directory; adding a slash
// there would turn it into a path from the root.
std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

// Drops a single slash and leaves "/" whole. Without this, lstat on "link/" would look through the
// link instead of at it.
std::string withoutTrailingSeparator(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Reads a folder's entries, "." and ".." left out. False when it cannot be opened.
bool listFolder(const std::string& folder, std::vector<DirEntry>& entries)
{
    // splitPath gives an empty folder for a bare file name, which stands for the current
    // directory.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    while (const dirent* item = readdir(dir)) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        DirEntry entry;
        entry.name = item->d_name;
        const std::string full = join(folder, entry.name);
        struct stat info;
        // Links are detected first, because d_type says nothing about where a link leads. A link
        // to a folder ends up with both flags set, so callers that must not descend have to test
        // isLink as well.
        if (lstat(full.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            entry.isLink = true;
            entry.isFolder = statIsFolder(full);
        } else if (item->d_type == DT_DIR) {
            entry.isFolder = true;
        } else if (item->d_type == DT_UNKNOWN) {
            // Some file systems do not report a type in readdir, and only then is the extra stat
            // needed.
            entry.isFolder = statIsFolder(full);
        }
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    return true;
}

// Windows patterns know only * and ?; brackets and backslashes in names are literal.
bool matchesPattern(const std::string& name, const std::string& pattern)
{
    // The backslash makes fnmatch take the next character literally: "a[1]*" becomes "a\[1\]*" and
    // matches "A[1].txt", since FNM_CASEFOLD ignores case.
    std::string escaped;
    escaped.reserve(pattern.size() + 8);
    for (char c : pattern) {
        if (c == '[' || c == ']' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return fnmatch(escaped.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

bool hasWildcard(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

// Splits at the last slash and leaves it with the folder, so folder + name gives the path back:
// "/m/a.txt" becomes "/m/" and "a.txt", while "a.txt" gives an empty folder.
void splitPath(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        folder = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
}

// Copies the content and permission bits of one regular file, replacing what the target held. A
// failure while reading, writing or closing removes the target again.
bool copyFile(const std::string& source, const std::string& target)
{
    // O_NONBLOCK: opening a named pipe must not wait for a writer; it is refused below.
    const int in = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info;
    if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(in);
        return false;
    }
    // Only the nine permission bits are passed on, so set-user-ID and similar bits are not. They
    // apply only when the file is created here, and the process umask still narrows them.
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // A count below what was asked for means the write failed, for example on a full disk.
        if (writeToDescriptor(out, buffer, size_t(got)) != size_t(got)) {
            ok = false;
            break;
        }
    }
    close(in);
    // Some file systems report a failed write only at close, so its result decides about the copy
    // too.
    if (close(out) != 0)
        ok = false;
    if (!ok)
        unlink(target.c_str());   // a half-written copy is worse than none
    return ok;
}

// Makes target a link with the same content as the link source, replacing a file or link there.
bool copyLink(const std::string& source, const std::string& target)
{
    // readlink adds no terminator and cuts long content without an error. A result that fills the
    // whole buffer may therefore be cut, and is refused below.
    std::vector<char> content(PATH_MAX + 1);
    const ssize_t length = readlink(source.c_str(), content.data(), content.size());
    if (length < 0 || size_t(length) >= content.size())
        return false;
    const std::string linked(content.data(), size_t(length));
    if (symlink(linked.c_str(), target.c_str()) == 0)
        return true;
    // Only a name already taken is worth a second try. A real folder at the target is never
    // replaced; a file or link is removed so that the second symlink call can succeed.
    if (errno != EEXIST || lstatIsRealFolder(target) || unlink(target.c_str()) != 0)
        return false;
    return symlink(linked.c_str(), target.c_str()) == 0;
}

// An existing folder, or a link to one, is accepted as it is, which lets copies and moves merge
// into it. Only the last path component is created, so the parent must exist.
bool makeFolderIfMissing(const std::string& path)
{
    return statIsFolder(path) || mkdir(path.c_str(), 0777) == 0;
}

// True when inner is outer itself or lies inside it (copying a folder into itself never ends).
bool isSameOrInside(const std::string& inner, const std::string& outer)
{
    char innerReal[PATH_MAX];
    char outerReal[PATH_MAX];
    if (!realpath(outer.c_str(), outerReal))
        return false;
    // Resolving both paths makes links and ".." harmless to the comparison. With outer "/a/b" and
    // a missing inner "/a/b/new/x", the loop cuts "/x" and "/new", resolves "/a/b" and puts
    // "/new/x" back.
    std::string probe = withoutTrailingSeparator(inner);
    std::string suffix;
    // The target may not exist yet: resolve its nearest existing ancestor.
    while (!realpath(probe.c_str(), innerReal)) {
        const size_t slash = probe.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return false;
        suffix = probe.substr(slash) + suffix;
        probe.resize(slash);
    }
    const std::string resolved = std::string(innerReal) + suffix;
    const std::string base = outerReal;
    // The slash added to the base keeps "/a/bc" from passing as inside "/a/b". The root already
    // ends in one, and rfind with position 0 tests only the start of the string.
    return resolved == base || resolved.rfind(base == "/" ? base : base + "/", 0) == 0;
}

// Copies into target, merging with what is there, and carries on after a failure so that one bad
// entry does not stop the rest; the result is false then. When copied is given, it receives the
// source path of each file and link that reached the target, which moveFolder uses as its list of
// what may be deleted.
bool copyTree(const std::string& source, const std::string& target, bool recursive,
              std::vector<std::string>* copied, bool overwrite = true)
{
    std::vector<DirEntry> entries;
    if (!statIsFolder(source) || !listFolder(source, entries))
        return false;
    if (!makeFolderIfMissing(target)) {
        ZBLOG("error: cannot create folder '%s'", target.c_str());
        return false;
    }
    bool ok = true;
    for (const DirEntry& entry : entries) {
        const std::string from = join(source, entry.name);
        const std::string to = join(target, entry.name);
        if (entry.isLink) {
            // A link travels as a link: following it would copy (and, when moving, empty) a
            // folder outside the source, or nest copies without end when it points upwards.
            if (copyLink(from, to)) {
                if (copied)
                    copied->push_back(from);
            } else {
                ZBLOG("error: cannot copy the link '%s' to '%s'", from.c_str(), to.c_str());
                ok = false;
            }
        } else if (entry.isFolder) {
            if (recursive && !copyTree(from, to, true, copied, overwrite))
                ok = false;
        } else if (struct stat existing; !overwrite && lstat(to.c_str(), &existing) == 0) {
            // A file kept because its name is taken is no failure, but it does not enter copied
            // either. lstat makes a dangling link count as taken.
            continue;
        } else if (copyFile(from, to)) {
            if (copied)
                copied->push_back(from);
        } else {
            ZBLOG("error: cannot copy '%s' to '%s'", from.c_str(), to.c_str());
            ok = false;
        }
    }
    return ok;
}

// Deletes the folder and everything in it. A path that is missing or is not a real folder gives
// true and is left alone.
bool removeTree(const std::string& path)
{
    if (!lstatIsRealFolder(path))
        return true;
    std::vector<DirEntry> entries;
    if (!listFolder(path, entries))
        return false;
    for (const DirEntry& entry : entries) {
        const std::string full = join(path, entry.name);
        // Results in the loop need no collecting: whatever could not be deleted keeps its folder
        // from being empty, so the rmdir at the end fails and the failure travels up.
        if (entry.isFolder && !entry.isLink)
            removeTree(full);
        else if (unlink(full.c_str()) != 0)
            ZBLOG("error: cannot delete '%s'", full.c_str());
    }
    return rmdir(path.c_str()) == 0;
}

// Removes every folder below path (and path itself) that is empty after a copy-then-delete.
void removeEmptiedFolders(const std::string& path)
{
    std::vector<DirEntry> entries;
    if (!lstatIsRealFolder(path) || !listFolder(path, entries))
        return;
    for (const DirEntry& entry : entries)
        if (entry.isFolder && !entry.isLink)
            removeEmptiedFolders(join(path, entry.name));
    // rmdir refuses a folder that still holds something, and that refusal is the test for
    // emptiness. Children go first, so a chain of empty folders disappears from the bottom up.
    rmdir(path.c_str());
}

// Moves entry by entry, which merges into a target folder that already exists; a rename replaces a
// file of the same name there. rename cannot cross file systems, so moves between them need the
// copying way of moveFolder.
bool renameTree(const std::string& source, const std::string& target)
{
    std::vector<DirEntry> entries;
    if (!statIsFolder(source) || !listFolder(source, entries))
        return false;
    if (!makeFolderIfMissing(target))
        return false;
    bool ok = true;
    for (const DirEntry& entry : entries) {
        const std::string from = join(source, entry.name);
        const std::string to = join(target, entry.name);
        // A link to a folder is renamed like a file, so the link moves and the folder it points to
        // stays.
        if (entry.isFolder && !entry.isLink) {
            if (!renameTree(from, to))
                ok = false;
        } else if (rename(from.c_str(), to.c_str()) != 0) {
            ok = false;
        }
    }
    // Fails when any entry stayed behind, so a source that is only partly moved is kept.
    if (rmdir(source.c_str()) != 0)
        ok = false;
    return ok;
}

} // namespace

// --- Existence -----------------------------------------------------------------------------------

bool fileExistsA(const char* path)
{
    if (!path || !path[0])
        return false;
    struct stat info;
    if (stat(path, &info) == 0)
        return true;
    std::string folder, name;
    splitPath(path, folder, name);
    if (!hasWildcard(name))
        return false;
    std::vector<DirEntry> entries;
    if (!listFolder(folder, entries))
        return false;
    return std::any_of(entries.begin(), entries.end(),
                       [&](const DirEntry& entry) { return matchesPattern(entry.name, name); });
}

bool fileExists(const ZBString& path)
{
    return fileExistsA(path.toStdString().c_str());
}

bool isDirectory(const ZBString& path)
{
    const std::string text = path.toStdString();
    return !text.empty() && statIsFolder(withoutTrailingSeparator(text));
}

namespace {

bool isAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII letters only, whatever the process locale says (a Turkish locale folds 'I' otherwise).
bool equalAsciiNoCase(const std::string& a, const std::string& b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Caseless name comparison; plain ASCII names (nearly all) skip the Unicode case mapping.
bool sameNameNoCase(const std::string& a, const std::string& wanted, bool wantedIsAscii,
                    const ZBString& wantedLowered)
{
    if (wantedIsAscii && isAscii(a))
        return equalAsciiNoCase(a, wanted);
    ZBString lowered(a);
    lowered.makeLower();
    return lowered == wantedLowered;
}

}  // namespace

// An exact match wins and hands back path unchanged. Otherwise only the last component is compared
// without case; the folder must be spelled as it is on disk. found is written only on success and
// may be null.
bool findFileNoCase(const ZBString& path, ZBString* found)
{
    const std::string text = path.toStdString();
    struct stat info;
    if (text.empty())
        return false;
    if (stat(text.c_str(), &info) == 0) {
        if (found)
            *found = path;
        return true;
    }
    std::string folder, name;
    splitPath(text, folder, name);
    if (name.empty())
        return false;
    // Names only: a library scan asks this for every file of a folder, so no entry is stat'ed.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    const bool wantedIsAscii = isAscii(name);
    ZBString wantedLowered(name);
    wantedLowered.makeLower();
    std::string best;  // the first match in name order, so the answer never depends on the listing
    while (const dirent* item = readdir(dir)) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        // Byte order puts capitals first: with "song.mp3" and "SONG.mp3" both present and
        // "Song.mp3" wanted, the answer is "SONG.mp3" in whichever order readdir gives them.
        if (sameNameNoCase(item->d_name, name, wantedIsAscii, wantedLowered) &&
            (best.empty() || strcmp(item->d_name, best.c_str()) < 0))
            best = item->d_name;
    }
    closedir(dir);
    if (best.empty())
        return false;
    if (found)
        *found = ZBString(folder + best);
    return true;
}

// --- Files ---------------------------------------------------------------------------------------

bool createDirectory(const ZBString& path)
{
    const std::string text = withoutTrailingSeparator(path.toStdString());
    return !text.empty() && mkdir(text.c_str(), 0777) == 0;
}

bool deleteFile(const ZBString& path)
{
    return removeFile(path.toStdString().c_str());
}

// unlink removes a link itself, not what it points to, and does not remove folders.
bool removeFile(const char* path)
{
    return path && path[0] && unlink(path) == 0;
}

// --- Files named from outside -------------------------------------------------------------------

namespace {

const char* kindOfFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISDIR(mode))
        return "a folder";
    return "not a regular file";
}

void logRefused(const char* what, const char* path, mode_t mode)
{
    ZBLOG("refused to open %s '%s': it is %s", what ? what : "file", path ? path : "", kindOfFile(mode));
}

// Checks what open gave: a regular file keeps its descriptor, made blocking again; anything else
// is closed and refused.
int keepIfRegular(int fd, const char* what, const char* logName)
{
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        // close may change errno, and the caller should see why fstat failed.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        logRefused(what, logName, info.st_mode);
        // Set after closing and logging, since either may change errno.
        errno = EINVAL;
        return -1;
    }
    // openRegularFileAt added O_NONBLOCK only to get through the open; callers get a descriptor
    // with ordinary blocking behaviour.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int openRegularFile(const char* path, int flags, const char* what, mode_t mode)
{
    if (!path || !path[0]) {
        errno = ENOENT;
        return -1;
    }
    // AT_FDCWD makes a relative path start at the current directory, as plain open does.
    return openRegularFileAt(AT_FDCWD, path, flags, what, path, mode);
}

// Opens name relative to the folder descriptor and returns a descriptor the caller must close, or
// -1 with errno set. Anything but a regular file gives EINVAL. The descriptor is closed on exec.
// what and logName serve only the log.
int openRegularFileAt(int folder, const char* name, int flags, const char* what, const char* logName, mode_t mode)
{
    // Devices are refused before they are opened: opening some of them does something.
    struct stat info;
    const bool noFollow = (flags & O_NOFOLLOW) != 0;
    if (fstatat(folder, name, &info, noFollow ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
        if (noFollow && S_ISLNK(info.st_mode)) {
            errno = ELOOP;   // as open itself answers
            return -1;
        }
        if (!S_ISREG(info.st_mode)) {
            logRefused(what, logName, info.st_mode);
            errno = EINVAL;
            return -1;
        }
    } else if (errno != ENOENT || !(flags & O_CREAT)) {
        return -1;
    }
    // The name may be replaced between the look and the open: O_NONBLOCK keeps a pipe put in
    // its place from holding the caller, and the descriptor is checked again.
    const int fd = openat(folder, name, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0 && errno == ENXIO) {
        // A pipe without a reader, opened for writing.
        errno = EINVAL;
        return -1;
    }
    return keepIfRegular(fd, what, logName);
}

// Logs only when something exists and is of another kind; a missing path is a quiet false. The
// answer describes this moment only, so code that goes on to open the file should use
// openRegularFile.
bool isRegularFile(const char* path, const char* what)
{
    struct stat info;
    if (!path || stat(path, &info) != 0)
        return false;
    if (S_ISREG(info.st_mode))
        return true;
    logRefused(what, path, info.st_mode);
    return false;
}

// A "+" in mode opens for reading and writing, anything else for reading only. Neither O_CREAT nor
// O_TRUNC is passed, so the file must exist and keeps its content.
FILE* openRegularFileStream(const char* path, const char* mode, const char* what)
{
    if (!mode)
        return nullptr;
    const bool update = std::strchr(mode, '+') != nullptr;
    const int fd = openRegularFile(path, update ? O_RDWR : O_RDONLY, what);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, mode);
    // fdopen takes over the descriptor only when it succeeds; after that fclose closes both.
    if (!file)
        close(fd);
    return file;
}

// Reads up to the size seen at the start; a file of exactly maxBytes is still accepted. An empty
// file succeeds with empty bytes, and every failure leaves bytes empty too, so only the result
// tells them apart.
bool readRegularFile(const char* path, std::string& bytes, size_t maxBytes, const char* what)
{
    bytes.clear();
    const int fd = openRegularFile(path, O_RDONLY, what);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (ok && uint64_t(info.st_size) > maxBytes) {
        ZBLOG("refused to read %s '%s': %lld bytes is more than %zu", what ? what : "file", path,
              static_cast<long long>(info.st_size), maxBytes);
        ok = false;
    }
    // Running out of memory becomes an ordinary failure, and the descriptor is still closed below.
    try {
        if (ok) {
            bytes.resize(size_t(info.st_size));
            // Short when the file shrank: what was read is what there is.
            bytes.resize(readFromDescriptor(fd, bytes.data(), bytes.size()));
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    close(fd);
    if (!ok)
        bytes.clear();
    return ok;
}

// On success the caller owns the buffer and releases it with free. A zero byte follows the data
// and is not counted in length. Both outputs are reset first, so a failure leaves null and 0.
// Empty files count as a failure.
bool readFileToBuffer(const char* path, char** buffer, int* length)
{
    if (buffer)
        *buffer = nullptr;
    if (length)
        *length = 0;
    if (!path || !buffer)
        return false;
    FILE* file = openRegularFileStream(path, "rb", "file");
    if (!file)
        return false;
    struct stat info;
    // The upper bound lets the size fit the int behind length, with room for the terminator.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0
        || info.st_size >= INT_MAX) {
        fclose(file);
        return false;
    }
    const size_t size = size_t(info.st_size);
    char* data = static_cast<char*>(malloc(size + 1));
    if (!data) {
        fclose(file);
        return false;
    }
    const size_t got = fread(data, 1, size, file);
    fclose(file);
    if (got == 0) {
        free(data);
        return false;
    }
    // The file may have shrunk since fstat; the terminator follows what was really read.
    data[got] = 0;
    *buffer = data;
    if (length)
        *length = int(got);
    return true;
}

// Hands mode straight to fopen, so unlike openRegularFileStream it can create or truncate a file.
FILE* openFile(const ZBString& path, const ZBString& mode)
{
    const std::string text = path.toStdString();
    if (text.empty())
        return nullptr;
    return fopen(text.c_str(), mode.toStdString().c_str());
}

FILE* openFileWx(const wxString& path, const wxString& mode)
{
    return openFile(ZBString(path), ZBString(mode));
}

// --- Folders -------------------------------------------------------------------------------------

bool copyFolder(const ZBString& source, const ZBString& target, bool recursive, bool overwrite)
{
    const std::string from = withoutTrailingSeparator(source.toStdString());
    const std::string to = withoutTrailingSeparator(target.toStdString());
    if (from.empty() || to.empty())
        return false;
    // Only a recursive copy descends into subfolders, where it could meet its own growing target.
    if (recursive && isSameOrInside(to, from)) {
        ZBLOG("error: cannot copy folder '%s' into itself", from.c_str());
        return false;
    }
    return copyTree(from, to, recursive, nullptr, overwrite);
}

bool removeFolderRecursive(const ZBString& path)
{
    const std::string text = withoutTrailingSeparator(path.toStdString());
    return text.empty() || removeTree(text);
}

// Renames entry by entry, or copies and then deletes, which also works between file systems.
// Moving a folder onto or into itself is refused.
bool moveFolder(const ZBString& source, const ZBString& target, bool copyThenDelete)
{
    const std::string from = withoutTrailingSeparator(source.toStdString());
    const std::string to = withoutTrailingSeparator(target.toStdString());
    if (from.empty() || to.empty() || isSameOrInside(to, from))
        return false;
    if (!copyThenDelete)
        return renameTree(from, to);

    // Delete only what reached the target, so a failed copy never loses a file.
    std::vector<std::string> copied;
    // Overwriting stays on by default here: a file skipped because the target has one would not
    // enter copied, and so would stay in the source.
    bool ok = copyTree(from, to, true, &copied);
    for (const std::string& file : copied) {
        if (unlink(file.c_str()) != 0) {
            ZBLOG("error: cannot delete '%s'", file.c_str());
            ok = false;
        }
    }
    // If a.txt was copied and b.txt was not, only a.txt is deleted. The folder holding b.txt is
    // then not empty and survives, and the lstat below turns that into a false result.
    removeEmptiedFolders(from);
    struct stat info;
    if (lstat(from.c_str(), &info) == 0)
        ok = false;
    return ok;
}

// --- Listing -------------------------------------------------------------------------------------

bool findFirstFile(const ZBString& folder, const ZBString& pattern, ZBFileList** list,
                   ZBString* name, bool* isFolder)
{
    if (!list)
        return false;
    *list = nullptr;
    std::string searchFolder, namePattern;
    splitPath(join(folder.toStdString(), pattern.toStdString()), searchFolder, namePattern);
    std::vector<DirEntry> entries;
    if (namePattern.empty() || !listFolder(searchFolder, entries))
        return false;

    auto* result = new ZBFileList();
    for (const DirEntry& entry : entries)
        if (matchesPattern(entry.name, namePattern))
            result->entries.push_back({ZBString(entry.name), entry.isFolder});
    if (result->entries.empty()) {
        delete result;
        return false;
    }
    // Sorting ignores case; a stable sort leaves names that differ only in case in the order of
    // the listing.
    std::stable_sort(result->entries.begin(), result->entries.end(),
                     [](const ZBFileList::Entry& a, const ZBFileList::Entry& b) {
                         return a.name.compareNoCase(b.name) < 0;
                     });
    *list = result;
    return findNextFile(result, name, isFolder);
}

// Returns the entry at the cursor and moves on, so the list remembers its place between calls.
// name and isFolder may be null when not wanted.
bool findNextFile(ZBFileList* list, ZBString* name, bool* isFolder)
{
    if (!list)
        return false;
    while (list->cursor >= 0 && size_t(list->cursor) < list->entries.size()) {
        const ZBFileList::Entry& entry = list->entries[size_t(list->cursor)];
        // An empty name ends the listing; the cursor stays on it, so later calls give false as
        // well.
        if (entry.name.isEmpty())
            return false;
        ++list->cursor;
        if (entry.isFolder && (entry.name == ZBString(".") || entry.name == ZBString("..")))
            continue;
        if (name)
            *name = entry.name;
        if (isFolder)
            *isFolder = entry.isFolder;
        return true;
    }
    return false;
}

void freeFileList(ZBFileList* list)
{
    delete list;
}

// Anything that is not a folder or a link to one counts. ".DS_Store" is left out because macOS
// writes it into folders by itself, so a folder holding nothing else would look filled.
bool folderHasFiles(const ZBString& folder)
{
    std::vector<DirEntry> entries;
    if (!listFolder(withoutTrailingSeparator(folder.toStdString()), entries))
        return false;
    return std::any_of(entries.begin(), entries.end(), [](const DirEntry& entry) {
        return !entry.isFolder && entry.name != ".DS_Store";
    });
}

bool folderHasSubfolders(const ZBString& folder)
{
    // Stops at the first folder: the browser asks this of every folder it lists.
    const std::string path = withoutTrailingSeparator(folder.toStdString());
    DIR* dir = opendir(path.empty() ? "." : path.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* item = readdir(dir)) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        if (item->d_type == DT_DIR) {
            found = true;
        } else if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) {
            struct stat info;
            // Follows the link, so a link to a folder counts. Going through the open folder's
            // descriptor avoids building a full path for each entry.
            found = fstatat(dirfd(dir), item->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (found)
            break;
    }
    closedir(dir);
    return found;
}

// --- Drives --------------------------------------------------------------------------------------

namespace {

// root always ends in a slash; name is the last component of the mount point, or "/" for the root.
struct Drive {
    ZBString name;
    ZBString root;
    int32_t kind = kZBDriveKindOther;
};

// Guards drives. The getters return copies made under it, so no caller holds a reference into a
// list that a refresh replaces.
std::mutex driveLock;
std::vector<Drive> drives;

// /proc/self/mounts writes space, tab, newline and backslash as three-digit octal escapes.
std::string unescapeMountField(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Four characters become one: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. The loop's
        // own step plus the 3 below skips the whole escape. A backslash without three octal digits
        // after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()
            && std::all_of(field.begin() + long(i) + 1, field.begin() + long(i) + 4,
                           [](char c) { return c >= '0' && c <= '7'; })) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// True only for something below the folder: "/media/usb" passes for "/media", while "/media",
// "/media/" and "/mediafiles/x" do not.
bool isUnder(const std::string& path, const char* folder)
{
    const size_t length = strlen(folder);
    return path.size() > length + 1 && path.compare(0, length, folder) == 0 && path[length] == '/';
}

} // namespace

// Builds the list from the root, the home folder and the mounts in the usual places for removable
// media, in that order, and returns how many there are. An unreadable mounts file still leaves the
// root and home entries.
int refreshDriveListFrom(const char* mountsFile, const char* homeFolder)
{
    std::vector<Drive> found;
    auto add = [&found](const std::string& mountPoint, bool isCD) {
        if (found.size() >= size_t(kZBMaxDrives))
            return;
        std::string root = mountPoint;
        if (root.empty() || root.back() != '/')
            root += '/';
        // The same root may come up twice, for instance when two file systems are mounted on one
        // point; the first entry stays.
        for (const Drive& drive : found)
            if (drive.root == ZBString(root))
                return;
        // "/media/usb" is stored with root "/media/usb/" and name "usb", cut after the last slash
        // of the trimmed form.
        const std::string trimmed = withoutTrailingSeparator(root);
        const size_t slash = trimmed.rfind('/');
        const std::string name = trimmed == "/" ? "/" : trimmed.substr(slash + 1);
        found.push_back({ZBString(name), ZBString(root), isCD ? kZBDriveKindCD : kZBDriveKindOther});
    };

    add("/", false);
    if (homeFolder && homeFolder[0] == '/' && std::string(homeFolder) != "/")
        add(withoutTrailingSeparator(homeFolder), false);

    std::ifstream mounts(mountsFile ? mountsFile : "");
    std::string device, mountPoint, type;
    std::string restOfLine;
    // Only the first three fields of a line matter. getline discards the rest, so that the next
    // round starts on a new line.
    while (mounts >> device >> mountPoint >> type) {
        std::getline(mounts, restOfLine);
        const std::string point = unescapeMountField(mountPoint);
        if (isUnder(point, "/media") || isUnder(point, "/run/media") || isUnder(point, "/mnt"))
            add(point, type == "iso9660" || type == "udf");
    }

    // Files are read before the lock is taken, so a slow read never holds up the getters. An index
    // is valid only until the next refresh, which may put another drive in its place.
    std::lock_guard<std::mutex> guard(driveLock);
    drives = std::move(found);
    return int(drives.size());
}

int refreshDriveList()
{
    return refreshDriveListFrom("/proc/self/mounts", std::getenv("HOME"));
}

ZBString getDriveName(int n)
{
    std::lock_guard<std::mutex> guard(driveLock);
    return n >= 0 && size_t(n) < drives.size() ? drives[size_t(n)].name : ZBString();
}

ZBString getDriveRoot(int n)
{
    std::lock_guard<std::mutex> guard(driveLock);
    return n >= 0 && size_t(n) < drives.size() ? drives[size_t(n)].root : ZBString();
}

// An index out of range gives -1, where the name and root getters give an empty string.
int getDriveKind(int n)
{
    std::lock_guard<std::mutex> guard(driveLock);
    return n >= 0 && size_t(n) < drives.size() ? drives[size_t(n)].kind : -1;
}
