/*
 * Turns the type names and offsets a script gives into byte positions in a HID report, and reads
 * or writes single values there. Checking, reading and writing all take a field's place from
 * fieldBytes, so they agree on where it lies. The functions keep no state; the caller supplies the
 * buffer and its capacity.
 */
#include "controllers/ZBHidPage.h"

#include <cstring>

namespace {

// Where a field lies in bytes: its first byte and how many bytes it spans.
bool fieldBytes(int32_t type, int32_t offset, size_t& first, size_t& count)
{
    if (offset < 0)
        return false;
    // The offset counts in units of the field's own size: word 3 starts at byte 6, dword 3 at byte
    // 12, and bit 10 lies in byte 1.
    const size_t position = size_t(offset);
    switch (type) {
    case ZBHidByte:
    case ZBHidUByte:
        first = position, count = 1;
        return true;
    case ZBHidWord:
    case ZBHidUWord:
        first = position * 2, count = 2;
        return true;
    case ZBHidDWord:
        first = position * 4, count = 4;
        return true;
    default:
        first = position / 8, count = 1;
        return true;
    }
}

}  // namespace

int32_t hidFieldTypeFromName(const char* name)
{
    if (!name)
        return ZBHidBit;
    // The order must follow the enum from ZBHidByte on, because the loop looks up type - 1.
    static const char* const names[] = {"byte", "ubyte", "word", "uword", "dword"};
    for (int32_t type = ZBHidByte; type <= ZBHidDWord; ++type)
        if (std::strcmp(name, names[type - 1]) == 0)
            return type;
    return ZBHidBit;
}

int32_t hidSpecialFromName(const char* name)
{
    if (!name)
        return ZBHidPlain;
    if (std::strcmp(name, "encoder") == 0 || std::strcmp(name, "enc") == 0)
        return ZBHidEncoder;
    if (std::strcmp(name, "jog-wheel") == 0 || std::strcmp(name, "jogwheel") == 0 || std::strcmp(name, "jw") == 0)
        return ZBHidJogWheel;
    return ZBHidPlain;
}

bool hidFieldFits(int32_t type, int32_t offset, int32_t size, size_t capacity)
{
    if (offset < 0)
        return false;
    // Accepted without a range check, since readHidField and writeHidField both refuse such a size
    // before touching the buffer.
    if (size > 1)
        return true;
    size_t first = 0, count = 0;
    return fieldBytes(type, offset, first, count) && first + count <= capacity;
}

bool readHidField(const uint8_t* report, size_t capacity, int32_t type, int32_t offset, int32_t size,
                  int32_t& value)
{
    size_t first = 0, count = 0;
    if (size > 1 || !fieldBytes(type, offset, first, count) || first + count > capacity)
        return false;
    const uint8_t* at = report + first;
    switch (type) {
    case ZBHidByte:
        value = int8_t(at[0]);
        break;
    case ZBHidUByte:
        value = at[0];
        break;
    case ZBHidWord:
        value = int16_t(uint16_t(at[0] | (at[1] << 8)));
        break;
    case ZBHidUWord:
        value = uint16_t(at[0] | (at[1] << 8));
        break;
    case ZBHidDWord:
        value = int32_t(uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24));
        break;
    default:
        // Bits count from the top of each byte: offset 10 tests 1 << 5, so the value is 32 or 0.
        value = at[0] & (1 << (7 - offset % 8));
        break;
    }
    return true;
}

bool writeHidField(uint8_t* buffer, size_t capacity, int32_t type, int32_t offset, int32_t size, int32_t value)
{
    size_t first = 0, count = 0;
    if (size > 1 || !fieldBytes(type, offset, first, count) || first + count > capacity)
        return false;
    uint8_t* at = buffer + first;
    if (type == ZBHidBit) {
        const uint8_t bit = uint8_t(1 << (7 - offset % 8));
        // Only this bit changes; the other fields sharing the byte keep theirs.
        at[0] = value != 0 ? uint8_t(at[0] | bit) : uint8_t(at[0] & ~bit);
        return true;
    }
    // Low byte first, and whatever exceeds the field is dropped: 300 in a ubyte is stored as 44.
    const uint32_t bits = uint32_t(value);
    for (size_t k = 0; k < count; ++k)
        at[k] = uint8_t(bits >> (8 * k));
    return true;
}
