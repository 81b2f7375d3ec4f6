#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <vector>

#include "common/ZBString.h"
#include "database/ZBListItem.h"
#include "database/ZBNotifyListRefresh.h"

struct TZBDatabaseTrack;
struct cJSON;

// An ordered list of library tracks: every playlist, crate, history, search result and singer
// rotation. Rows are positions in `items`, counted from 0; -1 stands for the cursor where an
// operation says so, and rows outside the list are ignored. Every edit ends with a notification
// of the observers, and a locked list ignores edits.
//
// All operations may be called from any thread. Locks, outermost first: a target list's lock,
// a source list's lock, the database lock (shared). The registry and the observer sets have
// mutexes of their own that are only held for a moment and never while calling out, so
// notifications and whole-registry walks cannot deadlock against edits or observer changes.
class ZBList {
public:
    // row, x, y, rowWidth, rowHeight, pointerCode, view, list; true = the click was handled.
    using Callback = std::function<bool(int, float, float, float, float, int, void*, ZBList*)>;

    // Creates a list, applies the pending media filter and registers it. The caller owns it;
    // it calls unregister before deleting it.
    static ZBList* create(const ZBString& name, bool persistent, int type, int subtype);
    // Removes every registry entry of the list; when it returns, no whole-registry walk of
    // another thread still uses the list.
    static bool unregister(ZBList* list);
    static bool moveInRegistry(ZBList* list, ZBList* reference, bool after);
    static void sortRegistryByName();
    // The registered lists in display order (a snapshot).
    static std::vector<ZBList*> getRegisteredLists();
    // Calls visit on every registered list in registry order; a list unregistered meanwhile is
    // skipped, and unregister waits until visit has returned for it.
    static void forEachRegisteredList(const std::function<void(ZBList*)>& visit);
    // Runs visit on list only when it is still registered and cancelled (may be null) is not set,
    // both judged under the registry's lock; unregister waits until visit has returned.
    static bool visitIfRegistered(ZBList* list, const std::atomic<bool>* cancelled,
                                  const std::function<void(ZBList*)>& visit);

    // Files for the library worker (nothing on a locked list).
    void addFile(const ZBString& path);
    void addFolder(const ZBString& path, bool recursive);
    // Names dropped from another program, in order: each existing folder as addFolder (path,
    // true), any other name as addFile. The worker tells them apart, so the caller's thread
    // touches no disk.
    void addDroppedNames(const std::vector<ZBString>& paths);
    // Queues the files an ".m3u" or ".ndl" list names for the worker; clearFirst empties the list.
    bool importList(const ZBString& path, bool clearFirst);
    // The entries whose track the library holds, as a playlist or a spreadsheet table. False,
    // with a log line and any earlier file kept whole, when the file cannot be written.
    bool exportM3u(const ZBString& path);
    bool exportCsv(const ZBString& path);
    // A new array (the caller deletes it): at most maxCount objects when maxCount > 0.
    static cJSON* exportJson(ZBList* list, int maxCount);

    ~ZBList();
    ZBList(const ZBList&) = delete;
    ZBList& operator=(const ZBList&) = delete;

    // Observers, notified in the order added. removeObserver waits for calls of that observer
    // on other threads, so the observer may be destroyed when it returns.
    void addObserver(ZBNotifyListRefresh* observer);
    void removeObserver(ZBNotifyListRefresh* observer);
    // takeLock is kept for callers that hold a registry walk; it changes nothing here.
    void notifyObservers(int code, bool takeLock = true);
    // Notifies (0) every list whose visible entries hold the track.
    static void notifyTrackChanged(int id);

    // Reading.
    int getCount();
    bool getItemAt(int row, ZBListItem* out);
    bool getTrackAt(int row, ZBListItem* outItem, TZBDatabaseTrack* outRecord);
    bool containsTrack(int id, bool includeHidden);
    int getCursor() const { return cursor.load(std::memory_order_relaxed); }
    int getPlayingIndex() const { return playingRow.load(std::memory_order_relaxed); }
    int getSelectedCount() const { return selectedCount.load(std::memory_order_relaxed); }
    int getFirstSelectedIndex();
    int getLastSelectedIndex();
    ZBString getName();
    void setName(const ZBString& newName);
    int getType() const { return type; }
    int getSubtype() const { return subtype; }
    bool isPersistent() const { return persistent; }
    bool isLocked() const { return locked.load(std::memory_order_relaxed); }
    int getSortColumn() const { return sortColumn.load(std::memory_order_relaxed); }
    int getSortDirection() const { return sortDirection.load(std::memory_order_relaxed); }

    // Editing the entries. With lock false (here and in setCursor and setPlayingIndex) the caller
    // holds the list lock exclusively: nothing is notified then, because an observer reading the
    // list would wait for that lock; the caller notifies once it has let go.
    void insertItem(const ZBListItem& item, int row, bool notify, bool lock);
    void removeItem(int row, bool notify);
    bool removeTrack(int id);
    void setItems(const std::vector<ZBListItem>& entries);
    int removeTrackForSinger(int id, const ZBString& singer);
    void clear();
    void setHid(int value, int row);
    // Drops entries whose track the database no longer holds (after dead-file removal);
    // returns whether anything was removed.
    bool removeMissingTracks();

    // The library file: a copy of the visible entries, and appending the entries read for the
    // list (the saved order is dropped; the cursor is set, observers are told once).
    std::vector<ZBListItem> getItems();
    void appendLoadedEntries(const std::vector<ZBListItem>& entries, int cursorRow);

    // Moving entries within the list (the cursor and playing row stay on their entries) and
    // copying entries into another list. A negative row stands for the cursor in the four moves.
    void moveItem(int from, int to);
    void moveItemToTop(int row);
    void moveItemToBottom(int row);
    void moveItemUp(int row);
    void moveItemDown(int row);
    void copyItemsTo(ZBList* target, bool selectedOnly);

    // Karaoke singer lines: a line's own song is (id, kadj), its further songs follow in
    // moreSongs. Row -1 stands for the cursor where the reading operations take a row.
    int findSinger(const ZBString& name);
    ZBString getSingerName(int row);
    bool getNeedsApproval(int row);
    void setSingerInfo(int row, const ZBString& name, float kadj, bool needsApproval);
    void addSongToSinger(const ZBListItem& song, int row, bool notify);
    // What lineAction does to a line (the numbers are what callers pass).
    enum LineAction : int {
        kToggleCollapsed = 0,
        kCollapse = 1,
        kExpand = 2,
        kSongUp = 3,
        kSongDown = 4,
        kLineToBottom = 5,
        kRemoveSong = 6,
        kTurnOver = 7,       // the line's own song is sung: it goes, and the line moves to the bottom
        kMarkOnStage = 8,    // the line alone is marked as the singer now on stage
        kUnmarkOnStage = 9,
        kApprove = 10,
        kDeny = 11,
        kUnknown = 12,
    };
    // keepEmpty keeps a singer whose last song is gone as an empty line.
    void lineAction(int line, int song, int songCount, int action, bool keepEmpty);
    // Reports the line's songs (all for song -1, the line's own for 0, further song k for k) to
    // the song-request approval hook.
    void reportApproval(int line, bool approved, int song);

    // Cursor, playing row and selection (also on a locked list).
    void setCursor(int row, bool bringIntoView, bool lock = true);
    void setPlayingIndex(int row, bool lock = true);
    void selectItem(int row, int mode);
    void selectAll(bool deselect);
    void selectRange(int from, int to, int mode);

    // One iteration per list at a time: begin, next until false, end. The list lock is held
    // exclusively from begin to end, so iterations on several threads take turns.
    void beginIteration(bool selectedOnly);
    bool nextItem(ZBListItem* out);
    bool nextTrack(ZBListItem* outItem, TZBDatabaseTrack* outRecord);
    void endIteration();

    // Other operations.
    void setCallback(Callback newCallback);
    bool invokeCallback(int row, float x, float y, float rowWidth, float rowHeight, int pointerCode, void* view);
    void setLocked(bool on) { locked.store(on, std::memory_order_relaxed); }
    void resetSortColumn() { sortColumn.store(0, std::memory_order_relaxed); }
    bool isSingerList() const { return singerList.load(std::memory_order_relaxed); }
    void setSingerList(bool on);

    // Filtering. genres: ids ended by the first negative value (null or a negative first value:
    // any genre); mediaType -1 any; year and BPM bounds <= 0 none; empty texts any; added bounds
    // < 0 none. A forced filter can only be replaced or ended by a forced call.
    void setFilter(const int32_t* genres, int mediaType, int yearFrom, int yearTo, int bpmFrom, int bpmTo,
                   const ZBString& artist, const ZBString& album, bool newOnly, int64_t addedFrom,
                   int64_t addedTo, bool force);
    void clearFilter(bool force);
    static void setFilterAll(const int32_t* genres, int mediaType, int yearFrom, int yearTo, int bpmFrom,
                             int bpmTo, const ZBString& artist, const ZBString& album, bool newOnly,
                             int64_t addedFrom, int64_t addedTo, bool force);
    static void clearAllFilters(bool force);
    void setFilterEnabled(bool on) { filterEnabled.store(on, std::memory_order_relaxed); }
    bool isFilterActive();
    // Caller holds this list's lock and the database lock shared.
    bool matchesFilter(const ZBListItem& item) const;

    // Sorting by a tag column (stable; the cursor and playing row stay on their entries),
    // shuffling, and going back to the order before the first reordering.
    void sort(int column, bool ascending);
    void shuffle();
    bool hasSavedOrder();
    void restoreSavedOrder();

private:
    struct FilterCriteria {
        static constexpr int kMaxGenres = 256;
        int32_t genres[kMaxGenres];
        int32_t mediaType = -1;
        int32_t yearFrom = -1;
        int32_t yearTo = -1;
        int32_t bpmFrom = -1;
        int32_t bpmTo = -1;
        ZBString artist;
        ZBString album;
        bool newOnly = false;
        int64_t addedFrom = -1;
        int64_t addedTo = -1;
        FilterCriteria() { genres[0] = -1; }
    };

    ZBList(const ZBString& name, bool persistent, int type, int subtype);

    // Each needs the list lock held exclusively.
    void recountSelected();
    void insertLocked(const ZBListItem& item, int row);
    void removeRowLocked(int row);
    // The one-entry removal (whatever the selection), then notifications 0 (when asked) and 2.
    void removeOneRow(int row, bool notifyEntries);
    // After a move: notifications 1 and 2 when the cursor moved, then 0.
    void notifyMoved(bool cursorMoved);
    // Removes a song of a line (action 6); true when the whole line went.
    bool removeSong(int line, int song, int songCount, bool keepEmpty);
    void eraseFromAllItems(int32_t id);
    bool entryIsVisible(const ZBListItem& item) const;  // takes the database lock shared
    static int clampRow(int row, int count);

    Callback callback;
    std::shared_mutex lock;
    ZBString name;
    const int type;
    const int subtype;
    std::atomic<int32_t> cursor{-1};
    std::atomic<int32_t> playingRow{-1};
    std::atomic<int32_t> sortColumn{0};
    std::atomic<int32_t> sortDirection{1};
    std::atomic<bool> locked{false};
    const bool persistent;
    std::vector<ZBListItem> items;
    std::vector<ZBListItem> savedOrder;
    std::vector<ZBListItem> allItems;
    size_t iterPos = 0;
    bool iterSelectedOnly = false;
    std::atomic<int32_t> selectedCount{0};
    std::atomic<bool> singerList{false};
    bool filterActive = false;
    std::atomic<bool> filterEnabled{true};
    int32_t savedCursor = -1;
    int32_t savedPlayingRow = -1;
    FilterCriteria filter;
    bool filterForced = false;

    // The media type of the last list-filter command; lists created later take it on.
    static std::atomic<int32_t> pendingMediaFilter;

    // Guarded by the registry mutex.
    int walkPins = 0;
    // Guarded by the observer mutex.
    std::vector<ZBNotifyListRefresh*> observers;
};
