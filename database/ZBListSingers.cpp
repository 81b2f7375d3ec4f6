// Karaoke singer lines of a track list: the singers rotation.

#include <mutex>
#include <utility>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/libraryLog.h"
#include "database/songRequestApproval.h"

namespace {

// Song k of a line: 0 is the line's own, k >= 1 the k-th further song.
void swapSongs(ZBListItem& line, int a, int b)
{
    // Yields pointers to the two fields of song k, so that the line's own song and a further one
    // can be exchanged in the same way although they are stored differently. For k = 2 that is
    // moreSongs[1]. No range is checked here: lineAction checks both indexes before it calls and
    // holds the exclusive lock.
    auto song = [&line](int k) -> std::pair<int32_t*, float*> {
        if (k == 0) return {&line.id, &line.kadj};
        return {&line.moreSongs[k - 1].id, &line.moreSongs[k - 1].kadj};
    };
    auto first = song(a);
    auto second = song(b);
    // The id and its kadj travel together, so each track keeps its own adjustment at its new
    // place. The pointers stay good because nothing resizes moreSongs in between.
    std::swap(*first.first, *second.first);
    std::swap(*first.second, *second.second);
}

}  // namespace

int ZBList::findSinger(const ZBString& singer)
{
    std::shared_lock guard(lock);
    // Singers are compared without regard to case and the lowest row wins when a name occurs
    // twice. Check the -1 for "not found" before passing it on: getSingerName, getNeedsApproval
    // and setSingerInfo take -1 to mean the cursor's row.
    for (size_t row = 0; row < items.size(); ++row)
        if (items[row].singerName.compareNoCase(singer) == 0) return static_cast<int>(row);
    return -1;
}

ZBString ZBList::getSingerName(int row)
{
    std::shared_lock guard(lock);
    // The cursor is read under the lock, so the row is checked against the same list it is then
    // used on. The range check comes after the substitution because the cursor itself may point at
    // no row.
    if (row == -1) row = cursor.load();
    if (row < 0 || row >= static_cast<int>(items.size())) return ZBString();
    return items[row].singerName;
}

bool ZBList::getNeedsApproval(int row)
{
    std::shared_lock guard(lock);
    if (row == -1) row = cursor.load();
    if (row < 0 || row >= static_cast<int>(items.size())) return false;
    return items[row].needsApproval;
}

void ZBList::setSingerInfo(int row, const ZBString& singer, float kadj, bool needsApproval)
{
    {
        // The inner block ends the lock before notifyObservers, since observers are called with no
        // list lock held. A row out of range returns from inside it, so nobody is notified of a
        // change that did not happen.
        std::unique_lock guard(lock);
        if (row == -1) row = cursor.load();
        if (row < 0 || row >= static_cast<int>(items.size())) return;
        ZBListItem& line = items[row];
        line.singerName = singer;
        line.needsApproval = needsApproval;
        // This is the adjustment of the line's own song only; further songs keep the values they
        // were added with.
        line.kadj = kadj;
    }
    notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
}

void ZBList::addSongToSinger(const ZBListItem& song, int row, bool notify)
{
    if (locked.load()) return;
    {
        std::unique_lock guard(lock);
        // Here -1 does not stand for the cursor: a negative row is refused like one past the end.
        if (row < 0 || row >= static_cast<int>(items.size())) return;
        ZBListItem& line = items[row];
        // An id of -1 marks a line whose singer has no song. The new song then becomes the line's
        // own instead of a further one, so song 0 is filled before moreSongs grows.
        if (line.id == -1) {
            line.id = song.id;
            line.kadj = song.kadj;
        } else {
            line.moreSongs.push_back({song.id, song.kadj});
            if (filterActive)
                for (ZBListItem& hidden : allItems)
                    if (hidden.id == line.id) hidden.moreSongs.push_back({song.id, song.kadj});
        }
        savedOrder.clear();
    }
    if (notify) notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
}

bool ZBList::removeSong(int line, int song, int songCount, bool keepEmpty)
{
    // Reported before anything is erased, because reportApproval looks the song up by its present
    // index, and the indexes shift below.
    reportApproval(line, false, song);
    const int row = line <= 0 ? 0 : line;
    bool removeLine = false;
    {
        std::unique_lock guard(lock);
        if (row >= static_cast<int>(items.size())) return false;
        ZBListItem& entry = items[row];
        // The caller's songCount decides whether this is the last song. With keepEmpty the singer
        // stays on a line with id -1; a line that is already empty is removed even then.
        if (songCount == 1) {
            if (!keepEmpty || entry.id == -1) {
                removeLine = true;
            } else {
                entry.id = -1;
                entry.kadj = 0;
            }
        } else if (song == 0 && !entry.moreSongs.empty()) {
            // The first further song moves up to be the line's own: removing song 0 from A with
            // further songs B and C leaves B with C.
            entry.id = entry.moreSongs.front().id;
            entry.kadj = entry.moreSongs.front().kadj;
            entry.moreSongs.erase(entry.moreSongs.begin());
        } else if (song >= 1 && song <= static_cast<int>(entry.moreSongs.size())) {
            // Further songs count from 1 and the vector from 0, so song 2 is element 1. Any other
            // song number falls through and removes nothing.
            entry.moreSongs.erase(entry.moreSongs.begin() + (song - 1));
        }
    }
    if (removeLine) {
        // Done only after the block above has released the lock. The result true tells the caller
        // that the row no longer holds this singer, which kTurnOver depends on.
        removeOneRow(row, true);
        return true;
    }
    notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
    return false;
}

void ZBList::lineAction(int line, int song, int songCount, int action, bool keepEmpty)
{
    if (locked.load() || action > kUnknown) return;

    if (action == kToggleCollapsed || action == kCollapse || action == kExpand) {
        {
            std::unique_lock guard(lock);
            // For the three collapse actions -1 means the cursor's row and other negative lines
            // are refused, unlike the actions further down.
            if (line == -1) line = cursor.load();
            if (line < 0 || line >= static_cast<int>(items.size())) return;
            bool& collapsed = items[line].coll;
            collapsed = action == kToggleCollapsed ? !collapsed : action == kCollapse;
        }
        notifyObservers(ZBNotifyListRefresh::kStateChanged);
        return;
    }

    // The other actions address the first line for a line of 0 or less.
    const int row = line <= 0 ? 0 : line;
    switch (action) {
    case kSongUp:
    case kSongDown: {
        const bool up = action == kSongUp;
        // Moving the first song up or the last one down has no neighbour within the line, so the
        // whole line moves instead. With songCount 3, song 2 going down moves the line, while song
        // 1 going down swaps with song 2.
        if (up && song == 0) {
            moveItemUp(line);
            return;
        }
        if (!up && song == songCount - 1) {
            moveItemDown(line);
            return;
        }
        {
            std::unique_lock guard(lock);
            if (row < static_cast<int>(items.size())) {
                ZBListItem& entry = items[row];
                const int further = static_cast<int>(entry.moreSongs.size());
                const int other = up ? song - 1 : song + 1;
                // Both songs must exist; otherwise nothing changes.
                if (song >= 0 && other >= 0 && song <= further && other <= further) swapSongs(entry, song, other);
            }
        }
        notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
        return;
    }
    case kLineToBottom:
        moveItemToBottom(line);
        return;
    case kRemoveSong:
        removeSong(line, song, songCount, keepEmpty);
        return;
    // Ends a singer's turn: the song just sung goes and the line, with its next song or kept
    // empty, queues at the bottom. Songs A and B become B alone on the last row.
    case kTurnOver:
        // When the line itself went, the row now holds the next singer, who stays in place.
        if (!removeSong(line, 0, songCount, keepEmpty) && (songCount > 1 || keepEmpty)) moveItemToBottom(line);
        return;
    case kMarkOnStage:
    case kUnmarkOnStage: {
        {
            std::unique_lock guard(lock);
            // Marking clears the flag on every row first, so at most one line is the current
            // singer. Unmarking touches only its own row.
            if (action == kMarkOnStage)
                for (ZBListItem& entry : items) entry.currentSinger = false;
            if (row < static_cast<int>(items.size())) items[row].currentSinger = action == kMarkOnStage;
        }
        notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
        return;
    }
    case kApprove: {
        {
            std::unique_lock guard(lock);
            if (row < static_cast<int>(items.size())) items[row].needsApproval = false;
        }
        notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
        // The song number -1 reports the line's own song and the further ones together.
        reportApproval(line, true, -1);
        return;
    }
    case kDeny:
        // The report must precede the removal, as it reads the singer and songs from the row.
        reportApproval(line, false, -1);
        removeOneRow(row, true);
        return;
    default:
        ZBLIBLOG("unknown LineAction");
        return;
    }
}

void ZBList::reportApproval(int line, bool approved, int song)
{
    ZBListItem entry;
    TZBDatabaseTrack rec;
    // Works on its own copy of the line, so no lock is taken here while the approval callbacks
    // run.
    if (!getItemAt(line, &entry) || !ZBDatabase::getInstance()->getTrack(entry.id, &rec)) return;
    // A song of 0 reports just the line's own, -1 this one and then all further songs, and k >= 1
    // only the k-th further song.
    if (song <= 0) onSongRequestApproval(approved, entry.id, rec.tags[TAG_FILENAME], entry.singerName, entry.kadj);
    if (song == 0) return;
    for (size_t k = 1; k <= entry.moreSongs.size(); ++k) {
        if (song != -1 && song != static_cast<int>(k)) continue;
        const ZBSingerSong& further = entry.moreSongs[k - 1];
        TZBDatabaseTrack furtherRec;
        if (ZBDatabase::getInstance()->findTrack(further.id, ZBString(), &furtherRec))
            onSongRequestApproval(approved, further.id, furtherRec.tags[TAG_FILENAME], entry.singerName, further.kadj);
    }
}
