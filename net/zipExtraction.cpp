/*
 * Walks the directory of a zip archive with minizip and tells whether an entry name ends in "cdg",
 * reading names only and unpacking nothing.
 */
#include "net/zipExtraction.h"

#include <cstring>
#include <strings.h>

#include <minizip/unzip.h>

namespace {

constexpr int kCdgNameBufferSize = 1024;
constexpr int kHighByteScrubLength = 256;

// Names are used as plain bytes; anything outside ASCII in the first 256 becomes "_".
void scrubHighBytes(char* name)
{
    for (int i = 0; i < kHighByteScrubLength && name[i]; ++i)
        if (static_cast<unsigned char>(name[i]) >= 128) name[i] = '_';
}

}  // namespace

bool isCdgFileName(const char* name)
{
    if (!name) return false;
    const size_t length = std::strlen(name);
    // No dot is required, so "songcdg" matches as well as "song.CDG"; the length test keeps the
    // pointer inside names shorter than three.
    return length >= 3 && strcasecmp(name + length - 3, "cdg") == 0;
}

bool zipContainsCdg(const char* utf8Path)
{
    if (!utf8Path || !*utf8Path) return false;
    unzFile archive = unzOpen64(utf8Path);
    if (!archive) return false;

    bool found = false;
    unz_global_info64 info;
    if (unzGetGlobalInfo64(archive, &info) == UNZ_OK && unzGoToFirstFile(archive) == UNZ_OK) {
        char name[kCdgNameBufferSize];
        for (;;) {
            unz_file_info64 entry;
            if (unzGetCurrentFileInfo64(archive, &entry, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
                break;
            // minizip writes no terminator when the name fills the buffer, and the scrubbing and
            // the length test below need one.
            name[sizeof name - 1] = 0;
            scrubHighBytes(name);
            if (isCdgFileName(name)) {
                found = true;
                break;
            }
            if (unzGoToNextFile(archive) != UNZ_OK) break;
        }
    }
    unzClose(archive);
    return found;
}
