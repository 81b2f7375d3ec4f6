// Redirect addresses come from a web page the user signed in on: any text must split or be
// refused without harm, and what parseUrl hands out must come from the address itself.

#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "net/ZBUrlParts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    ZBUrlParts parts;
    parts.params.emplace("stale", "x");
    if (!parseUrl(url, &parts, false)) {
        FUZZ_CHECK(parts.params.count("stale") == 1, "a refused address changed the parts");
        return 0;
    }
    FUZZ_CHECK(url.size() <= 8192, "an address over 8 KiB was matched");
    FUZZ_CHECK(!parts.host.empty(), "a match without a host");
    for (const std::string* part : {&parts.scheme, &parts.user, &parts.host, &parts.port, &parts.path, &parts.query,
                                    &parts.fragment})
        FUZZ_CHECK(url.find(*part) != std::string::npos, "a part that is not in the address");
    FUZZ_CHECK(parts.port.size() <= 5, "a port of more than five digits");
    FUZZ_CHECK(parts.path.empty() || parts.path[0] == '/', "a path without its slash");
    for (const auto& [key, value] : parts.params) {
        FUZZ_CHECK(key.find('&') == std::string::npos && key.find('=') == std::string::npos,
                   "a key holding a separator");
        FUZZ_CHECK(parts.query.find(key) != std::string::npos, "a key that is not in the query");
        FUZZ_CHECK(value.size() <= parts.query.size(), "a decoded value longer than the query");
    }
    return 0;
}
