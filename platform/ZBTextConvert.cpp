/*
 * Converts text between UTF-8, UTF-16 and wide strings one code point at a time. The decoders read
 * at an index and move it past what they consumed, and the appenders encode the result, so each
 * conversion is a loop over the two. Malformed input does not stop a conversion: it turns into
 * U+FFFD. The decoders need an index inside the text, which the loops check.
 */
#include "platform/ZBTextConvert.h"

namespace zbtext {
namespace {

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at text[index]. A malformed sequence yields U+FFFD and consumes its
// maximal valid prefix (at least one byte), as the Unicode standard recommends.
char32_t decodeUtf8(std::string_view text, size_t& index)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) {
        ++index;
        return lead;
    }
    int count;
    char32_t codePoint;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0 and C1 could only begin overlong forms, so they end in the last branch with stray
    // continuation bytes and F5 to FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        ++index;
        return kReplacementCharacter;
    }
    size_t i = index + 1;
    for (int n = 0; n < count; ++n, ++i) {
        if (i >= text.size()) {
            index = i;
            return kReplacementCharacter;
        }
        const unsigned char next = byte(i);
        const bool inRange = n == 0 ? (next >= low && next <= high) : isContinuation(next);
        if (!inRange) {
            // The offending byte is not consumed, as it may start the next character: E2 41 gives
            // U+FFFD and then A.
            index = i;
            return kReplacementCharacter;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    index = i;
    return codePoint;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || isSurrogate(c)) c = kReplacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

// A surrogate without its partner gives U+FFFD and consumes one unit, so the unit after it is read
// on its own. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
char32_t nextCodePoint(std::u16string_view utf16, size_t& index)
{
    const char32_t unit = utf16[index++];
    if (unit >= 0xD800 && unit <= 0xDBFF && index < utf16.size()) {
        const char32_t low = utf16[index];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++index;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return isSurrogate(unit) ? kReplacementCharacter : unit;
}

void appendCodePoint(std::u16string& out, char32_t c)
{
    if (c > 0x10FFFF || isSurrogate(c)) c = kReplacementCharacter;
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // The remaining 20 bits are split in halves: U+1F600 leaves 0xF600, giving D83D and DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

std::u16string utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // Enough without regrowth: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();)
        appendCodePoint(out, decodeUtf8(utf8, i));
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    // Only an estimate; text with three bytes per unit makes the string grow.
    out.reserve(utf16.size() * 3 / 2);
    for (size_t i = 0; i < utf16.size();)
        appendUtf8(out, nextCodePoint(utf16, i));
    return out;
}

std::u16string wideToUtf16(std::wstring_view wide)
{
    std::u16string out;
    out.reserve(wide.size());
    // Each wide character counts as a whole code point, so surrogate values are replaced one by
    // one, not joined into pairs.
    for (wchar_t c : wide)
        appendCodePoint(out, static_cast<char32_t>(c));
    return out;
}

std::wstring utf16ToWide(std::u16string_view utf16)
{
    std::wstring out;
    out.reserve(utf16.size());
    // Stores a whole code point in one wchar_t, which relies on the 32-bit wchar_t of Linux.
    for (size_t i = 0; i < utf16.size();)
        out.push_back(static_cast<wchar_t>(nextCodePoint(utf16, i)));
    return out;
}

}  // namespace zbtext
