/*
 * Hands out aligned blocks from a map keyed by their aligned address. getBlock looks for an entry
 * that is not in use and only then allocates; releaseBlock just clears the flag, so memory goes
 * back to the system in the destructor alone. The mutex is held over each search and the change
 * that follows, so two threads cannot claim the same block.
 */
#include "common/ZBMemoryPool.h"

#include <cstdlib>

#include "common/ZBLogging.h"
#include "common/ZBMemoryLock.h"

#define POOLLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

ZBMemoryPool::ZBMemoryPool(int32_t blockSize, int32_t alignment, int32_t maxBlocks, bool lockPages)
    : blockSize(blockSize > 0 ? blockSize : 1), alignment(alignment > 0 ? alignment : 1), maxBlocks(maxBlocks),
      lockPages(lockPages)
{
}

ZBMemoryPool::~ZBMemoryPool()
{
    const std::lock_guard lock(mutex);
    for (auto& [address, block] : blocks) {
        // Unpin while the memory is still allocated. The key is the aligned address that was
        // pinned; free needs the pointer malloc returned.
        if (block.pagesLocked)
            ZBMemoryUnlock(address, size_t(blockSize));
        std::free(block.allocation);
    }
    blocks.clear();
}

void* ZBMemoryPool::getBlock()
{
    const std::lock_guard lock(mutex);
    for (auto& [address, block] : blocks) {
        if (!block.inUse) {
            block.inUse = true;
            return address;
        }
    }
    if (maxBlocks >= 1 && int32_t(blocks.size()) >= maxBlocks) {
        POOLLOG("error: already reached maxBlocks (%d)", maxBlocks);
        POOLLOG("error: cannot get a free block");
        return nullptr;
    }
    // Room for the block wherever the allocation starts; computed in 64 bits.
    const uint64_t align = uint64_t(alignment);
    // For 1000 bytes aligned to 64 this gives 1127 / 64 * 64 = 1088, enough for the block even
    // after skipping up to 63 bytes to reach a boundary.
    const uint64_t bytes = (uint64_t(blockSize) + align + align - 1) / align * align;
    void* allocation = std::malloc(size_t(bytes));
    if (!allocation) {
        POOLLOG("error: cannot allocate internal block");
        POOLLOG("error: cannot get a free block");
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(allocation);
    // Rounds up to the next multiple: with 64, a start of 4112 becomes 4160.
    void* address = reinterpret_cast<void*>((start + align - 1) / align * align);
    Block block;
    block.allocation = allocation;
    block.inUse = true;
    // Pinning fails softly (the locked-memory limit); the block is then used unpinned.
    block.pagesLocked = lockPages && ZBMemoryLock(address, size_t(blockSize));
    blocks.emplace(address, block);
    return address;
}

bool ZBMemoryPool::releaseBlock(void* address)
{
    const std::lock_guard lock(mutex);
    const auto found = blocks.find(address);
    if (found == blocks.end()) {
        POOLLOG("error: block cannot be found");
        return false;
    }
    // The block stays allocated and pinned, with its old contents, for a later getBlock.
    found->second.inUse = false;
    return true;
}

int32_t ZBMemoryPool::getBlocksInUse() const
{
    const std::lock_guard lock(mutex);
    int32_t inUse = 0;
    for (const auto& entry : blocks)
        inUse += entry.second.inUse ? 1 : 0;
    return inUse;
}

int32_t ZBMemoryPool::getBlockCount() const
{
    const std::lock_guard lock(mutex);
    return int32_t(blocks.size());
}
