#pragma once

#include <shared_mutex>

// Reader/writer lock: any number of shared holders or one exclusive holder. Not recursive, and
// nothing checks who releases it: each user documents its own locking order.
using ZBSRWLock = std::shared_mutex;

// The lock is constructed with its storage; initialising only hands it back.
inline ZBSRWLock* initSRWLock(ZBSRWLock* lock) { return lock; }
// The lock needs no tearing down beyond its own destructor.
inline void destroySRWLock(ZBSRWLock*) {}

inline void acquireSRWExclusive(ZBSRWLock* lock) { lock->lock(); }
inline void releaseSRWExclusive(ZBSRWLock* lock) { lock->unlock(); }
inline void acquireSRWShared(ZBSRWLock* lock) { lock->lock_shared(); }
inline void releaseSRWShared(ZBSRWLock* lock) { lock->unlock_shared(); }
