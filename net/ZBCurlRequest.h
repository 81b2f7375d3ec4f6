#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/ZBCurlTransport.h"

typedef void CURLM;

// The program's blocking HTTP(S) request: one object wraps one libcurl handle and performs one
// request at a time on the calling thread, keeping the last response (body, status, content
// type, header lines) until the next request. Each service client keeps one and reuses it, so
// its connections (and, when asked, its cookies) carry over from request to request.
//
// Every transfer follows no redirect, is never retried, and carries the shared transport
// options (ZBTransportSettings): the configured CA file, HTTP and HTTPS only, a stall limit, a
// minimum rate, a whole-request time limit, a cap on the reply's size and the abort flag. A
// request whose options cannot all be set is not sent. libcurl's process-wide initialisation
// must be held (curlGlobalAcquire).
//
// Threads: one thread at a time (the owning client's queue thread); the abort flag may be set
// from any thread.
class ZBCurlRequest {
public:
    using Map = std::map<std::string, std::string>;

    // Method codes of perform; any other value behaves like GET.
    enum Method : int { Delete = 0, Get = 1, Post = 2, Put = 3 };

    // With cookies, the in-memory cookie engine is on: cookies one answer sets go out with the
    // later requests of this object; nothing is read from or written to a file.
    explicit ZBCurlRequest(bool cookies);
    ~ZBCurlRequest();
    ZBCurlRequest(const ZBCurlRequest&) = delete;
    ZBCurlRequest& operator=(const ZBCurlRequest&) = delete;

    // One request. The query map is appended to the URL and the form map to the body, values
    // percent-encoded, keys as they are, both in key order, each pair followed by "&"; a GET's
    // body becomes its query. Headers go out as "name: value" lines; a "User-Agent" entry
    // replaces the agent "zembra-agent/1.0". With multipart a POST sends the form map as a MIME
    // form ("songbook" with the file name "songbook1.json"), without "Expect: 100-continue".
    // Returns libcurl's result code: 0 when the transfer succeeded, whatever the HTTP status;
    // CURLE_FAILED_INIT (2) when the object has no handle; the failing option's code, with
    // nothing sent, when a transport option cannot be set; CURLE_OPERATION_TIMEDOUT (28) past
    // the time limit or below the minimum rate; CURLE_WRITE_ERROR (23) or
    // CURLE_FILESIZE_EXCEEDED (63), with an empty body and a log line, past the reply cap.
    int perform(std::string url, const Map* headers, int method, const Map* query, const Map* form,
                std::string body, bool verbose, unsigned int connectTimeoutSec, bool tcpNoDelay,
                bool keepHandle, bool multipart);
    // A HEAD request as a connectivity probe, within the transport's request time: true when the
    // transfer succeeded. Leaves status 0 and the body and header lines empty.
    bool performHead(const std::string& url, bool verbose, unsigned int connectTimeoutSec);

    std::string getResponse() const { return response; }
    int32_t getResponseSize() const { return static_cast<int32_t>(response.size()); }
    // Copies the body's bytes to destination (sized by the caller from getResponseSize); no
    // terminator is written.
    void copyResponse(char* destination) const;
    // The HTTP status of the last successful transfer; 0 before one and after a failed one.
    int32_t getResponseCode() const { return status; }
    // The Content-Type of the last transfer that reported one (kept across failures).
    std::string getContentType() const { return contentType; }
    // Every header line of the last response, status line and final empty line included, each
    // with its line end.
    std::vector<std::string> getResponseHeaders() const { return headerLines; }
    // The header lines split at their first ": " (a line without one gives an empty value), a
    // later name replacing an earlier one; names compare exactly.
    Map getResponseHeadersMap() const;
    // The same for any header lines.
    static Map headersMapOf(const std::vector<std::string>& lines);
    // The value of the last header line of that name, compared without case (HTTP/2 sends
    // names in lower case); "" when there is none.
    std::string findResponseHeader(const std::string& name) const;
    // The same for any header lines.
    static std::string findHeaderIn(const std::vector<std::string>& lines, const std::string& name);

    // libcurl's percent-encoding (all but A-Z a-z 0-9 - . _ ~) and its reverse; the text is
    // returned unchanged when there is no handle or libcurl fails.
    std::string escape(const std::string& text) const;
    std::string unescape(const std::string& text) const;

    // Drops every cookie of the handle.
    void clearCookies();
    // Lists the cookies on standard output with their values masked.
    void dumpCookies();
    // The cookie engine's cookies as libcurl lists them (one Netscape-format line each), for a
    // streamed transfer that must go out signed in. False when the handle cannot list them.
    bool listCookies(std::vector<std::string>* lines) const;

    // A flag a client's shutdown sets to end a request in flight at once (within about 50 ms);
    // while it is true, requests end with CURLE_ABORTED_BY_CALLBACK (42).
    void setAbortFlag(std::shared_ptr<std::atomic<bool>> flag) { abortFlag = std::move(flag); }
    // Pins the transport settings (a client's ZBServiceConfig); without it every request reads
    // them from the process's settings.
    void setTransportSettings(const ZBTransportSettings& settings) { pinnedSettings = settings; }
    // Limits for the requests of perform from now on (0: the transport settings'
    // requestTimeoutSeconds and maxReplyBytes): the whole transfer's time, and the body's size (a
    // larger one ends the transfer with CURLE_WRITE_ERROR (23), or CURLE_FILESIZE_EXCEEDED (63)
    // when its announced length is already too large). Past the transport's cap the request logs
    // the refusal; past a cap set here the caller reports it.
    void setResponseLimits(long totalMs, size_t maxBytes)
    {
        totalTimeoutMs = totalMs;
        maxBodyBytes = maxBytes;
    }

private:
    // Drives the transfer to its end, ending it when it falls below the minimum rate.
    int runTransfer(const ZBTransportSettings& settings, const std::string& url);
    // Sets the transport options: 0, or the failing option's code with a log line.
    int applyOptions(const ZBTransportSettings& settings, const std::string& url, bool verbose);
    ZBTransportSettings transportSettings() const;

    std::string response;
    std::string contentType;
    std::vector<std::string> headerLines;
    int32_t status = 0;
    void* handle = nullptr;
    bool cookies = false;
    // Drives the handle so that an abort is seen at once; its connection cache is what keeps
    // connections alive between requests.
    CURLM* multi = nullptr;
    std::shared_ptr<std::atomic<bool>> abortFlag;
    std::optional<ZBTransportSettings> pinnedSettings;
    long totalTimeoutMs = 0;
    size_t maxBodyBytes = 0;
};

// A GET of the address in the "ServiceCurlTestUrl" setting, printing status, type, header lines
// and body to standard output; true on success. False with "service not configured" printed when
// the setting is empty.
bool curlTestRequest();
