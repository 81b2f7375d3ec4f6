#pragma once

#include <cstddef>
#include <streambuf>

// A read-only stream buffer over a block of memory that someone else keeps alive. Nothing is
// copied. Seeking works from the beginning, the current position and the end; a seek outside
// the block fails and leaves the position where it was.
class ZBMemoryStreambuf : public std::streambuf {
public:
    ZBMemoryStreambuf(const void* data, std::size_t length);
    ~ZBMemoryStreambuf() override;

protected:
    int_type pbackfail(int_type c) override;
    std::streamsize showmanyc() override;
    int_type underflow() override;
    int_type uflow() override;
    // Copies whole runs at once rather than a byte per call; what it reads is what repeated
    // uflow calls would read.
    std::streamsize xsgetn(char_type* destination, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;

private:
    pos_type moveTo(const char* target);

    const char* begin;
    const char* end;
    const char* current;
};
