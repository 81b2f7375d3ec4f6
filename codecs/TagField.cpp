/*
 * Translates track fields to four-letter codes and back through one table, indexed by the field's
 * number.
 */
#include "codecs/TagField.h"

#include <cstring>

namespace {

// Order must follow TagField: entry 3, "bpmt", is TAG_BPM.
const char* const kTagFieldCodes[kTagFieldCount] = {
    "numb", "arti", "titl", "bpmt", "time", "genr", "pkey", "comm", "albm", "trck", "year", "fnam",
};

}  // namespace

const char* tagFieldCode(TagField field)
{
    const int index = static_cast<int>(field);
    if (index < 0 || index >= kTagFieldCount) return "";
    return kTagFieldCodes[index];
}

int findTagField(const char* code)
{
    if (!code) return -1;
    for (int i = 0; i < kTagFieldCount; ++i)
        if (std::strcmp(code, kTagFieldCodes[i]) == 0) return i;
    return -1;
}

void copyTagFieldCode(TagField field, char* destination)
{
    if (!destination) return;
    const char* code = tagFieldCode(field);
    // The extra byte is the terminator; a field out of range writes just that.
    std::memcpy(destination, code, std::strlen(code) + 1);
}
