#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "common/ZBString.h"

class ZBList;
struct cJSON;

// The venue's songbook as the song-request clients publish it: the checks and questions on the
// caller's thread before an upload is accepted, and the document built from the library lists on
// the client's thread.

// Uploads accepted so far (GUI thread).
struct ZBSongbookPacing {
    int64_t lastUpload = -1;  // seconds since 1970 of the last accepted upload, -1 for none
};

// What the creator is told when a songbook has no song.
inline constexpr const char* kNoSongbookContent = "no content";

// The most tracks a songbook should hold, and the most songs taken from one list.
inline constexpr int kSongbookMaxTracks = 100000;

struct ZBSongbookAsk {
    int64_t now = 0;           // seconds since 1970
    int pacingSeconds = 120;   // between two accepted uploads
    const char* serviceName = "";  // named in the no-tracks message
    bool hasSongbook = false;  // the venue has one already: asks before replacing it
    std::function<void()> noContent;  // called when the lists hold no tracks
};

// GUI thread, may show modal dialogs (with an empty caption). Refuses an upload too soon after
// the last one, asks before more than kSongbookMaxTracks tracks and before replacing a songbook,
// reports empty lists (noContent and a message), then asks for the songbook's name. True, with
// name set and the upload counted in pacing, when the upload goes ahead.
bool askSongbookUpload(const std::list<ZBList*>& lists, const ZBSongbookAsk& ask, ZBSongbookPacing* pacing,
                       ZBString* name);

// Any thread; the lists must stay alive until it returns. A new array (the caller deletes it) of
// the songs of the non-null lists, list after list, at most maxPerList from each
// (ZBList::exportJson); null when no list gave an array.
cJSON* collectSongbookSongs(const std::list<ZBList*>& lists, int maxPerList);

// Any thread. The unformatted songbook document: {"songbook": {"name", "description", "default",
// "songs"}}, marked as the venue's default; the songs stay the caller's.
std::string songbookDocument(const ZBString& name, const cJSON* songs);
