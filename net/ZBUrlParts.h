#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

// The parts of a URL as parseUrl splits it. The seven parts are exactly as matched; the query's
// parameters are percent-decoded.
struct ZBUrlParts {
    std::string scheme;
    std::string user;
    std::string host;
    std::string port;
    std::string path;      // with its leading "/"
    std::string query;     // without "?"
    std::string fragment;  // without "#"
    std::map<std::string, std::string> params;
};

// Splits url (the OAuth2 clients' redirect addresses among others). True when the whole URL
// matched; out is then filled (its parameters emptied first). A query piece that does not split
// into exactly one key and one value is skipped; a value may be empty; a repeated key keeps its
// last value. A URL over 8 KiB is refused before matching. With debugPrint the parts and each
// stored parameter are printed to standard output. Any thread.
bool parseUrl(const std::string& url, ZBUrlParts* out, bool debugPrint);

// The ECMAScript expression parseUrl matches a whole URL against; groups 2, 4, 5, 7, 8, 10 and
// 15 are the scheme, user, host, port, path, query and fragment.
const char* urlPattern();

// url for a log line: the value of every query pair whose key is one of secretKeys is replaced
// by "***". A key ending in "*" stands for every key that begins with the text before it
// ("cc_*"). Keys compare exactly; a pair without "=" is kept as it is. Any thread.
std::string maskUrlSecrets(const std::string& url, std::initializer_list<std::string_view> secretKeys);
