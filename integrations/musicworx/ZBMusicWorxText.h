#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

// Small readers of the companion database's values.
namespace musicworxtext {

// A text column by its byte length ("" for NULL).
inline std::string columnText(sqlite3_stmt* row, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return text ? std::string(text, size_t(sqlite3_column_bytes(row, column))) : std::string();
}

// The leading decimal number of text like atoi reads it (blanks, a sign, digits; 0 without
// digits), held within the int range instead of overflowing.
inline int leadingInt(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        if (value <= INT32_MAX)
            value = value * 10 + (text[at] - '0');
    if (value > INT32_MAX)
        value = INT32_MAX;
    return int(negative ? -value : value);
}

// Whether a relative file name ('/' separators) stays inside its folder: not empty, not
// absolute and without a ".." part.
inline bool staysInside(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace musicworxtext
