#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "net/ZBCurlTransport.h"
#include "net/ZBRateWindow.h"

class ZBCurlRequest;
struct curl_slist;
typedef void CURLM;

// The body of one HTTP(S) GET, read as a standard input stream while it is still arriving, so a
// track or a catalogue never has to sit whole in memory:
//
//     ZBCurlStreambuf transfer(url, &headers, "", false, 3);
//     if (transfer.start() == 0) {
//         std::istream in(&transfer);
//         while (in.read(block, 4096) || in.gcount() > 0) ...
//     }
//     bool complete = transfer.getTransferResult() == 0;
//
// The transfer runs on the reading thread through libcurl's multi interface, driven only when the
// reader needs more bytes. The buffer holds the unread bytes and the newest chunk, never more.
// Every transfer carries the shared transport options (ZBTransportSettings): no byte for the stall
// time, too few bytes for the minimum rate (counted over the whole transfer, in the time the
// reader spent waiting), or the abort flag, ends the read. A body that ends early still ends the stream with
// end-of-file: getTransferResult tells a complete body from a broken one.
//
// One object serves one transfer, on one thread: construct, optionally copyCookiesFrom, start
// once, read to end-of-file, then read status, length and result. libcurl's process-wide
// initialisation must be held (curlGlobalAcquire) while the object exists. Only setAbortFlag's
// flag may be set from another thread.
class ZBCurlStreambuf : public std::streambuf {
public:
    using Map = std::map<std::string, std::string>;

    // headers is borrowed and read by start. A non-empty body becomes the URL's query. A connect
    // time-out of 0 or less means 3 seconds. requestKind is not used: the transfer is always a
    // GET. Throws std::runtime_error "out of memory" when the first buffer cannot be had.
    ZBCurlStreambuf(std::string url, const Map* headers, int requestKind, std::string body, bool verbose,
                    int connectTimeoutSec);
    ZBCurlStreambuf(std::string url, const Map* headers, std::string body, bool verbose, int connectTimeoutSec);
    ~ZBCurlStreambuf() override;
    ZBCurlStreambuf(const ZBCurlStreambuf&) = delete;
    ZBCurlStreambuf& operator=(const ZBCurlStreambuf&) = delete;

    // Opens the transfer and drives it until the first body bytes are ready or it has ended.
    // 0: bytes are ready to read. 56: it ended without body data (refused, not found, empty body;
    // the status may still be the server's). Throws std::runtime_error when libcurl cannot be set
    // up, or with the cause when the data handler had to refuse a chunk.
    int start();

    // The values recorded by start.
    int32_t getContentLength() const;     // -1 when unknown or 2 GiB and above
    int64_t getContentLength64() const { return contentLength; }  // -1 when unknown
    int32_t getResponseCode() const { return status; }
    std::string getContentType() const { return contentType; }
    // Header lines parsed as ZBCurlRequest::getResponseHeadersMap does.
    Map getResponseHeadersMap() const;
    // The value of the last header line of that name, compared without case; "" when none.
    std::string findResponseHeader(const std::string& name) const;

    // libcurl's final code for the transfer: 0 (CURLE_OK) only once the whole body has arrived;
    // -1 while the transfer has not ended (or never started). The stall limit and the minimum
    // rate end it with 28,
    // the abort flag with 42, a body shorter than announced with 18.
    int getTransferResult() const { return transferResult; }

    // Copies every cookie of the request's in-memory cookie engine into this transfer (switching
    // its own engine on, with no file). False when request is null, its cookies cannot be listed
    // or this transfer's handle cannot be made. Call before start.
    bool copyCookiesFrom(ZBCurlRequest* request);
    void clearCookies();

    // A flag a client's shutdown sets to end the read at once (within about 100 ms), from any
    // thread; the stream then ends and the result is 42. Call before start.
    void setAbortFlag(std::shared_ptr<std::atomic<bool>> flag) { abortFlag = std::move(flag); }
    // Pins the transport settings (a client's ZBServiceConfig); without it start reads them from
    // the process's settings.
    void setTransportSettings(const ZBTransportSettings& settings) { pinnedSettings = settings; }

    // The data handler: libcurl hands every body chunk here. A drained buffer of the chunk's size
    // is reused; otherwise a new one holds exactly the unread bytes and the chunk. Returns the
    // bytes taken: all of them, or 0 to refuse the chunk (which ends the transfer); the cause of a
    // refusal is thrown by the next start or read, outside libcurl.
    size_t acceptData(const char* data, size_t size);

    // For diagnostics and tests: the buffer's size in bytes, and the perform steps taken so far.
    size_t getBufferSize() const { return bufferSize; }
    int64_t getPerformSteps() const { return performSteps; }

protected:
    int_type underflow() override;

private:
    static size_t onData(char* data, size_t size, size_t count, void* self);
    static size_t onHeaderLine(char* data, size_t size, size_t count, void* self);
    // Runs perform steps until body bytes arrive or the transfer ends, waiting on the transfer's
    // sockets between steps; ends it when it stalls or is aborted.
    void drive();
    void endTransfer(int result);
    void collectResult();
    void throwRefusal();
    void recordResponse();

    std::string url;
    const Map* headers = nullptr;
    std::string body;
    bool verbose = false;
    int connectTimeoutSec = 0;
    std::string contentType;
    std::vector<std::string> headerLines;
    int32_t status = 0;
    int64_t contentLength = -1;
    int state = 0;  // 0 constructed, 1 running, -1 end of data seen
    void* handle = nullptr;
    CURLM* multi = nullptr;
    char* buffer = nullptr;
    size_t bufferSize = 0;
    int running = 0;
    bool dataArrived = false;

    bool inMulti = false;
    bool receivePaused = false;  // libcurl holds a chunk until the buffer is drained
    int transferResult = -1;
    bool lastStepFailed = false;
    std::string refusal;  // why the data handler refused a chunk, thrown once libcurl returned
    curl_slist* headerList = nullptr;
    int64_t performSteps = 0;
    std::shared_ptr<std::atomic<bool>> abortFlag;
    std::optional<ZBTransportSettings> pinnedSettings;
    ZBTransportSettings settings;  // those of the running transfer
    int32_t stallSeconds = 30;
    ZBRateWindow pace{0, 0};
    uint64_t bytesReceived = 0;   // body bytes the data handler took
    uint64_t bytesPaced = 0;      // of which the rate check has seen
};

// Nothing for 0; otherwise log "! ! ! error: CURLcode * * *" (or "... CURLMcode ...") and throw
// std::runtime_error with libcurl's text for the code.
void checkCurlCode(int code);
void checkCurlMultiCode(int code);

// A streamed download into a file, logging "  progress N%" lines as the percentage changes
// (against the announced length, or 10 MiB when none was announced). True only when the whole
// body arrived with a status below 400 and was written.
bool downloadUrlToFile(const std::string& url, const std::string& filePath);
// A plain blocking download into a file, following redirects (HTTP and HTTPS only, at most 5);
// a status of 400 or more is a failure. True on success.
bool curlDownloadFile(const std::string& url, const std::string& filePath);
