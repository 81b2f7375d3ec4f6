// OAuth2 redirect URLs: the address the sign-in page sends back, to the song-request clients'
// ZBAuthorizeRedirect::takeCode (parseUrl itself is the url_parts target's). The first byte picks
// whether the sign-in page was opened first. A code is handed out only for the program's own
// redirect address carrying the page's state, only once, and is the address's "code" value; a
// refusal hands out no code and gives the reason.

#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "integrations/songrequest/ZBSongRequestShared.h"
#include "net/ZBUrlParts.h"

namespace {

const std::string kRedirect = "http://127.0.0.1:8400/callback";

std::string stateOf(const std::string& page)
{
    const size_t at = page.rfind("&state=");
    return at == std::string::npos ? std::string() : page.substr(at + 7);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string url(reinterpret_cast<const char*>(data + 1), size - 1);
    ZBAuthorizeRedirect redirect;
    std::string state;
    if (data[0] & 1) {
        state = stateOf(redirect.pageAddress("http://127.0.0.1:8400/authorize", "client", kRedirect));
        FUZZ_CHECK(state.size() == 32, "a page without its state");
        // Half of the inputs carry the page's own state in place of "STATE".
        if (data[0] & 2)
            for (size_t at = url.find("STATE"); at != std::string::npos; at = url.find("STATE", at + state.size()))
                url.replace(at, 5, state);
    }
    std::string code = "none";
    ZBString failure;
    if (!redirect.takeCode("fuzz", url, kRedirect, &code, &failure)) {
        FUZZ_CHECK(code == "none", "a refusal handed out a code");
        FUZZ_CHECK(!failure.isEmpty(), "a refusal without a reason");
        return 0;
    }
    FUZZ_CHECK(!state.empty(), "a code without a sign-in page");
    const char after = url.size() > kRedirect.size() ? url[kRedirect.size()] : '?';
    FUZZ_CHECK(url.compare(0, kRedirect.size(), kRedirect) == 0 && (after == '?' || after == '#'),
               "a code from another address");
    ZBUrlParts parts;
    FUZZ_CHECK(parseUrl(url, &parts, false), "a code from an address that does not parse");
    const auto found = parts.params.find("code");
    FUZZ_CHECK(found != parts.params.end() && found->second == code && !code.empty(), "a code not the address's");
    const auto given = parts.params.find("state");
    FUZZ_CHECK(given != parts.params.end() && given->second == state, "a code for another state");
    std::string again;
    FUZZ_CHECK(!redirect.takeCode("fuzz", url, kRedirect, &again, &failure), "a code handed out twice");
    return 0;
}
