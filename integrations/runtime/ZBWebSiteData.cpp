#include "integrations/runtime/ZBWebSiteData.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The schemes for which a browser engine reads a backslash as a slash.
bool isSpecialScheme(const std::string& scheme)
{
    for (const char* special : {"http", "https", "ws", "wss", "ftp", "file"})
        if (scheme == special)
            return true;
    return false;
}

} // namespace

bool splitWebHost(const std::string& addressIn, bool bareAllowed, ZBWebHost* out)
{
    // Read the address as the web view will: tabs and line breaks inside it are dropped, and
    // controls and spaces around it are trimmed, before anything else.
    std::string address;
    for (const char c : addressIn)
        if (c != '\t' && c != '\n' && c != '\r')
            address.push_back(c);
    const auto isControlOrSpace = [](unsigned char c) { return c <= 0x20; };
    while (!address.empty() && isControlOrSpace(address.back()))
        address.pop_back();
    size_t start = 0;
    while (start < address.size() && isControlOrSpace(address[start]))
        ++start;

    bool special = true;  // a bare host is one of the web's own
    const size_t separator = address.find("://", start);
    if (separator != std::string::npos) {
        special = isSpecialScheme(lowerCase(address.substr(start, separator - start)));
        start = separator + 3;
    } else if (!bareAllowed) {
        return false;
    }
    // For the web's own schemes a backslash ends the host as a slash does; the user name and
    // password are whatever comes before the last "@" of that stretch.
    const size_t end = address.find_first_of(special ? "/\\?#" : "/?#", start);
    std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    ZBWebHost host;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        host.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return false;
            host.port = authority.substr(close + 2);
        }
    } else {
        const size_t colon = authority.find(':');
        host.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            host.port = authority.substr(colon + 1);
    }
    if (host.host.empty() || !std::all_of(host.port.begin(), host.port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    host.host = lowerCase(host.host);
    *out = host;
    return true;
}

std::vector<ZBWebHost> parseWebHostList(const std::string& text)
{
    std::vector<ZBWebHost> hosts;
    size_t position = 0;
    while (position < text.size()) {
        const size_t end = text.find_first_of(",; \t\r\n", position);
        const std::string entry = text.substr(position, end == std::string::npos ? std::string::npos : end - position);
        ZBWebHost host;
        if (!entry.empty() && splitWebHost(entry, true, &host))
            hosts.push_back(host);
        if (end == std::string::npos)
            break;
        position = end + 1;
    }
    return hosts;
}

bool webHostBelongsToSite(const std::string& host, const std::string& siteName)
{
    if (host.empty() || siteName.empty())
        return false;
    if (host == siteName)
        return true;
    return host.size() > siteName.size() && host.compare(host.size() - siteName.size(), siteName.size(), siteName) == 0 &&
           host[host.size() - siteName.size() - 1] == '.';
}

bool webSiteHoldsAnyHost(const std::string& siteName, const std::vector<std::string>& hosts)
{
    const std::string site = lowerCase(siteName);
    return std::any_of(hosts.begin(), hosts.end(),
                       [&site](const std::string& host) { return webHostBelongsToSite(host, site); });
}
