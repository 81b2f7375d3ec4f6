#pragma once

#include "common/ZBString.h"

// A file chooser's wildcard in the toolkit's form ("Lists (*.m3u)|*.m3u|All (*.*)|*.*") with every
// pattern that holds a lower-case letter followed by its upper-case form ("*.m3u;*.M3U"): the
// choosers of this desktop match patterns with letter case, where users expect "SONG.MP3" to be
// offered beside "song.mp3". Descriptions and patterns already present stay as they are. Any thread.
ZBString addUpperCasePatterns(const ZBString& wildcard);
