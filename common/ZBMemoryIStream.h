#pragma once

#include <cstdint>
#include <istream>

#include "common/ZBMemoryStreambuf.h"

// An input stream over a block of memory. With owns set the stream takes the block, which must
// come from malloc, and frees it when destroyed; otherwise the block stays the caller's and
// must outlive the stream. Usually made with std::make_shared and handed on as a
// std::shared_ptr<std::istream>.
class ZBMemoryIStream : public virtual ZBMemoryStreambuf, public std::istream {
public:
    ZBMemoryIStream(void* data, int64_t size, bool owns);
    ~ZBMemoryIStream() override;

    ZBMemoryIStream(const ZBMemoryIStream&) = delete;
    ZBMemoryIStream& operator=(const ZBMemoryIStream&) = delete;

    // The block read, so that a second stream can read it from its own position.
    void* getData() const { return data; }
    int64_t getSize() const { return size; }

private:
    void* data;
    int64_t size;
    bool owns;
};
