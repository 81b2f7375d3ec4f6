/*
 * Turns layout and stack keywords into numeric codes. Each parser passes its own word list to
 * keywordIndex, which returns the position of the first match, so the order of each list must stay
 * in step with the matching enum in the header.
 */
#include "common/ZBLayoutKeywords.h"

#include <initializer_list>

namespace {

bool equalsNoCase(const char* a, const char* b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b) {
        if (lower(*a) != lower(*b))
            return false;
    }
    // At least one text has ended here; they are equal only if both have, so "Top" does not match
    // "TopLeft".
    return *a == *b;
}

// The position of the text among the keywords; notFound when none matches.
int32_t keywordIndex(const char* text, std::initializer_list<const char*> keywords, int32_t notFound = 0)
{
    if (!text)
        return notFound;
    int32_t index = 0;
    for (const char* keyword : keywords) {
        if (equalsNoCase(text, keyword))
            return index;
        ++index;
    }
    return notFound;
}

} // namespace

int32_t parseLayoutAttribute(const char* text)
{
    return keywordIndex(text, {"None", "Width", "Height", "CenterX", "CenterY", "Leading", "Trailing",
                               "Top", "Bottom", "FirstBaseline", "LastBaseline"});
}

int32_t parseLayoutRelation(const char* text)
{
    // Halving joins the words in pairs: positions 0 and 1 give 0, 2 and 3 give 1, and the
    // not-found value 4 gives 2.
    return keywordIndex(text, {"le", "lt", "ge", "gt"}, 4) / 2;
}

int32_t parseStackAxis(const char* text)
{
    return keywordIndex(text, {"None", "Horizontal", "Vertical"});
}

int32_t parseStackDistribution(const char* text)
{
    return keywordIndex(text, {"Fill", "FillEqually", "FillProportionally", "EqualSpacing", "EqualCentering"});
}

int32_t parseStackAlignment(const char* text)
{
    return keywordIndex(text, {"Fill", "Leading", "Top", "FirstBaseline", "Center", "Trailing", "Bottom",
                               "LastBaseline"});
}
