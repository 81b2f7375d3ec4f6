#pragma once

#include <atomic>
#include <cstdint>
#include <string>

typedef void CURL;

// What every transfer of the program carries, whichever object runs it (the blocking request and
// the streamed transfer): the CA file, the stall limit, the pace a transfer must keep, the
// protocols allowed, no signals, the abort flag and verbose output that never shows a credential.
struct ZBTransportSettings {
    std::string caFile;         // "" means the system's CA store
    int32_t stallSeconds = 30;  // a transfer that moves no byte for this long ends (code 28)
    // The whole time of a blocking request whose caller set none of its own (0: none). Streamed
    // transfers (downloads) have no such limit: the minimum rate bounds them instead.
    int32_t requestTimeoutSeconds = 30;
    // Each window of rateWindowSeconds spent waiting on the peer must bring at least
    // minimumBytesPerSecond × rateWindowSeconds bytes, or the transfer ends (code 28): a server
    // that sends a byte now and then cannot hold a transfer open for ever. 0 in either: no check.
    int32_t minimumBytesPerSecond = 1024;
    int32_t rateWindowSeconds = 30;
    // The largest reply a blocking request keeps whole in memory when its caller set no limit
    // (0: none).
    int64_t maxReplyBytes = int64_t(16) << 20;
    // Who the transfers are for, at the start of their log lines.
    std::string logName;

    // logName, or "http" when it is empty.
    const char* shownName() const { return logName.empty() ? "http" : logName.c_str(); }

    // "ServiceCaFile", "ServiceStallSeconds", "ServiceRequestTimeoutSeconds",
    // "ServiceMinimumBytesPerSecond", "ServiceRateWindowSeconds" and "ServiceMaxReplyMegabytes" of
    // the process's settings (their defaults when there is no store). A value below 1 takes the
    // default: no transfer waits for ever, and no limit is switched off.
    static ZBTransportSettings fromPreferences();
};

// Sets on handle: CURLOPT_CAINFO when a CA file is set; HTTP and HTTPS as the only protocols,
// also for redirects, and at most 5 redirects where a transfer follows them; CURLOPT_NOSIGNAL; a
// low-speed limit of 1 byte/s over stallSeconds (the minimum rate is the caller's to watch, with
// ZBRateWindow, which counts only the time spent waiting on the peer); peer and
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
