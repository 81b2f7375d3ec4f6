/*
 * Thin wrappers over mlock and munlock that answer false for a null address or zero size without a
 * system call.
 */
#include "common/ZBMemoryLock.h"

#include <sys/mman.h>

bool ZBMemoryLock(void* address, std::size_t size)
{
    if (!address || size == 0)
        return false;
    return mlock(address, size) == 0;
}

bool ZBMemoryUnlock(void* address, std::size_t size)
{
    if (!address || size == 0)
        return false;
    return munlock(address, size) == 0;
}
