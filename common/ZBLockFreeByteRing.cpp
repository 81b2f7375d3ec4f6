/*
 * Passes bytes through a circular buffer using two running totals that never wrap back to the
 * start of the buffer. Their difference is the number of bytes stored, and each total modulo size
 * is the position to write or read next.
 */
#include "common/ZBLockFreeByteRing.h"

#include <algorithm>
#include <cstring>

// A size below 1 is kept as 0 with one byte allocated. Writes and reads then fail their checks
// before the modulo could divide by zero.
ZBLockFreeByteRing::ZBLockFreeByteRing(int32_t size)
    : data(new uint8_t[size_t(std::max(size, 1))]), size(std::max(size, 0))
{
}

bool ZBLockFreeByteRing::write(const void* source, int32_t len)
{
    const uint64_t written = writtenTotal.load(std::memory_order_relaxed);
    const uint64_t stored = written - readTotal.load(std::memory_order_acquire);
    if (len < 1 || uint64_t(len) > uint64_t(size) - stored)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(source);
    const int32_t at = int32_t(written % uint64_t(size));
    // Splits a block at the buffer's end: with size 10, at 8 and len 5, two bytes go to the end
    // and three to the start.
    const int32_t first = std::min(len, size - at);
    std::memcpy(data.get() + at, bytes, size_t(first));
    std::memcpy(data.get(), bytes + first, size_t(len - first));
    // Release: the reader that sees the new total also sees the bytes.
    writtenTotal.store(written + uint64_t(len), std::memory_order_release);
    return true;
}

bool ZBLockFreeByteRing::read(void* destination, int32_t len)
{
    const uint64_t taken = readTotal.load(std::memory_order_relaxed);
    const uint64_t stored = writtenTotal.load(std::memory_order_acquire) - taken;
    if (len < 1 || uint64_t(len) > stored)
        return false;
    if (destination) {
        auto* bytes = static_cast<uint8_t*>(destination);
        const int32_t at = int32_t(taken % uint64_t(size));
        const int32_t first = std::min(len, size - at);
        std::memcpy(bytes, data.get() + at, size_t(first));
        std::memcpy(bytes + first, data.get(), size_t(len - first));
    }
    // Release: the writer reuses the room only after the copy above has finished.
    readTotal.store(taken + uint64_t(len), std::memory_order_release);
    return true;
}

void ZBLockFreeByteRing::discardAll()
{
    readTotal.store(writtenTotal.load(std::memory_order_acquire), std::memory_order_release);
}

int32_t ZBLockFreeByteRing::getUsed() const
{
    // Loaded first, because writtenTotal never falls below a read total already seen; the
    // difference cannot go negative.
    const uint64_t taken = readTotal.load(std::memory_order_acquire);
    return int32_t(writtenTotal.load(std::memory_order_acquire) - taken);
}
