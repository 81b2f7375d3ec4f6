#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "common/ZBMemoryIStream.h"
#include "common/ZBMemoryLock.h"
#include "common/ZBMemoryStreambuf.h"

namespace {

// Opens the protected members of the buffer to the tests.
struct OpenStreambuf : ZBMemoryStreambuf {
    using ZBMemoryStreambuf::ZBMemoryStreambuf;
    using ZBMemoryStreambuf::pbackfail;
    using ZBMemoryStreambuf::showmanyc;
    using ZBMemoryStreambuf::underflow;
};

std::vector<char> countingBlock(size_t length)
{
    std::vector<char> block(length);
    for (size_t i = 0; i < length; ++i)
        block[i] = static_cast<char>(i * 7 + 1);
    return block;
}

constexpr std::streamoff invalid = -1;

}  // namespace

TEST(ZBMemoryStreambufTest, EmptyBlockIsAtEndAtOnce)
{
    OpenStreambuf buffer(nullptr, 0);
    EXPECT_EQ(buffer.showmanyc(), 0);
    EXPECT_EQ(buffer.sgetc(), EOF);
    EXPECT_EQ(buffer.sbumpc(), EOF);
    EXPECT_EQ(buffer.sungetc(), EOF);

    ZBMemoryIStream stream(nullptr, 0, false);
    char c;
    EXPECT_FALSE(stream.get(c));
    EXPECT_TRUE(stream.eof());
}

TEST(ZBMemoryStreambufTest, PutBackOnlyTheByteJustRead)
{
    const char text[] = "abc";
    OpenStreambuf buffer(text, 3);
    EXPECT_EQ(buffer.pbackfail(EOF), EOF);  // nothing read yet
    EXPECT_EQ(buffer.pbackfail('a'), EOF);
    EXPECT_EQ(buffer.sbumpc(), 'a');
    EXPECT_EQ(buffer.sbumpc(), 'b');

    EXPECT_EQ(buffer.pbackfail('x'), EOF);   // not the byte before
    EXPECT_EQ(buffer.pbackfail('b'), 'b');   // the byte before: steps back
    EXPECT_EQ(buffer.pbackfail(EOF), 'a');   // end of file means "any byte"
    EXPECT_EQ(buffer.pbackfail(EOF), EOF);   // at the beginning again
    EXPECT_EQ(buffer.sbumpc(), 'a');
}

TEST(ZBMemoryStreambufTest, BytesAboveSevenBitsAreNotEndOfFile)
{
    const unsigned char bytes[] = {0xFF, 0x80};
    OpenStreambuf buffer(bytes, 2);
    EXPECT_EQ(buffer.underflow(), 0xFF);
    EXPECT_EQ(buffer.sbumpc(), 0xFF);
    EXPECT_EQ(buffer.sbumpc(), 0x80);
    EXPECT_EQ(buffer.sbumpc(), EOF);
    EXPECT_EQ(buffer.pbackfail(0x80), 0x80);
}

TEST(ZBMemoryStreambufTest, SeeksInsideTheBlockOnly)
{
    constexpr std::streamoff length = 100;
    auto block = countingBlock(length);
    struct Case {
        std::streamoff start;  // position before the seek
        std::streamoff offset;
        std::ios_base::seekdir direction;
        std::streamoff expected;  // -1: refused
    } cases[] = {
        {0, 0, std::ios_base::end, length},
        {0, -4, std::ios_base::end, length - 4},
        {0, length + 1, std::ios_base::beg, invalid},
        {0, length, std::ios_base::beg, length},
        {0, -1, std::ios_base::beg, invalid},
        {0, 1, std::ios_base::end, invalid},
        {0, -length - 1, std::ios_base::end, invalid},
        {10, 5, std::ios_base::cur, 15},
        {10, -10, std::ios_base::cur, 0},
        {10, -11, std::ios_base::cur, invalid},
        {10, length - 10, std::ios_base::cur, length},
        {10, length - 9, std::ios_base::cur, invalid},
    };
    for (const Case& c : cases) {
        ZBMemoryStreambuf buffer(block.data(), block.size());
        ASSERT_EQ(buffer.pubseekpos(c.start), c.start);
        std::streamoff result = buffer.pubseekoff(c.offset, c.direction);
        EXPECT_EQ(result, c.expected) << c.start << " " << c.offset << " " << c.direction;
        // A refused seek leaves the position where it was.
        std::streamoff now = buffer.pubseekoff(0, std::ios_base::cur);
        EXPECT_EQ(now, c.expected == invalid ? c.start : c.expected);
    }

    ZBMemoryStreambuf buffer(block.data(), block.size());
    EXPECT_EQ(std::streamoff(buffer.pubseekpos(length)), length);
    EXPECT_EQ(std::streamoff(buffer.pubseekpos(length + 1)), invalid);
    EXPECT_EQ(std::streamoff(buffer.pubseekpos(-1)), invalid);
    EXPECT_EQ(buffer.sbumpc(), EOF);  // still at the end
}

TEST(ZBMemoryIStreamTest, ReadsLikeAnyInputStream)
{
    auto block = countingBlock(1000);
    auto stream = std::make_shared<ZBMemoryIStream>(block.data(), int64_t(block.size()), false);
    std::shared_ptr<std::istream> in = stream;

    char head[10];
    ASSERT_TRUE(in->read(head, sizeof head));
    EXPECT_EQ(memcmp(head, block.data(), sizeof head), 0);
    EXPECT_EQ(in->tellg(), 10);

    ASSERT_TRUE(in->seekg(-100, std::ios_base::end));
    EXPECT_EQ(in->tellg(), 900);
    std::vector<char> tail(200);
    in->read(tail.data(), std::streamsize(tail.size()));
    EXPECT_EQ(in->gcount(), 100);  // only what is there
    EXPECT_TRUE(in->eof());
    EXPECT_EQ(memcmp(tail.data(), block.data() + 900, 100), 0);

    // seekg clears end of file; a seek outside the block fails the stream.
    in->clear();
    ASSERT_TRUE(in->seekg(500));
    EXPECT_EQ(in->get(), static_cast<unsigned char>(block[500]));
    in->seekg(2000);
    EXPECT_TRUE(in->fail());
    in->clear();
    EXPECT_EQ(in->tellg(), 501);  // the failed seek did not move it

    // Byte-wise reading agrees with bulk reading.
    in->seekg(0);
    std::string all((std::istreambuf_iterator<char>(*in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, std::string(block.begin(), block.end()));
}

TEST(ZBMemoryIStreamTest, OwnedBlockIsFreedBorrowedBlockIsKept)
{
    // An owned block from malloc is freed by the stream (the address sanitizer build reports a
    // leak otherwise); a borrowed one stays usable after the stream is gone.
    void* owned = malloc(64);
    memset(owned, 1, 64);
    { ZBMemoryIStream stream(owned, 64, true); }

    char* borrowed = static_cast<char*>(malloc(64));
    memset(borrowed, 2, 64);
    { ZBMemoryIStream stream(borrowed, 64, false); }
    EXPECT_EQ(borrowed[63], 2);
    free(borrowed);
}

TEST(ZBMemoryLockTest, PinsAndUnpinsOrFailsSoftly)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<char> block(4 * page);
    if (ZBMemoryLock(block.data(), block.size())) {
        EXPECT_TRUE(ZBMemoryUnlock(block.data(), block.size()));
    }

    // Empty and unmapped ranges are refused without harm.
    EXPECT_FALSE(ZBMemoryLock(nullptr, page));
    EXPECT_FALSE(ZBMemoryLock(block.data(), 0));
#if !defined(NORVIK_SANITIZED)  // the sanitizers replace mlock with a no-op that succeeds
    void* unmapped = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    munmap(unmapped, page);
    EXPECT_FALSE(ZBMemoryLock(unmapped, page));
#endif
}
