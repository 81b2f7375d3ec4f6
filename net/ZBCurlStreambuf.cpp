/*
 * Serves the body of an HTTP GET as a stream buffer, so a reader can pull it through an istream
 * while libcurl is still receiving, and saves URLs to files. start sets the options and drives the
 * transfer to the first body bytes; after that underflow calls drive whenever the reader has
 * drained the buffer. During those steps libcurl calls onData and onHeaderLine on the reader's own
 * thread, and they leave bytes, flags and refusals in members that drive checks afterwards. One
 * chunk is held at a time. How the transfer ended is kept in transferResult, because the stream
 * itself shows just an end.
 */
#include "net/ZBCurlStreambuf.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <new>
#include <stdexcept>

#include "common/ZBLogging.h"
#include "net/ZBCurlRequest.h"

namespace {

constexpr const char* kUserAgent = "zembra-agent/1.0";
constexpr size_t kFirstBufferSize = 512;
// The longest wait for socket activity between two perform steps: also how often a silent
// transfer looks at the abort flag and the stall limit.
constexpr int kPollMs = 100;
// A caller's connect time-out of 0 or less: the same as every request's.
constexpr long kDefaultConnectTimeoutSec = 3;
// Progress is counted against this when the server announces no length.
constexpr int64_t kUnknownLengthTotal = 10485760;
constexpr size_t kReadBlock = 4096;

// fwrite counts items, libcurl expects bytes, hence the multiplication. A short count makes
// libcurl end the transfer with CURLE_WRITE_ERROR: with size 1 and count 16384, a disk that fills
// after 8192 bytes returns 8192.
size_t writeToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

}  // namespace

// For set-up steps, where a failure is thrown to the caller of start. Failures of the running
// transfer go into transferResult instead.
void checkCurlCode(int code)
{
    if (code == CURLE_OK)
        return;
    ZBLOG("! ! ! error: CURLcode * * *");
    throw std::runtime_error(curl_easy_strerror(static_cast<CURLcode>(code)));
}

void checkCurlMultiCode(int code)
{
    if (code == CURLM_OK)
        return;
    ZBLOG("! ! ! error: CURLMcode * * *");
    throw std::runtime_error(curl_multi_strerror(static_cast<CURLMcode>(code)));
}

ZBCurlStreambuf::ZBCurlStreambuf(std::string url, const Map* headers, int /*requestKind*/, std::string body,
                                 bool verbose, int connectTimeoutSec)
    : ZBCurlStreambuf(std::move(url), headers, std::move(body), verbose, connectTimeoutSec)
{
}

ZBCurlStreambuf::ZBCurlStreambuf(std::string url, const Map* headers, std::string body, bool verbose,
                                 int connectTimeoutSec)
    : url(std::move(url)), headers(headers), body(std::move(body)), verbose(verbose),
      connectTimeoutSec(connectTimeoutSec)
{
    // Allocated with malloc because acceptData replaces the buffer and releases the old one with
    // free.
    buffer = static_cast<char*>(std::malloc(kFirstBufferSize));
    if (!buffer)
        throw std::runtime_error("out of memory");
    bufferSize = kFirstBufferSize;
    // An empty get area at the buffer's end: the first read asks for data.
    setg(buffer + bufferSize, buffer + bufferSize, buffer + bufferSize);
}

ZBCurlStreambuf::~ZBCurlStreambuf()
{
    // The easy handle has to leave the multi handle before either is cleaned up. inMulti is false
    // when endTransfer has already taken it out or when it was never added.
    if (inMulti)
        curl_multi_remove_handle(multi, handle);
    if (handle)
        curl_easy_cleanup(handle);
    if (multi)
        curl_multi_cleanup(multi);
    // libcurl reads the header list for as long as the transfer lives, so it goes last.
    curl_slist_free_all(headerList);
    std::free(buffer);
}

// Returns 0 once body bytes are waiting in the buffer, whatever the HTTP status, so callers check
// the status themselves. A failed set-up step or a refusal in a callback throws. The header map is
// held by pointer and read here, so it must live until this returns. Call it once per object, as
// it extends url and headerList and creates a new multi handle.
int ZBCurlStreambuf::start()
{
    state = 1;
    running = 0;
    // copyCookiesFrom may already have made the handle; reusing it is what carries those cookies
    // into this request.
    if (!handle) {
        handle = curl_easy_init();
        if (!handle)
            throw std::runtime_error("::curl_easy_init failed");
    }
    status = 0;
    contentLength = -1;
    contentType.clear();
    headerLines.clear();
    transferResult = -1;
    // The body becomes the query exactly as given, so the caller has to encode it and pass a url
    // without a query of its own: the body "a=1&b=2" adds "?a=1&b=2".
    if (!body.empty())
        url += "?" + body;

    checkCurlCode(curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent));
    if (headers) {
        for (const auto& [name, value] : *headers)
            headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
        if (curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList) != CURLE_OK)
            ZBLOG("error setting custom headers");
    }
    checkCurlCode(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onData));
    checkCurlCode(curl_easy_setopt(handle, CURLOPT_WRITEDATA, this));
    checkCurlCode(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeaderLine));
    checkCurlCode(curl_easy_setopt(handle, CURLOPT_HEADERDATA, this));
    // Both 0 and the -1 that downloadUrlToFile passes give 3 seconds here.
    const long connectTimeout = connectTimeoutSec > 0 ? static_cast<long>(connectTimeoutSec) : kDefaultConnectTimeoutSec;
    checkCurlCode(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeout));
    checkCurlCode(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
    // Empty post data, then the post flag off: the request is always a GET.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle, CURLOPT_POST, 0L);
    settings = pinnedSettings ? *pinnedSettings : ZBTransportSettings::fromPreferences();
    stallSeconds = settings.stallSeconds > 0 ? settings.stallSeconds : 30;
    pace = ZBRateWindow(settings.minimumBytesPerSecond, settings.rateWindowSeconds);
    // A transport option that cannot be set throws here, before the handle joins the multi handle,
    // so nothing has been sent.
    checkCurlCode(applyTransportOptions(handle, settings, abortFlag.get(), verbose));

    multi = curl_multi_init();
    if (!multi) {
        // The handle is cleared after its cleanup so that the destructor does not clean it up a
        // second time.
        curl_easy_cleanup(handle);
        handle = nullptr;
        throw std::runtime_error("curl_multi_init failed");
    }
    checkCurlMultiCode(curl_multi_add_handle(multi, handle));
    // Set after the add has succeeded; if the add throws, the destructor must not remove a handle
    // that was never in.
    inMulti = true;

    drive();
    // drive normally comes back with the first body chunk, by which time the header lines are in,
    // so status, type and length can be read although the body is still on its way.
    if (!lastStepFailed)
        recordResponse();

    if (gptr() < egptr())
        return 0;
    // Reached when no body byte came: after an abort, a time-out or a failed connection, but also
    // after a complete reply with an empty body. transferResult tells these apart, being CURLE_OK
    // in the last case.
    ZBLOG("EOF 1");
    state = -1;
    return CURLE_RECV_ERROR;
}

// The type string belongs to the handle, so it is copied. A length of -1 means the server
// announced none, and status stays 0 when no response arrived.
void ZBCurlStreambuf::recordResponse()
{
    char* type = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        contentType = type;
    long code = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
        status = static_cast<int32_t>(code);
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        contentLength = length >= 0 ? static_cast<int64_t>(length) : -1;
}

// Advances the transfer until a body chunk is in the buffer or the transfer is over. Callers call
// it with the buffer drained and then look at gptr and egptr: still empty means the end. Apart
// from refusals, which are thrown, failures end up in transferResult.
void ZBCurlStreambuf::drive()
{
    throwRefusal();
    if (!multi)
        return;
    const auto aborted = [this] { return inMulti && abortFlag && abortFlag->load(std::memory_order_acquire); };
    if (aborted()) {
        endTransfer(CURLE_ABORTED_BY_CALLBACK);
        return;
    }
    if (receivePaused && inMulti) {
        // libcurl hands the chunk it held to the data handler before this returns.
        receivePaused = false;
        dataArrived = false;
        // onData may run inside this call and pause again when libcurl has more than one piece to
        // hand over. That is why receivePaused is cleared beforehand; clearing it afterwards would
        // wipe out the new pause, and the transfer would not be resumed.
        const CURLcode resumed = curl_easy_pause(handle, CURLPAUSE_CONT);
        throwRefusal();
        if (resumed != CURLE_OK) {
            endTransfer(resumed);
            return;
        }
        if (dataArrived)
            return;
    }
    const auto began = std::chrono::steady_clock::now();
    // Only the time spent here counts against the minimum rate: the reader's own pauses between
    // two reads are not the server's fault.
    auto lookedAt = began;
    for (;;) {
        dataArrived = false;
        const CURLMcode step = curl_multi_perform(multi, &running);
        ++performSteps;
        lastStepFailed = step != CURLM_OK;
        // Read before any endTransfer below, so that a result libcurl has already reported is kept
        // in preference to the code passed there.
        collectResult();
        throwRefusal();
        if (lastStepFailed) {
            ZBLOG("! ! ! error: CURLMcode * * * %s", curl_multi_strerror(step));
            endTransfer(CURLE_RECV_ERROR);
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        const bool keepsPace = pace.keepsPace(now - lookedAt, bytesReceived - bytesPaced);
        lookedAt = now;
        // Bytes handed over by curl_easy_pause above return before this line, so they are still
        // uncounted and go into the first step of the next drive.
        bytesPaced = bytesReceived;
        // A transfer that has just finished is not ended for slowness.
        if (!keepsPace && running != 0) {
            ZBLOG("%s: error: '%s' moved fewer than %d bytes/s over %d s; ended", settings.shownName(),
                  urlWithoutQuery(url).c_str(), settings.minimumBytesPerSecond, settings.rateWindowSeconds);
            endTransfer(CURLE_OPERATION_TIMEDOUT);
            return;
        }
        if (running == 0 || dataArrived)
            return;
        // libcurl's own low-speed check averages over several seconds; a reader waiting in vain
        // for stallSeconds is the limit that matters.
        if (now - began >= std::chrono::seconds(stallSeconds)) {
            endTransfer(CURLE_OPERATION_TIMEDOUT);
            return;
        }
        if (aborted()) {
            endTransfer(CURLE_ABORTED_BY_CALLBACK);
            return;
        }
        if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            endTransfer(CURLE_RECV_ERROR);
            return;
        }
    }
}

// libcurl queues a finished transfer's result as a message, which is valid only until the handle
// is removed, so the code is copied out at once.
void ZBCurlStreambuf::collectResult()
{
    int waiting = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &waiting))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            transferResult = message->data.result;
}

// Stops the transfer for good; later calls find inMulti false. A result already known stays: if
// the transfer finished with 0 and the abort flag is seen at the next read, transferResult remains
// 0, not 42.
void ZBCurlStreambuf::endTransfer(int result)
{
    if (inMulti) {
        // Taking an unfinished transfer out closes its connection.
        curl_multi_remove_handle(multi, handle);
        inMulti = false;
    }
    running = 0;
    receivePaused = false;
    if (transferResult == -1)
        transferResult = result;
}

// Turns a failure noted inside a callback into an exception once libcurl's frames have been left.
// The text is cleared first, so each refusal is thrown once.
void ZBCurlStreambuf::throwRefusal()
{
    if (refusal.empty())
        return;
    const std::string cause = std::move(refusal);
    refusal.clear();
    throw std::runtime_error(cause);
}

// Returns the next byte without consuming it, as the streambuf contract asks. The end is sticky:
// once state is -1, no further read touches libcurl. An exception from drive passes through here,
// and an istream's read turns it into its bad bit.
ZBCurlStreambuf::int_type ZBCurlStreambuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (state == -1)
        return traits_type::eof();
    drive();
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    state = -1;
    return traits_type::eof();
}

size_t ZBCurlStreambuf::onData(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<ZBCurlStreambuf*>(self);
    // One perform step may read the socket up to a hundred times. A chunk that finds the last
    // one still unread waits inside libcurl (which then stops reading) until the reader has
    // drained the buffer, so the buffer never gathers a socket's worth, copying it over and over.
    if (size * count > 0 && transfer->gptr() < transfer->egptr()) {
        transfer->receivePaused = true;
        // This tells libcurl that nothing was taken, and the same chunk is delivered again after
        // the resume, so no part of it may be stored here.
        return CURL_WRITEFUNC_PAUSE;
    }
    return transfer->acceptData(data, size * count);
}

size_t ZBCurlStreambuf::onHeaderLine(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<ZBCurlStreambuf*>(self);
    // Nothing may be thrown through libcurl's C frames.
    try {
        transfer->headerLines.emplace_back(data, size * count);
    } catch (const std::bad_alloc&) {
        transfer->refusal = "out of memory";
        return 0;
    }
    return size * count;
}

// Makes the chunk readable after whatever is still unread. Returning anything but the chunk's size
// makes libcurl end the transfer, with the cause left in refusal for drive to throw.
size_t ZBCurlStreambuf::acceptData(const char* data, size_t size)
{
    // An empty chunk carries nothing; it must not count as data, or the read would end early.
    if (size == 0)
        return 0;
    const std::ptrdiff_t unreadCount = egptr() - gptr();
    if (unreadCount < 0) {
        ZBLOG("  fatal error: totalNotReadData is negative!");
        return 0;
    }
    const size_t unread = static_cast<size_t>(unreadCount);
    size_t filled = size;
    // With nothing unread, gptr stands at the buffer's end, so the difference is the buffer's
    // size. A 16384-byte chunk after another of 16384 is copied in place; one of 1000 after that
    // gets a new buffer.
    if (unread == 0 && size == static_cast<size_t>(gptr() - buffer)) {
        std::memcpy(buffer, data, size);
    } else {
        // The test keeps unread + size from wrapping round to a small allocation.
        char* grown = size <= std::numeric_limits<size_t>::max() - unread
                          ? static_cast<char*>(std::malloc(unread + size))
                          : nullptr;
        if (!grown) {
            refusal = "out of memory";
            return 0;
        }
        if (unread > 0)
            std::memcpy(grown, gptr(), unread);
        std::memcpy(grown + unread, data, size);
        std::free(buffer);
        buffer = grown;
        bufferSize = unread + size;
        filled = bufferSize;
    }
    setg(buffer, buffer, buffer + filled);
    // This is what lets drive leave its loop and return to the reader.
    dataArrived = true;
    bytesReceived += size;
    return size;
}

// Gives -1 both for an unknown length and for one beyond 2147483647, such as 3000000000;
// getContentLength64 is there for large bodies.
int32_t ZBCurlStreambuf::getContentLength() const
{
    return contentLength >= 0 && contentLength <= std::numeric_limits<int32_t>::max()
               ? static_cast<int32_t>(contentLength)
               : -1;
}

ZBCurlStreambuf::Map ZBCurlStreambuf::getResponseHeadersMap() const
{
    return ZBCurlRequest::headersMapOf(headerLines);
}

std::string ZBCurlStreambuf::findResponseHeader(const std::string& name) const
{
    return ZBCurlRequest::findHeaderIn(headerLines, name);
}

// Call it before start, which sends the request. False means no cookie was copied: no request was
// given, it could not list its cookies, or no handle could be made.
bool ZBCurlStreambuf::copyCookiesFrom(ZBCurlRequest* request)
{
    std::vector<std::string> lines;
    if (!request || !request->listCookies(&lines))
        return false;
    if (!handle) {
        handle = curl_easy_init();
        if (!handle)
            return false;
    }
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    for (const std::string& line : lines)
        curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    return true;
}

void ZBCurlStreambuf::clearCookies()
{
    // Without a handle no cookie has been stored yet, so there is nothing to drop.
    if (handle)
        curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
}

bool downloadUrlToFile(const std::string& url, const std::string& filePath)
{
    const std::string shownUrl = urlWithoutQuery(url);
    ZBCurlStreambuf transfer(url, nullptr, 1, "", false, -1);
    // Stays at this failure code when start throws, so both kinds of failure meet in the one check
    // below.
    int started = CURLE_FAILED_INIT;
    try {
        started = transfer.start();
    } catch (const std::runtime_error&) {
        // Logged below like any other transfer that cannot start.
    }
    // An error page is not the file asked for.
    if (started != 0 || transfer.getResponseCode() >= 400) {
        ZBLOG("download: error: cannot get url: '%s'", shownUrl.c_str());
        return false;
    }
    const int64_t length = transfer.getContentLength64();
    const int64_t total = length >= 1 ? length : kUnknownLengthTotal;

    // Opened only after the reply has begun, so a refused request, an error status or an empty
    // body leaves an existing file as it was. From here on, a false return leaves whatever has
    // been written.
    std::ofstream file(filePath, std::ios::binary | std::ios::trunc);
    if (!file) {
        ZBLOG("download: error: cannot write to file '%s'", filePath.c_str());
        return false;
    }
    std::istream in(&transfer);
    char block[kReadBlock];
    int64_t done = 0;
    int shownPercent = -1;
    for (;;) {
        in.read(block, sizeof block);
        // The last block is usually short and puts the stream in a failed state, so the loop goes
        // by the byte count; testing the stream would drop that tail.
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        if (!file.write(block, got)) {
            ZBLOG("download: error: cannot write to file '%s'", filePath.c_str());
            return false;
        }
        done += got;
        // Rounded to the nearest percent: of 1000 bytes, 4 give 0 and 5 give 1. With the assumed
        // total of 10485760 the figure can pass 100; 20971520 bytes show as 200.
        const int percent = static_cast<int>((done * 100 + total / 2) / total);
        if (percent != shownPercent) {
            ZBLOG("  progress %d%%", percent);
            shownPercent = percent;
        }
    }
    // Closing writes out what the stream still buffers, so a full disk may show up only now.
    file.close();
    if (!file) {
        ZBLOG("download: error: cannot write to file '%s'", filePath.c_str());
        return false;
    }
    // A body that broke off, stalled or was refused ends the stream like a whole one.
    const int result = transfer.getTransferResult();
    if (in.bad() || result != CURLE_OK) {
        ZBLOG("download: error: transfer ended early (%d, '%s'), url '%s'", result,
              result >= 0 ? curl_easy_strerror(static_cast<CURLcode>(result)) : "not finished", shownUrl.c_str());
        return false;
    }
    ZBLOG("download: download-get-url file downloaded OK ('%s')", filePath.c_str());
    return true;
}

// Saves the URL in one blocking call, with libcurl writing straight to the file. The file is
// truncated before the request goes out, so a failure leaves it empty or partial.
bool curlDownloadFile(const std::string& url, const std::string& filePath)
{
    CURL* handle = curl_easy_init();
    if (!handle)
        return false;
    FILE* file = std::fopen(filePath.c_str(), "wb");
    if (!file) {
        ZBLOG("download: error: cannot write to file '%s'", filePath.c_str());
        curl_easy_cleanup(handle);
        return false;
    }
    char message[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, message);
    // A status of 400 or more becomes an error code, and the error page is not written to the
    // file.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    int result = applyTransportOptions(handle, ZBTransportSettings::fromPreferences(), nullptr, false);
    if (result == CURLE_OK)
        result = curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    // fclose flushes the last bytes and can fail on its own; an earlier transfer error is kept as
    // the more telling one.
    if (std::fclose(file) != 0 && result == CURLE_OK)
        result = CURLE_WRITE_ERROR;
    if (result == CURLE_OK)
        return true;
    ZBLOG("----- download error=%d, '%s', url '%s' ------", result,
          message[0] ? message : curl_easy_strerror(static_cast<CURLcode>(result)), urlWithoutQuery(url).c_str());
    return false;
}
