/*
 * Joins a memory stream buffer and an istream in one object; the buffer, a virtual base, is
 * constructed before the istream that reads through it.
 */
#include "common/ZBMemoryIStream.h"

#include <cstdlib>

ZBMemoryIStream::ZBMemoryIStream(void* data, int64_t size, bool owns)
    : ZBMemoryStreambuf(data, size > 0 ? static_cast<std::size_t>(size) : 0),
      std::istream(static_cast<std::streambuf*>(this)),
      data(data),
      size(size),
      owns(owns)
{
}

ZBMemoryIStream::~ZBMemoryIStream()
{
    if (owns) {
        free(data);
        data = nullptr;
    }
}
