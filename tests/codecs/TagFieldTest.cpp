/*
 * Checks that code, lookup and copy agree for each tag field, that lookup is case-sensitive and
 * gives -1 for null, and that index 12 has an empty code.
 */
#include <gtest/gtest.h>

#include "codecs/TagField.h"

TEST(TagField, CodesAndLookups)
{
    const char* codes[] = {"numb", "arti", "titl", "bpmt", "time", "genr", "pkey", "comm", "albm", "trck", "year", "fnam"};
    for (int i = 0; i < kTagFieldCount; ++i) {
        EXPECT_STREQ(tagFieldCode(static_cast<TagField>(i)), codes[i]);
        EXPECT_EQ(findTagField(codes[i]), i);
        char copy[5];
        copyTagFieldCode(static_cast<TagField>(i), copy);
        EXPECT_STREQ(copy, codes[i]);
    }
    EXPECT_EQ(findTagField("ARTI"), -1);
    EXPECT_EQ(findTagField(nullptr), -1);
    EXPECT_STREQ(tagFieldCode(static_cast<TagField>(12)), "");
}
