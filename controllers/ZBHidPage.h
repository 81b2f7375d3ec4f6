#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

// The fixed-layout reports of a HID controller, as its script describes them: an input page
// recognises one kind of input report and names the fields it carries; an output page is a
// report image that the script fills field by field and the controller sends when it changed.

enum ZBHidFieldType : int32_t {
    ZBHidBit = 0,
    ZBHidByte = 1,    // signed 8 bits
    ZBHidUByte = 2,   // unsigned 8 bits
    ZBHidWord = 3,    // signed 16 bits, little-endian
    ZBHidUWord = 4,   // unsigned 16 bits, little-endian
    ZBHidDWord = 5,   // signed 32 bits, little-endian
};

enum ZBHidFieldSpecial : int32_t {
    ZBHidPlain = 0,
    ZBHidEncoder = 1,   // relative: reports the signed step between two reports
    ZBHidJogWheel = 2,  // relative, as an encoder
};

struct ZBHidField {
    int32_t special = ZBHidPlain;
    int32_t type = ZBHidBit;
    // In bits for a bit, bytes for (u)byte, 16-bit units for (u)word, 32-bit units for dword.
    int32_t offset = 0;
    // Only one element is supported: a larger size is never read or written.
    int32_t size = 1;
    // A detect field's required value; an action field's last value seen or set.
    int32_t value = 0;
    float min = -1.0f;
    float max = -1.0f;
    int32_t initialised = 0;
};

// Fields are ordered by deck, then by name byte for byte.
using ZBHidFieldKey = std::pair<int32_t, std::string>;
using ZBHidFieldMap = std::map<ZBHidFieldKey, ZBHidField>;

// The input report as read (report number included) and the output image (report number first,
// always 0; fields count from the byte after it).
inline constexpr size_t kZBHidInputBytes = 257;
inline constexpr size_t kZBHidOutputBytes = 256;

struct ZBHidPage {
    ZBHidFieldMap detectFields;
    ZBHidFieldMap actionFields;
    uint8_t report[kZBHidOutputBytes] = {};
    int32_t dirty = 0;
};

// Pages in name order, byte for byte.
using ZBHidPageMap = std::map<std::string, ZBHidPage>;

// "byte", "ubyte", "word", "uword", "dword"; anything else is a bit. Exact and case-sensitive.
int32_t hidFieldTypeFromName(const char* name);
// "encoder"/"enc", "jog-wheel"/"jogwheel"/"jw"; anything else (or null) is plain.
int32_t hidSpecialFromName(const char* name);

// Whether a field of this type, offset and size lies inside a buffer of capacity bytes. A field
// with a size above 1 is never touched and always fits; a negative offset never does.
bool hidFieldFits(int32_t type, int32_t offset, int32_t size, size_t capacity);

// The raw value of a field; false (value untouched) for a size above 1 or a field outside the
// buffer. A bit reads as its own weight (128 for the first bit of a byte) or 0.
bool readHidField(const uint8_t* report, size_t capacity, int32_t type, int32_t offset, int32_t size,
                  int32_t& value);
// Writes the low bits of value (a bit is set when value is non-zero); false as above.
bool writeHidField(uint8_t* buffer, size_t capacity, int32_t type, int32_t offset, int32_t size, int32_t value);
