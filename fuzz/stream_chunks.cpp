// A server decides where a body is split into chunks, and the reader decides how much it takes
// between them: whatever the pattern (zero-length chunks, chunks the size of the drained buffer,
// reads of one byte or of everything), the bytes read are exactly the bytes sent, in order, and
// the buffer holds no more than the unread bytes and the newest chunk.
//
// The input is a list of steps. A step byte with its low bit set feeds a chunk, else it reads;
// the next two bytes give the length (a chunk of at most 16 KiB, libcurl's largest; a read is cut
// to what is unread). Chunk bytes come from a fixed pattern, so every byte is known.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "net/ZBCurlStreambuf.h"

namespace {

constexpr size_t kLargestChunk = 16 * 1024;
// Reads are forced once this much is unread, so a long run of chunks stays cheap to fuzz.
constexpr size_t kMostUnread = 64 * 1024;

// The body repeats a pattern whose length is prime, so no chunk or buffer size lines up with it.
constexpr size_t kPatternLength = 65521;

const std::vector<char>& pattern()
{
    static const std::vector<char> bytes = [] {
        std::vector<char> made(kPatternLength);
        uint32_t state = 74;
        for (char& byte : made) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        return made;
    }();
    return bytes;
}

// Calls visit(pieceStart, pieceLength) over the body bytes [offset, offset + size).
template <typename Visit>
void forBodyPieces(size_t offset, size_t size, Visit visit)
{
    while (size > 0) {
        const size_t at = offset % kPatternLength;
        const size_t piece = std::min(size, kPatternLength - at);
        visit(pattern().data() + at, piece);
        offset += piece;
        size -= piece;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZBCurlStreambuf transfer("http://127.0.0.1/never-started", nullptr, 1, "", false, 3);
    size_t sent = 0;
    size_t received = 0;
    std::vector<char> chunk;
    std::vector<char> out;

    const auto readUpTo = [&](size_t wanted) {
        const size_t unread = static_cast<size_t>(transfer.in_avail());
        const size_t count = std::min(wanted, unread);
        out.resize(count);
        FUZZ_CHECK(static_cast<size_t>(transfer.sgetn(out.data(), static_cast<std::streamsize>(count))) == count,
                   "fewer bytes than were unread");
        size_t checked = 0;
        forBodyPieces(received, count, [&](const char* expected, size_t piece) {
            FUZZ_CHECK(std::memcmp(out.data() + checked, expected, piece) == 0, "a byte out of place");
            checked += piece;
        });
        received += count;
    };

    for (size_t at = 0; at + 3 <= size; at += 3) {
        const bool feed = data[at] & 1;
        const size_t length = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2]) << 8;
        if (!feed) {
            readUpTo(length);
            continue;
        }
        if (static_cast<size_t>(transfer.in_avail()) > kMostUnread)
            readUpTo(kMostUnread);
        const size_t chunkSize = length % (kLargestChunk + 1);
        chunk.clear();
        forBodyPieces(sent, chunkSize,
                      [&](const char* bytes, size_t piece) { chunk.insert(chunk.end(), bytes, bytes + piece); });
        const size_t unreadBefore = static_cast<size_t>(transfer.in_avail());
        const size_t bufferBefore = transfer.getBufferSize();
        const size_t taken = transfer.acceptData(chunk.data(), chunkSize);
        FUZZ_CHECK(taken == chunkSize, "a chunk was not taken whole");
        sent += chunkSize;
        FUZZ_CHECK(static_cast<size_t>(transfer.in_avail()) == unreadBefore + chunkSize, "unread bytes went astray");
        if (chunkSize == 0)
            FUZZ_CHECK(transfer.getBufferSize() == bufferBefore, "an empty chunk changed the buffer");
        else if (unreadBefore == 0 && chunkSize == bufferBefore)
            FUZZ_CHECK(transfer.getBufferSize() == bufferBefore, "a drained buffer of the chunk's size was not kept");
        else
            FUZZ_CHECK(transfer.getBufferSize() == unreadBefore + chunkSize, "a buffer beyond unread and the chunk");
    }
    readUpTo(static_cast<size_t>(-1));
    FUZZ_CHECK(received == sent, "bytes were lost");
    // Never started: the end of the fed bytes is the end of the stream, and stays so.
    FUZZ_CHECK(transfer.sgetc() == std::char_traits<char>::eof(), "bytes after the end");
    FUZZ_CHECK(transfer.sgetc() == std::char_traits<char>::eof(), "the end did not stay");
    FUZZ_CHECK(transfer.getPerformSteps() == 0, "a transfer step without a transfer");
    return 0;
}
