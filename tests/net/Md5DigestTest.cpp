#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/md5Digest.h"
#include "tests/net/CipherTestSupport.h"
#include "tests/net/OpenSslReference.h"

using ciphertest::hex;
using ciphertest::randomData;

namespace {

std::string md5Hex(const void* data, uint32_t size)
{
    Md5Context context;
    md5Init(&context);
    md5Update(&context, data, size);
    uint8_t digest[16];
    md5Final(digest, &context);
    return hex(digest, 16);
}

std::string md5Hex(const std::string& text) { return md5Hex(text.data(), uint32_t(text.size())); }

std::string referenceHex(const void* data, size_t size) { return hex(openssl::md5(data, size)); }

}  // namespace

TEST(Md5, TheTestSuiteOfItsStandardGivesItsDigests)
{
    struct Case {
        const char* message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(md5Hex(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5, EveryLengthAroundTheFinalBlockAndUpTo300EqualsOpenSsl)
{
    std::mt19937 random(5);
    const std::vector<uint8_t> message = randomData(random, 300);
    // 55 to 65 bytes decide between one padded block and two; the rest covers every remainder.
    for (uint32_t length = 0; length <= 300; ++length)
        ASSERT_EQ(md5Hex(message.data(), length), referenceHex(message.data(), length)) << "length " << length;
}

TEST(Md5, PiecesOfAnySizeEqualOneCallAndFinalLeavesAZeroContext)
{
    std::mt19937 random(9);
    const std::vector<uint8_t> message = randomData(random, 1000);
    const std::string whole = md5Hex(message.data(), uint32_t(message.size()));
    for (size_t piece : {1, 63, 64, 65, 127}) {
        Md5Context context;
        md5Init(&context);
        for (size_t at = 0; at < message.size(); at += piece)
            md5Update(&context, message.data() + at, uint32_t(std::min(piece, message.size() - at)));
        md5Update(&context, message.data(), 0);
        uint8_t digest[16];
        md5Final(digest, &context);
        EXPECT_EQ(hex(digest, 16), whole) << "pieces of " << piece;
        const Md5Context zero = {};
        EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0) << "the context keeps traces";
    }
}

// A single call of 2^29 bytes or more moves whole multiples of 2^29 into the high count, which
// the padding then carries. Untouched anonymous memory reads as zeros without taking any; the
// digest of that many zeros is fixed (md5sum says so too), which spares a second pass.
TEST(Md5, OneCallOfMoreThan2To29BytesCountsIntoTheHighWord)
{
    const size_t size = (size_t(1) << 29) + 4093;
    void* zeros = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    Md5Context context;
    md5Init(&context);
    md5Update(&context, zeros, uint32_t(size));
    EXPECT_EQ(context.highCount, 1u);
    EXPECT_EQ(context.lowCount, 4093u);
    uint8_t digest[16];
    md5Final(digest, &context);
    EXPECT_EQ(hex(digest, 16), "f58235840dd50e4a5c3ace0dacfee9b1");
    munmap(zeros, size);
}

// Crossing 2^29 between calls carries one into the high count. Which bytes were hashed does not
// matter here, so the context starts just below the boundary.
TEST(Md5, CrossingTheLowCountsBoundaryBetweenCallsCarriesOne)
{
    std::mt19937 random(13);
    const std::vector<uint8_t> message = randomData(random, 200);
    Md5Context context;
    md5Init(&context);
    md5Update(&context, message.data(), 54);
    context.lowCount = (uint32_t(1) << 29) - 10;   // still 54 bytes into the buffer
    md5Update(&context, message.data() + 54, 100);
    EXPECT_EQ(context.highCount, 1u);
    EXPECT_EQ(context.lowCount, 90u);
    md5Update(&context, message.data() + 154, 46);
    EXPECT_EQ(context.highCount, 1u);
    EXPECT_EQ(context.lowCount, 136u);
}
