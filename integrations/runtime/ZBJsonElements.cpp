#include "integrations/runtime/ZBJsonElements.h"

#include <string>

namespace {

constexpr size_t kNone = std::string_view::npos;

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

size_t skipBlank(std::string_view text, size_t at)
{
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at;
}

// One past the closing quote of the string whose opening quote is at `at`; kNone when it never
// closes.
size_t stringEnd(std::string_view text, size_t at)
{
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;  // the escaped byte cannot close the string
        else if (text[i] == '"')
            return i + 1;
    }
    return kNone;
}

// One past the value that begins at `at`: a string, an array or object with all it holds, or a
// bare word (number, true, false, null) up to the next delimiter. kNone when it is cut short,
// holds an unclosed string or brackets that do not pair.
size_t valueEnd(std::string_view text, size_t at)
{
    if (at >= text.size())
        return kNone;
    const char first = text[at];
    if (first == '"')
        return stringEnd(text, at);
    if (first == '[' || first == '{') {
        std::string closers;  // the bracket each open one waits for, innermost last
        for (size_t i = at; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                const size_t end = stringEnd(text, i);
                if (end == kNone)
                    return kNone;
                i = end - 1;
            } else if (c == '[' || c == '{') {
                closers.push_back(c == '[' ? ']' : '}');
            } else if (c == ']' || c == '}') {
                if (closers.empty() || closers.back() != c)
                    return kNone;
                closers.pop_back();
                if (closers.empty())
                    return i + 1;
            }
        }
        return kNone;
    }
    size_t end = at;
    while (end < text.size() && !isBlank(text[end]) && text[end] != ',' && text[end] != ']' && text[end] != '}' &&
           text[end] != ':' && text[end] != '"' && text[end] != '[' && text[end] != '{')
        ++end;
    return end == at ? kNone : end;
}

}  // namespace

bool forEachJsonElement(std::string_view text,
                        const std::function<bool(std::string_view name, std::string_view value)>& visit)
{
    // A byte-order mark may open the text, as cJSON allows.
    const std::string_view byteOrderMark = "\xEF\xBB\xBF";
    size_t at = skipBlank(text, text.substr(0, byteOrderMark.size()) == byteOrderMark ? byteOrderMark.size() : 0);
    if (at >= text.size() || (text[at] != '[' && text[at] != '{'))
        return false;
    const bool object = text[at] == '{';
    const char closer = object ? '}' : ']';
    at = skipBlank(text, at + 1);
    if (at < text.size() && text[at] == closer)
        return skipBlank(text, at + 1) == text.size();
    while (true) {
        std::string_view name;
        if (object) {
            if (at >= text.size() || text[at] != '"')
                return false;
            const size_t nameEnd = stringEnd(text, at);
            if (nameEnd == kNone)
                return false;
            name = text.substr(at + 1, nameEnd - at - 2);
            at = skipBlank(text, nameEnd);
            if (at >= text.size() || text[at] != ':')
                return false;
            at = skipBlank(text, at + 1);
        }
        const size_t end = valueEnd(text, at);
        if (end == kNone || !visit(name, text.substr(at, end - at)))
            return false;
        at = skipBlank(text, end);
        if (at >= text.size())
            return false;
        if (text[at] == closer)
            return skipBlank(text, at + 1) == text.size();
        if (text[at] != ',')
            return false;
        at = skipBlank(text, at + 1);
    }
}
