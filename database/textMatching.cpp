/*
 * Finds one text inside another, with or without regard to letter case. The case-insensitive
 * search folds the text into a buffer lent by the caller and then runs the exact search on it, so
 * the needle must have been folded beforehand, for which foldText serves. Reusing that buffer over
 * many records avoids a new allocation for each one once it has grown large enough.
 */
#include "database/textMatching.h"

#include <unicode/uchar.h>

#include "platform/ZBTextConvert.h"

// Replaces whatever out held. The text must not be a view into out, since the resize and the
// writes would change it while it is being read.
void foldTextInto(std::u16string_view text, std::u16string& out)
{
    // Folding a character never makes it longer than two units, so one sizing up front lets
    // the loop write through a plain pointer.
    out.resize(text.size() * 2);
    char16_t* write = out.data();
    for (size_t i = 0; i < text.size();) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            *write++ = (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 32) : unit;
            ++i;
        } else if (unit < 0xD800 || unit > 0xDFFF) {
            const UChar32 folded = u_foldCase(unit, U_FOLD_CASE_DEFAULT);
            // A folded value above 0xFFFF needs a surrogate pair. 0xD7C0 is 0xD800 less 0x40,
            // which takes off the 0x10000 offset: 0x10400 gives 0xD801 and 0xDC00.
            if (folded <= 0xFFFF) {
                *write++ = static_cast<char16_t>(folded);
            } else {
                *write++ = static_cast<char16_t>(0xD7C0 + (folded >> 10));
                *write++ = static_cast<char16_t>(0xDC00 | (folded & 0x3FF));
            }
            ++i;
        } else {
            // A surrogate unit is read through nextCodePoint, which has to advance i itself, as
            // this branch has no increment of its own.
            std::u16string unitsOfOne;
            const char32_t c = zbtext::nextCodePoint(text, i);
            zbtext::appendCodePoint(unitsOfOne, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
            for (char16_t folded : unitsOfOne) *write++ = folded;
        }
    }
    // Cuts off the part of the generous sizing that was not written.
    out.resize(static_cast<size_t>(write - out.data()));
}

std::u16string foldText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    foldTextInto(text, out);
    return out;
}

bool containsFolded(std::u16string_view text, std::u16string_view foldedNeedle, std::u16string& scratch)
{
    if (foldedNeedle.empty()) return true;
    foldTextInto(text, scratch);
    return containsExact(scratch, foldedNeedle);
}

// Looks for one key character and compares the whole needle only where it occurs. For " rock" in
// "hard rock" the key is "r" at anchor 1: the hit at 2 fails the comparison at start 1, and the
// hit at 5 matches at start 4. A needle of spaces only uses its last space as the key.
bool containsExact(std::u16string_view text, std::u16string_view needle)
{
    if (needle.empty()) return true;
    if (text.size() < needle.size()) return false;
    // Anchor on the first character that is not a space: spaces are everywhere in a search text.
    size_t anchor = 0;
    while (anchor + 1 < needle.size() && needle[anchor] == u' ') ++anchor;
    const char16_t key = needle[anchor];
    const size_t lastStart = text.size() - needle.size();
    size_t from = anchor;
    // The key can lie no further than lastStart + anchor, which keeps the comparison inside the
    // text; from begins at anchor, so start cannot fall below 0.
    while (from <= lastStart + anchor) {
        const char16_t* hit = std::char_traits<char16_t>::find(text.data() + from, lastStart + anchor + 1 - from, key);
        if (!hit) return false;
        const size_t start = static_cast<size_t>(hit - text.data()) - anchor;
        if (text.compare(start, needle.size(), needle) == 0) return true;
        from = start + anchor + 1;
    }
    return false;
}
