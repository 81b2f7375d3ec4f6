/*
 * Keeps a linked list whose structure changes under one exclusive lock, taken by the call itself
 * or already held by the caller's locked walk. A locked walk records its thread as owner, and the
 * other methods test that owner to decide whether they may use the locked cursor and whether they
 * must take the lock. Both cursors point at the entry that comes next, so a removal has to move
 * them along.
 */
#include "dsp/engine/ZBLockedList.h"

ZBLockedList::ZBLockedList() : lock(std::make_unique<ZBSRWLock>()) { initSRWLock(lock.get()); }

ZBLockedList::~ZBLockedList()
{
    // A locked walk of this thread still holds the lock, so it has to end before the acquire
    // below, which would otherwise wait for itself.
    if (freeWalkOpen)
        endWalk(true);
    if (ownsLockedWalk())
        endWalk(false);
    acquireSRWExclusive(lock.get());
    for (Entry* entry = head; entry != nullptr;) {
        Entry* following = entry->next;
        delete entry;
        entry = following;
    }
    head = tail = nullptr;
    entryCount = 0;
    releaseSRWExclusive(lock.get());
    destroySRWLock(lock.get());
}

int ZBLockedList::count() const { return entryCount; }

bool ZBLockedList::ownsLockedWalk() const
{
    // Relaxed order is enough: a thread stores just its own id here, so another thread's value,
    // however stale, cannot compare equal to the caller's.
    return lockedWalkOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

ZBLockedList::Entry* ZBLockedList::entryAt(int index) const
{
    Entry* entry = head;
    for (int i = 0; i < index && entry != nullptr; ++i)
        entry = entry->next;
    return entry;
}

bool ZBLockedList::insert(void* pointer, int a, int b, int index, bool alreadyLocked)
{
    if (index < -1)
        return false;
    Entry* entry = new Entry{pointer, a, b, nullptr, nullptr};
    if (!alreadyLocked)
        acquireSRWExclusive(lock.get());
    if (head == nullptr) {
        head = tail = entry;
    } else {
        // With three entries, index 0 makes the new entry the second, while -1 and 7 both pick the
        // last one as its predecessor.
        Entry* before = entryAt(index == -1 || index > entryCount - 1 ? entryCount - 1 : index);
        entry->previous = before;
        entry->next = before->next;
        if (before->next != nullptr)
            before->next->previous = entry;
        else
            tail = entry;
        before->next = entry;
    }
    ++entryCount;
    if (!alreadyLocked)
        releaseSRWExclusive(lock.get());
    return true;
}

bool ZBLockedList::removeAt(int index, bool alreadyLocked)
{
    if (!alreadyLocked)
        acquireSRWExclusive(lock.get());
    const bool inRange = index >= 0 && index < entryCount;
    if (inRange) {
        Entry* entry = entryAt(index);
        (entry->previous != nullptr ? entry->previous->next : head) = entry->next;
        (entry->next != nullptr ? entry->next->previous : tail) = entry->previous;
        // A cursor standing on the entry moves on to its successor.
        if (lockedCursor == entry)
            lockedCursor = entry->next;
        // Without this step the next call of next() would read the freed entry.
        if (freeCursor == entry)
            freeCursor = entry->next;
        delete entry;
        --entryCount;
    }
    if (!alreadyLocked)
        releaseSRWExclusive(lock.get());
    return inRange;
}

int ZBLockedList::indexOf(void* pointer)
{
    if (pointer == nullptr)
        return -1;
    // ownWalk is true when the calling thread has no locked walk open; the lock is then taken and
    // released here. Inside its own walk, a second acquire would block.
    const bool ownWalk = !ownsLockedWalk();
    if (ownWalk)
        acquireSRWExclusive(lock.get());
    int found = -1;
    int index = 0;
    for (Entry* entry = head; entry != nullptr; entry = entry->next, ++index) {
        if (entry->pointer == pointer) {
            found = index;
            break;
        }
    }
    if (ownWalk)
        releaseSRWExclusive(lock.get());
    return found;
}

void ZBLockedList::beginWalk(bool free)
{
    if (free) {
        freeWalkOpen = true;
        freeCursor = head;
        return;
    }
    // A second begin neither rewinds the cursor nor nests: the first endWalk(false) releases the
    // lock.
    if (ownsLockedWalk())
        return;
    acquireSRWExclusive(lock.get());
    lockedWalkOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    lockedCursor = head;
}

bool ZBLockedList::tryBeginWalk()
{
    // Unlike beginWalk, a walk this thread already has open counts as failure, so a true result
    // means exactly one endWalk is due.
    if (ownsLockedWalk() || !lock->try_lock())
        return false;
    lockedWalkOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    lockedCursor = head;
    return true;
}

bool ZBLockedList::next(void*& pointer, int& a, int& b, bool free)
{
    Entry*& cursor = free ? freeCursor : lockedCursor;
    if (!(free ? freeWalkOpen : ownsLockedWalk()) || cursor == nullptr)
        return false;
    pointer = cursor->pointer;
    a = cursor->a;
    b = cursor->b;
    cursor = cursor->next;
    return true;
}

void ZBLockedList::endWalk(bool free)
{
    if (free) {
        freeWalkOpen = false;
        freeCursor = nullptr;
        return;
    }
    if (!ownsLockedWalk())
        return;
    // The owner is cleared while the lock is still held; after the release this store could wipe
    // the id of the next walker.
    lockedWalkOwner.store(std::thread::id(), std::memory_order_relaxed);
    lockedCursor = nullptr;
    releaseSRWExclusive(lock.get());
}
