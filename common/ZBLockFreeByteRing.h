#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// A fixed-size byte FIFO between exactly one writer thread and one reader thread that takes no
// lock: the audio thread hands its blocks to a worker without ever waiting for it, however long
// the worker is kept off the processor. Counts are bytes. A write or read that does not fit
// fails at once and changes nothing. The storage is allocated by the constructor only.
class ZBLockFreeByteRing {
public:
    explicit ZBLockFreeByteRing(int32_t size);

    ZBLockFreeByteRing(const ZBLockFreeByteRing&) = delete;
    ZBLockFreeByteRing& operator=(const ZBLockFreeByteRing&) = delete;

    // Writer thread. Appends all len bytes, or nothing (false) when len < 1 or there is less room.
    bool write(const void* source, int32_t len);
    // Reader thread. Takes len bytes into destination (a null destination drops them); false,
    // taking nothing, when len < 1 or fewer are stored.
    bool read(void* destination, int32_t len);
    // Reader thread (or whoever stands in for a reader that is not running). Drops what is stored.
    void discardAll();

    // Any thread: bytes stored, possibly one operation out of date.
    int32_t getUsed() const;
    int32_t getSize() const { return size; }

private:
    std::unique_ptr<uint8_t[]> data;
    const int32_t size;
    // Totals since construction; each is written by one side only. Apart, so that the two sides
    // do not share a cache line.
    alignas(64) std::atomic<uint64_t> writtenTotal{0};
    alignas(64) std::atomic<uint64_t> readTotal{0};
};
