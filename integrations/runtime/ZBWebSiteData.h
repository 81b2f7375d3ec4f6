#pragma once

#include <string>
#include <vector>

// Host names of web addresses, for the login dialog of the streaming services: the pages it may
// open and the sites whose cookies it removes.

struct ZBWebHost {
    std::string host;   // lower case; an IPv6 address without its brackets
    std::string port;   // "" when the address names none
};

// The host and port of "scheme://[user@]host[:port][/...]", or of a bare "host[:port]" when
// bareAllowed. False when there is no host.
bool splitWebHost(const std::string& address, bool bareAllowed, ZBWebHost* out);

// The hosts of a list of host names or addresses separated by commas, semicolons or white space
// (entries without a host are skipped).
std::vector<ZBWebHost> parseWebHostList(const std::string& text);

// True when host belongs to the engine's site entry siteName (the entry is the host itself or a
// domain above it: "api.example.com" belongs to "example.com").
bool webHostBelongsToSite(const std::string& host, const std::string& siteName);

// True when a host of hosts belongs to the engine's site entry siteName (in any case).
bool webSiteHoldsAnyHost(const std::string& siteName, const std::vector<std::string>& hosts);
