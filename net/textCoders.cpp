/*
 * Converts bytes to and from Base64 and hexadecimal text, computes CRC-32 through zlib, and moves
 * words in and out of little-endian bytes. Both Base64 encoders share one routine and differ in
 * alphabet and padding; base64Decode rewrites its text into the padded standard form and leaves
 * the decoding to base64DecodeLenient. A CRC in pieces runs crc32Init, crc32Update, crc32Final,
 * the path the stream and file forms take. dumpBytes alone keeps state, one buffer per thread.
 */
#include "net/textCoders.h"

#include "common/ZBFileSystem.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Both markers lie outside 0 to 63, so one lookup tells a data symbol, a pad and a character to
// skip apart.
constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kPad = 64;   // '=': decodes as 0 and counts as a symbol

// Indexed by a whole byte, so the decoder needs no range check. 'A' gives 0 and '/' gives 63,
// while '-' stays kInvalid, which is why base64Decode translates the URL-safe pair first.
struct DecodeTable {
    uint8_t value[256];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = kInvalid;
        for (int i = 0; i < 64; ++i)
            value[uint8_t(kStandardAlphabet[i])] = uint8_t(i);
        value[uint8_t('=')] = kPad;
    }
};
constexpr DecodeTable kDecode;

// 4 * length / 3 + 5 bytes, enough for the padded text and its terminator; 0 when that does not
// fit a size_t.
size_t encodedCapacity(size_t length)
{
    // Keeps 4 * length + 5 from wrapping around; encode takes the 0 as a failure.
    if (length > (SIZE_MAX - 5) / 4)
        return 0;
    return 4 * length / 3 + 5;
}

// Turns three bytes at a time into four symbols, then one or two leftover bytes into two or three.
// Empty data gives an empty text rather than null, since the capacity is then 5.
char* encode(const void* data, size_t length, const char* alphabet, bool pad, size_t* textLength)
{
    const size_t capacity = encodedCapacity(length);
    if (capacity == 0)
        return nullptr;
    char* text = static_cast<char*>(std::malloc(capacity));
    if (!text)
        return nullptr;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    char* out = text;
    size_t i = 0;
    for (; i + 3 <= length; i += 3, out += 4) {
        const uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out[0] = alphabet[group >> 18];
        out[1] = alphabet[(group >> 12) & 63];
        out[2] = alphabet[(group >> 6) & 63];
        out[3] = alphabet[group & 63];
    }
    const size_t rest = length - i;
    if (rest) {
        // The missing low bytes count as zero bits. A single byte 0x41 gives the group 0x410000,
        // whose top two symbols are both 16, so "QQ", or "QQ==" with padding.
        const uint32_t group = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[(group >> 12) & 63];
        if (rest == 2)
            *out++ = alphabet[(group >> 6) & 63];
        if (pad) {
            if (rest == 1)
                *out++ = '=';
            *out++ = '=';
        }
    }
    *out = 0;
    if (textLength)
        *textLength = size_t(out - text);
    return text;
}

}  // namespace

// --- Base64 --------------------------------------------------------------------------------------

char* base64EncodeStandard(const void* data, size_t length, size_t* textLength)
{
    return encode(data, length, kStandardAlphabet, true, textLength);
}

char* base64Encode(const void* data, size_t length, size_t* textLength)
{
    return encode(data, length, kUrlSafeAlphabet, false, textLength);
}

// Runs over the text twice: the count sizes the buffer and guarantees that the second pass sees
// whole groups only.
uint8_t* base64DecodeLenient(const char* text, size_t length, size_t* byteCount)
{
    if (length == 0)
        return nullptr;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    size_t symbols = 0;
    for (size_t i = 0; i < length; ++i)
        symbols += kDecode.value[in[i]] != kInvalid;
    if (symbols == 0 || symbols % 4 != 0)
        return nullptr;

    // One byte more than the data for the terminator that text readers rely on.
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(symbols / 4 * 3 + 1));
    if (!bytes)
        return nullptr;
    size_t produced = 0;
    uint32_t group = 0;
    int inGroup = 0, pads = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t value = kDecode.value[in[i]];
        if (value == kInvalid)
            continue;
        // A pad fills its six bits with zeros so that the data before it keeps its place. "QUI="
        // gives 16, 20, 8, 0, the group 0x414200; with one pad, two bytes count, 0x41 and 0x42.
        if (value == kPad) {
            ++pads;
            value = 0;
        }
        group = group << 6 | value;
        if (++inGroup < 4)
            continue;
        bytes[produced] = uint8_t(group >> 16);
        bytes[produced + 1] = uint8_t(group >> 8);
        bytes[produced + 2] = uint8_t(group);
        if (pads > 2) {
            std::free(bytes);
            return nullptr;
        }
        if (pads) {
            // Padding ends the data inside this group, wherever the pads stand in it.
            produced += size_t(3 - pads);
            break;
        }
        produced += 3;
        group = 0;
        inGroup = 0;
    }
    bytes[produced] = 0;
    *byteCount = produced;
    return bytes;
}

uint8_t* base64Decode(const char* text, size_t length, size_t* byteCount)
{
    *byteCount = 0;
    if (length > SIZE_MAX - 4)
        return nullptr;
    // Leaves room for the one to three pads added below: 5 characters become 8. A lone "Q" becomes
    // "Q===", which base64DecodeLenient rejects for its three pads.
    char* copy = static_cast<char*>(std::malloc(length + 4));
    if (!copy)
        return nullptr;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        copy[i] = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    size_t copyLength = length;
    while (copyLength % 4 != 0)
        copy[copyLength++] = '=';
    size_t count = 0;
    uint8_t* bytes = base64DecodeLenient(copy, copyLength, &count);
    std::free(copy);
    if (bytes)
        *byteCount = count;
    return bytes;
}

// --- CRC-32 --------------------------------------------------------------------------------------

void crc32Init(uint32_t* running) { *running = 0xFFFFFFFFu; }

// The value from crc32Init complements to 0, zlib's starting CRC, so data fed in pieces ends at
// the same CRC as one crc32 call.
void crc32Update(uint32_t* running, const void* data, size_t length)
{
    // zlib works on finished values; a running value is the complement of one.
    *running = ~uint32_t(crc32_z(~*running & 0xFFFFFFFFu, static_cast<const Bytef*>(data), length));
}

uint32_t crc32Final(const uint32_t* running, uint32_t* result)
{
    *result = ~*running;
    return *result;
}

uint32_t crc32(const void* data, size_t length)
{
    return uint32_t(crc32_z(0, static_cast<const Bytef*>(data), length));
}

uint32_t crc32To(const void* data, size_t length, uint32_t* crc)
{
    *crc = crc32(data, length);
    return *crc;
}

int crc32Stream(uint32_t* crc, FILE* stream, uint64_t* byteCount)
{
    uint32_t running;
    crc32Init(&running);
    *byteCount = 0;
    uint8_t block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0) {
        crc32Update(&running, block, got);
        *byteCount += got;
    }
    // fread returns 0 both at the end and on an error; only this test tells them apart.
    if (std::ferror(stream))
        return 0;
    crc32Final(&running, crc);
    return 1;
}

// When the open fails, neither crc nor byteCount is written.
int crc32File(uint32_t* crc, const char* path, uint64_t* byteCount)
{
    FILE* file = openRegularFileStream(path, "rb", "file to check");
    if (!file)
        return 0;
    const int ok = crc32Stream(crc, file, byteCount);
    std::fclose(file);
    return ok;
}

// --- Hexadecimal text ----------------------------------------------------------------------------

int hexNibble(int character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

// out needs one byte for every two characters. "4a" gives the nibbles 4 and 10, stored as 0x4A.
int hexDecode(const char* text, uint8_t* out)
{
    for (; text[0] && text[1]; text += 2) {
        const int high = hexNibble(text[0]);
        const int low = hexNibble(text[1]);
        if (high < 0 || low < 0)
            return 0;
        *out++ = uint8_t(high << 4 | low);
    }
    return 1;
}

// --- Byte order ----------------------------------------------------------------------------------

void* storeWord32(void* out, uint32_t word)
{
    // Going byte by byte, the store needs no alignment of out: 0x11223344 becomes 44 33 22 11.
    uint8_t* p = static_cast<uint8_t*>(out);
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(word >> (8 * i));
    return out;
}

void* storeWord64(void* out, uint64_t word)
{
    storeWord32(out, uint32_t(word));
    storeWord32(static_cast<uint8_t*>(out) + 4, uint32_t(word >> 32));
    return out;
}

uint32_t loadWord32(const void* in)
{
    const uint8_t* p = static_cast<const uint8_t*>(in);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t loadWord64(const void* in)
{
    return uint64_t(loadWord32(in)) | uint64_t(loadWord32(static_cast<const uint8_t*>(in) + 4)) << 32;
}

uint32_t swapBytes32(uint32_t* word)
{
    *word = __builtin_bswap32(*word);
    return *word;
}

void swapBytes64(uint64_t* word) { *word = __builtin_bswap64(*word); }

int isBigEndianHost() { return 0; }

// --- Debug dump ----------------------------------------------------------------------------------

const char* dumpBytes(const char* label, const void* data, size_t length)
{
    constexpr size_t kListLimit = 1023;
    thread_local char text[2048];
    char list[kListLimit + 1];
    size_t used = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        char value[8];
        const int n = std::snprintf(value, sizeof value, "%u ", unsigned(bytes[i]));
        // A value takes at most four characters with its blank, so 255 three-digit values fill
        // 1,020 and one more would need 1,024. Stopping here keeps numbers whole; the printed
        // length still counts all the data.
        if (used + size_t(n) > kListLimit)
            break;
        std::memcpy(list + used, value, size_t(n));
        used += size_t(n);
    }
    list[used] = 0;
    std::snprintf(text, sizeof text, "%s (len %lu): %s\n", label, static_cast<unsigned long>(length), list);
    return text;
}
