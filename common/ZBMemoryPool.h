#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

// A pool of equal memory blocks that are made on demand and reused: a worker that fills large
// buffers again and again (decoded video frames) allocates only until it has as many as it keeps
// in flight. Blocks are aligned; their pages can be pinned in memory.
//
// Any thread: one mutex guards the pool, held only for the bookkeeping (never across a copy).
class ZBMemoryPool {
public:
    // blockSize bytes per block (at least 1), aligned to alignment (a power of two, at least 1),
    // at most maxBlocks blocks (below 1: no limit); lockPages pins each block's pages.
    ZBMemoryPool(int32_t blockSize, int32_t alignment, int32_t maxBlocks, bool lockPages);
    // Unpins and frees every block, in use or not: nothing may use a block afterwards.
    ~ZBMemoryPool();

    ZBMemoryPool(const ZBMemoryPool&) = delete;
    ZBMemoryPool& operator=(const ZBMemoryPool&) = delete;

    // A block for the caller's sole use, or null (logged) when the limit is reached or the
    // system has no memory. The first free block is reused before a new one is made.
    void* getBlock();
    // Hands a block back; false (logged) when it is not one of this pool's blocks.
    bool releaseBlock(void* block);

    int32_t getBlockSize() const { return blockSize; }
    int32_t getAlignment() const { return alignment; }
    // Blocks handed out and not given back.
    int32_t getBlocksInUse() const;
    // Blocks made so far.
    int32_t getBlockCount() const;

private:
    struct Block {
        void* allocation = nullptr;   // what was allocated; the block lies inside it
        bool inUse = false;
        bool pagesLocked = false;
    };

    const int32_t blockSize;
    const int32_t alignment;
    const int32_t maxBlocks;
    const bool lockPages;
    std::unordered_map<void*, Block> blocks;   // by the aligned address handed out
    mutable std::mutex mutex;
};
