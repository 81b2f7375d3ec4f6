#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/ZBContentHash.h"

namespace {

std::string sampleBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xFF);
    return bytes;
}

// A file read in blocks must hash as the text it holds does, wherever the blocks were cut.
TEST(ContentHashTest, TheValueDependsOnTheBytesNotOnHowTheyWereCut)
{
    for (size_t size : {size_t(0), size_t(1), size_t(7), size_t(31), size_t(32), size_t(33), size_t(1000)}) {
        const std::string bytes = sampleBytes(size);
        const uint64_t whole = ZBContentHash::of(bytes);
        for (size_t piece : {size_t(1), size_t(3), size_t(8), size_t(31), size_t(32), size_t(65)}) {
            ZBContentHash hash;
            for (size_t at = 0; at < size; at += piece)
                hash.add(std::string_view(bytes).substr(at, piece));
            EXPECT_EQ(hash.value(), whole) << "size " << size << ", pieces of " << piece;
            EXPECT_EQ(hash.size(), size);
        }
    }
}

TEST(ContentHashTest, NearlyEqualTextsHashApart)
{
    const std::string base = sampleBytes(100);
    std::set<uint64_t> values{ZBContentHash::of(base)};
    std::string changed = base;
    changed[50] ^= 1;   // one bit in the middle
    values.insert(ZBContentHash::of(changed));
    changed = base;
    changed[99] ^= 0x80;   // the last byte, past the last whole stripe
    values.insert(ZBContentHash::of(changed));
    values.insert(ZBContentHash::of(base.substr(0, 99)));   // one byte shorter
    values.insert(ZBContentHash::of(base + std::string(1, '\0')));   // a zero byte longer
    values.insert(ZBContentHash::of(std::string(64, '\0')));
    values.insert(ZBContentHash::of(std::string(65, '\0')));
    EXPECT_EQ(values.size(), 7u);
}

} // namespace
