/*
 * Tells video files by name alone, without opening them.
 */
#include "codecs/videoFileExtensions.h"

#include <string>
#include <string_view>

namespace {

// Entries must be lower case, since only the path's extension is lowered before the exact
// comparison; "MP4" here would never match.
constexpr std::string_view kVideoExtensions[] = {
    "avi", "mpg", "mov", "m4v", "mp4", "asf", "wmv", "flv", "mkv", "mpeg", "divx", "vob", "mpe", "m4e", "mp4e",
};

}  // namespace

bool hasVideoFileExtension(const ZBString& path)
{
    ZBString extension = path.getExt();
    extension.makeLower();
    const std::string lower = extension.toStdString();
    for (std::string_view entry : kVideoExtensions)
        if (lower == entry)
            return true;
    return false;
}
