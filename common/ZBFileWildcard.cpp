/*
 * Takes a wildcard apart at each | and its pattern lists at each ;, appends the upper-case forms
 * that are missing, and joins the pieces again with the same separators.
 */
#include "common/ZBFileWildcard.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Keeps empty pieces, and an empty text gives one empty part, so joining the parts with the
// separator restores the text.
std::vector<std::u16string> split(const std::u16string& text, char16_t separator)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::u16string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::u16string upperCase(const std::u16string& pattern)
{
    ZBString text(pattern.c_str());
    text.makeUpper();
    return text.toU16String();
}

} // namespace

ZBString addUpperCasePatterns(const ZBString& wildcard)
{
    std::vector<std::u16string> parts = split(wildcard.toU16String(), u'|');
    // Descriptions and pattern lists alternate; a lone text is a pattern list.
    for (size_t n = parts.size() == 1 ? 0 : 1; n < parts.size(); n += 2) {
        std::vector<std::u16string> patterns = split(parts[n], u';');
        // Fixed before the loop because the list grows inside it; new forms land after all given
        // ones: "*.cdg;*.mp3" becomes "*.cdg;*.mp3;*.CDG;*.MP3".
        const size_t given = patterns.size();
        for (size_t p = 0; p < given; ++p) {
            // A pattern without lower-case letters equals its upper-case form, so the search finds
            // it and adds nothing.
            const std::u16string upper = upperCase(patterns[p]);
            if (std::find(patterns.begin(), patterns.end(), upper) == patterns.end())
                patterns.push_back(upper);
        }
        std::u16string joined;
        for (size_t p = 0; p < patterns.size(); ++p)
            joined += (p ? u";" : u"") + patterns[p];
        parts[n] = joined;
    }
    std::u16string result;
    for (size_t n = 0; n < parts.size(); ++n)
        result += (n ? u"|" : u"") + parts[n];
    return ZBString(result.c_str());
}
