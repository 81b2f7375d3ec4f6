// Moving entries within a track list and copying entries into another list.

#include <algorithm>
#include <mutex>
#include <utility>

#include "database/ZBDatabase.h"
#include "database/ZBList.h"

// The lock is let go before the notifications, since an observer that reads the list would wait
// for it. A row outside the list returns without notifying.
void ZBList::removeOneRow(int row, bool notifyEntries)
{
    {
        std::unique_lock guard(lock);
        if (row < 0 || row >= static_cast<int>(items.size())) return;
        removeRowLocked(row);
    }
    if (notifyEntries) notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
    notifyObservers(ZBNotifyListRefresh::kShowCursor);
}

// Call it only after the list lock is released, for observers may read the list.
void ZBList::notifyMoved(bool cursorMoved)
{
    if (cursorMoved) {
        notifyObservers(ZBNotifyListRefresh::kStateChanged);
        notifyObservers(ZBNotifyListRefresh::kShowCursor);
    }
    notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
}

// The entry is copied first, so a row that cannot be read leaves the list untouched. The target
// row counts in the list after the removal: moving row 1 to 3 in A B C D inserts B at row 3 of A C
// D, which is the end.
void ZBList::moveItem(int from, int to)
{
    if (locked.load() || from == to) return;
    ZBListItem moved;
    if (!getItemAt(from, &moved)) return;
    // Another edit may come between these steps; each one is consistent on its own.
    removeOneRow(from, false);
    insertItem(moved, to, true, true);
}

void ZBList::moveItemToTop(int row)
{
    if (locked.load()) return;
    bool cursorMoved = false;
    {
        std::unique_lock guard(lock);
        // The cursor is read under the lock, so no other edit can shift the entries between
        // finding the row and moving it.
        if (row < 0) row = cursor.load();
        // Row 0 is already at the top and -1 means there is no cursor; neither notifies anyone.
        if (row < 1) return;
        const int count = static_cast<int>(items.size());
        if (row < count) {
            // Rotating keeps the order of the others: with row 2, A B C D becomes C A B D.
            std::rotate(items.begin(), items.begin() + row, items.begin() + row + 1);
            // Entries above the old row slid down by one, so a playing row of 1 becomes 2 when row
            // 2 moves up, while rows below it keep their numbers. The cursor follows the same
            // rule.
            const int playing = playingRow.load();
            if (playing == row) playingRow.store(0);
            else if (playing >= 0 && playing < row) playingRow.store(playing + 1);
            const int c = cursor.load();
            if (c == row) {
                cursor.store(0);
                cursorMoved = true;
            } else if (c >= 0 && c < row) {
                cursor.store(std::min(c + 1, count - 1));
                cursorMoved = true;
            }
        }
    }
    notifyMoved(cursorMoved);
}

void ZBList::moveItemToBottom(int row)
{
    if (locked.load()) return;
    bool cursorMoved = false;
    {
        std::unique_lock guard(lock);
        if (row < 0) row = cursor.load();
        const int count = static_cast<int>(items.size());
        if (row == -1 || row + 1 >= count) return;
        // The mirror image of the move to the top: with row 1, A B C D becomes A C D B. Rows after
        // the old one drop by one, so a playing row of 3 becomes 2.
        std::rotate(items.begin() + row, items.begin() + row + 1, items.end());
        const int playing = playingRow.load();
        if (playing == row) playingRow.store(count - 1);
        else if (playing > row) playingRow.store(playing - 1);
        const int c = cursor.load();
        if (c == row) {
            cursor.store(count - 1);
            cursorMoved = true;
        } else if (c > row) {
            cursor.store(c - 1);
            cursorMoved = true;
        }
    }
    notifyMoved(cursorMoved);
}

void ZBList::moveItemUp(int row)
{
    if (locked.load()) return;
    bool cursorMoved = false;
    {
        std::unique_lock guard(lock);
        if (row < 0) row = cursor.load();
        if (row < 1) return;
        if (row < static_cast<int>(items.size())) {
            std::swap(items[row], items[row - 1]);
            // Only two rows trade places, so only a playing row or cursor on one of them changes.
            // With row 3 moving up, 3 becomes 2 and 2 becomes 3.
            const int playing = playingRow.load();
            if (playing == row) playingRow.store(playing - 1);
            else if (playing == row - 1) playingRow.store(playing + 1);
            const int c = cursor.load();
            if (c == row) {
                cursor.store(c - 1);
                cursorMoved = true;
            } else if (c == row - 1) {
                cursor.store(c + 1);
                cursorMoved = true;
            }
        }
    }
    notifyMoved(cursorMoved);
}

void ZBList::moveItemDown(int row)
{
    if (locked.load()) return;
    bool cursorMoved = false;
    {
        std::unique_lock guard(lock);
        if (row < 0) row = cursor.load();
        // The last row has no neighbour below to swap with, and -1 means there is no cursor.
        if (row == -1 || row + 1 >= static_cast<int>(items.size())) return;
        std::swap(items[row], items[row + 1]);
        const int playing = playingRow.load();
        if (playing == row) playingRow.store(playing + 1);
        else if (playing == row + 1) playingRow.store(playing - 1);
        const int c = cursor.load();
        if (c == row) {
            cursor.store(c + 1);
            cursorMoved = true;
        } else if (c == row + 1) {
            cursor.store(c - 1);
            cursorMoved = true;
        }
    }
    notifyMoved(cursorMoved);
}

// With selectedOnly set and nothing selected, the entry at the cursor is copied instead, if there
// is one. The source lock is released before the target's is taken, so a list may also be copied
// into itself.
void ZBList::copyItemsTo(ZBList* target, bool selectedOnly)
{
    if (!target) return;
    // The entries are taken from this list first and the target is locked afterwards, so two
    // copies in opposite directions cannot wait for each other.
    std::vector<ZBListItem> copies;
    {
        std::shared_lock guard(lock);
        if (!selectedOnly) {
            copies = items;
        } else if (selectedCount.load() > 0) {
            for (const ZBListItem& item : items) {
                if (!item.ins) continue;
                copies.push_back(item);
                // The flag belongs to the selection in the source list, so the copy starts
                // unselected.
                copies.back().ins = false;
            }
        } else {
            const int c = cursor.load();
            if (c >= 0 && c < static_cast<int>(items.size())) copies.push_back(items[c]);
        }
    }
    {
        // One lock spans the whole batch, so edits from other threads cannot land between the
        // copies.
        std::unique_lock guard(target->lock);
        if (!target->locked.load())
            for (const ZBListItem& copy : copies) target->insertLocked(copy, -1);
        target->savedOrder.clear();
    }
    target->notifyObservers(ZBNotifyListRefresh::kEntriesChanged);
}
