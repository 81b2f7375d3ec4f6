// Filtering, sorting and shuffling of a track list.

#include <algorithm>
#include <mutex>
#include <numeric>
#include <random>
#include <string>

#include "common/ZBCollation.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"

namespace {

// These two columns are sorted as numbers, the others as text. The key column uses the track's
// pitch_key and not the text of its tag.
constexpr int kSortColumnBpm = TAG_BPM;
constexpr int kSortColumnKey = TAG_KEY;

ZBDatabase& database() { return *ZBDatabase::getInstance(); }

// Sorting compares every pair of texts many times; comparing ICU sort keys once made gives the
// same order as ZBString::compareNoCase at a fraction of the cost, as both use the thread's
// case-insensitive collator.
std::string collationKeyOf(const ZBString& text)
{
    icu::Collator* collator = threadCollator(true);
    const char16_t* units = text.c_str();
    const int32_t length = static_cast<int32_t>(std::char_traits<char16_t>::length(units));
    std::string key;
    if (!collator) {
        // Without a collator ZBString falls back to code-unit order; big-endian bytes keep it.
        key.reserve(length * 2);
        // The high byte goes first so that comparing bytes equals comparing code units. 0x0042
        // gives 00 42 and 0x0141 gives 01 41, in the right order; low byte first would give 42 00
        // and 41 01 and reverse them.
        for (int32_t i = 0; i < length; ++i) {
            key.push_back(static_cast<char>(units[i] >> 8));
            key.push_back(static_cast<char>(units[i] & 0xFF));
        }
        return key;
    }
    key.resize(64);
    // ICU returns the size the key needs even if the buffer is too small, so 64 bytes serve short
    // texts in one call and a longer key is made again in a buffer of the exact size. A result of
    // 0 means failure and ends as an empty key.
    int32_t needed = collator->getSortKey(units, length, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(needed);
        needed = collator->getSortKey(units, length, reinterpret_cast<uint8_t*>(key.data()), needed);
    }
    key.resize(needed > 0 ? needed - 1 : 0);  // drop the terminating zero
    return key;
}

}  // namespace

// ---- Filtering ----

bool ZBList::isFilterActive()
{
    std::shared_lock guard(lock);
    return filterActive;
}

// Works in two locked steps: the criteria are stored first, then the visible entries are rebuilt
// from the full list. A call on a list with filtering disabled, or an unforced call against a
// forced filter, changes nothing.
void ZBList::setFilter(const int32_t* genres, int mediaType, int yearFrom, int yearTo, int bpmFrom, int bpmTo,
                       const ZBString& artist, const ZBString& album, bool newOnly, int64_t addedFrom,
                       int64_t addedTo, bool force)
{
    if (!filterEnabled.load()) return;
    {
        std::unique_lock guard(lock);
        if (filterForced && !force) return;
        filterForced = force;
        int copied = 0;
        if (genres && genres[0] >= 0)
            for (; copied < FilterCriteria::kMaxGenres && genres[copied] >= 0; ++copied) filter.genres[copied] = genres[copied];
        // A negative value ends the ids. When all 256 places are used there is no room for it, so
        // readers must also stop at kMaxGenres, as matchesFilter does.
        if (copied < FilterCriteria::kMaxGenres) filter.genres[copied] = -1;
        filter.mediaType = mediaType;
        filter.yearFrom = yearFrom;
        filter.yearTo = yearTo;
        filter.bpmFrom = bpmFrom;
        filter.bpmTo = bpmTo;
        filter.artist = artist;
        filter.album = album;
        filter.newOnly = newOnly;
        filter.addedFrom = addedFrom;
        filter.addedTo = addedTo;
    }
    // The selection goes before the entries are set aside, so that hidden entries do not come back
    // selected later.
    selectAll(true);
    {
        std::unique_lock guard(lock);
        // The full list and its rows are saved only when no filter is active yet. A second filter
        // would otherwise save the already reduced entries, and those hidden by the first would be
        // lost. Each new filter therefore starts from all entries, not from the previous result.
        if (!filterActive) {
            allItems = items;
            savedCursor = cursor.load();
            savedPlayingRow = playingRow.load();
        }
        items.clear();
        savedOrder.clear();
        // Must be set before the loop, because matchesFilter accepts everything while no filter is
        // active.
        filterActive = true;
        {
            ZBDatabase::SharedLock databaseLock;
            for (const ZBListItem& item : allItems)
                if (matchesFilter(item)) items.push_back(item);
        }
        recountSelected();
        // The old rows counted in the previous set of visible entries and would point at other
        // tracks now.
        cursor.store(-1);
        playingRow.store(-1);
    }
    notifyObservers(ZBNotifyListRefresh::kStateChanged);
}

void ZBList::clearFilter(bool force)
{
    selectAll(true);
    {
        std::unique_lock guard(lock);
        if (!filterActive || (filterForced && !force)) return;
        filterForced = false;
        filterActive = false;
        // The entries set aside replace the visible ones, so a change made only to items is gone,
        // such as a sort done under the filter. Entries added or removed meanwhile must have
        // reached allItems too. The saved order is dropped with them, as it may hold only filtered
        // entries.
        items = std::move(allItems);
        allItems.clear();
        savedOrder.clear();
        recountSelected();
        const int count = static_cast<int>(items.size());
        // The saved rows date from before the filter, and the list may have changed its length
        // since, so they are fitted to the present count.
        playingRow.store(clampRow(savedPlayingRow, count));
        cursor.store(clampRow(savedCursor, count));
    }
    // Playing row, cursor (with bringing it into view), then the whole state.
    notifyObservers(ZBNotifyListRefresh::kStateChanged);
    notifyObservers(ZBNotifyListRefresh::kStateChanged);
    notifyObservers(ZBNotifyListRefresh::kShowCursor);
    notifyObservers(ZBNotifyListRefresh::kStateChanged);
}

void ZBList::setFilterAll(const int32_t* genres, int mediaType, int yearFrom, int yearTo, int bpmFrom, int bpmTo,
                          const ZBString& artist, const ZBString& album, bool newOnly, int64_t addedFrom,
                          int64_t addedTo, bool force)
{
    forEachRegisteredList([&](ZBList* list) {
        list->setFilter(genres, mediaType, yearFrom, yearTo, bpmFrom, bpmTo, artist, album, newOnly, addedFrom, addedTo, force);
    });
    // Only the media type is passed on to lists created later; the other criteria reach just the
    // lists visited here.
    pendingMediaFilter.store(mediaType);
}

void ZBList::clearAllFilters(bool force)
{
    pendingMediaFilter.store(-1);
    forEachRegisteredList([force](ZBList* list) { list->clearFilter(force); });
}

// The tests run one after another and the first that fails hides the entry. While a filter is
// active, an entry whose track the library does not hold is hidden even if no criterion is set.
bool ZBList::matchesFilter(const ZBListItem& item) const
{
    if (!filterActive) return true;
    const TZBDatabaseTrack* rec = database().getTrackPtr(item.id);
    if (!rec) return false;
    if (filter.mediaType != -1 && rec->mediatype != filter.mediaType) return false;
    if (filter.newOnly && !rec->isnew) return false;

    long year = -1;
    if (filter.yearFrom > 0 && !rec->tags[TAG_YEAR].isEmpty()) year = rec->tags[TAG_YEAR].toInt();
    // The BPM text is read whenever a BPM bound is set, so both bounds work as described.
    float bpm = -1.0f;
    // A track without BPM text keeps -1, so it fails a lower bound such as 120 but passes when
    // only an upper bound is set.
    if ((filter.bpmFrom > 0 || filter.bpmTo > 0) && !rec->tags[TAG_BPM].isEmpty())
        bpm = static_cast<float>(rec->tags[TAG_BPM].toDouble());

    if (filter.yearFrom > 0 && year < filter.yearFrom) return false;
    if (filter.yearTo > 0 && year > filter.yearTo) return false;
    if (filter.bpmFrom > 0 && bpm < static_cast<float>(filter.bpmFrom)) return false;
    if (filter.bpmTo > 0 && bpm > static_cast<float>(filter.bpmTo)) return false;
    if (!filter.artist.isEmpty() && filter.artist.compareNoCase(rec->tags[TAG_ARTIST]) != 0) return false;
    if (!filter.album.isEmpty() && filter.album.compareNoCase(rec->tags[TAG_ALBUM]) != 0) return false;

    if (filter.genres[0] >= 0) {
        bool genreFound = false;
        for (int i = 0; i < FilterCriteria::kMaxGenres && filter.genres[i] >= 0; ++i) {
            const int32_t genre = filter.genres[i];
            // One match is enough: any of the track's three genre fields against any of the wanted
            // ids.
            if (genre == rec->gnr1 || genre == rec->gnr2 || genre == rec->gnr3) {
                genreFound = true;
                break;
            }
        }
        if (!genreFound) return false;
    }

    // An entry whose adding time is unknown passes whatever the date bounds are.
    if (item.added >= 0) {
        if (filter.addedFrom >= 0 && filter.addedFrom > item.added) return false;
        if (filter.addedTo >= 0 && filter.addedTo < item.added) return false;
    }
    return true;
}

// ---- Sorting, shuffling, saved order ----

void ZBList::sort(int column, bool ascending)
{
    {
        std::unique_lock guard(lock);
        if (items.empty()) return;
        // Taken only if no order is saved yet, so several sorts in a row still lead back to the
        // order before the first one. It also has to come before the marks below, or the saved
        // copy would carry them.
        if (savedOrder.empty()) savedOrder = items;

        const int count = static_cast<int>(items.size());
        const int cursorRow = cursor.load();
        const int playing = playingRow.load();
        // The marks travel with the entries and show afterwards where they went. If the cursor is
        // on the playing entry, that one entry carries both bits, 3.
        if (cursorRow >= 0 && cursorRow < count) items[cursorRow].sortMark |= 1;
        if (playing >= 0 && playing < count) items[playing].sortMark |= 2;
        // Both can be read without the list lock, so a reader sees -1 during the sort and not a
        // row that no longer fits.
        cursor.store(-1);
        playingRow.store(-1);

        const int direction = ascending ? 1 : -1;
        sortDirection.store(direction);
        sortColumn.store(column);

        // Each entry's sort value is taken once; a missing track counts as empty texts, key 0.
        std::vector<int> order(items.size());
        std::iota(order.begin(), order.end(), 0);
        // Compared as numbers, 98 comes before 128; as text, 128 would come first. Tracks without
        // a value count as 0 and lead an ascending sort.
        if (column == kSortColumnKey || column == kSortColumnBpm) {
            std::vector<double> values(items.size(), 0.0);
            {
                ZBDatabase::SharedLock databaseLock;
                for (size_t i = 0; i < items.size(); ++i) {
                    const TZBDatabaseTrack* rec = database().getTrackPtr(items[i].id);
                    if (!rec) continue;
                    values[i] = column == kSortColumnKey ? rec->pitch_key : rec->tags[TAG_BPM].toDouble();
                }
            }
            // For descending order the operands are swapped instead of reversing the result, so
            // that entries with equal values keep their present order in both directions.
            if (direction > 0)
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[a] < values[b]; });
            else
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[b] < values[a]; });
        } else {
            std::vector<std::string> keys(items.size());
            // A column outside the tag fields gives every entry the same key, and the stable sort
            // then leaves the order as it is.
            const bool validColumn = column >= 0 && column < kTagFieldCount;
            {
                ZBDatabase::SharedLock databaseLock;
                const ZBString empty;
                for (size_t i = 0; i < items.size(); ++i) {
                    const TZBDatabaseTrack* rec = validColumn ? database().getTrackPtr(items[i].id) : nullptr;
                    keys[i] = collationKeyOf(rec ? rec->tags[column] : empty);
                }
            }
            if (direction > 0)
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
            else
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[b] < keys[a]; });
        }

        std::vector<ZBListItem> sorted;
        sorted.reserve(items.size());
        // order holds old row numbers in their new sequence: 2, 0, 1 puts the entry of old row 2
        // first. Each number occurs once, so no entry is moved from twice.
        for (int index : order) sorted.push_back(std::move(items[index]));
        items = std::move(sorted);

        // A row that was not set or lay outside the list has no mark to look for and counts as
        // found, so the loop can end as soon as the real ones are placed.
        bool cursorFound = cursorRow < 0 || cursorRow >= count;
        bool playingFound = playing < 0 || playing >= count;
        for (int row = 0; row < count && !(cursorFound && playingFound); ++row) {
            ZBListItem& item = items[row];
            if (item.sortMark == 0) continue;
            if (item.sortMark & 1) {
                cursor.store(row);
                cursorFound = true;
            }
            if (item.sortMark & 2) {
                playingRow.store(row);
                playingFound = true;
            }
            item.sortMark = 0;
        }
    }
    notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
}

void ZBList::shuffle()
{
    if (locked.load()) return;
    {
        std::unique_lock guard(lock);
        if (!savedOrder.empty()) savedOrder = items;
        std::random_device source;
        std::mt19937 generator(source());
        // Each entry from the second on swaps with a random one at or before its own row, itself
        // included, which makes all orders equally likely for an even generator. Lists of no or
        // one entry draw nothing.
        for (size_t i = 1; i < items.size(); ++i) {
            std::uniform_int_distribution<size_t> draw(0, i);
            const size_t j = draw(generator);
            if (j != i) std::swap(items[i], items[j]);
        }
    }
    notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
}

bool ZBList::hasSavedOrder()
{
    std::shared_lock guard(lock);
    return !savedOrder.empty();
}

void ZBList::restoreSavedOrder()
{
    {
        std::unique_lock guard(lock);
        if (savedOrder.empty()) return;
        items = savedOrder;
        savedOrder.clear();
        // The saved copy brings back its own selection flags, so the count of selected entries has
        // to be taken anew.
        recountSelected();
    }
    notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
}
