#pragma once

#include <list>
#include <string>

#include "common/ZBString.h"

class ZBList;
struct cJSON;

// The venue's songbook as the BMQ service takes it: the song objects of library lists and the
// document that carries them.

// A new array (the caller deletes it) of the songs of the non-null lists, list after list, at most
// maxPerList from each (ZBList::exportJson); null when no list gave an array. Any thread; the
// lists must stay alive until it returns.
cJSON* collectSongbookSongs(const std::list<ZBList*>& lists, int maxPerList);

// The unformatted songbook document: its name, the fixed description, marked as the venue's
// default, and the songs (which stay the caller's).
std::string songbookDocument(const ZBString& name, const cJSON* songs);
