/*
 * Bytes enter at writePos and leave at readPos, both wrapping at size. The two positions are equal
 * when the buffer is empty and also when it is full, so freeBytes alone tells these apart. Writes
 * and reads check that count under the optional lock, copy in up to two pieces around the end of
 * the storage, then move the position and the count. copyOut and consume rely on their caller for
 * the lock, as the mutex is not recursive.
 */
#include "common/ZBRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

// Holds the buffer's lock for a scope, or nothing for an unlocked buffer.
class OptionalLock {
public:
    explicit OptionalLock(std::mutex* mutex) : mutex(mutex)
    {
        if (mutex)
            mutex->lock();
    }
    ~OptionalLock()
    {
        if (mutex)
            mutex->unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    std::mutex* mutex;
};

// Enough because the mutex orders the copied bytes; the count is atomic so that getUsed can read
// it without the lock.
constexpr auto relaxed = std::memory_order_relaxed;

}  // namespace

// A size of zero or less gives a capacity of 0, so every transfer fails before the modulo by size
// is reached.
ZBRingBuffer::ZBRingBuffer(int32_t size, bool locked)
    : data(new uint8_t[size > 0 ? size : 1]),
      freeBytes(std::max(size, 0)),
      size(std::max(size, 0)),
      lock(locked ? std::make_unique<std::mutex>() : nullptr)
{
}

ZBRingBuffer::~ZBRingBuffer()
{
    reset();
}

bool ZBRingBuffer::write(const void* source, int32_t len)
{
    OptionalLock hold(lock.get());
    if (len < 1 || len > freeBytes.load(relaxed))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(source);
    // With size 10, writePos 8 and len 5, first is 2: two bytes fill 8 and 9, three go to the
    // start, and writePos becomes 3.
    int32_t first = std::min(len, size - writePos);
    memcpy(data.get() + writePos, bytes, size_t(first));
    memcpy(data.get(), bytes + first, size_t(len - first));
    writePos = (writePos + len) % size;
    freeBytes.store(freeBytes.load(relaxed) - len, relaxed);
    return true;
}

void ZBRingBuffer::copyOut(void* destination, int32_t len) const
{
    if (!destination)
        return;
    auto* bytes = static_cast<uint8_t*>(destination);
    int32_t first = std::min(len, size - readPos);
    memcpy(bytes, data.get() + readPos, size_t(first));
    memcpy(bytes + first, data.get(), size_t(len - first));
}

void ZBRingBuffer::consume(int32_t len)
{
    if (len <= 0)
        return;
    readPos = (readPos + len) % size;
    freeBytes.store(freeBytes.load(relaxed) + len, relaxed);
}

bool ZBRingBuffer::read(void* destination, int32_t len, int32_t zeroFill)
{
    OptionalLock hold(lock.get());
    if (len < 1 || len > size - freeBytes.load(relaxed)) {
        if (destination && zeroFill > 0)
            memset(destination, 0, size_t(zeroFill));
        return false;
    }
    copyOut(destination, len);
    consume(len);
    if (destination && zeroFill > len)
        memset(static_cast<uint8_t*>(destination) + len, 0, size_t(zeroFill - len));
    return true;
}

bool ZBRingBuffer::readAndSkip(void* destination, int32_t len, int32_t advance)
{
    OptionalLock hold(lock.get());
    if (len < 1 || len > size - freeBytes.load(relaxed))
        return false;
    copyOut(destination, len);
    // With len 8 and advance 2, the last 6 bytes copied stay stored and come first in the next
    // read.
    consume(std::clamp(advance, 0, len));
    return true;
}

void ZBRingBuffer::reset()
{
    OptionalLock hold(lock.get());
    readPos = 0;
    writePos = 0;
    freeBytes.store(size, relaxed);
}
