/*
 * Runs HTTP requests one after another on a libcurl easy handle that the object keeps between
 * calls. A call clears the last status, body and header lines, applies the transport options, adds
 * its own options and hands the handle to runTransfer. That loop drives it through a multi handle,
 * so the abort flag and the transfer rate are checked while it runs. Two callbacks collect body
 * and header lines into members, which the lookup methods read until the next request replaces
 * them. Transport options must follow the handle's reset, which would otherwise wipe them.
 */
#include "net/ZBCurlRequest.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/ZBLogging.h"
#include "common/ZBPreferenceCatalogue.h"
#include "net/ZBRateWindow.h"

namespace {

constexpr const char* kUserAgent = "zembra-agent/1.0";
// How often a running transfer looks at the abort flag when nothing arrives.
constexpr int kPollMs = 50;

// Where a body goes, and the most it may grow to (0: no limit).
struct BodyTarget {
    std::string* body;
    size_t limit;
    // Tells perform that the write error came from the size cap and not from another failure.
    bool overLimit = false;
};

// The size is checked before appending, so the body never grows past the limit. With a limit of
// 65536 and 60000 bytes held, a piece of 8000 would make 68000: it is refused whole and the body
// stays at 60000.
size_t appendBody(char* data, size_t size, size_t count, void* target)
{
    auto* into = static_cast<BodyTarget*>(target);
    const size_t bytes = size * count;
    if (into->limit && into->body->size() + bytes > into->limit) {
        into->overLimit = true;
        return 0;   // libcurl ends the transfer with a write error
    }
    into->body->append(data, bytes);
    return bytes;
}

// Body and upload bytes the transfer has moved so far.
uint64_t bytesMoved(CURL* handle)
{
    curl_off_t down = 0, up = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &up);
    // Negative counts are raised to 0 first, as the unsigned conversion would turn them into huge
    // ones.
    return uint64_t(std::max<curl_off_t>(down, 0)) + uint64_t(std::max<curl_off_t>(up, 0));
}

// libcurl calls this once per header line, the status line and the closing blank line included.
// Line endings are kept here and trimmed by the readers.
size_t appendHeaderLine(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::vector<std::string>*>(target)->emplace_back(data, size * count);
    return size * count;
}

// "?" when the URL has no query yet, else "&" unless it already ends in a separator.
void appendQuerySeparator(std::string& url)
{
    // "/a" becomes "/a?", "/a?x=1" becomes "/a?x=1&", and "/a?x=1&" stays as it is. back() is only
    // reached when the text holds a "?", so it is never called on an empty string.
    if (url.find('?') == std::string::npos)
        url += '?';
    else if (url.back() != '?' && url.back() != '&')
        url += '&';
}

// Unlike std::isspace, this does not depend on the locale and accepts negative char values, which
// header bytes above 127 can give.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// A header line split at its first ": ", trimmed first.
std::pair<std::string, std::string> splitHeaderLine(const std::string& raw)
{
    const std::string line = trimmed(raw);
    // "Content-Type: text/html" gives "Content-Type" and "text/html". A status line such as
    // "HTTP/1.1 200 OK" has no ": " and becomes a name with an empty value.
    const size_t colon = line.find(": ");
    if (colon == std::string::npos)
        return {line, std::string()};
    return {line.substr(0, colon), line.substr(colon + 2)};
}

// A cookie line of libcurl's list (Netscape format) with its value, the seventh field, masked.
std::string maskedCookieLine(const char* line)
{
    std::string text = line;
    size_t field = 0, start = 0;
    // Six tabs separate the seven fields, so the value starts just behind the sixth. A line with
    // fewer tabs has no value field and is returned unchanged.
    for (size_t i = 0; i < text.size() && field < 6; ++i)
        if (text[i] == '\t' && ++field == 6)
            start = i + 1;
    if (field < 6)
        return text;
    return text.substr(0, start) + "***";
}

}  // namespace

ZBCurlRequest::ZBCurlRequest(bool cookies) : handle(curl_easy_init()), cookies(cookies)
{
    // Setting this option turns on libcurl's cookie engine, so cookies received by one request go
    // out with later ones. perform sets it again after each reset.
    if (handle && cookies)
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    // If this fails, runTransfer falls back to a plain blocking transfer.
    if (handle)
        multi = curl_multi_init();
}

ZBCurlRequest::~ZBCurlRequest()
{
    // The easy handle may go first because runTransfer has always taken it out of the multi handle
    // before returning.
    if (handle)
        curl_easy_cleanup(handle);
    if (multi)
        curl_multi_cleanup(multi);
}

ZBTransportSettings ZBCurlRequest::transportSettings() const
{
    return pinnedSettings ? *pinnedSettings : ZBTransportSettings::fromPreferences();
}

// Returns libcurl's result code; 0 says that the transfer completed, while the HTTP status is kept
// separately in status. The URL and body are taken by value because query and form fields are
// appended to them here.
int ZBCurlRequest::perform(std::string url, const Map* headers, int method, const Map* query, const Map* form,
                           std::string body, bool verbose, unsigned int connectTimeoutSec, bool tcpNoDelay,
                           bool keepHandle, bool multipart)
{
    status = 0;
    response.clear();
    headerLines.clear();
    if (!handle)
        return CURLE_FAILED_INIT;
    // With keepHandle set, options that this call does not set again stay as the previous request
    // left them.
    if (!keepHandle) {
        // Options go back to libcurl's defaults; cookies already received stay with the handle.
        curl_easy_reset(handle);
        if (cookies)
            curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    }
    // Taken once and passed down, so the options, limits and rate check of one request all use the
    // same settings.
    const ZBTransportSettings settings = transportSettings();
    // Returning here leaks nothing, as the header list and the multipart form are only allocated
    // further down.
    if (const int refused = applyOptions(settings, url, verbose))
        return refused;

    if (query && !query->empty()) {
        // A field p with the value "1 2" turns "/a" into "/a?p=1%202&". Only values are escaped,
        // so names must already be fit for a URL. The trailing "&" stays, and appendQuerySeparator
        // allows for it.
        appendQuerySeparator(url);
        for (const auto& [key, value] : *query)
            url += key + "=" + escape(value) + "&";
    }
    if (form && !form->empty()) {
        // The body "a=1" with a form field b=2 becomes "a=1&b=2&". A multipart post does not send
        // this text: it builds its parts from the form itself.
        if (!body.empty() && body.back() != '&')
            body += '&';
        for (const auto& [key, value] : *form)
            body += key + "=" + escape(value) + "&";
    }
    // For other methods the body text, form fields included, moves into the query: a GET of "/a"
    // with the form field b=2 asks for "/a?b=2&".
    const bool sendsBody = method == Delete || method == Post || method == Put;
    if (!sendsBody && !body.empty()) {
        appendQuerySeparator(url);
        url += body;
    }

    curl_slist* headerList = nullptr;
    if (headers)
        for (const auto& [name, value] : *headers)
            headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
    if (multipart)
        headerList = curl_slist_append(headerList, "Expect: ");  // no "100-continue" round trip
    if (headerList && curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList) != CURLE_OK)
        ZBLOG("error setting custom headers");

    // The caller's limits, else the transport's: no reply is kept whole beyond a cap, and no
    // request runs without an end.
    const size_t bodyLimit = maxBodyBytes > 0 ? maxBodyBytes : size_t(std::max<int64_t>(settings.maxReplyBytes, 0));
    // A setting of 30 seconds gives 30000 ms unless the caller set its own limit; a negative
    // setting counts as 0. The conversion to long comes before the multiplication, so the product
    // is not computed in int.
    const long totalMs = totalTimeoutMs > 0 ? totalTimeoutMs : long(std::max(settings.requestTimeoutSeconds, 0)) * 1000;
    BodyTarget bodyTarget{&response, bodyLimit};
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    // The handle still holds this pointer to a local after perform returns, so every perform must
    // set it anew before its transfer.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &bodyTarget);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, appendHeaderLine);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headerLines);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSec));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, totalMs);
    // Lets libcurl refuse a reply whose announced length is above the limit before reading its
    // body. A reply that announces no length is caught by appendBody.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bodyLimit));
    if (tcpNoDelay)
        curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);

    // Post data goes with its length, so a body holding a zero byte is sent whole; libcurl
    // keeps its own copy, so a later request on a kept handle never reads a freed body.
    const auto setPostData = [&] {
        // The size must be set before the copy: libcurl copies as many bytes as it says, and
        // without it would stop at the first zero byte.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
    };
    curl_mime* mime = nullptr;
    switch (method) {
    case Delete:
        // This replaces only the method name; the post data below is what makes libcurl send a
        // body.
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
        setPostData();
        break;
    case Post:
        if (multipart && form && !form->empty()) {
            mime = curl_mime_init(handle);
            for (const auto& [key, value] : *form) {
                curl_mimepart* part = curl_mime_addpart(mime);
                curl_mime_name(part, key.c_str());
                // The parts carry the raw values, not the escaped ones, and libcurl copies them
                // here.
                curl_mime_data(part, value.data(), value.size());
                // A file name makes the part a file upload instead of a plain form field.
                if (key == "songbook")
                    curl_mime_filename(part, "songbook1.json");
            }
            curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime);
        } else if (multipart && (!form || form->empty()) && body.empty()) {
            // Nothing to send: the request goes out as a GET.
        } else {
            // Also reached for a multipart request without form fields but with body text, which
            // is then posted as it stands.
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            setPostData();
        }
        break;
    case Put:
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
        setPostData();
        break;
    default:
        break;
    }

    const int result = runTransfer(settings, url);
    // The cap shows up in two ways: appendBody stopped the transfer, or libcurl refused the
    // announced length. Either way the partial body is dropped, and since the result is an error,
    // status stays 0.
    if (bodyTarget.overLimit || result == CURLE_FILESIZE_EXCEEDED) {
        // A caller that set its own cap reports the refusal its own way (some stay silent).
        if (maxBodyBytes == 0)
            ZBLOG("%s: error: the reply of '%s' is larger than %zu bytes; refused", settings.shownName(),
                  urlWithoutQuery(url).c_str(), bodyLimit);
        response.clear();
        response.shrink_to_fit();
    }
    if (result == CURLE_OK) {
        char* type = nullptr;
        // The text belongs to the handle, so it is copied; it is null when the reply named no
        // content type.
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            contentType = type;
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        status = static_cast<int32_t>(code);
    }
    // The handle keeps pointers to both until its next reset: clear them before freeing.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headerList);
    if (mime) {
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, nullptr);
        curl_mime_free(mime);
    }
    return result;
}

// Asks for the headers only and reports whether the transfer completed. The HTTP status is not
// fetched, so status stays 0 after this call.
bool ZBCurlRequest::performHead(const std::string& url, bool verbose, unsigned int connectTimeoutSec)
{
    status = 0;
    response.clear();
    headerLines.clear();
    if (!handle)
        return false;
    curl_easy_reset(handle);
    const ZBTransportSettings settings = transportSettings();
    if (applyOptions(settings, url, verbose) != CURLE_OK)
        return false;
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSec));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(std::max(settings.requestTimeoutSeconds, 0)) * 1000);
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    return runTransfer(settings, url) == CURLE_OK;
}

int ZBCurlRequest::applyOptions(const ZBTransportSettings& settings, const std::string& url, bool verbose)
{
    // A request without one of them (the CA file, verification, the stall limit) is not the
    // request asked for: it is not sent at all.
    const int result = applyTransportOptions(handle, settings, abortFlag.get(), verbose);
    if (result != CURLE_OK)
        ZBLOG("%s: error: transport option refused (%d, %s); '%s' not sent", settings.shownName(), result,
              curl_easy_strerror(static_cast<CURLcode>(result)), urlWithoutQuery(url).c_str());
    return result;
}

int ZBCurlRequest::runTransfer(const ZBTransportSettings& settings, const std::string& url)
{
    // On this path the abort and rate checks of the loop below do not run.
    if (!multi)
        return curl_easy_perform(handle);
    if (curl_multi_add_handle(multi, handle) != CURLM_OK)
        return CURLE_FAILED_INIT;
    ZBRateWindow pace(settings.minimumBytesPerSecond, settings.rateWindowSeconds);
    uint64_t counted = 0;
    auto lookedAt = std::chrono::steady_clock::now();
    int result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        bool done = false;
        int waiting = 0;
        // Completion is read before the abort flag and the rate are looked at, so a transfer that
        // has just finished keeps its own result even if the flag was set meanwhile.
        while (CURLMsg* message = curl_multi_info_read(multi, &waiting))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
                done = true;
            }
        if (done)
            break;
        // The progress callback sees the flag too, but only as often as libcurl calls it.
        if (abortFlag && abortFlag->load(std::memory_order_acquire)) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        const uint64_t moved = bytesMoved(handle);
        const auto now = std::chrono::steady_clock::now();
        // The window gets only what is new since the last look: with 4000 bytes counted and 9000
        // moved now, it is given 5000 and the time between the two looks.
        if (!pace.keepsPace(now - lookedAt, moved - counted)) {
            ZBLOG("%s: error: '%s' moved fewer than %d bytes/s over %d s; ended", settings.shownName(),
                  urlWithoutQuery(url).c_str(), settings.minimumBytesPerSecond, settings.rateWindowSeconds);
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        counted = moved;
        lookedAt = now;
        // Returns early when a socket has something to do; otherwise the wait ends after kPollMs,
        // which bounds how late an idle transfer sees the abort flag.
        if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    // Every way out of the loop passes here. A handle left inside could not be added again for the
    // next request.
    curl_multi_remove_handle(multi, handle);
    return result;
}

// Copies exactly the response's bytes and adds no terminator, so the destination needs room for
// the whole response.
void ZBCurlRequest::copyResponse(char* destination) const
{
    if (destination && !response.empty())
        std::memcpy(destination, response.data(), response.size());
}

ZBCurlRequest::Map ZBCurlRequest::getResponseHeadersMap() const
{
    return headersMapOf(headerLines);
}

ZBCurlRequest::Map ZBCurlRequest::headersMapOf(const std::vector<std::string>& lines)
{
    Map map;
    for (const std::string& line : lines) {
        auto [key, value] = splitHeaderLine(line);
        // A repeated name overwrites the earlier value, so of two "Set-Cookie" lines only the last
        // remains. Callers that need them all must read the raw lines.
        map[key] = value;
    }
    return map;
}

std::string ZBCurlRequest::findResponseHeader(const std::string& name) const
{
    return findHeaderIn(headerLines, name);
}

// Names are compared without regard to case and the last match wins, so when the lines of several
// replies were collected, the final one counts. An absent header gives an empty string.
std::string ZBCurlRequest::findHeaderIn(const std::vector<std::string>& lines, const std::string& name)
{
    std::string found;
    for (const std::string& line : lines) {
        const auto [key, value] = splitHeaderLine(line);
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            found = value;
    }
    return found;
}

// Without a handle, or when libcurl fails, the text comes back unescaped. The result belongs to
// libcurl and must be released with curl_free.
std::string ZBCurlRequest::escape(const std::string& text) const
{
    if (!handle)
        return text;
    char* escaped = curl_easy_escape(handle, text.data(), static_cast<int>(text.size()));
    if (!escaped)
        return text;
    std::string result = escaped;
    curl_free(escaped);
    return result;
}

std::string ZBCurlRequest::unescape(const std::string& text) const
{
    if (!handle)
        return text;
    int length = 0;
    char* plain = curl_easy_unescape(handle, text.data(), static_cast<int>(text.size()), &length);
    if (!plain)
        return text;
    // Built with the returned length because the plain text may hold zero bytes: "a%00b" gives
    // three bytes, not one.
    std::string result(plain, static_cast<size_t>(length));
    curl_free(plain);
    return result;
}

void ZBCurlRequest::clearCookies()
{
    if (handle)
        curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
}

void ZBCurlRequest::dumpCookies()
{
    curl_slist* list = nullptr;
    const CURLcode result = handle ? curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &list) : CURLE_FAILED_INIT;
    if (result != CURLE_OK) {
        std::fprintf(stderr, "Curl curl_easy_getinfo failed: %s\n", curl_easy_strerror(result));
        return;
    }
    std::printf("Cookies, curl knows:\n");
    int number = 1;
    for (curl_slist* entry = list; entry; entry = entry->next)
        std::printf("[%d]: %s\n", number++, maskedCookieLine(entry->data).c_str());
    if (!list)
        std::printf("(none)\n");
    curl_slist_free_all(list);
}

// Appends to lines without clearing it, and leaves it untouched on failure. Unlike the output of
// dumpCookies, these lines carry the cookie values unmasked.
bool ZBCurlRequest::listCookies(std::vector<std::string>* lines) const
{
    curl_slist* list = nullptr;
    if (!handle || curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return false;
    for (curl_slist* entry = list; entry; entry = entry->next)
        lines->emplace_back(entry->data);
    curl_slist_free_all(list);
    return true;
}

// Prints the reply to standard output and returns true for any completed transfer, whatever its
// HTTP status. It takes no libcurl reference itself, so the caller must already hold one from
// curlGlobalAcquire.
bool curlTestRequest()
{
    const std::string url = getPreferenceTextOrDefault("ServiceCurlTestUrl");
    if (url.empty()) {
        std::printf("service not configured\n");
        return false;
    }
    ZBCurlRequest request(false);
    if (request.perform(url, nullptr, ZBCurlRequest::Get, nullptr, nullptr, "", false, 3, false, false, false) != 0)
        return false;
    std::printf("status: %d\n", request.getResponseCode());
    std::printf("type: %s\n", request.getContentType().c_str());
    for (const std::string& line : request.getResponseHeaders())
        std::printf("Header: %s\n", trimmed(line).c_str());
    std::printf("Content:\n%s\n", request.getResponse().c_str());
    return true;
}
