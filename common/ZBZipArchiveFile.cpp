/*
 * Feeds minizip from a read-only descriptor through its table of I/O callbacks. openFile makes an
 * ArchiveFile on the heap; minizip hands it back as the stream of each later call until closeFile
 * deletes it. Seeking only moves position, without a system call. readFile compares position with
 * the range the block holds, so reads after a seek within that range need no new pread.
 */
#include "common/ZBZipArchiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include <ioapi.h>

#include "common/ZBFileSystem.h"

namespace {

constexpr size_t kBlockSize = 64 * 1024;

// The block holds the file's bytes from blockStart up to blockStart + blockFilled; blockFilled 0
// means it holds nothing, so block needs no clearing.
struct ArchiveFile {
    int descriptor = -1;
    uint64_t size = 0;
    uint64_t position = 0;
    uint64_t blockStart = 0;
    size_t blockFilled = 0;
    int error = 0;
    char block[kBlockSize];
};

voidpf ZCALLBACK openFile(voidpf, const void* path, int mode)
{
    // minizip adds other flags to the mode, so only its read and write bits are compared.
    if (!path || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    const int descriptor = openRegularFile(static_cast<const char*>(path), O_RDONLY, "zip archive");
    if (descriptor < 0)
        return nullptr;
    struct stat info;
    // A null from new reaches minizip as a failed open; an exception would have to cross its C
    // code.
    ArchiveFile* file = fstat(descriptor, &info) == 0 ? new (std::nothrow) ArchiveFile : nullptr;
    if (!file) {
        close(descriptor);
        return nullptr;
    }
    file->descriptor = descriptor;
    file->size = uint64_t(info.st_size);
    return file;
}

// Reads size bytes at offset straight into out; the bytes read, short at the end or on an error.
size_t readAt(ArchiveFile& file, char* out, size_t size, uint64_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(file.descriptor, out + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            file.error = errno;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

uLong ZCALLBACK readFile(voidpf, voidpf stream, void* buffer, uLong size)
{
    ArchiveFile& file = *static_cast<ArchiveFile*>(stream);
    char* out = static_cast<char*>(buffer);
    uLong done = 0;
    while (done < size) {
        if (file.position >= file.blockStart && file.position < file.blockStart + file.blockFilled) {
            // With a block of 65,536 bytes from 1,000 and position 1,500, copying starts 500 bytes
            // into the block and takes at most 65,036 bytes.
            const size_t piece = size_t(std::min<uint64_t>(size - done, file.blockStart + file.blockFilled - file.position));
            std::memcpy(out + done, file.block + (file.position - file.blockStart), piece);
            done += piece;
            file.position += piece;
        } else if (size - done >= kBlockSize) {
            // Large reads (entry data) go straight to the caller.
            const size_t got = readAt(file, out + done, size - done, file.position);
            done += got;
            file.position += got;
            // readAt has already gone on after short reads, so asking again would gain nothing.
            break;
        } else {
            file.blockStart = file.position;
            file.blockFilled = readAt(file, file.block, kBlockSize, file.position);
            if (file.blockFilled == 0)
                break;
        }
    }
    return done;
}

ZPOS64_T ZCALLBACK tellFile(voidpf, voidpf stream)
{
    return static_cast<ArchiveFile*>(stream)->position;
}

long ZCALLBACK seekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    ArchiveFile& file = *static_cast<ArchiveFile*>(stream);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        file.position = offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
        file.position += offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_END:
        file.position = file.size + offset;
        return 0;
    default:
        return -1;
    }
}

int ZCALLBACK closeFile(voidpf, voidpf stream)
{
    ArchiveFile* file = static_cast<ArchiveFile*>(stream);
    const int result = close(file->descriptor);
    delete file;
    return result;
}

int ZCALLBACK fileError(voidpf, voidpf stream)
{
    return static_cast<ArchiveFile*>(stream)->error;
}

} // namespace

unzFile zipOpenArchiveFile(const char* path)
{
    if (!path || !*path)
        return nullptr;
    // The null slot after readFile is the write callback, left out as openFile refuses write
    // modes. minizip copies the table, so a local one is enough.
    zlib_filefunc64_def functions = {openFile, readFile, nullptr, tellFile, seekFile, closeFile, fileError, nullptr};
    return unzOpen2_64(path, &functions);
}
