#pragma once

#include <cstdint>
#include <string>

class wxString;

// The folder separator of every path the program builds or takes apart.
inline constexpr char16_t kZBPathSeparator = u'/';

// The program's own text type: an owned, always zero-terminated array of UTF-16 code units with
// a size hint. Counts, indexes and lengths are in UTF-16 units. A non-empty string owns a heap
// array, an empty one none (getData() null); copies never share. Not thread-safe: one at a time.
class ZBString {
public:
    ZBString();
    ZBString(const char* utf8);           // null or empty gives the empty text
    ZBString(const std::string& utf8);    // converted up to the first zero byte
    ZBString(const char16_t* utf16);      // must not be null
    ZBString(const wchar_t* wide);        // must not be null; UTF-32 here, surrogates paired
    ZBString(const wxString& text);
    ZBString(const ZBString& other);
    ZBString(ZBString&& other) noexcept;
    ~ZBString();

    ZBString& operator=(const ZBString& other);
    ZBString& operator=(ZBString&& other) noexcept;

    // The text (never null: "" for an empty or moved-from string).
    const char16_t* c_str() const;
    const char16_t* getData() const { return data; }
    int32_t getLengthHint() const { return lengthHint; }

    int length() const;
    bool isEmpty() const { return length() == 0; }

    // Writes the UTF-8 form with its terminator into at most size - 1 bytes; returns the bytes
    // written (terminator included) or 0 when it did not fit (the buffer is then terminated).
    int toUTF8(char* buffer, int size) const;
    std::string toStdString() const;
    std::u16string toU16String() const;
    std::wstring toWString() const;
    wxString toWxString() const;
    long toInt() const;        // decimal, locale-free, like wcstol base 10
    double toDouble() const;   // locale-free, like wcstod in the C locale

    // Locale-aware word sort of the user's locale (case-sensitive / case-insensitive).
    int compare(const ZBString& other) const;
    int compareNoCase(const ZBString& other) const;
    bool contains(const ZBString& other) const;
    bool containsNoCase(const ZBString& other) const;
    int find(const ZBString& other) const;
    int findNoCase(const ZBString& other) const;
    bool endsWith(const ZBString& suffix) const;
    bool endsWithNoCase(const ZBString& suffix) const;
    bool endsWithSpace() const;

    // Exact, ordinal equality of the texts (for identity lookups of names and ids).
    bool operator==(const ZBString& other) const;
    bool operator!=(const ZBString& other) const { return !(*this == other); }

    void append(const ZBString& other);
    ZBString& operator+=(const ZBString& other);
    ZBString operator+(const ZBString& other) const;
    ZBString subString(int index, int count) const;
    ZBString left(int n) const;
    ZBString right(int n) const;
    void truncate(int index);
    void replace(const ZBString& from, const ZBString& to);
    void makeLower();
    void makeUpper();

    // Replaces the text with the formatted arguments (at most 4,095 units). Conversions: %s and
    // %ls take const char16_t*, %hs takes UTF-8 const char*, %c a char16_t (passed as int), the
    // numeric ones as printf in the C locale. Widths and precisions are capped at 4,095; an
    // unknown conversion ends the text there (logged once).
    void format(ZBString fmt, ...);
    static ZBString formatted(const char16_t* fmt, ...);

    // Leaves the text as it is; kept because callers call it before comparing or looking up.
    void trim(bool flag);

    // Path operations; the separator is kZBPathSeparator.
    ZBString getExt() const;
    ZBString getName() const;
    ZBString getNameAndExt() const;
    ZBString getPath() const;
    ZBString getPathAndName() const;
    void addSeparatorAtEnd();
    void removeSeparatorAtEnd();
    void removeLeadingSeparator();

private:
    // Replaces the text, reusing the array when it is large enough.
    void setTextKeepingArray(std::u16string_view text);

    char16_t* data;
    int32_t lengthHint;
};
