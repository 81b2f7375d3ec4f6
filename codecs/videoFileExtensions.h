#pragma once

#include "common/ZBString.h"

// True when the file name's extension, in any letter case, is one of the video extensions
// ("avi", "mpg", "mov", "m4v", "mp4", "asf", "wmv", "flv", "mkv", "mpeg", "divx", "vob", "mpe",
// "m4e", "mp4e"). The video decoder takes such files for their pictures, and the library counts
// them as video. Any thread.
bool hasVideoFileExtension(const ZBString& path);
