#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "common/ZBLockFreeByteRing.h"
#include "tests/support/AllocationCounter.h"

namespace {

std::vector<uint8_t> counting(int32_t length, uint8_t first)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The byte at a stream position, so the reader can check every byte it gets.
uint8_t patternAt(uint64_t position)
{
    return uint8_t((position * 0x9E3779B1u) >> 24);
}

// One operation of a scripted run on a ring of 10 bytes, with what it must answer and the bytes
// stored after it.
struct Step {
    char operation;   // 'w' write, 'r' read, 'd' discard all
    int32_t length;
    bool accepted;
    int32_t usedAfter;
};

TEST(LockFreeByteRing, WritesAndReadsAreWholeOrNothingAcrossTheWrap)
{
    const Step steps[] = {
        {'w', 6, true, 6},    {'w', 5, false, 6},   // one byte too many: nothing written
        {'r', 4, true, 2},    {'w', 8, true, 10},   // wraps past the end of the storage
        {'w', 1, false, 10},  {'r', 11, false, 10}, // more than stored: nothing taken
        {'r', 10, true, 0},   {'r', 1, false, 0},   {'w', 0, false, 0}, {'w', -3, false, 0},
        {'w', 7, true, 7},    {'d', 0, true, 0},    {'w', 10, true, 10}, {'r', 10, true, 0},
    };
    ZBLockFreeByteRing ring(10);
    uint8_t nextWritten = 0, nextRead = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.operation << step.length);
        if (step.operation == 'w') {
            const std::vector<uint8_t> bytes = counting(std::max(step.length, 1), nextWritten);
            EXPECT_EQ(ring.write(bytes.data(), step.length), step.accepted);
            if (step.accepted)
                nextWritten = uint8_t(nextWritten + step.length);
        } else if (step.operation == 'r') {
            std::vector<uint8_t> out(size_t(std::max(step.length, 1)), 0xEE);
            EXPECT_EQ(ring.read(out.data(), step.length), step.accepted);
            if (step.accepted) {
                EXPECT_EQ(out, counting(step.length, nextRead));
                nextRead = uint8_t(nextRead + step.length);
            } else {
                EXPECT_EQ(out[0], 0xEE) << "a refused read copies nothing";
            }
        } else {
            ring.discardAll();
            nextRead = nextWritten;
        }
        EXPECT_EQ(ring.getUsed(), step.usedAfter);
    }
}

TEST(LockFreeByteRing, ANullDestinationDropsTheBytes)
{
    ZBLockFreeByteRing ring(8);
    const std::vector<uint8_t> bytes = counting(8, 1);
    ASSERT_TRUE(ring.write(bytes.data(), 8));
    EXPECT_TRUE(ring.read(nullptr, 3));
    uint8_t next = 0;
    ASSERT_TRUE(ring.read(&next, 1));
    EXPECT_EQ(next, 4);
}

TEST(LockFreeByteRing, WritingAllocatesNothing)
{
    ZBLockFreeByteRing ring(4096);
    const std::vector<uint8_t> bytes(512, 7);
    AllocationCounter counter;
    for (int i = 0; i < 100; ++i) {
        ring.write(bytes.data(), 512);
        ring.read(nullptr, 256);
    }
    EXPECT_EQ(counter.allocations(), 0);
}

// A writer and a reader on their own threads with block sizes that do not divide the ring:
// every byte arrives once, in order.
TEST(LockFreeByteRing, OneWriterAndOneReaderPassEveryByteInOrder)
{
    constexpr uint64_t kTotal = 4 << 20;
    ZBLockFreeByteRing ring(1000);
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        std::vector<uint8_t> block(37);
        uint64_t position = 0;
        while (position < kTotal && !failed.load()) {
            const int32_t length = int32_t(std::min<uint64_t>(block.size(), kTotal - position));
            for (int32_t i = 0; i < length; ++i)
                block[size_t(i)] = patternAt(position + uint64_t(i));
            if (ring.write(block.data(), length))
                position += uint64_t(length);
            else
                std::this_thread::yield();
        }
    });
    std::vector<uint8_t> block(53);
    uint64_t position = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (position < kTotal && !failed.load()) {
        const int32_t length = int32_t(std::min<uint64_t>(block.size(), kTotal - position));
        if (!ring.read(block.data(), length)) {
            if (std::chrono::steady_clock::now() > deadline)
                failed.store(true);   // bytes went missing: the reader would wait for ever
            std::this_thread::yield();
            continue;
        }
        for (int32_t i = 0; i < length; ++i)
            if (block[size_t(i)] != patternAt(position + uint64_t(i)))
                failed.store(true);
        position += uint64_t(length);
    }
    writer.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(ring.getUsed(), 0);
}

}  // namespace
