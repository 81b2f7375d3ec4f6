#pragma once

// Karaoke singer names for the singers list's tests and benchmarks: every name distinct, mixing
// Latin, accented, Greek, Cyrillic and CJK letters with the characters XML must escape.

#include <string>
#include <vector>

#include "common/ZBString.h"

namespace singer_names {

inline std::vector<ZBString> make(int count)
{
    static const char* const firsts[] = {"Anna",   "Bj\xC3\xB6rn", "Chlo\xC3\xA9", "D\xC3\xA1vid", "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7",
                                         "\xD0\x9E\xD0\xBB\xD1\x8F", "\xE7\x8E\x8B", "Rock & Roll", "\"Ace\"", "<DJ>"};
    static const char* const lasts[] = {"Berg", "O'Neil", "\xC3\x98stergaard", "\xE5\xB0\x8F\xE9\xBE\x99", "Smith"};
    std::vector<ZBString> names;
    names.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        names.emplace_back(std::string(firsts[i % 10]) + " " + lasts[(i / 10) % 5] + " " + std::to_string(i));
    return names;
}

}  // namespace singer_names
