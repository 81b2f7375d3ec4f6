/*
 * Exercises a fixed-capacity byte ring whose transfers are all or nothing: a write that does not
 * fit or a read of more than is stored returns false and moves no data. The parameterised tests
 * run with the constructor's second argument both false and true, so the two modes must behave
 * alike. They cover wrapping over the end of the storage, zero filling, skipping, and overlapping
 * window reads. The last test streams data between two threads and compares it with bytes computed
 * from the stream position.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "common/ZBRingBuffer.h"

namespace {

// Values count up from first and wrap after 255, so a misplaced byte shows up in short sequences.
// In the 8192-byte one the values repeat every 256 bytes.
std::vector<uint8_t> sequence(int length, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The byte at a stream position, so a reader can check every byte it gets.
inline uint8_t patternAt(uint64_t position)
{
    // Keeps bits 24 to 31 of the product: position 1 gives 0x9E and position 2 gives 0x3C. Both
    // threads can work out the expected byte on their own, without sharing a copy of the data.
    return uint8_t((position * 0x9E3779B1u) >> 24);
}

}  // namespace

class ZBRingBufferBoth : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(LockedAndUnlocked, ZBRingBufferBoth, ::testing::Bool());

TEST_P(ZBRingBufferBoth, FillsToCapacityExactly)
{
    ZBRingBuffer ring(16, GetParam());
    auto bytes = sequence(16);
    EXPECT_TRUE(ring.write(bytes.data(), 16));
    EXPECT_EQ(ring.getUsed(), 16);
    // One more byte must be refused at 16 used, which shows that the whole capacity can be filled
    // and that a full ring is not mistaken for an empty one.
    uint8_t one = 99;
    EXPECT_FALSE(ring.write(&one, 1));
    EXPECT_EQ(ring.getUsed(), 16);

    std::vector<uint8_t> out(16);
    EXPECT_TRUE(ring.read(out.data(), 16));
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(ring.getUsed(), 0);
}

TEST_P(ZBRingBufferBoth, RefusesEmptyNegativeAndOversizedCounts)
{
    ZBRingBuffer ring(16, GetParam());
    auto bytes = sequence(17);
    // The writes run in order on the same ring, so their results build on each other. After 10
    // bytes are accepted 6 are free, so 7 is refused and 6 then fills the ring to 16.
    struct Case {
        int32_t len;
        bool accepted;
    } writes[] = {{0, false}, {-1, false}, {17, false}, {10, true}, {7, false}, {6, true}};
    for (const Case& c : writes)
        EXPECT_EQ(ring.write(bytes.data(), c.len), c.accepted) << c.len;
    EXPECT_EQ(ring.getUsed(), 16);

    // The 0xAA filler reveals any stray write to the destination. The ring is full here, so these
    // reads are refused for their counts and not for lack of data.
    std::vector<uint8_t> out(32, 0xAA);
    EXPECT_FALSE(ring.read(out.data(), 0));
    EXPECT_FALSE(ring.read(out.data(), -3));
    EXPECT_FALSE(ring.readAndSkip(out.data(), 0, 0));
    EXPECT_EQ(ring.getUsed(), 16);
    EXPECT_EQ(out, std::vector<uint8_t>(32, 0xAA));
}

TEST_P(ZBRingBufferBoth, CopiesAcrossTheEndOfTheStorageInOrder)
{
    ZBRingBuffer ring(10, GetParam());
    auto first = sequence(7);
    std::vector<uint8_t> out(10);
    ASSERT_TRUE(ring.write(first.data(), 7));
    ASSERT_TRUE(ring.read(out.data(), 7));  // both positions now at 7

    auto second = sequence(10, 100);  // wraps after 3 bytes
    // Ten bytes from position 7 go to slots 7 to 9 and then 0 to 6. That leaves both positions at
    // 7 again, which the three-byte step below relies on.
    ASSERT_TRUE(ring.write(second.data(), 10));
    ASSERT_TRUE(ring.read(out.data(), 10));
    EXPECT_EQ(out, second);

    // Positions that land exactly on the end wrap to the start.
    ASSERT_TRUE(ring.write(second.data(), 3));
    ASSERT_TRUE(ring.read(out.data(), 3));  // at 10 -> 0
    ASSERT_TRUE(ring.write(second.data(), 10));
    ASSERT_TRUE(ring.read(out.data(), 10));
    EXPECT_EQ(out, second);
}

TEST_P(ZBRingBufferBoth, FailedReadConsumesNothingAndZeroesOnlyWhenAsked)
{
    ZBRingBuffer ring(32, GetParam());
    auto bytes = sequence(4, 1);
    ASSERT_TRUE(ring.write(bytes.data(), 4));

    // Each read asks for 5 bytes while 4 are stored, so it fails. The zeroing is counted from the
    // start of the destination and is not limited by the requested length: 3 clears three bytes,
    // and 8 clears all eight.
    struct Case {
        int32_t zeroFill;
        int zeroedBytes;
    } cases[] = {{-1, 0}, {0, 0}, {3, 3}, {8, 8}};
    for (const Case& c : cases) {
        std::vector<uint8_t> out(8, 0xAA);
        EXPECT_FALSE(ring.read(out.data(), 5, c.zeroFill));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[size_t(i)], i < c.zeroedBytes ? 0 : 0xAA) << c.zeroFill << " " << i;
        EXPECT_EQ(ring.getUsed(), 4);
    }

    // A successful read zeroes from the bytes read up to zeroFill.
    std::vector<uint8_t> out(8, 0xAA);
    EXPECT_TRUE(ring.read(out.data(), 4, 6));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0xAA, 0xAA}));
}

TEST_P(ZBRingBufferBoth, NullDestinationSkips)
{
    ZBRingBuffer ring(16, GetParam());
    auto bytes = sequence(8);
    ASSERT_TRUE(ring.write(bytes.data(), 8));
    // There is no destination to clear, so the zero fill of 10 must be ignored while three bytes
    // are still consumed. That leaves 8 - 3 = 5, and the next byte out has the value 3.
    EXPECT_TRUE(ring.read(nullptr, 3, 10));
    EXPECT_EQ(ring.getUsed(), 5);
    uint8_t next = 0;
    ASSERT_TRUE(ring.read(&next, 1));
    EXPECT_EQ(next, 3);
}

TEST_P(ZBRingBufferBoth, SlidingWindowReadsAllAndConsumesTheAdvance)
{
    ZBRingBuffer ring(16384, GetParam());
    auto bytes = sequence(8192);
    ASSERT_TRUE(ring.write(bytes.data(), 8192));
    std::vector<uint8_t> window(8192);
    // The second argument is how much is copied and the third how much is consumed. All 8192 bytes
    // are returned but only 400 leave the ring, so 7792 stay for the next, overlapping window.
    EXPECT_TRUE(ring.readAndSkip(window.data(), 8192, 400));
    EXPECT_EQ(window, bytes);
    EXPECT_EQ(ring.getUsed(), 7792);

    // The next window starts 400 bytes further on.
    ASSERT_TRUE(ring.readAndSkip(window.data(), 7792, 400));
    EXPECT_EQ(window[0], bytes[400]);
    EXPECT_FALSE(ring.readAndSkip(window.data(), 7393, 400));  // only 7392 left
    EXPECT_TRUE(ring.readAndSkip(nullptr, 7392, 1000000));      // advance kept within len
    EXPECT_EQ(ring.getUsed(), 0);
}

TEST_P(ZBRingBufferBoth, ResetDropsDataAndRestartsAtTheStart)
{
    ZBRingBuffer ring(8, GetParam());
    auto bytes = sequence(8);
    // Five bytes written and two skipped leave both positions away from the start with three bytes
    // still stored, so the reset has something to undo.
    ASSERT_TRUE(ring.write(bytes.data(), 5));
    ASSERT_TRUE(ring.read(nullptr, 2));
    ring.reset();
    EXPECT_EQ(ring.getUsed(), 0);
    // After a reset the whole capacity is free again and bytes come out in order.
    ASSERT_TRUE(ring.write(bytes.data(), 8));
    std::vector<uint8_t> out(8);
    ASSERT_TRUE(ring.read(out.data(), 8));
    EXPECT_EQ(out, bytes);
}

TEST(ZBRingBufferTest, ZeroCapacityRefusesEverything)
{
    ZBRingBuffer ring(0, true);
    uint8_t byte = 1;
    EXPECT_FALSE(ring.write(&byte, 1));
    EXPECT_FALSE(ring.read(&byte, 1));
    EXPECT_EQ(ring.getUsed(), 0);
}

// A writer thread and a reader thread move a stream of bytes in random chunk sizes through a
// small locked ring; every byte must come out once, in order.
TEST(ZBRingBufferTest, TwoThreadsMoveEveryByteInOrder)
{
#if defined(NORVIK_SANITIZED)
    constexpr uint64_t total = uint64_t(64) << 20;
#else
    constexpr uint64_t total = uint64_t(320) << 20;
#endif
    constexpr int32_t capacity = 40960;
    // Chunks must stay small against the capacity or both threads could wait forever. When a write
    // of up to 12000 bytes does not fit, at least 40960 - 11999 = 28961 bytes are stored, more
    // than the largest read needs.
    constexpr int32_t largestChunk = 12000;
    ZBRingBuffer ring(capacity, true);
    // Polled by both loops. Without it, a reader that stops at a wrong byte would leave the writer
    // retrying on a full ring, and join() would not return.
    std::atomic<bool> failed{false};

    std::thread writer([&] {
        std::mt19937 random(1);
        std::uniform_int_distribution<int32_t> chunkSize(1, largestChunk);
        std::vector<uint8_t> chunk(largestChunk);
        uint64_t position = 0;
        while (position < total && !failed) {
            // The last chunk is cut to what remains, so both sides end exactly at total although
            // their different seeds give different chunk sizes.
            int32_t len = int32_t(std::min<uint64_t>(uint64_t(chunkSize(random)), total - position));
            for (int32_t i = 0; i < len; ++i)
                chunk[size_t(i)] = patternAt(position + uint64_t(i));
            while (!ring.write(chunk.data(), len) && !failed)
                std::this_thread::yield();
            position += uint64_t(len);
        }
    });

    std::mt19937 random(2);
    std::uniform_int_distribution<int32_t> chunkSize(1, largestChunk);
    std::vector<uint8_t> chunk(largestChunk);
    uint64_t position = 0;
    while (position < total && !failed) {
        int32_t len = int32_t(std::min<uint64_t>(uint64_t(chunkSize(random)), total - position));
        // A refused read consumes nothing, so position stays and a new size is drawn. The writer
        // instead retries the same chunk until it fits.
        if (!ring.read(chunk.data(), len)) {
            std::this_thread::yield();
            continue;
        }
        for (int32_t i = 0; i < len; ++i) {
            if (chunk[size_t(i)] != patternAt(position + uint64_t(i))) {
                failed = true;
                ADD_FAILURE() << "wrong byte at stream position " << position + uint64_t(i);
                break;
            }
        }
        position += uint64_t(len);
    }
    // The writer has to be finished before the final count is taken, and a joinable std::thread
    // must not be destroyed.
    writer.join();
    EXPECT_EQ(position, total);
    EXPECT_EQ(ring.getUsed(), 0);
}
