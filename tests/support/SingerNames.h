#pragma once

// Karaoke singer names for the singers list's tests and benchmarks: every name distinct, mixing
// Latin, accented, Greek, Cyrillic and CJK letters with the characters XML must escape.

#include <fstream>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "common/ZBXMLHelpers.h"

namespace singer_names {

// The i-th name.
inline std::string name(int i)
{
    static const char* const firsts[] = {"Anna",   "Bj\xC3\xB6rn", "Chlo\xC3\xA9", "D\xC3\xA1vid", "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7",
                                         "\xD0\x9E\xD0\xBB\xD1\x8F", "\xE7\x8E\x8B", "Rock & Roll", "\"Ace\"", "<DJ>"};
    static const char* const lasts[] = {"Berg", "O'Neil", "\xC3\x98stergaard", "\xE5\xB0\x8F\xE9\xBE\x99", "Smith"};
    return std::string(firsts[i % 10]) + " " + lasts[(i / 10) % 5] + " " + std::to_string(i);
}

inline std::vector<ZBString> make(int count)
{
    std::vector<ZBString> names;
    names.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        names.emplace_back(name(i));
    return names;
}

// A singers file of the names with ids 1, 2, ... in their order (a file as another program might
// write it: one line, no declaration).
inline std::string singerLine(int32_t id, const std::string& plain)
{
    std::string escaped(plain.size() * 6 + 1, '\0');
    escaped.resize(escapeXMLText(plain.c_str(), escaped.data(), escaped.size()));
    return "<singer id=\"" + std::to_string(id) + "\" name=\"" + escaped + "\"/>";
}

inline std::string fileText(const std::vector<ZBString>& names)
{
    std::string text = "<singers version=\"1\" idnext=\"" + std::to_string(names.size() + 1) + "\">";
    int32_t id = 0;
    for (const ZBString& name : names)
        text += singerLine(++id, name.toStdString());
    return text + "</singers>";
}

// The same file for the first count names of name(), written as it is made, so that a file far
// larger than the list's caps costs its writer no memory. False when it cannot be written.
inline bool writeFile(const std::string& path, int count)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<singers version=\"1\" idnext=\"" << count + 1 << "\">";
    for (int i = 0; i < count; ++i)
        out << singerLine(i + 1, name(i));
    out << "</singers>";
    return bool(out.flush());
}

}  // namespace singer_names
