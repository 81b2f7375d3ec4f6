/*
 * Keeps a text as a zero-terminated UTF-16 array owned by the object, and converts, compares,
 * searches, edits, formats and splits it. The length is found by scanning for the terminator;
 * lengthHint is a promise about room instead: the text is never longer than it, and an existing
 * array has at least lengthHint + 1 units. Assignment and setTextKeepingArray rely on that promise
 * when they reuse an array. append, replace and format build their result before freeing the old
 * array, because an argument may point into it. Formatting goes through formatText, which parses
 * the format and hands single numbers to snprintf.
 */
#include "common/ZBString.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <type_traits>
#include <vector>

#include <unicode/uchar.h>
#include <wx/string.h>

#include "common/ZBCollation.h"
#include "common/ZBLogging.h"
#include "common/ZBNumberText.h"
#include "platform/ZBTextConvert.h"

namespace {

// Texts produced by format() hold at most this many units, terminator included.
constexpr int kFormatCapacity = 4096;
// The parsing loop stops once the output reaches this size, and the finished text is then cut to
// kFormatLimit - 1, that is 4,094 units, so an array of kFormatCapacity units keeps a zero behind
// it.
constexpr int kFormatLimit = 4095;

// Scans to the terminator, so each length() costs time in proportion to the text. Null counts as
// an empty text, which is how a string without an array gets length 0.
int measure(const char16_t* text)
{
    if (!text) return 0;
    int n = 0;
    while (text[n]) ++n;
    return n;
}

// A zero-filled array with room for `room` units.
char16_t* allocate(int room) { return new char16_t[std::max(room, 1)](); }

// An empty text keeps no array: a library holds a dozen texts per track, most of them empty.
char16_t* copyOf(std::u16string_view text, int room)
{
    if (text.empty()) return nullptr;
    // room is a minimum: a text that needs more gets its size plus one. The terminator is not
    // written here but comes from the zero fill of allocate.
    char16_t* array = allocate(std::max<int>(room, static_cast<int>(text.size()) + 1));
    std::copy(text.begin(), text.end(), array);
    return array;
}

// Both texts must be non-null; callers pass c_str(), which guarantees it. Only the sign of the
// result has a meaning.
int collate(icu::Collator* collator, const char16_t* a, const char16_t* b)
{
    // Without a collator the order falls back to plain code unit order, where "Z" sorts before
    // "a".
    if (!collator) {
        const std::u16string_view left(a), right(b);
        return left.compare(right);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compare(a, measure(a), b, measure(b), status);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

// Simple Unicode case folding of a text, with the index in the original text of each folded unit.
std::u16string fold(std::u16string_view text, std::vector<int>* origins)
{
    std::u16string folded;
    folded.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const char32_t c = zbtext::nextCodePoint(text, i);
        const size_t before = folded.size();
        zbtext::appendCodePoint(folded, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
        // One entry is added for each unit just appended, all pointing at the start of the source
        // character. A surrogate pair at index 0 followed by "A" gives the origins 0, 0, 2, so a
        // match on "a" at folded index 2 leads back to index 2.
        if (origins) origins->insert(origins->end(), folded.size() - before, static_cast<int>(start));
    }
    return folded;
}

// Maps one code point to one code point, so letters whose full mapping is longer keep their simple
// form: "ß" stays "ß" in upper case. nextCodePoint moves i forward, which is why the loop has no
// step of its own.
template <typename Map>
std::u16string mapCase(std::u16string_view text, Map map)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        zbtext::appendCodePoint(out, static_cast<char32_t>(map(static_cast<UChar32>(zbtext::nextCodePoint(text, i)))));
    return out;
}

// Formats one numeric conversion through the C library in the C locale. The directive takes its
// width and precision as '*' arguments, already capped, so the buffer always holds the result.
void appendNumber(std::u16string& out, const char* directive, int width, int precision, bool starWidth,
                  bool starPrecision, auto value)
{
    char buffer[2 * kFormatCapacity + 400];
    // uselocale switches the calling thread alone, so other threads keep their number format
    // meanwhile. The previous locale must be put back below, or later output of this thread would
    // stay in the C locale.
    const locale_t previous = uselocale(cLocale());
    int n;
    // formatText builds it from one parsed conversion whose argument type is the one
    // passed here, so it cannot be a literal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (starWidth && starPrecision)
        n = snprintf(buffer, sizeof buffer, directive, width, precision, value);
    else if (starWidth)
        n = snprintf(buffer, sizeof buffer, directive, width, value);
    else if (starPrecision)
        n = snprintf(buffer, sizeof buffer, directive, precision, value);
    else
        n = snprintf(buffer, sizeof buffer, directive, value);
#pragma GCC diagnostic pop
    uselocale(previous);
    // snprintf returns the length it wanted to write, which may be more than the buffer took,
    // hence the limit. A negative result means an error and adds nothing.
    if (n > 0) out += zbtext::utf8ToUtf16(std::string_view(buffer, std::min<size_t>(n, sizeof buffer - 1)));
}

// Padding and text go only up to the cap: a huge width must not allocate beyond it.
void appendPadded(std::u16string& out, std::u16string_view text, int width, bool leftAlign, int precision)
{
    // A negative precision means none was given, and the whole text is kept.
    if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text = text.substr(0, precision);
    const size_t room = out.size() < static_cast<size_t>(kFormatLimit) ? kFormatLimit - out.size() : 0;
    // With 4,090 units already out, room is 5. The text "ab" at width 10 wants 8 units of padding
    // and gets 5. Right-aligned, those 5 spaces use up the room and no text follows; left-aligned,
    // "ab" goes first and the last line adds 3 spaces. Both end at 4,095.
    const size_t padding =
        std::min(room, width > static_cast<int>(text.size()) ? static_cast<size_t>(width) - text.size() : 0);
    if (!leftAlign) out.append(padding, u' ');
    out.append(text.substr(0, room - (leftAlign ? 0 : padding)));
    if (leftAlign) out.append(std::min(padding, room - std::min(room, text.size())), u' ');
}

// A width or precision written in the format, capped: no output is longer than the cap anyway.
int readCappedNumber(const char16_t*& p)
{
    int value = 0;
    // Capping after every digit keeps value * 10 + 9 at 40,959 or less, so a long run of digits
    // cannot overflow. All the digits are still consumed, leaving p on the first character after
    // the number. No digits at all give 0, as in "%.s".
    for (; *p >= u'0' && *p <= u'9'; ++p) value = std::min(value * 10 + (*p - u'0'), kFormatLimit);
    return value;
}

// The program's own printf: wide-format conventions of the original platform (%s and %ls take
// const char16_t*, %hs takes UTF-8), numbers in the C locale. %n is not supported. An unknown
// conversion ends the text there: its argument's size is unknown, so every later one would be
// misread.
std::u16string formatText(const char16_t* fmt, va_list args)
{
    std::u16string out;
    if (!fmt) return out;
    for (const char16_t* p = fmt; *p && out.size() < static_cast<size_t>(kFormatLimit);) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        // Remembers the percent sign, so that an unknown conversion can be logged with everything
        // written between it and the conversion letter.
        const char16_t* start = p++;
        if (*p == u'%') {
            out.push_back(u'%');
            ++p;
            continue;
        }
        // A narrow directive is rebuilt for snprintf from the flags, with '*' in place of any
        // written width or precision, so the capped values are the ones used. "%08d" takes the 0
        // as a flag and 8 as the width, becomes "%0*d", and prints 42 as 00000042.
        std::string directive = "%";
        bool leftAlign = false;
        while (*p && std::char_traits<char16_t>::find(u"-+ #0", 5, *p)) {
            if (*p == u'-') leftAlign = true;
            directive.push_back(static_cast<char>(*p++));
        }
        int width = 0, precision = -1;
        bool hasWidth = false, hasPrecision = false;
        if (*p == u'*') {
            hasWidth = true;
            const int given = va_arg(args, int);
            // As in C, a negative width argument means left alignment with its absolute value: -5
            // acts like the flag '-' and width 5. Both records are needed, leftAlign for texts and
            // the added flag for numbers.
            if (given < 0) {
                leftAlign = true;
                directive.push_back('-');
            }
            // INT_MIN has no positive counterpart in an int, so it is tested before std::abs could
            // overflow.
            width = given == INT_MIN ? kFormatLimit : std::min(std::abs(given), kFormatLimit);
            ++p;
        } else if (*p >= u'0' && *p <= u'9') {
            hasWidth = true;
            width = readCappedNumber(p);
        }
        if (hasWidth) directive.push_back('*');
        if (*p == u'.') {
            ++p;
            hasPrecision = true;
            if (*p == u'*') {
                // The negative value is passed on as it is: appendPadded ignores it for texts, and
                // snprintf treats a negative '*' precision as not given.
                precision = std::min(va_arg(args, int), kFormatLimit);  // negative: none
                ++p;
            } else {
                precision = readCappedNumber(p);
            }
            directive += ".*";
        }
        const bool starWidth = hasWidth, starPrecision = hasPrecision;
        std::string length;
        while (*p && std::char_traits<char16_t>::find(u"hlLqjzt", 7, *p))
            length.push_back(static_cast<char>(*p++));
        const char16_t conversion = *p;
        // The format ended in the middle of a conversion, as in "abc%5". Nothing is added for it,
        // and the text so far is the result.
        if (!conversion) break;
        ++p;
        switch (conversion) {
        case u's':
        case u'S': {
            std::u16string text;
            // Only a single h selects UTF-8. Any other length, or none, reads a UTF-16 pointer,
            // and the capital S makes no difference. A caller that passes the wrong pointer type
            // gets its bytes misread, since the compiler cannot check these arguments.
            if (length == "h") {
                const char* utf8 = va_arg(args, const char*);
                text = zbtext::utf8ToUtf16(utf8 ? utf8 : "(null)");
            } else {
                const char16_t* wide = va_arg(args, const char16_t*);
                text = wide ? std::u16string(wide) : std::u16string(u"(null)");
            }
            appendPadded(out, text, width, leftAlign, precision);
            break;
        }
        case u'c':
        case u'C': {
            // A char16_t passed through "..." is promoted to int and has to be read back as one.
            // The precision is dropped for characters, so "%.0c" still prints its character.
            const char16_t c = static_cast<char16_t>(va_arg(args, int));
            appendPadded(out, std::u16string_view(&c, 1), width, leftAlign, -1);
            break;
        }
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            const bool isSigned = conversion == u'd' || conversion == u'i';
            std::string cDirective = directive;
            // char and short arguments arrive promoted to int, so all three cases read an int. The
            // argument type read must match the directive in each branch below, because snprintf
            // takes its size from the directive.
            if (length == "hh" || length == "h" || length.empty()) {
                cDirective.push_back(static_cast<char>(conversion));
                if (isSigned)
                    appendNumber(out, cDirective.c_str(), width, precision, starWidth, starPrecision, va_arg(args, int));
                else
                    appendNumber(out, cDirective.c_str(), width, precision, starWidth, starPrecision, va_arg(args, unsigned int));
            } else if (length == "l") {
                cDirective += "l";
                cDirective.push_back(static_cast<char>(conversion));
                if (isSigned)
                    appendNumber(out, cDirective.c_str(), width, precision, starWidth, starPrecision, va_arg(args, long));
                else
                    appendNumber(out, cDirective.c_str(), width, precision, starWidth, starPrecision, va_arg(args, unsigned long));
            } else if (length == "z" || length == "t") {
                // t is handled like z: the argument is read as size_t, or as its signed
                // counterpart for d and i.
                cDirective += "z";
                cDirective.push_back(static_cast<char>(conversion));
                if (isSigned)
                    appendNumber(out, cDirective.c_str(), width, precision, starWidth, starPrecision, va_arg(args, std::make_signed_t<size_t>));
                else
                    appendNumber(out, cDirective.c_str(), width, precision, starWidth, starPrecision, va_arg(args, size_t));
            } else {  // ll, q, j, I64-style 64-bit
                cDirective += "ll";
                cDirective.push_back(static_cast<char>(conversion));
                if (isSigned)
                    appendNumber(out, cDirective.c_str(), width, precision, starWidth, starPrecision, va_arg(args, long long));
                else
                    appendNumber(out, cDirective.c_str(), width, precision, starWidth, starPrecision,
                                 va_arg(args, unsigned long long));
            }
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A': {
            std::string cDirective = directive;
            // Only L reads a long double. A float is promoted to double when passed, so every
            // other length reads a double.
            if (length == "L") {
                cDirective += "L";
                cDirective.push_back(static_cast<char>(conversion));
                appendNumber(out, cDirective.c_str(), width, precision, starWidth, starPrecision, va_arg(args, long double));
            } else {
                cDirective.push_back(static_cast<char>(conversion));
                appendNumber(out, cDirective.c_str(), width, precision, starWidth, starPrecision, va_arg(args, double));
            }
            break;
        }
        case u'p': {
            std::string cDirective = directive + "p";
            appendNumber(out, cDirective.c_str(), width, precision, starWidth, starPrecision, va_arg(args, void*));
            break;
        }
        default: {
            static std::atomic<bool> logged{false};
            // exchange returns the earlier value, so just one caller logs, even when several
            // threads meet an unknown conversion together. Later ones are cut without a message
            // for the rest of the run.
            if (!logged.exchange(true))
                ZBLOG("error: format: unknown conversion '%s', text cut there",
                      zbtext::utf16ToUtf8(std::u16string_view(start, p - start)).c_str());
            return out.size() > static_cast<size_t>(kFormatLimit - 1) ? out.substr(0, kFormatLimit - 1) : out;
        }
        }
    }
    // appendNumber adds its digits without looking at the room left, so the output can be past the
    // limit here and has to be cut.
    if (out.size() > static_cast<size_t>(kFormatLimit - 1)) out.resize(kFormatLimit - 1);
    return out;
}

}  // namespace

// The hint starts at 1 although there is no array, so it must not be read as a length.
ZBString::ZBString() : data(nullptr), lengthHint(1) {}

ZBString::ZBString(const char* utf8) : data(nullptr), lengthHint(1)
{
    if (!utf8 || !*utf8) return;
    const std::u16string text = zbtext::utf8ToUtf16(utf8);
    const int n = static_cast<int>(text.size());
    // "abc" gets 5 units and the hint 4: one unit more than the text needs, still in keeping with
    // the rule of lengthHint + 1 units.
    data = copyOf(text, n + 2);
    lengthHint = n + 1;
}

ZBString::ZBString(const std::string& utf8) : ZBString(utf8.c_str()) {}

ZBString::ZBString(const char16_t* utf16) : data(nullptr), lengthHint(0)
{
    const int n = measure(utf16);
    data = copyOf(std::u16string_view(utf16 ? utf16 : u"", n), n + 1);
    lengthHint = n;
}

ZBString::ZBString(const wchar_t* wide) : data(nullptr), lengthHint(0)
{
    const std::u16string text = zbtext::wideToUtf16(wide ? wide : L"");
    const int n = static_cast<int>(text.size());
    data = copyOf(text, n + 1);
    lengthHint = n;
}

ZBString::ZBString(const wxString& text) : data(nullptr), lengthHint(0)
{
    const std::u16string converted = zbtext::wideToUtf16(text.ToStdWstring());
    const int n = static_cast<int>(converted.size());
    // Reserves twice the text, but the hint covers only the text itself: 5 units give an array of
    // 11 and the hint 5. Reuse is decided by the hint, so the extra units are not counted on
    // later.
    data = copyOf(converted, 2 * n + 1);
    lengthHint = n;
}

ZBString::ZBString(const ZBString& other) : data(nullptr), lengthHint(other.lengthHint)
{
    // The copy takes over the hint and its room, not just the text: 3 units with the hint 10 get
    // an array of 11. An empty source passes on its hint without an array.
    data = copyOf(std::u16string_view(other.c_str()), lengthHint + 1);
}

ZBString::ZBString(ZBString&& other) noexcept : data(other.data), lengthHint(other.lengthHint)
{
    // Without this both objects would free the same array. The moved-from string is an ordinary
    // empty one and can be assigned again.
    other.data = nullptr;
    other.lengthHint = 0;
}

ZBString::~ZBString()
{
    delete[] data;
    data = nullptr;
    lengthHint = 0;
}

ZBString& ZBString::operator=(const ZBString& other)
{
    if (this == &other) return *this;
    const std::u16string_view source(other.c_str());
    // An empty source needs no new array. When the present one is large enough it is kept instead,
    // and the code below just writes a terminator at its start, so an empty text can still have an
    // array.
    if (source.empty() && (lengthHint < other.lengthHint || !data)) {
        delete[] data;
        data = nullptr;
        lengthHint = std::max(lengthHint, other.lengthHint);
        return *this;
    }
    // The hint never shrinks here. Assigning a string with the hint 5 to one with the hint 2 makes
    // a new array of 6 units; one with the hint 9 keeps its array, which has room for the source
    // by the hint rule.
    if (lengthHint < other.lengthHint || !data) {
        delete[] data;
        lengthHint = std::max(lengthHint, other.lengthHint);
        data = allocate(lengthHint + 1);
    }
    std::copy(source.begin(), source.end(), data);
    data[source.size()] = 0;
    return *this;
}

ZBString& ZBString::operator=(ZBString&& other) noexcept
{
    // Without this check a self-move would free the array and then lose the text.
    if (this == &other) return *this;
    delete[] data;
    data = other.data;
    lengthHint = other.lengthHint;
    other.data = nullptr;
    other.lengthHint = 0;
    return *this;
}

// The pointer leads into the string's own array, so it is valid only until the text is replaced or
// the string is destroyed.
const char16_t* ZBString::c_str() const { return data ? data : u""; }

int ZBString::length() const { return measure(data); }

int ZBString::toUTF8(char* buffer, int size) const
{
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    const std::string utf8 = toStdString();
    const int needed = static_cast<int>(utf8.size()) + 1;
    // One byte of the buffer is always left unused: "abc" needs 4 bytes with its terminator and is
    // refused at size 4 but written at size 5. An empty text that fits returns 1, so 0 always
    // means failure.
    if (needed > size - 1) return 0;
    std::memcpy(buffer, utf8.c_str(), needed);
    return needed;
}

std::string ZBString::toStdString() const { return zbtext::utf16ToUtf8(c_str()); }

std::u16string ZBString::toU16String() const { return std::u16string(c_str()); }

std::wstring ZBString::toWString() const { return zbtext::utf16ToWide(c_str()); }

wxString ZBString::toWxString() const
{
    if (!data) return wxString();
    return wxString(toWString());
}

long ZBString::toInt() const
{
    const std::string utf8 = toStdString();
    // Reads the leading number and ignores what follows: "12 km" gives 12. A text without a
    // leading number gives 0, and one out of range gives the nearest limit of long.
    return strtol_l(utf8.c_str(), nullptr, 10, cLocale());
}

double ZBString::toDouble() const
{
    const std::string utf8 = toStdString();
    return parseDoubleC(utf8.c_str());
}

int ZBString::compare(const ZBString& other) const
{
    // The collator may rate two different texts as equal, so a result of 0 is weaker than
    // operator==.
    return collate(threadCollator(false), c_str(), other.c_str());
}

int ZBString::compareNoCase(const ZBString& other) const
{
    return collate(threadCollator(true), c_str(), other.c_str());
}

bool ZBString::contains(const ZBString& other) const { return find(other) >= 0; }

bool ZBString::containsNoCase(const ZBString& other) const { return findNoCase(other) >= 0; }

int ZBString::find(const ZBString& other) const
{
    const std::u16string_view text(c_str()), needle(other.c_str());
    // An empty needle is found at 0, even in an empty text, so contains() is true for it.
    const size_t at = text.find(needle);
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

int ZBString::findNoCase(const ZBString& other) const
{
    std::vector<int> origins;
    // The search runs on folded copies, and the hit is translated back to an index in this text
    // through origins. It does not use the collator, unlike compareNoCase.
    const std::u16string text = fold(c_str(), &origins);
    const std::u16string needle = fold(other.c_str(), nullptr);
    const size_t at = text.find(needle);
    if (at == std::u16string::npos) return -1;
    // With both texts empty the hit is at 0 but there are no origins, and length() supplies the 0.
    return at < origins.size() ? origins[at] : length();
}

bool ZBString::endsWith(const ZBString& suffix) const
{
    const int n = length(), m = suffix.length();
    if (m > n) return false;
    if (m == 0) return true;
    // Compares the last m units through the collator, so the match follows the user's locale and
    // not code units as find() does.
    return right(m).compare(suffix) == 0;
}

bool ZBString::endsWithNoCase(const ZBString& suffix) const
{
    const int n = length(), m = suffix.length();
    if (m > n) return false;
    if (m == 0) return true;
    // Works on copies, so neither string changes. Once both are in lower case the case-sensitive
    // compare is enough.
    ZBString tail = right(m), lowerSuffix = suffix;
    tail.makeLower();
    lowerSuffix.makeLower();
    return tail.compare(lowerSuffix) == 0;
}

bool ZBString::endsWithSpace() const
{
    const int n = length();
    return n > 0 && data[n - 1] == u' ';
}

bool ZBString::operator==(const ZBString& other) const
{
    return std::u16string_view(c_str()) == std::u16string_view(other.c_str());
}

void ZBString::append(const ZBString& other)
{
    const std::u16string_view own(c_str()), tail(other.c_str());
    // Hints are added, not text lengths, so the room can grow faster than the text: "ab" and "cd"
    // made from UTF-8 have the hint 3 each, and joining them gives an array of 7 units for a text
    // of 4.
    const int hint = lengthHint + std::max(other.lengthHint, static_cast<int32_t>(tail.size()));
    if (own.empty() && tail.empty()) {
        delete[] data;
        data = nullptr;
        lengthHint = hint;
        return;
    }
    char16_t* joined = allocate(hint + 1);
    std::copy(own.begin(), own.end(), joined);
    std::copy(tail.begin(), tail.end(), joined + own.size());
    // Must stay after both copies: in s += s, own and tail are views of this very array.
    delete[] data;
    data = joined;
    lengthHint = hint;
}

ZBString& ZBString::operator+=(const ZBString& other)
{
    append(other);
    return *this;
}

ZBString ZBString::operator+(const ZBString& other) const
{
    ZBString result(*this);
    result.append(other);
    return result;
}

ZBString ZBString::subString(int index, int count) const
{
    const int n = length();
    index = std::clamp(index, 0, n);  // out-of-range starts are a caller error; stay in bounds
    // A negative count means the rest of the text: on 5 units, index 2 and count -1 give 3. A
    // count that is too large ends up the same, while 0 gives an empty string.
    if (count < 0) count = n - index;
    ZBString result;
    if (count < 1) return result;
    count = std::min(count, n - index);
    delete[] result.data;
    result.data = copyOf(std::u16string_view(data + index, count), count + 1);
    result.lengthHint = count;
    return result;
}

// A negative n reaches subString as its mark for the rest, so left(-1) is the whole text, whereas
// right(-1) is empty.
ZBString ZBString::left(int n) const { return subString(0, n); }

ZBString ZBString::right(int n) const
{
    if (n <= 0) return ZBString();
    const int total = length();
    // Keeps the start from going negative: right(10) of a 4-unit text is all of it.
    n = std::min(n, total);
    return subString(total - n, n);
}

void ZBString::truncate(int index)
{
    if (index < 0 || index >= length()) return;
    data[index] = 0;
    // The array stays, but the lower hint gives up the units behind index, so a longer text later
    // gets a new array. An index at or past the end, or a negative one, changes nothing.
    lengthHint = index;
}

void ZBString::replace(const ZBString& from, const ZBString& to)
{
    const std::u16string_view text(c_str()), pattern(from.c_str()), replacement(to.c_str());
    // An empty replacement leaves the text as it is, so this cannot be used to delete matches. An
    // empty pattern would match at every position without moving forward.
    if (text.empty() || pattern.empty() || replacement.empty()) return;
    std::u16string result;
    result.reserve(text.size());
    size_t position = 0;
    // Goes left to right without overlaps and does not search inserted text again: replacing "aa"
    // by "b" in "aaa" gives "ba".
    for (size_t at; (at = text.find(pattern, position)) != std::u16string_view::npos; position = at + pattern.size()) {
        result.append(text.substr(position, at - position));
        result.append(replacement);
    }
    result.append(text.substr(position));
    // from or to may be this string, so its array is freed only now that the result is complete.
    delete[] data;
    data = copyOf(result, static_cast<int>(result.size()) + 1);
    lengthHint = static_cast<int>(result.size());
}

void ZBString::makeLower()
{
    if (data) setTextKeepingArray(mapCase(data, u_tolower));
}

void ZBString::makeUpper()
{
    if (data) setTextKeepingArray(mapCase(data, u_toupper));
}

// text must not be a view of this string's array, which may be freed before the copy. makeLower
// and makeUpper pass the separate text that mapCase returns.
void ZBString::setTextKeepingArray(std::u16string_view text)
{
    if (text.empty() && !data) return;
    if (!data || static_cast<int>(text.size()) > lengthHint) {
        delete[] data;
        lengthHint = std::max(lengthHint, static_cast<int32_t>(text.size()));
        data = allocate(lengthHint + 1);
    }
    std::copy(text.begin(), text.end(), data);
    data[text.size()] = 0;
}

void ZBString::format(ZBString fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::u16string text = formatText(fmt.c_str(), args);
    va_end(args);
    // The arguments may point into this string, as in s.format(u"%s!", s.c_str()), so the old
    // array has to live until formatText is done.
    delete[] data;
    // Takes the full 4,096 units (8 KB) whatever the length of the text. The hint records only the
    // text, so a copy of this string gets a much smaller array.
    data = allocate(kFormatCapacity);
    std::copy(text.begin(), text.end(), data);
    lengthHint = static_cast<int>(text.size());
}

ZBString ZBString::formatted(const char16_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::u16string text = formatText(fmt, args);
    va_end(args);
    // Unlike format(), the result gets an array sized to its text.
    return ZBString(text.c_str());
}

void ZBString::trim(bool) {}

ZBString ZBString::getExt() const
{
    const std::u16string_view text(c_str());
    const size_t dot = text.rfind(u'.');
    if (dot == std::u16string_view::npos) return ZBString();
    // Starts behind the last dot and runs to the end: "song.mp3" gives "mp3", and a dot at the
    // very end gives an empty text.
    return subString(static_cast<int>(dot) + 1, -1);
}

ZBString ZBString::getName() const
{
    const std::u16string_view text(c_str());
    if (text.empty()) return ZBString();
    if (text.size() == 1 && text[0] == kZBPathSeparator) return *this;
    // In "/music/song.mp3" the dot is at 11 and the last separator at 6, so 4 units from index 7
    // give "song". Without a dot the end of the text takes its place. A text ending in a separator
    // has an empty name.
    const size_t dotAt = text.rfind(u'.');
    const int dot = dotAt == std::u16string_view::npos ? static_cast<int>(text.size()) : static_cast<int>(dotAt);
    const size_t sepAt = text.rfind(kZBPathSeparator);
    const int sep = sepAt == std::u16string_view::npos ? -1 : static_cast<int>(sepAt);
    // A dot before the separator gives a negative count: the whole last component.
    return subString(sep + 1, dot - sep - 1);
}

ZBString ZBString::getNameAndExt() const
{
    const ZBString ext = getExt();
    // Avoids a lone dot behind a name without an extension. An empty name still works: ".hidden"
    // has the extension "hidden" and is put together again in full.
    if (ext.isEmpty()) return getName();
    return getName() + ZBString(u".") + ext;
}

ZBString ZBString::getPath() const
{
    const std::u16string_view text(c_str());
    if (text.size() == 1 && text[0] == kZBPathSeparator) return *this;
    const size_t sep = text.rfind(kZBPathSeparator);
    // The result carries no separator at its end: "/music/song.mp3" gives "/music". Without a
    // separator, or with its last one at index 0, the path is empty.
    if (sep == std::u16string_view::npos || sep == 0) return ZBString();
    return subString(0, static_cast<int>(sep));
}

ZBString ZBString::getPathAndName() const
{
    const std::u16string_view text(c_str());
    if (text.size() == 1 && text[0] == kZBPathSeparator) return *this;
    const ZBString path = getPath(), name = getName();
    // Joining is done only when both parts exist, so no stray separator appears. "/music/song.mp3"
    // gives "/music/song", without the extension.
    if (path.isEmpty()) return name;
    if (name.isEmpty()) return path;
    const char16_t separator[2] = {kZBPathSeparator, 0};
    return path + ZBString(separator) + name;
}

void ZBString::addSeparatorAtEnd()
{
    const int n = length();
    // An existing separator is not doubled, so repeated calls are harmless. An empty text becomes
    // the separator alone.
    if (n > 0 && data[n - 1] == kZBPathSeparator) return;
    const char16_t separator[2] = {kZBPathSeparator, 0};
    append(ZBString(separator));
}

void ZBString::removeSeparatorAtEnd()
{
    const int n = length();
    // Takes off one separator, not a whole run, and turns a lone separator into an empty text. The
    // array and the hint stay.
    if (n > 0 && data[n - 1] == kZBPathSeparator) data[n - 1] = 0;
}

void ZBString::removeLeadingSeparator()
{
    const int n = length();
    // Moving n units takes the terminator along: for "/ab", n is 3 and the units moved are a, b
    // and the zero.
    if (n > 0 && data[0] == kZBPathSeparator) std::memmove(data, data + 1, n * sizeof(char16_t));
}
