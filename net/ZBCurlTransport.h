#pragma once

#include <atomic>
#include <cstdint>
#include <string>

typedef void CURL;

// What every transfer of the program carries, whichever object runs it (the blocking request and
// the streamed transfer): the CA file, the stall limit, the protocols allowed, no signals, the
// abort flag and verbose output that never shows a credential.
struct ZBTransportSettings {
    std::string caFile;         // "" means the system's CA store
    int32_t stallSeconds = 30;  // a transfer that moves no byte for this long ends (code 28)

    // "ServiceCaFile" and "ServiceStallSeconds" of the process's settings (their defaults when
    // there is no store). A stall time below 1 takes the default: no transfer waits for ever.
    static ZBTransportSettings fromPreferences();
};

// Sets on handle: CURLOPT_CAINFO when a CA file is set; HTTP and HTTPS as the only protocols,
// also for redirects, and at most 5 redirects where a transfer follows them; CURLOPT_NOSIGNAL; a low-speed limit of 1 byte/s over stallSeconds; peer and
// host verification on (never switched off); with abortFlag, a progress callback that ends the
// transfer once the flag is true; with verbose, libcurl's trace through a filter that drops
// Authorization, Cookie and Set-Cookie lines. abortFlag must outlive the transfer. Returns the
// first failing option's code, 0 when all were set. The caller's thread.
int applyTransportOptions(CURL* handle, const ZBTransportSettings& settings, const std::atomic<bool>* abortFlag,
                          bool verbose);

// True for an address that starts with "http://" or "https://" (scheme in any case): the only
// schemes a transfer may use, checked before one starts so that a refusal can be told apart.
bool isHttpAddress(const std::string& address);
// True for an address that starts with "https://" (scheme in any case): what a request carrying
// a token, a session or a purchase must use.
bool isHttpsAddress(const std::string& address);

// The URL as a log line may show it: without its query and fragment, which carry signatures and
// tokens.
std::string urlWithoutQuery(const std::string& url);

// True for a header line that carries a credential ("Authorization: ...", "Cookie: ...",
// "Set-Cookie: ...", "Proxy-Authorization: ...", any case), or a trace line that names a cookie.
bool isCredentialLine(const char* text, size_t length);
