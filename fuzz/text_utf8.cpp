// Text conversion of ZBString, checked against ICU: UTF-8 in (malformed sequences become U+FFFD
// exactly where ICU puts them), UTF-8 out, UTF-16 with unpaired surrogates, and the bounded copy
// into a caller's buffer.

#include <algorithm>
#include <cstring>
#include <string>

#include <unicode/ustring.h>

#include "common/ZBString.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

std::u16string icuFromUtf8(const std::string& utf8, int32_t* substitutions)
{
    std::u16string out(utf8.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &length, utf8.data(),
                         int32_t(utf8.size()), 0xFFFD, substitutions, &status);
    FUZZ_CHECK(U_SUCCESS(status), "ICU could not convert from UTF-8");
    out.resize(size_t(length));
    return out;
}

std::string icuToUtf8(const std::u16string& utf16)
{
    std::string out(utf16.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), int32_t(out.size()), &length, reinterpret_cast<const UChar*>(utf16.data()),
                       int32_t(utf16.size()), 0xFFFD, nullptr, &status);
    FUZZ_CHECK(U_SUCCESS(status), "ICU could not convert to UTF-8");
    out.resize(size_t(length));
    return out;
}

// The copy into a buffer of a size around the ends and the middle of the text: always terminated
// inside the buffer, a prefix of the whole text, never a cut character.
void checkBoundedCopies(const ZBString& text, const std::string& whole)
{
    const size_t n = whole.size();
    std::string buffer(std::max<size_t>(n, 5) + 3, '\x7f');
    const size_t sizes[] = {1, 2, 3, 4, 5, n / 3 + 1, n / 2 + 1, n > 1 ? n - 1 : 1, n ? n : 1, n + 1, n + 2, n + 3};
    for (size_t size : sizes) {
        text.toUTF8(buffer.data(), int(size));
        const size_t length = strnlen(buffer.data(), size);
        FUZZ_CHECK(length < size, "toUTF8 left the buffer unterminated");
        FUZZ_CHECK(whole.compare(0, length, buffer.data(), length) == 0, "toUTF8 wrote other text");
        FUZZ_CHECK(length == n || (static_cast<unsigned char>(whole[length]) & 0xC0) != 0x80,
                   "toUTF8 cut a character");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input as UTF-8; the constructor reads up to the first zero byte.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string utf8 = bytes.substr(0, bytes.find('\0'));
    const ZBString text(utf8);
    int32_t substitutions = 0;
    const std::u16string expected = icuFromUtf8(utf8, &substitutions);
    FUZZ_CHECK(text.toU16String() == expected, "UTF-8 was read otherwise than ICU reads it");
    FUZZ_CHECK(text.length() == int(expected.size()), "length differs from the converted text");

    const std::string back = text.toStdString();
    FUZZ_CHECK(back == icuToUtf8(expected), "UTF-8 was written otherwise than ICU writes it");
    if (substitutions == 0)
        FUZZ_CHECK(back == utf8, "well-formed UTF-8 did not survive a round trip");
    checkBoundedCopies(text, back);

    // The same bytes as UTF-16 units, up to the first zero unit: unpaired surrogates become U+FFFD.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    units.resize(std::char_traits<char16_t>::length(units.c_str()));
    const ZBString wide(units.c_str());
    FUZZ_CHECK(wide.toU16String() == units, "UTF-16 text was changed on the way in");
    FUZZ_CHECK(wide.toStdString() == icuToUtf8(units), "UTF-16 was written otherwise than ICU writes it");
    return 0;
}
