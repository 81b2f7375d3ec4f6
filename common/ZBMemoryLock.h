#pragma once

#include <cstddef>

// Pins the pages of a memory range into physical memory so they are never paged out. Fails
// softly: false when the system refuses (typically the locked-memory limit); the caller then
// simply uses the memory unpinned and must not unlock it.
bool ZBMemoryLock(void* address, std::size_t size);

// Releases a pin made by ZBMemoryLock. False when the system refuses.
bool ZBMemoryUnlock(void* address, std::size_t size);
