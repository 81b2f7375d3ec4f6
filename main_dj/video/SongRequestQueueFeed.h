#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "common/ZBString.h"
#include "database/ZBNotifyListRefresh.h"
#include "integrations/songrequest/ZBKaraokeRequestBase.h"

class ZBList;

// The karaoke singers rotation as the song-request service sees it: its songs as queue entries,
// the guests' requests as songs awaiting the host's approval, and the feed that sends the
// rotation to the service after it changed. GUI thread unless said otherwise.

// A singer's song with the track's file name, artist, title and album (as disc id) from the
// library; the texts stay empty for a track the library does not hold. Any thread.
ZBKaraokeRequestBase::QueueEntry songRequestEntry(int32_t trackId, const ZBString& singer, float keyAdjust,
                                                  bool playingNow);

// The rotation's songs in order: each line's own song, then its further songs. The first song
// of the singer on stage is the one playing now. Emptied lines give nothing.
std::list<ZBKaraokeRequestBase::QueueEntry> rotationQueueEntries(ZBList& rotation);

// A guest's request: the song joins the singer's line, or a new line at the end of the rotation,
// and the line awaits the host's approval. No question is asked.
void addRequestedSong(ZBList& rotation, int32_t trackId, const ZBString& singer, float keyAdjust);

// Hands the rotation to the client after it changed, once per update at most.
class SongRequestQueueFeed : public ZBNotifyListRefresh {
public:
    ~SongRequestQueueFeed() override;

    // Once a frame, under the skin lock: follows rotation (another list after a skin change,
    // null when there is none) and, when it changed since the last send, sends it whole.
    void update(ZBList* rotation, ZBKaraokeRequestBase& client);
    // Stops following the rotation.
    void detach();

    // Any thread: the rotation changed.
    void notify(int code) override;

private:
    ZBList* followed = nullptr;
    std::atomic<bool> changed{false};
};
