/*
 * Serves reads from a fixed memory range, keeping begin <= current <= end throughout. uflow and
 * xsgetn advance current, pbackfail steps it back, and both seeks check their offset before moveTo
 * sets it. A null block counts as empty whatever its length.
 */
#include "common/ZBMemoryStreambuf.h"

#include <cstring>

// The standard get area is deliberately left empty: every read goes through the overrides
// below, so the position lives in one place (current).

ZBMemoryStreambuf::ZBMemoryStreambuf(const void* data, std::size_t length)
    : begin(static_cast<const char*>(data)), end(begin ? begin + length : begin), current(begin)
{
}

ZBMemoryStreambuf::~ZBMemoryStreambuf() = default;

ZBMemoryStreambuf::int_type ZBMemoryStreambuf::pbackfail(int_type c)
{
    if (current == begin)
        return traits_type::eof();
    // The memory is read-only, so only the byte already there can be put back; eof as c means step
    // back whatever that byte is.
    if (!traits_type::eq_int_type(c, traits_type::eof()) &&
        !traits_type::eq_int_type(c, traits_type::to_int_type(current[-1])))
        return traits_type::eof();
    --current;
    return traits_type::to_int_type(*current);
}

std::streamsize ZBMemoryStreambuf::showmanyc()
{
    return end - current;
}

ZBMemoryStreambuf::int_type ZBMemoryStreambuf::underflow()
{
    if (current == end)
        return traits_type::eof();
    // Peeks without moving, where uflow steps past the byte. to_int_type keeps a 0xFF byte
    // distinct from eof.
    return traits_type::to_int_type(*current);
}

ZBMemoryStreambuf::int_type ZBMemoryStreambuf::uflow()
{
    if (current == end)
        return traits_type::eof();
    return traits_type::to_int_type(*current++);
}

std::streamsize ZBMemoryStreambuf::xsgetn(char_type* destination, std::streamsize count)
{
    // A request past the end is cut to what is left, so the caller sees a short count; at the end
    // it is 0.
    std::streamsize available = end - current;
    if (count > available)
        count = available;
    if (count <= 0)
        return 0;
    memcpy(destination, current, static_cast<std::size_t>(count));
    current += count;
    return count;
}

ZBMemoryStreambuf::pos_type ZBMemoryStreambuf::moveTo(const char* target)
{
    if (target < begin || target > end)
        return pos_type(off_type(-1));
    current = target;
    return pos_type(off_type(current - begin));
}

ZBMemoryStreambuf::pos_type ZBMemoryStreambuf::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                       std::ios_base::openmode)
{
    const char* base = direction == std::ios_base::beg   ? begin
                       : direction == std::ios_base::cur ? current
                                                         : end;
    // Compare in offsets, not pointers: a pointer outside the block must never be formed.
    off_type from = base - begin;
    // In a 10-byte block with current at 4, offsets from -4 to 6 pass when seeking from current.
    // Landing exactly on end is valid; the next read there gives eof.
    if (offset < -from || offset > (end - begin) - from)
        return pos_type(off_type(-1));
    return moveTo(base + offset);
}

ZBMemoryStreambuf::pos_type ZBMemoryStreambuf::seekpos(pos_type position, std::ios_base::openmode)
{
    // The range is checked as a number first, for the same reason as in seekoff.
    off_type offset = off_type(position);
    if (offset < 0 || offset > end - begin)
        return pos_type(off_type(-1));
    return moveTo(begin + offset);
}
