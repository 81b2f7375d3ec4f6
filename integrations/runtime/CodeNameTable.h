#pragma once

#include <cstddef>
#include <string_view>

// A fixed table of rows that pair a code with the name a form shows. A find walks the rows from
// the first and compares the text with the row's name and its code, byte for byte (case-sensitive,
// no trimming): the first row that matches either way gives the index, none gives -1.
struct CodeNameRow {
    const char* code;
    const char* name;
};

template <size_t Count>
int findCodeNameRow(const CodeNameRow (&table)[Count], std::string_view text)
{
    for (size_t i = 0; i < Count; ++i)
        if (text == table[i].name || text == table[i].code)
            return int(i);
    return -1;
}
