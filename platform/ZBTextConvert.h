#pragma once

#include <string>
#include <string_view>

// Conversions between the program's UTF-16 text and UTF-8 / UTF-32 (the platform's wchar_t).
// They never fail: malformed UTF-8 and unpaired surrogates become U+FFFD.
namespace zbtext {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);
std::u16string wideToUtf16(std::wstring_view wide);
std::wstring utf16ToWide(std::u16string_view utf16);

// Decodes the code point starting at utf16[index] and advances index past it (one or two units).
char32_t nextCodePoint(std::u16string_view utf16, size_t& index);
// Appends the UTF-16 form of a code point (invalid ones as U+FFFD).
void appendCodePoint(std::u16string& out, char32_t codePoint);

}  // namespace zbtext
