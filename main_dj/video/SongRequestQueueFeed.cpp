/*
 * Translates between the singers rotation and the song-request client in both directions.
 * Outgoing, each line is flattened into queue entries filled from the library, and the feed sends
 * them after the list has reported a change; incoming, a request is added to the rotation and its
 * line set to await approval. An atomic flag is the only link between the list's notices and the
 * frame update that does the sending.
 */
#include "main_dj/video/SongRequestQueueFeed.h"

#include <utility>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"

ZBKaraokeRequestBase::QueueEntry songRequestEntry(int32_t trackId, const ZBString& singer, float keyAdjust,
                                                  bool playingNow)
{
    ZBKaraokeRequestBase::QueueEntry entry;
    entry.trackId = trackId;
    entry.singer = singer.toStdString();
    entry.keyAdjust = keyAdjust;
    entry.playingNow = playingNow;
    TZBDatabaseTrack record;
    if (trackId >= 0 && ZBDatabase::getInstance()->getTrack(trackId, &record)) {
        entry.filenameId = record.tags[TAG_FILENAME].toStdString();
        entry.artist = record.tags[TAG_ARTIST].toStdString();
        entry.title = record.tags[TAG_TITLE].toStdString();
        entry.discId = record.tags[TAG_ALBUM].toStdString();
    }
    return entry;
}

std::list<ZBKaraokeRequestBase::QueueEntry> rotationQueueEntries(ZBList& rotation)
{
    std::list<ZBKaraokeRequestBase::QueueEntry> entries;
    for (const ZBListItem& line : rotation.getItems()) {
        bool first = true;
        const auto add = [&](int32_t trackId, float keyAdjust) {
            if (trackId < 0)
                return;
            // first is cleared only once a song has been added, so an on-stage line with an own id
            // of -1 and further songs 5 and 9 marks 5 as playing.
            entries.push_back(songRequestEntry(trackId, line.singerName, keyAdjust, first && line.currentSinger));
            first = false;
        };
        add(line.id, line.kadj);
        for (const ZBSingerSong& song : line.moreSongs)
            add(song.id, song.kadj);
    }
    return entries;
}

void addRequestedSong(ZBList& rotation, int32_t trackId, const ZBString& singer, float keyAdjust)
{
    ZBListItem song(trackId);
    song.kadj = keyAdjust;
    const int32_t row = rotation.findSinger(singer);
    if (row < 0) {
        song.singerName = singer;
        song.needsApproval = true;
        rotation.insertItem(song, -1, true, true);
        return;
    }
    // The line is read back after the song went in, so its own name and key adjustment are written
    // again unchanged and only the approval flag differs.
    ZBListItem line;
    rotation.addSongToSinger(song, row, true);
    // The singer's line waits for the host again: the new song has not been approved.
    if (rotation.getItemAt(row, &line))
        rotation.setSingerInfo(row, line.singerName, line.kadj, true);
}

SongRequestQueueFeed::~SongRequestQueueFeed()
{
    detach();
}

void SongRequestQueueFeed::detach()
{
    if (!followed)
        return;
    // The list may have gone with its skin.
    ZBList::visitIfRegistered(followed, nullptr, [this](ZBList* list) { list->removeObserver(this); });
    followed = nullptr;
}

void SongRequestQueueFeed::update(ZBList* rotation, ZBKaraokeRequestBase& client)
{
    // A newly followed list counts as changed, so it is sent once even if it never gives a notice.
    if (rotation != followed) {
        detach();
        followed = rotation;
        if (followed)
            followed->addObserver(this);
        changed.store(true);
    }
    // The flag is cleared before the list is read: a change reported during the send sets it again
    // and goes out with the next update.
    if (!followed || !changed.exchange(false))
        return;
    client.updateQueue(rotationQueueEntries(*followed));
}

void SongRequestQueueFeed::notify(int code)
{
    if (code == kEntriesChanged)
        changed.store(true);
}
