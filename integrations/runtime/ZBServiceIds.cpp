/*
 * Accepts or refuses an id by testing each character against fixed ASCII ranges, so the locale
 * plays no part and an empty text fails.
 */
#include "integrations/runtime/ZBServiceIds.h"

#include <algorithm>

namespace {

// Nineteen nines still fit an unsigned 64-bit integer, though not a signed one.
constexpr size_t kMaxDecimalDigits = 19;

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool isDecimalId(std::string_view text)
{
    return !text.empty() && text.size() <= kMaxDecimalDigits && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

bool isPathSegmentId(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return isAsciiDigit(c) || isAsciiLetter(c) || c == '-' || c == '_';
    });
}
