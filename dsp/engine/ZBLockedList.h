#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "common/ZBSRWLock.h"

// A doubly linked list of (pointer, int, int) entries under one exclusive lock: the registry of
// mixer channels and each channel's insert list. Two cursors walk it: the locked one holds the
// lock from beginWalk to endWalk, the free one takes no lock (for a walker that already keeps
// writers away).
//
// Threads: any; the audio thread walks with tryBeginWalk so it never waits for the lock.
class ZBLockedList {
public:
    ZBLockedList();
    ~ZBLockedList();
    ZBLockedList(const ZBLockedList&) = delete;
    ZBLockedList& operator=(const ZBLockedList&) = delete;

    // Inserts after the entry at min(index, count - 1); -1 appends. The new entry never becomes
    // the head of a non-empty list. An index below -1 fails. alreadyLocked: the caller holds the
    // lock (inside a locked walk).
    bool insert(void* pointer, int a, int b, int index, bool alreadyLocked = false);
    // Unlinks and frees the entry at index; false outside 0..count - 1.
    bool removeAt(int index, bool alreadyLocked = false);
    // Position of the first entry holding pointer, or -1 (also for null). Inside the calling
    // thread's own locked walk it does not touch the lock.
    int indexOf(void* pointer);
    int count() const;

    // free false: takes the lock (nothing when the calling thread's locked walk is already open);
    // free true: no lock.
    void beginWalk(bool free);
    // Like beginWalk(false) but gives up at once when the lock is taken; true when the walk is open.
    bool tryBeginWalk();
    // Copies the entry under the cursor and advances; false at the end or without an open walk.
    bool next(void*& pointer, int& a, int& b, bool free);
    void endWalk(bool free);

private:
    struct Entry {
        void* pointer;
        int a;
        int b;
        Entry* previous;
        Entry* next;
    };

    Entry* entryAt(int index) const;
    bool ownsLockedWalk() const;

    std::unique_ptr<ZBSRWLock> lock;
    std::atomic<int> entryCount{0};
    std::atomic<std::thread::id> lockedWalkOwner{}; // no id: no locked walk open
    bool freeWalkOpen = false;
    Entry* head = nullptr;
    Entry* tail = nullptr;
    Entry* lockedCursor = nullptr;
    Entry* freeCursor = nullptr;
};
