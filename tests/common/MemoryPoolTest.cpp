/*
 * Exercises ZBMemoryPool through its public calls: taking blocks, giving them back, hitting a
 * block limit and asking for pinned memory. Each test builds its own pool, so the counts it checks
 * start from zero. Refusals are checked both by return value and by the text written to stderr,
 * which gtest captures around the calls concerned.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/ZBMemoryPool.h"

namespace {

bool aligned(const void* block, uintptr_t alignment)
{
    return reinterpret_cast<uintptr_t>(block) % alignment == 0;
}

TEST(MemoryPool, BlocksAreAlignedDistinctAndWhollyWritable)
{
    // Odd block sizes leave the allocator's own addresses unaligned; every block must still be.
    for (const int32_t size : {1, 100, 4095, 1280 * 720 * 4 + 3}) {
        // The third argument is the block limit; -1 lets all five blocks below be made.
        ZBMemoryPool pool(size, 64, -1, false);
        std::set<void*> seen;
        for (int i = 0; i < 5; ++i) {
            void* block = pool.getBlock();
            ASSERT_NE(block, nullptr) << size;
            EXPECT_TRUE(aligned(block, 64)) << size;
            // Filling exactly size bytes proves the whole block is usable, not just its aligned
            // start.
            std::memset(block, 0xA5, size_t(size));   // the sanitizer builds see any overrun
            EXPECT_TRUE(seen.insert(block).second) << size;
        }
        EXPECT_EQ(pool.getBlocksInUse(), 5);
    }
}

TEST(MemoryPool, AGivenBackBlockIsReusedBeforeANewOneIsMade)
{
    ZBMemoryPool pool(256, 64, -1, false);
    void* first = pool.getBlock();
    void* second = pool.getBlock();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(pool.releaseBlock(first));
    // Giving a block back lowers the in-use count but keeps the block in the pool: after the next
    // getBlock the total is still 2, not 3.
    EXPECT_EQ(pool.getBlocksInUse(), 1);
    EXPECT_EQ(pool.getBlock(), first);
    EXPECT_EQ(pool.getBlockCount(), 2);
    EXPECT_EQ(pool.getBlocksInUse(), 2);
}

TEST(MemoryPool, LimitAndUnknownBlocksAreRefusedWithTheirLogLines)
{
    ZBMemoryPool pool(128, 64, 2, false);
    void* a = pool.getBlock();
    void* b = pool.getBlock();
    ASSERT_TRUE(a && b);

    testing::internal::CaptureStderr();
    EXPECT_EQ(pool.getBlock(), nullptr);
    const std::string limit = testing::internal::GetCapturedStderr();
    EXPECT_NE(limit.find("error: already reached maxBlocks (2)"), std::string::npos) << limit;
    EXPECT_NE(limit.find("error: cannot get a free block"), std::string::npos) << limit;
    // The reason has to be logged before the general failure, so its text must come first in the
    // captured output.
    EXPECT_LT(limit.find("maxBlocks"), limit.find("cannot get a free block"));

    int stranger = 0;
    // A second capture keeps these lines apart from the limit messages. Neither refused release
    // may change the in-use count, which stays 2.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pool.releaseBlock(&stranger));
    EXPECT_FALSE(pool.releaseBlock(static_cast<char*>(a) + 1));   // inside a block is not a block
    const std::string unknown = testing::internal::GetCapturedStderr();
    EXPECT_NE(unknown.find("error: block cannot be found"), std::string::npos) << unknown;
    EXPECT_EQ(pool.getBlocksInUse(), 2);

    EXPECT_TRUE(pool.releaseBlock(b));
    EXPECT_EQ(pool.getBlock(), b);   // at the limit, a free block is still handed out
}

TEST(MemoryPool, PinnedBlocksAreUsableWhetherOrNotTheSystemAllowsPinning)
{
    ZBMemoryPool pool(64 * 1024, 64, -1, true);
    std::vector<void*> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(pool.getBlock());
        ASSERT_NE(blocks.back(), nullptr);
        // Writing the full 64 KiB shows the memory is usable even where pinning was refused.
        std::memset(blocks.back(), i, 64 * 1024);
    }
    for (void* block : blocks)
        EXPECT_TRUE(pool.releaseBlock(block));
    EXPECT_EQ(pool.getBlocksInUse(), 0);
}

} // namespace
