/*
 * Stores a track's stripe, a row of float values, as one byte each in a small binary file, and
 * reads it back. The track record holds only a name such as "3F-0012ABCD", which stands for file
 * 0012ABCD in sub-folder 3F of the stripes folder. saveStripe makes a name when the record has no
 * usable one and otherwise overwrites the file; readStripe clears a name that leads nowhere, so
 * that a later save picks a new one. Names are validated before they become part of a path.
 */
#include "database/ZBStripeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/ZBDescriptorIO.h"
#include "common/ZBFileSystem.h"
#include "database/libraryLog.h"

namespace {

constexpr int32_t kStripeVersion = 2;

// The process's shared generator for new names.
uint32_t randomBelow(uint32_t bound)
{
    // Callers on different threads share one generator, which is not thread-safe itself, hence the
    // mutex. The bound must be at least 1, because bound - 1 is the largest result.
    static std::mutex guard;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(guard);
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(generator);
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::string folderPath(const ZBString& stripesFolder)
{
    std::string folder = stripesFolder.toStdString();
    if (folder.empty())
        folder = ".";
    return folder;
}

// A file descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Opens the sub-folder XX inside the stripes folder, refusing a link in its place.
int openSubfolder(const std::string& folder, const std::string& sub, bool create)
{
    // The sub-folder is made and opened relative to this descriptor, so both steps act on the same
    // folder even if its path is renamed meanwhile. It is closed on return; the descriptor
    // returned belongs to the caller.
    Descriptor base(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.fd < 0)
        return -1;
    // EEXIST is the usual case once the sub-folder has been used, so it is no failure.
    if (create && ::mkdirat(base.fd, sub.c_str(), 0755) != 0 && errno != EEXIST)
        return -1;
    return ::openat(base.fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A fresh name whose file does not exist yet.
ZBString newStripeName(const std::string& folder)
{
    char sub[3];
    std::snprintf(sub, sizeof sub, "%02X", unsigned(randomBelow(256)));
    Descriptor dir(openSubfolder(folder, sub, true));
    char file[9];
    struct stat info;
    // Draws again while the name is taken; a link counts as taken too. Without an open sub-folder
    // the first draw is accepted, and saveStripe then fails on opening it. Draws of 10 and 31 give
    // "0A-0000001F".
    do {
        std::snprintf(file, sizeof file, "%08X", unsigned(randomBelow(0x7FFFFFFF)));
    } while (dir.fd >= 0 && ::fstatat(dir.fd, file, &info, AT_SYMLINK_NOFOLLOW) == 0);
    return ZBString(std::string(sub) + "-" + file);
}

}  // namespace

bool isValidStripeName(const ZBString& name)
{
    const std::string text = name.toStdString();
    // Two hex digits, a dash and eight hex digits make 11 characters. As only 0-9 and A-F pass, a
    // name can hold no slash or dot and cannot lead out of the stripes folder.
    if (text.size() != 11 || text[2] != '-')
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i != 2 && !isUpperHex(text[i]))
            return false;
    }
    return true;
}

bool stripeFileExists(const ZBString& stripesFolder, const ZBString& name)
{
    if (!isValidStripeName(name))
        return false;
    const std::string text = name.toStdString();
    Descriptor dir(openSubfolder(folderPath(stripesFolder), text.substr(0, 2), false));
    struct stat info {};
    // The entry itself is examined, not what a link points to, so only a regular file counts.
    return dir.fd >= 0 && ::fstatat(dir.fd, text.substr(3).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

bool saveStripe(TZBDatabaseTrack* rec, const ZBString& stripesFolder, const float values[], int count)
{
    if (!rec)
        return false;
    const std::string folder = folderPath(stripesFolder);
    if (!rec->stripe.isEmpty() && !isValidStripeName(rec->stripe)) {
        ZBLIBLOG("warning: stripe name '%s' of file '%s' is not usable, giving it a new one",
                 rec->stripe.toStdString().c_str(), rec->tag(TAG_FILENAME).toStdString().c_str());
        // Clearing the name lets the next step treat the record like one that never had a stripe.
        rec->stripe = ZBString();
    }
    if (rec->stripe.isEmpty())
        rec->stripe = newStripeName(folder);
    const std::string name = rec->stripe.toStdString();
    const std::string sub = name.substr(0, 2);
    const std::string file = name.substr(3);
    const std::string path = folder + "/" + sub + "/" + file;

    Descriptor dir(openSubfolder(folder, sub, true));
    // A named pipe or device in the file's place is refused (and logged), never written to.
    Descriptor out(dir.fd < 0 ? -1
                              : openRegularFileAt(dir.fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW,
                                                  "stripe file", path.c_str()));
    if (out.fd < 0) {
        ZBLIBLOG("error: cannot open stripe (1) for writing='%s' for file '%s'", path.c_str(),
                 rec->tag(TAG_FILENAME).toStdString().c_str());
        return false;
    }
    count = count < 0 ? 0 : count;
    // Eight header bytes, version and count, come before one byte per value: 400 values make a
    // file of 408 bytes. A negative count was turned into 0 and gives the header alone.
    std::vector<uint8_t> bytes(size_t(8) + size_t(count));
    const int32_t header[2] = {kStripeVersion, count};
    std::memcpy(bytes.data(), header, sizeof header);   // little-endian hosts only
    for (int i = 0; i < count; ++i)
        bytes[size_t(8 + i)] = uint8_t(int64_t(std::nearbyint(double(values[i]) * 255.0)) & 0xFF);
    if (writeToDescriptor(out.fd, bytes.data(), bytes.size()) != bytes.size()) {
        // A half-written stripe would be read back as garbage: remove it and say so.
        ZBLIBLOG("error: cannot write stripe '%s' for file '%s'", path.c_str(),
                 rec->tag(TAG_FILENAME).toStdString().c_str());
        ::unlinkat(dir.fd, file.c_str(), 0);
        return false;
    }
    return true;
}

bool readStripe(TZBDatabaseTrack& rec, const ZBString& stripesFolder, float values[], int expected)
{
    // Each return of false leaves values untouched, because they are filled only after the whole
    // file has been read and checked.
    if (rec.stripe.isEmpty())
        return false;
    if (!isValidStripeName(rec.stripe)) {
        rec.stripe = ZBString();
        return false;
    }
    const std::string name = rec.stripe.toStdString();
    const std::string folder = folderPath(stripesFolder);
    Descriptor dir(openSubfolder(folder, name.substr(0, 2), false));
    const std::string path = folder + "/" + name.substr(0, 2) + "/" + name.substr(3);
    Descriptor in(dir.fd < 0 ? -1
                             : openRegularFileAt(dir.fd, name.substr(3).c_str(), O_RDONLY | O_NOFOLLOW, "stripe file",
                                                 path.c_str()));
    if (in.fd < 0) {
        // Missing, or a link, pipe or device in its place: the next analysis makes a new one.
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR || errno == EINVAL)
            rec.stripe = ZBString();
        return false;
    }
    int32_t header[2];
    // A wrong version or count keeps the name in the record, so the next saveStripe rewrites the
    // same file.
    if (readFromDescriptor(in.fd, &header[0], 4) != 4 || header[0] != kStripeVersion)
        return false;
    // The count must be exactly what the caller's array expects. The test for a negative number
    // matters before the cast to size_t below, where -1 would become a huge size.
    if (readFromDescriptor(in.fd, &header[1], 4) != 4 || header[1] != expected || expected < 0) {
        ZBLIBLOG("warning: bad stripe data(2)");
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(expected));
    if (expected > 0 && readFromDescriptor(in.fd, bytes.data(), bytes.size()) != bytes.size()) {
        ZBLIBLOG("warning: bad stripe data(4)");
        return false;
    }
    for (int i = 0; i < expected; ++i)
        values[i] = float(bytes[size_t(i)]) / 255.0f;
    return true;
}
