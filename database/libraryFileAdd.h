#pragma once

#include <vector>

#include "common/ZBString.h"

class ZBTagFile;
struct TZBDatabaseTrack;

// Fills a fresh record from a media file: the twelve field texts, the ID3v1 genre number, the
// audio properties, the media type and the time it was added. False when rec or tags is null or
// the file cannot be opened. The caller's thread; tags is used by that thread only.
bool readFileTags(const ZBString& path, TZBDatabaseTrack* rec, ZBTagFile* tags);

// The name a local file is known by in the library, so that one file gets one record however a
// drop, a dialog or a folder walk spells it: an absolute path loses doubled separators and "."
// steps (".." steps stay: through a link they lead elsewhere). Other names (URLs, network paths,
// names ending in "$") are given back as they are.
ZBString libraryFileName(const ZBString& path);

// The file names a playlist of lines names, in order. Lines beginning with "#" and lines of fewer
// than two bytes are skipped; lines of 1023 bytes or more are skipped and logged. "file://" lines
// become paths, lines beginning with "/" and Windows drive-letter or network lines stay as
// written, any other line is relative to folder (which ends with a separator) and has its
// backslashes turned into slashes. Playlists come from anywhere: nothing here trusts them.
std::vector<ZBString> readM3uLines(const char* bytes, size_t length, const ZBString& folder);
