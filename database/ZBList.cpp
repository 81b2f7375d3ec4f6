/*
 * Keeps the entries of track lists and the registry that holds the program's lists in order. An
 * edit takes the list's own lock, changes items (and allItems, the unfiltered set, while a filter
 * is active), lets the lock go and then tells the observers, so that these can read the list.
 * Registry and observer sets have a mutex each, and neither is held while foreign code, a visit or
 * an observer, runs. A list enters the registry through create and must leave it through
 * unregister before it is deleted, since the destructor does not take it out. Functions with a
 * takeLock parameter expect the caller to hold the list's lock when it is false.
 */
#include "database/ZBList.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"

namespace {

// The registry: membership and order only. Whole-registry walks pin each list while they visit
// it instead of holding a lock across the visit, so a walk that takes list locks and notifies
// can never wait behind a writer of the registry.
struct Registry {
    // Also guards walkPins and name of the lists, which are read and written under it.
    std::mutex mutex;
    std::condition_variable unpinned;
    std::vector<ZBList*> lists;
};

Registry& registry()
{
    // Made on first use and not destroyed, so threads still running while the process ends can go
    // on using it.
    static Registry* instance = new Registry();
    return *instance;
}

// Observer sets of every list. Calls of an observer are tracked so that removeObserver can wait
// for them to end; the mutex itself is never held while an observer runs.
struct ObserverCalls {
    // Guards the observers vector of every list as well as running.
    std::mutex mutex;
    std::condition_variable finished;
    // One entry for each call in progress; the same pair stands here twice when two threads notify
    // the same observer of the same list at once.
    std::vector<std::pair<const ZBList*, ZBNotifyListRefresh*>> running;
};

ObserverCalls& observerCalls()
{
    static ObserverCalls* instance = new ObserverCalls();
    return *instance;
}

// Lists this thread is visiting now, innermost last, with a repeat for a nested visit. unregister
// sets these against walkPins, because waiting for its own thread's visits would never end.
thread_local std::vector<const ZBList*> pinnedByThisThread;
// The part of ObserverCalls::running that belongs to this thread. removeObserver and the
// destructor discount these calls, so both may be used from inside notify.
thread_local std::vector<std::pair<const ZBList*, ZBNotifyListRefresh*>> callsOnThisThread;

template <typename T>
int countOf(const std::vector<T>& values, const T& value)
{
    return static_cast<int>(std::count(values.begin(), values.end(), value));
}

ZBDatabase& database() { return *ZBDatabase::getInstance(); }

// Holds the database lock shared for a scope.

}  // namespace

// ---- Registry and lifetime ----

std::atomic<int32_t> ZBList::pendingMediaFilter{-1};

ZBList::ZBList(const ZBString& listName, bool isPersistent, int listType, int listSubtype)
    : name(listName), type(listType), subtype(listSubtype), persistent(isPersistent)
{
}

// The filter is set before the list is registered, so no registry walk can meet the list without
// it. A media type of 0 counts as a filter; only a negative value means none is pending.
ZBList* ZBList::create(const ZBString& name, bool persistent, int type, int subtype)
{
    ZBList* list = new ZBList(name, persistent, type, subtype);
    const int32_t mediaType = pendingMediaFilter.load();
    if (mediaType >= 0)
        list->setFilter(nullptr, mediaType, -1, -1, -1, -1, ZBString(), ZBString(), false, -1, -1, false);
    Registry& reg = registry();
    std::lock_guard guard(reg.mutex);
    reg.lists.push_back(list);
    return list;
}

// Takes the list out of the registry and returns once no other thread is visiting it; the list
// itself is not deleted. Example: called from a visit of that list, walkPins is 1 and this
// thread's count is 1, so it returns at once; with a second thread visiting too, 2 is more than 1
// and it waits for that one.
bool ZBList::unregister(ZBList* list)
{
    if (!list) return false;
    Registry& reg = registry();
    std::unique_lock guard(reg.mutex);
    // Erased before the wait: walks pin a list only after finding it here, so from now on walkPins
    // can only fall.
    reg.lists.erase(std::remove(reg.lists.begin(), reg.lists.end(), list), reg.lists.end());
    // The library worker must not fill a list that is going away, nor a later one that happens
    // to get the same address: its operations for this list go now, under the registry's lock.
    ZBDatabase::getInstance()->forgetList(list);
    // Walks of other threads may be visiting it; a walk on this thread is further up our own
    // stack and cannot be waited for.
    reg.unpinned.wait(guard, [list] { return list->walkPins <= countOf(pinnedByThisThread, static_cast<const ZBList*>(list)); });
    return true;
}

// Both lists are looked up before anything changes, so a false answer leaves the order as it was.
// Example: moving A after C in A, B, C first gives B, C, and then B, C, A.
bool ZBList::moveInRegistry(ZBList* list, ZBList* reference, bool after)
{
    if (!list || !reference || list == reference) return false;
    Registry& reg = registry();
    std::lock_guard guard(reg.mutex);
    auto from = std::find(reg.lists.begin(), reg.lists.end(), list);
    if (from == reg.lists.end()) return false;
    if (std::find(reg.lists.begin(), reg.lists.end(), reference) == reg.lists.end()) return false;
    reg.lists.erase(from);
    // Searched again because the erase shifted the elements and made earlier iterators invalid.
    auto at = std::find(reg.lists.begin(), reg.lists.end(), reference);
    if (after) ++at;
    reg.lists.insert(at, list);
    return true;
}

// Lists whose names differ only in case keep their relative order. The names are read directly,
// since getName would lock the same mutex a second time and hang.
void ZBList::sortRegistryByName()
{
    Registry& reg = registry();
    std::lock_guard guard(reg.mutex);
    std::stable_sort(reg.lists.begin(), reg.lists.end(),
                     [](const ZBList* a, const ZBList* b) { return a->name.compareNoCase(b->name) < 0; });
}

// The copy does not keep the lists alive: once the mutex is free a pointer in it may go stale, so
// it must be looked up again before use, as forEachRegisteredList does.
std::vector<ZBList*> ZBList::getRegisteredLists()
{
    Registry& reg = registry();
    std::lock_guard guard(reg.mutex);
    return reg.lists;
}

// Visits the lists registered at the start of the walk, minus those unregistered before their
// turn; lists added meanwhile are not visited. The mutex is free during visit, so visit may call
// the registry functions. The pin is given back through the list, so the object must still exist
// when visit returns.
void ZBList::forEachRegisteredList(const std::function<void(ZBList*)>& visit)
{
    Registry& reg = registry();
    std::vector<ZBList*> snapshot = getRegisteredLists();
    for (ZBList* list : snapshot) {
        {
            std::lock_guard guard(reg.mutex);
            // The snapshot may hold lists deleted since it was taken: look the pointer up in the
            // registry before touching the list itself.
            if (std::find(reg.lists.begin(), reg.lists.end(), list) == reg.lists.end()) continue;
            ++list->walkPins;
        }
        pinnedByThisThread.push_back(list);
        visit(list);
        pinnedByThisThread.pop_back();
        {
            std::lock_guard guard(reg.mutex);
            --list->walkPins;
        }
        // Wakes every waiter, since all unregister calls share one condition variable and each
        // waits for its own list.
        reg.unpinned.notify_all();
    }
}

// Checks and pins in one hold of the mutex, so an unregister comes either before, and the lookup
// fails, or after, and waits for the visit to end. The lookup cannot tell a new list at a reused
// address from the old one; the cancelled flag can. True means that visit ran.
bool ZBList::visitIfRegistered(ZBList* list, const std::atomic<bool>* cancelled,
                               const std::function<void(ZBList*)>& visit)
{
    if (!list) return false;
    Registry& reg = registry();
    {
        std::lock_guard guard(reg.mutex);
        if (cancelled && cancelled->load()) return false;
        if (std::find(reg.lists.begin(), reg.lists.end(), list) == reg.lists.end()) return false;
        ++list->walkPins;
    }
    pinnedByThisThread.push_back(list);
    visit(list);
    pinnedByThisThread.pop_back();
    {
        std::lock_guard guard(reg.mutex);
        --list->walkPins;
    }
    reg.unpinned.notify_all();
    return true;
}

ZBList::~ZBList()
{
    // Runs while the observers are still entered, so they hear of the emptying, unless the list is
    // locked, when clear does nothing.
    clear();
    ObserverCalls& calls = observerCalls();
    std::unique_lock guard(calls.mutex);
    observers.clear();
    // Waits for calls made by other threads only. With three running calls for this list, one of
    // them on this thread, others is 2 and the wait goes on until those two have ended.
    calls.finished.wait(guard, [this, &calls] {
        int others = 0;
        for (const auto& call : calls.running)
            if (call.first == this) ++others;
        for (const auto& call : callsOnThisThread)
            if (call.first == this) --others;
        return others <= 0;
    });
}

// Returns a copy made under the registry's mutex, so it must not be called by code that already
// holds that mutex.
ZBString ZBList::getName()
{
    std::lock_guard guard(registry().mutex);
    return name;
}

// Neither sorts the registry anew nor notifies; a caller that needs either does it afterwards.
void ZBList::setName(const ZBString& newName)
{
    std::lock_guard guard(registry().mutex);
    name = newName;
}

// ---- Observers ----

void ZBList::addObserver(ZBNotifyListRefresh* observer)
{
    if (!observer) return;
    std::lock_guard guard(observerCalls().mutex);
    // An observer added twice is called twice for each notification, while one removeObserver
    // takes out both entries.
    observers.push_back(observer);
}

// After the return no other thread is inside a call of this observer for this list, so the
// observer can then be destroyed. The caller must not hold a lock that the observer's notify
// needs, or the two wait for each other.
void ZBList::removeObserver(ZBNotifyListRefresh* observer)
{
    ObserverCalls& calls = observerCalls();
    std::unique_lock guard(calls.mutex);
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
    const std::pair<const ZBList*, ZBNotifyListRefresh*> key(this, observer);
    calls.finished.wait(guard, [&] { return countOf(calls.running, key) <= countOf(callsOnThisThread, key); });
}

void ZBList::notifyObservers(int code, bool takeLock)
{
    ObserverCalls& calls = observerCalls();
    std::unique_lock guard(calls.mutex);
    // A copy, because observers may be added or removed while the mutex is released for a call.
    // One added during the round is first called in the next.
    const std::vector<ZBNotifyListRefresh*> snapshot = observers;
    for (ZBNotifyListRefresh* observer : snapshot) {
        // An observer removed by another thread meanwhile is not called any more.
        if (std::find(observers.begin(), observers.end(), observer) == observers.end()) continue;
        const std::pair<const ZBList*, ZBNotifyListRefresh*> key(this, observer);
        calls.running.push_back(key);
        callsOnThisThread.push_back(key);
        guard.unlock();
        observer->notify(code);
        guard.lock();
        // Calls on one thread nest, so the last entry is the one pushed above. In running, other
        // threads may have added entries since, hence the search there.
        callsOnThisThread.pop_back();
        calls.running.erase(std::find(calls.running.begin(), calls.running.end(), key));
        calls.finished.notify_all();
    }
}

// Looks at the visible entries only, so a list where the filter hides the track is not notified.
// The list's lock is released before its observers run.
void ZBList::notifyTrackChanged(int id)
{
    forEachRegisteredList([id](ZBList* list) {
        bool shown;
        {
            std::shared_lock guard(list->lock);
            shown = std::any_of(list->items.begin(), list->items.end(), [id](const ZBListItem& item) { return item.id == id; });
        }
        if (shown) list->notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
    });
}

// ---- Reading ----

int ZBList::getCount()
{
    std::shared_lock guard(lock);
    // With a filter active this is the number of visible entries, not of all.
    return static_cast<int>(items.size());
}

// A null out only asks whether the row exists.
bool ZBList::getItemAt(int row, ZBListItem* out)
{
    std::shared_lock guard(lock);
    if (row < 0 || row >= static_cast<int>(items.size())) return false;
    if (out) *out = items[row];
    return true;
}

// When the row exists but the database has no record for it, the answer is false although outItem
// has been filled.
bool ZBList::getTrackAt(int row, ZBListItem* outItem, TZBDatabaseTrack* outRecord)
{
    if (!outItem || !outRecord || !getItemAt(row, outItem)) return false;
    return database().getTrack(outItem->id, outRecord);
}

bool ZBList::containsTrack(int id, bool includeHidden)
{
    std::shared_lock guard(lock);
    auto hasId = [id](const ZBListItem& item) { return item.id == id; };
    if (std::any_of(items.begin(), items.end(), hasId)) return true;
    // allItems is filled only while a filter is active; without one, items is already the whole
    // list.
    return filterActive && includeHidden && std::any_of(allItems.begin(), allItems.end(), hasId);
}

int ZBList::getFirstSelectedIndex()
{
    std::shared_lock guard(lock);
    for (size_t row = 0; row < items.size(); ++row)
        if (items[row].ins) return static_cast<int>(row);
    return -1;
}

int ZBList::getLastSelectedIndex()
{
    std::shared_lock guard(lock);
    // The test comes before the decrement, so the unsigned row cannot wrap: three entries give
    // rows 2, 1, 0, and an empty list gives none.
    for (size_t row = items.size(); row-- > 0;)
        if (items[row].ins) return static_cast<int>(row);
    return -1;
}

// ---- Editing ----

void ZBList::recountSelected()
{
    // The caller holds the list's lock. Used after bulk changes, where keeping the count entry by
    // entry would not pay.
    selectedCount.store(static_cast<int32_t>(std::count_if(items.begin(), items.end(), [](const ZBListItem& item) { return item.ins; })));
}

// -1 means no row and stays so, while other negative values become the first row. With a count of
// 5, -3 gives 0 and 9 gives 4; an empty list gives -1.
int ZBList::clampRow(int row, int count)
{
    if (row == -1) return -1;
    if (count <= 0) return -1;
    return std::clamp(row, 0, count - 1);
}

// Takes the database lock while the caller holds the list's lock. setItems and removeMissingTracks
// nest the two in this order too, and new code must keep to it, or two threads could block each
// other.
bool ZBList::entryIsVisible(const ZBListItem& item) const
{
    ZBDatabase::SharedLock databaseLock;
    return matchesFilter(item);
}

// The caller holds the list's lock exclusively. A negative row, or one at or past the end,
// appends. Under a filter the entry goes to the end of allItems whatever the row, and enters items
// only when it matches.
void ZBList::insertLocked(const ZBListItem& item, int row)
{
    const int count = static_cast<int>(items.size());
    if (row >= count) row = -1;
    if (row < 0) row = -1;
    bool entered = true;
    if (filterActive) {
        allItems.push_back(item);
        entered = entryIsVisible(item);
    }
    if (!entered) return;
    if (row < 0) {
        items.push_back(item);
    } else {
        items.insert(items.begin() + row, item);
        // Keeps playingRow on the same entry: with row 1 playing, an insert at row 1 moves it to
        // 2, and an insert at row 2 leaves it at 1.
        if (playingRow.load() >= row) playingRow.fetch_add(1);
    }
    if (item.ins) selectedCount.fetch_add(1);
}

void ZBList::insertItem(const ZBListItem& item, int row, bool notify, bool takeLock)
{
    if (locked.load()) return;
    if (!takeLock) {
        // On this path notify has no effect and savedOrder is left as it is.
        insertLocked(item, row);   // the caller holds the lock and notifies once it lets go
        return;
    }
    {
        std::unique_lock guard(lock);
        insertLocked(item, row);
        savedOrder.clear();
    }
    if (notify) notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
}

void ZBList::eraseFromAllItems(int32_t id)
{
    allItems.erase(std::remove_if(allItems.begin(), allItems.end(), [id](const ZBListItem& item) { return item.id == id; }),
                   allItems.end());
}

// The caller holds the lock exclusively and has checked row. With five entries and row 2 playing,
// removing row 0 makes playingRow 1; removing row 2 leaves it at 2, now the following entry. If
// the last row, 4, was playing and goes, playingRow becomes 3.
void ZBList::removeRowLocked(int row)
{
    savedOrder.clear();
    const int last = static_cast<int>(items.size()) - 1;
    const int playing = playingRow.load();
    if (playing == row) {
        if (row == last) playingRow.store(playing - 1);
    } else if (row < playing) {
        playingRow.store(playing - 1);
    }
    // Read before the erase, after which this position holds another entry or none.
    const int32_t id = items[row].id;
    if (items[row].ins) selectedCount.fetch_sub(1);
    items.erase(items.begin() + row);
    if (filterActive) eraseFromAllItems(id);
    if (items.empty()) {
        cursor.store(-1);
        playingRow.store(-1);
    }
}

// A selection takes precedence: if entries are selected, all of them go and row is ignored.
// Otherwise row is removed, with -1 standing for the cursor row.
void ZBList::removeItem(int row, bool notify)
{
    if (locked.load()) return;
    {
        std::unique_lock guard(lock);
        if (selectedCount.load() > 0) {
            std::vector<int32_t> removedIds;
            // Collected before the removal, because remove_if overwrites the removed entries and
            // their ids could not be read afterwards.
            for (const ZBListItem& item : items)
                if (item.ins) removedIds.push_back(item.id);
            items.erase(std::remove_if(items.begin(), items.end(), [](const ZBListItem& item) { return item.ins; }), items.end());
            selectedCount.store(0);
            if (filterActive)
                for (int32_t id : removedIds) eraseFromAllItems(id);
            cursor.store(-1);
            playingRow.store(-1);
            // Released by hand so that observers can read the list during the notification.
            guard.unlock();
            if (notify) notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
            return;
        }
        if (row == -1) row = cursor.load();
        if (row < 0 || row >= static_cast<int>(items.size())) return;
        removeRowLocked(row);
    }
    if (notify) notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
    // Sent after a single-row removal even when notify is false, which holds back only
    // kEntriesChanged.
    notifyObservers(ZBNotifyListRefresh::kShowCursor);
}

// Removes every entry of the track. The answer and the notification concern visible entries: when
// only hidden ones went, it returns false and observers hear nothing.
bool ZBList::removeTrack(int id)
{
    if (locked.load()) return false;
    bool removed;
    {
        std::unique_lock guard(lock);
        const size_t before = items.size();
        items.erase(std::remove_if(items.begin(), items.end(), [id](const ZBListItem& item) { return item.id == id; }), items.end());
        removed = items.size() != before;
        if (removed) recountSelected();
        if (filterActive) eraseFromAllItems(id);
    }
    if (removed) notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
    return removed;
}

// Replaces the whole content but keeps the filter: all entries go to allItems and the matching
// ones to items, in the given order.
void ZBList::setItems(const std::vector<ZBListItem>& entries)
{
    if (locked.load()) return;
    {
        std::unique_lock guard(lock);
        savedCursor = -1;
        savedPlayingRow = -1;
        cursor.store(-1);
        playingRow.store(-1);
        items.clear();
        allItems.clear();
        savedOrder.clear();
        if (filterActive) {
            allItems = entries;
            // Held across the loop, which is why matchesFilter is called directly and not through
            // entryIsVisible, which would take the lock for each entry.
            ZBDatabase::SharedLock databaseLock;
            for (const ZBListItem& entry : allItems)
                if (matchesFilter(entry)) items.push_back(entry);
        } else {
            items = entries;
        }
        // The new entries may arrive with ins already set.
        recountSelected();
    }
    notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
}

int ZBList::removeTrackForSinger(int id, const ZBString& singer)
{
    if (locked.load()) return 0;
    int removedVisible, removedHidden = 0;
    {
        std::unique_lock guard(lock);
        auto sameLine = [id, &singer](const ZBListItem& item) {
            return item.id == id && item.singerName.compareNoCase(singer) == 0;
        };
        const size_t before = items.size();
        items.erase(std::remove_if(items.begin(), items.end(), sameLine), items.end());
        removedVisible = static_cast<int>(before - items.size());
        if (removedVisible > 0) recountSelected();
        if (filterActive) {
            const size_t hiddenBefore = allItems.size();
            allItems.erase(std::remove_if(allItems.begin(), allItems.end(), sameLine), allItems.end());
            removedHidden = static_cast<int>(hiddenBefore - allItems.size());
        }
    }
    // The larger number, not the sum, since a visible entry also stands in allItems: one visible
    // and two in allItems means two were removed, not three.
    const int removed = std::max(removedVisible, removedHidden);
    if (removed > 0) notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
    return removed;
}

void ZBList::clear()
{
    if (locked.load()) return;
    {
        std::unique_lock guard(lock);
        items.clear();
        allItems.clear();
        savedOrder.clear();
        cursor.store(-1);
        playingRow.store(-1);
        selectedCount.store(0);
    }
    notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
}

// Applies to the selected entries, or to row (-1: the cursor row) when none is selected. The ids
// are gathered first, so the list's lock is no longer held when the database is changed.
void ZBList::setHid(int value, int row)
{
    std::vector<int32_t> ids;
    {
        std::shared_lock guard(lock);
        if (selectedCount.load() <= 0) {
            if (row == -1) row = cursor.load();
            if (row >= 0 && row < static_cast<int>(items.size())) ids.push_back(items[row].id);
        } else {
            for (const ZBListItem& item : items)
                if (item.ins) ids.push_back(item.id);
        }
    }
    for (int32_t id : ids)
        if (id >= 0) database().setHid(id, value);
}

bool ZBList::removeMissingTracks()
{
    std::unique_lock guard(lock);
    bool removed = false;
    {
        // One hold for both passes, so items and allItems are judged by the same state of the
        // database; it also covers the use of getTrackPtr.
        ZBDatabase::SharedLock databaseLock;
        auto missing = [](const ZBListItem& item) { return database().getTrackPtr(item.id) == nullptr; };
        const size_t before = items.size();
        items.erase(std::remove_if(items.begin(), items.end(), missing), items.end());
        removed = items.size() != before;
        if (filterActive) {
            const size_t hiddenBefore = allItems.size();
            allItems.erase(std::remove_if(allItems.begin(), allItems.end(), missing), allItems.end());
            removed = removed || allItems.size() != hiddenBefore;
        }
    }
    if (!removed) return false;
    savedOrder.clear();
    recountSelected();
    // Released first because setCursor below takes the lock itself.
    guard.unlock();
    resetSortColumn();
    setCursor(-1, false, true);
    notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
    return true;
}

std::vector<ZBListItem> ZBList::getItems()
{
    std::shared_lock guard(lock);
    return items;
}

// Adds the entries at the end, then places the cursor, so cursorRow counts in the grown list:
// three entries in an empty list with cursorRow 7 put it on row 2. For a locked list the cursor is
// still set and the observers are still told.
void ZBList::appendLoadedEntries(const std::vector<ZBListItem>& entries, int cursorRow)
{
    {
        std::unique_lock guard(lock);
        savedOrder.clear();
        // Like insertItem: a locked list takes nothing, a filtered one keeps hidden entries aside.
        if (!locked.load())
            for (const ZBListItem& entry : entries) insertLocked(entry, -1);
        cursor.store(clampRow(cursorRow, static_cast<int>(items.size())));
    }
    notifyObservers(ZBNotifyListRefresh::kStateChanged);
    notifyObservers(ZBNotifyListRefresh::kShowCursor);
    notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
}

// ---- Cursor, playing row, selection ----

void ZBList::setCursor(int row, bool bringIntoView, bool takeLock)
{
    if (!takeLock) {
        // Clamped against the visible entries, so the caller must already hold the lock for the
        // size to stay true.
        cursor.store(clampRow(row, static_cast<int>(items.size())));   // the caller notifies
        return;
    }
    {
        std::unique_lock guard(lock);
        cursor.store(clampRow(row, static_cast<int>(items.size())));
    }
    notifyObservers(ZBNotifyListRefresh::kStateChanged);
    if (bringIntoView) notifyObservers(ZBNotifyListRefresh::kShowCursor);
}

void ZBList::setPlayingIndex(int row, bool takeLock)
{
    if (!takeLock) {
        // As with the cursor, -1 means that no row is playing and a row past the end becomes the
        // last one.
        playingRow.store(clampRow(row, static_cast<int>(items.size())));   // the caller notifies
        return;
    }
    {
        std::unique_lock guard(lock);
        playingRow.store(clampRow(row, static_cast<int>(items.size())));
    }
    notifyObservers(ZBNotifyListRefresh::kStateChanged);
}

// Mode 1 selects, 0 deselects and -1 toggles; another mode changes nothing but still notifies. A
// negative row means the cursor row, and without a cursor nothing happens at all.
void ZBList::selectItem(int row, int mode)
{
    {
        std::unique_lock guard(lock);
        if (row < 0) row = cursor.load();
        if (row < 0) return;
        if (row < static_cast<int>(items.size()) && (mode == -1 || mode == 0 || mode == 1)) {
            ZBListItem& item = items[row];
            const bool was = item.ins;
            item.ins = mode == -1 ? !was : mode == 1;
            // Counted only on a real change, so selecting a selected row again does not raise
            // selectedCount.
            if (item.ins != was) selectedCount.fetch_add(item.ins ? 1 : -1);
            // Deselecting the cursor row also takes the cursor away.
            if (!item.ins && row == cursor.load()) cursor.store(-1);
        }
    }
    notifyObservers(ZBNotifyListRefresh::kStateChanged);
}

void ZBList::selectAll(bool deselect)
{
    {
        std::unique_lock guard(lock);
        // Reaches the visible entries only; copies in allItems keep their ins.
        for (ZBListItem& item : items) item.ins = !deselect;
        selectedCount.store(deselect ? 0 : static_cast<int32_t>(items.size()));
    }
    notifyObservers(ZBNotifyListRefresh::kStateChanged);
}

// Both ends are included; a negative from means the first row and a negative to the last. In a
// list of ten, 7 to 20 covers rows 7, 8 and 9, and from above to covers none. Modes are those of
// selectItem, but the cursor stays.
void ZBList::selectRange(int from, int to, int mode)
{
    {
        std::unique_lock guard(lock);
        const int count = static_cast<int>(items.size());
        if (to < 0) to = count - 1;
        if (from < 0) from = 0;
        if (mode == -1 || mode == 0 || mode == 1) {
            for (int row = from; row <= to && row < count; ++row) {
                ZBListItem& item = items[row];
                const bool was = item.ins;
                item.ins = mode == -1 ? !was : mode == 1;
                if (item.ins != was) selectedCount.fetch_add(item.ins ? 1 : -1);
            }
        }
    }
    notifyObservers(ZBNotifyListRefresh::kStateChanged);
}

// ---- Iteration ----

void ZBList::beginIteration(bool selectedOnly)
{
    // Exclusive: the position is the list's own, so two walkers must take turns.
    lock.lock();
    // The lock taken above stays held until endIteration, so every beginIteration needs one, also
    // when the loop is left early.
    iterSelectedOnly = selectedOnly;
    iterPos = 0;
    if (selectedOnly)
        while (iterPos < items.size() && !items[iterPos].ins) ++iterPos;
}

// Between calls iterPos stands on the next entry to hand out. With rows 1 and 3 of four selected,
// beginIteration stops at 1, the first call returns row 1 and moves to 3, the second returns row 3
// and moves to 4, and the third returns false.
bool ZBList::nextItem(ZBListItem* out)
{
    if (!out || iterPos >= items.size()) return false;
    *out = items[iterPos++];
    if (iterSelectedOnly)
        while (iterPos < items.size() && !items[iterPos].ins) ++iterPos;
    return true;
}

// False means the end of the list or an entry without a database record; in the second case the
// position has already moved on and outItem is filled.
bool ZBList::nextTrack(ZBListItem* outItem, TZBDatabaseTrack* outRecord)
{
    if (!outItem || !outRecord || !nextItem(outItem)) return false;
    return database().getTrack(outItem->id, outRecord);
}

void ZBList::endIteration() { lock.unlock(); }

// ---- Other operations ----

void ZBList::setCallback(Callback newCallback)
{
    std::unique_lock guard(lock);
    callback = std::move(newCallback);
}

bool ZBList::invokeCallback(int row, float x, float y, float rowWidth, float rowHeight, int pointerCode, void* view)
{
    Callback handler;
    {
        std::shared_lock guard(lock);
        // Copied so that the handler runs without the list's lock and may itself use the list or
        // replace the callback.
        handler = callback;
    }
    if (!handler) return false;
    return handler(row, x, y, rowWidth, rowHeight, pointerCode, view, this);
}

void ZBList::setSingerList(bool on)
{
    // The exchange sets the value and yields the old one in a single step, so observers are told
    // only of a real change.
    if (singerList.exchange(on) != on) notifyObservers(ZBNotifyListRefresh::kStateChanged);
}
