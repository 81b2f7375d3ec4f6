#pragma once

#include "common/ZBString.h"

// Which files the library accepts and what kind of media they are, decided from the file name's
// extension (and, for karaoke, from what lies beside the file or inside the archive).
// All of them may be called from any thread.

// True for an audio or video extension, a zip holding CD+G graphics, or a name ending in "cda$",
// "aif$" or "aiff$". With checkExists a missing file is rejected unless its path ends in "$".
bool isMediaFile(const ZBString& path, bool checkExists);

// 1 for a video, 2 for karaoke (every zip; an mp3 or wav with a ".cdg" partner beside it, found
// in any letter case), 0 otherwise. The values match TZBDatabaseTrack::mediatype.
int isVideoFile(const ZBString& path);

// True when the archive holds an entry whose name ends in "cdg" in any letter case.
bool isKaraokeZip(const ZBString& path);

// True for an extension of the video group isMediaFile accepts (".mp4" counts as audio there).
bool hasVideoMediaExtension(const ZBString& path);
