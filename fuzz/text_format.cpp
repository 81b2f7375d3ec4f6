// ZBString's own printf with fuzzed formats and arguments. The input holds the format (UTF-8, up
// to the first zero byte), then eight doubles and the text every string argument points to.
//
// The directives decide what each argument is read as, so every integer-register argument passed
// here is a pointer to one text that ends in two zero bytes (readable as UTF-8 and as UTF-16);
// an integer directive reads the pointer's bits and a string directive a real text. The doubles
// travel in the floating-point registers. With at most kMaxDirectives directives no read passes
// the last argument, as every directive takes at most five argument slots (x86-64 calling
// convention; other processors run the formats without directives only).

#include <cstring>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

constexpr int kMaxDirectives = 12;
constexpr int kLongestResult = 4095;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t end = bytes.find('\0');
    const ZBString fmt(bytes.substr(0, end));
    const char16_t* units = fmt.c_str();
    int directives = 0;
    for (const char16_t* p = units; *p; ++p)
        directives += *p == u'%';
#if !defined(__x86_64__)
    if (directives > 0)
        return 0;
#endif
    if (directives > kMaxDirectives)
        return 0;

    std::string rest = end == std::string::npos ? std::string() : bytes.substr(end + 1);
    double numbers[8] = {};
    const size_t numberBytes = std::min(rest.size(), sizeof numbers);
    std::memcpy(numbers, rest.data(), numberBytes);
    rest.erase(0, numberBytes);
    // The text, 2-byte aligned and ended by two zero units whatever its bytes are.
    std::vector<char16_t> text(rest.size() / 2 + 3, u'\0');
    std::memcpy(text.data(), rest.data(), rest.size());
    const char16_t* s = text.data();

#define FUZZ_TEXTS_8 s, s, s, s, s, s, s, s
#define FUZZ_TEXTS_64 FUZZ_TEXTS_8, FUZZ_TEXTS_8, FUZZ_TEXTS_8, FUZZ_TEXTS_8, FUZZ_TEXTS_8, FUZZ_TEXTS_8, \
                      FUZZ_TEXTS_8, FUZZ_TEXTS_8
    ZBString result;
    result.format(fmt, numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5], numbers[6],
                  numbers[7], FUZZ_TEXTS_64);
    FUZZ_CHECK(result.length() <= kLongestResult, "format wrote more than its limit");
    const ZBString made = ZBString::formatted(units, numbers[0], numbers[1], numbers[2], numbers[3], numbers[4],
                                              numbers[5], numbers[6], numbers[7], FUZZ_TEXTS_64);
    FUZZ_CHECK(made == result, "formatted and format disagree");
#undef FUZZ_TEXTS_64
#undef FUZZ_TEXTS_8
    return 0;
}
