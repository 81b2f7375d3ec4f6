#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// A fixed-size byte FIFO between threads or between stages with different block sizes. It
// knows nothing of samples: counts are bytes (a stereo float frame is 8 bytes). No operation
// waits for data or space: a read or write that does not fit fails at once and changes
// nothing, and the caller decides (retry next block, drop, or output silence).
//
// Built as locked, one thread may write while another reads; every operation holds the
// buffer's own lock only for its copies. Built unlocked, one thread uses it (or its owner
// locks around it).
class ZBRingBuffer {
public:
    // Allocates size bytes of storage; nothing is allocated afterwards.
    ZBRingBuffer(int32_t size, bool locked);
    ~ZBRingBuffer();

    ZBRingBuffer(const ZBRingBuffer&) = delete;
    ZBRingBuffer& operator=(const ZBRingBuffer&) = delete;

    // Writer thread. Appends len bytes; false (nothing written) when len < 1 or there is less
    // room than len.
    bool write(const void* source, int32_t len);

    // Reader thread. Takes len bytes into destination (a null destination discards them).
    // False, consuming nothing, when len < 1 or fewer than len bytes are stored; then the first
    // zeroFill bytes of destination are zeroed. On success, destination bytes from len up to
    // zeroFill are zeroed. zeroFill <= 0 zeroes nothing.
    bool read(void* destination, int32_t len, int32_t zeroFill = -1);

    // Reader thread. Copies len bytes (none when destination is null) but consumes only
    // advance of them, for sliding windows. advance is kept within 0..len.
    bool readAndSkip(void* destination, int32_t len, int32_t advance);

    // Drops everything stored; the next write lands at the start of the storage.
    void reset();

    // Any thread, without the lock: bytes stored, possibly one operation out of date.
    int32_t getUsed() const { return size - freeBytes.load(std::memory_order_relaxed); }

private:
    void copyOut(void* destination, int32_t len) const;
    void consume(int32_t len);

    std::unique_ptr<uint8_t[]> data;
    int32_t readPos = 0;
    int32_t writePos = 0;
    std::atomic<int32_t> freeBytes;
    int32_t size;
    // Only ever taken exclusively, so a plain mutex serves as the buffer's lock.
    std::unique_ptr<std::mutex> lock;
};
