/*
 * Splits an address into its parts with one regular expression, and separately masks chosen query
 * values for logging. parseUrl matches the whole address, copies the numbered groups out and then
 * cuts the query into decoded parameters. maskUrlSecrets does not use the expression: it walks the
 * query text itself, so it also works on addresses that parseUrl would refuse. The compiled
 * expression is the one object shared between calls, and it is constant.
 */
#include "net/ZBUrlParts.h"

#include <cstdio>
#include <regex>
#include <vector>

namespace {

// Refused before matching: the match takes time in proportion to the address's length.
constexpr size_t kLongestUrl = 8192;

// The static local is compiled on the first call and then reused; C++ makes that first
// initialisation happen once even when threads race for it.
const std::regex& urlExpression()
{
    // Matched breadth-first (libstdc++'s polynomial matcher): the default matcher recurses once
    // per character, and an address of a few kilobytes exhausted a 2 MB thread stack. Both
    // matchers give the same parts for the same address.
    static const std::regex expression(urlPattern(), std::regex::ECMAScript | std::regex::optimize |
                                                         std::regex_constants::__polynomial);
    return expression;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hexadecimal digits stays as it is.
std::string percentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" becomes "A", while "%4" at the end stays as
        // it is. A "+" is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Gives at least one piece and keeps empty ones: "" gives one empty piece, and "a&" gives "a" and
// "".
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

}  // namespace

// parseUrl reads the groups by number, so adding or removing a bracket pair here means renumbering
// there.
const char* urlPattern()
{
    // The value of a query pair may be empty ("error_description=" in a refused sign-in's
    // redirect), so one blank value does not make a whole redirect address unreadable.
    return "^"
           "(([a-zA-Z0-9'-]+)://)?"
           "(([^@/:\\s]+)@)?"
           "([^@/:?\\s]+)"
           "(:([0-9]{1,5}))?"
           "(/[^:#?\\s]*)?"
           "(\\?(([^?;&#=]+=[^?;&#=]*)([;|&]([^?;&#=]+=[^?;&#=]*))*))?[&]?"
           "(#([^#\\s]*))?"
           "$";
}

bool parseUrl(const std::string& url, ZBUrlParts* out, bool debugPrint)
{
    // On either early return out is left untouched, so it may still hold the parts of an earlier
    // address.
    if (!out || url.size() > kLongestUrl)
        return false;
    std::smatch match;
    if (!std::regex_match(url, match, urlExpression()))
        return false;
    const auto group = [&](size_t index) { return match[index].matched ? match[index].str() : std::string(); };
    out->scheme = group(2);
    out->user = group(4);
    out->host = group(5);
    out->port = group(7);
    out->path = group(8);
    out->query = group(10);
    out->fragment = group(15);
    out->params.clear();
    if (debugPrint)
        std::printf("scheme='%s', user='%s', host='%s', port='%s', path='%s', query='%s', fragment='%s'\n",
                    out->scheme.c_str(), out->user.c_str(), out->host.c_str(), out->port.c_str(), out->path.c_str(),
                    out->query.c_str(), out->fragment.c_str());
    // Split before decoding, so that an encoded "%26" or "%3D" inside a value cannot cut it. An
    // empty query gives one empty piece, which the size test below skips.
    const std::vector<std::string> pieces = split(out->query, '&');
    for (size_t index = 0; index < pieces.size(); ++index) {
        const std::vector<std::string> pair = split(pieces[index], '=');
        if (pair.size() != 2)
            continue;
        const std::string value = percentDecode(pair[1]);
        out->params[pair[0]] = value;
        if (debugPrint)
            std::printf("  p%d: '%s': %s=%s\n", static_cast<int>(index), pieces[index].c_str(), pair[0].c_str(),
                        value.c_str());
    }
    return true;
}

namespace {

bool isSecretKey(std::string_view key, std::initializer_list<std::string_view> secretKeys)
{
    for (std::string_view secret : secretKeys) {
        if (!secret.empty() && secret.back() == '*') {
            // For "cc_*" the first three characters are compared: "cc_number" matches, "cc" is too
            // short to. A lone "*" matches every key.
            if (key.substr(0, secret.size() - 1) == secret.substr(0, secret.size() - 1))
                return true;
        } else if (key == secret) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string maskUrlSecrets(const std::string& url, std::initializer_list<std::string_view> secretKeys)
{
    const size_t queryStart = url.find('?');
    if (queryStart == std::string::npos)
        return url;
    // Searched from the "?" on; the fragment is copied unmasked at the end.
    const size_t fragmentStart = url.find('#', queryStart);
    const size_t queryEnd = fragmentStart == std::string::npos ? url.size() : fragmentStart;
    std::string masked = url.substr(0, queryStart + 1);
    size_t pairStart = queryStart + 1;
    // With "token" secret, "?user=a&token=x#f" becomes "?user=a&token=***#f". The test uses <= so
    // that an empty last pair, as after a trailing "&", still takes its turn; the step past
    // queryEnd then ends the loop.
    while (pairStart <= queryEnd) {
        size_t pairEnd = url.find('&', pairStart);
        if (pairEnd == std::string::npos || pairEnd > queryEnd)
            pairEnd = queryEnd;
        const std::string_view pair(url.data() + pairStart, pairEnd - pairStart);
        // The first "=" ends the key, so for "token=a=b" all of "a=b" is masked.
        const size_t equals = pair.find('=');
        if (equals != std::string_view::npos && isSecretKey(pair.substr(0, equals), secretKeys))
            masked.append(pair.substr(0, equals + 1)).append("***");
        else
            masked.append(pair);
        if (pairEnd < queryEnd)
            masked += '&';
        pairStart = pairEnd + 1;
    }
    masked.append(url, queryEnd, std::string::npos);
    return masked;
}
