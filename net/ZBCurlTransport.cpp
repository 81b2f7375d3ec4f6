/*
 * Gives a curl handle its transport options and holds the text checks that go with them.
 * fromPreferences reads the stored settings, and applyTransportOptions turns them into curl
 * options; given an abort flag or verbose output, it also installs the two callbacks defined here.
 * libcurl calls those while the transfer runs, so the flag must live that long.
 */
#include "net/ZBCurlTransport.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/ZBPreferenceCatalogue.h"

namespace {

// libcurl calls this again and again during a transfer; a non-zero return makes it stop with
// CURLE_ABORTED_BY_CALLBACK (42).
int abortWhenFlagged(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_acquire) ? 1 : 0;
}

bool startsWithNoCase(std::string_view line, std::string_view prefix)
{
    // The length test comes first because the line is not null-terminated and may be shorter than
    // the prefix.
    return line.size() >= prefix.size() && strncasecmp(line.data(), prefix.data(), prefix.size()) == 0;
}

// libcurl's verbose trace, line by line to stderr as libcurl would write it, without the lines
// that carry tokens or session cookies.
int traceWithoutCredentials(CURL*, curl_infotype type, char* data, size_t size, void*)
{
    const char* prefix = nullptr;
    switch (type) {
    case CURLINFO_TEXT: prefix = "* "; break;
    case CURLINFO_HEADER_IN: prefix = "< "; break;
    case CURLINFO_HEADER_OUT: prefix = "> "; break;
    default: return 0;  // bodies and TLS records are not traced
    }
    // One call may bring several request headers in one block, so the block is split and each line
    // is judged alone.
    std::string_view rest(data, size);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        if (isCredentialLine(line.data(), line.size()))
            continue;
        std::fputs(prefix, stderr);
        std::fwrite(line.data(), 1, line.size(), stderr);
        if (line.back() != '\n')
            std::fputc('\n', stderr);
    }
    return 0;
}

}  // namespace

bool isCredentialLine(const char* text, size_t length)
{
    std::string_view line(text, length);
    for (const char* name : {"Authorization:", "Proxy-Authorization:", "Cookie:", "Set-Cookie:"})
        if (startsWithNoCase(line, name))
            return true;
    // The cookie engine's own trace ("Added cookie sessionid=\"...\"") names values too.
    for (size_t at = 0; at + 6 <= line.size(); ++at)
        if (strncasecmp(line.data() + at, "cookie", 6) == 0)
            return true;
    return false;
}

bool isHttpAddress(const std::string& address)
{
    return strncasecmp(address.c_str(), "http://", 7) == 0 || isHttpsAddress(address);
}

bool isHttpsAddress(const std::string& address)
{
    return strncasecmp(address.c_str(), "https://", 8) == 0;
}

std::string urlWithoutQuery(const std::string& url)
{
    // With neither mark, find_first_of gives npos and substr returns the whole text.
    return url.substr(0, url.find_first_of("?#"));
}

ZBTransportSettings ZBTransportSettings::fromPreferences()
{
    ZBTransportSettings settings;
    settings.caFile = getPreferenceTextOrDefault("ServiceCaFile");
    const auto positive = [](const char* name, int32_t* value) {
        const int32_t stored = getPreferenceIntOrDefault(name);
        if (stored > 0)
            *value = stored;
    };
    positive("ServiceStallSeconds", &settings.stallSeconds);
    positive("ServiceRequestTimeoutSeconds", &settings.requestTimeoutSeconds);
    positive("ServiceMinimumBytesPerSecond", &settings.minimumBytesPerSecond);
    positive("ServiceRateWindowSeconds", &settings.rateWindowSeconds);
    int32_t replyMegabytes = 0;
    positive("ServiceMaxReplyMegabytes", &replyMegabytes);
    // Widened before the shift: 16 becomes 16777216, while 2048 or more would overflow 32 bits.
    if (replyMegabytes > 0)
        settings.maxReplyBytes = int64_t(replyMegabytes) << 20;
    return settings;
}

int applyTransportOptions(CURL* handle, const ZBTransportSettings& settings, const std::atomic<bool>* abortFlag,
                          bool verbose)
{
    CURLcode result = CURLE_OK;
    // The first failure sticks and turns the later calls into no-ops, so the handle may be left
    // partly set; a caller must check the result before it starts a transfer.
    const auto set = [&](CURLoption option, auto value) {
        if (result == CURLE_OK)
            result = curl_easy_setopt(handle, option, value);
    };
    // curl_easy_setopt is variadic, so number options must be passed as a real long, hence the L
    // suffixes and the cast.
    if (!settings.caFile.empty())
        set(CURLOPT_CAINFO, settings.caFile.c_str());
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_MAXREDIRS, 5L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stallSeconds > 0 ? settings.stallSeconds : 30));
    // libcurl skips the progress callback unless CURLOPT_NOPROGRESS is 0. The const_cast only fits
    // the pointer to the option; the callback just reads the flag.
    if (abortFlag) {
        set(CURLOPT_XFERINFOFUNCTION, abortWhenFlagged);
        set(CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abortFlag));
        set(CURLOPT_NOPROGRESS, 0L);
    }
    if (verbose) {
        set(CURLOPT_DEBUGFUNCTION, traceWithoutCredentials);
        set(CURLOPT_VERBOSE, 1L);
    }
    return result;
}
