/*
 * Loops over write and read until the whole size is moved, or the call fails or moves nothing.
 */
#include "common/ZBDescriptorIO.h"

#include <cerrno>
#include <unistd.h>

size_t writeToDescriptor(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        // An interrupted call moved nothing, so the same offset is tried again.
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            break;
        }
        done += size_t(put);
    }
    return done;
}

size_t readFromDescriptor(int fd, void* data, size_t size)
{
    char* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file leaves errno untouched; only a failure sets it.
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}
