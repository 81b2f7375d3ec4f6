/*
 * Serves HTTP on the loopback address, one client at a time, and offers a small blocking client
 * for posts. start and stop only set flags and wake the worker; serveWhenAsked then opens the
 * listener, accepts clients and hands them to serveClient until an end is asked for. Each complete
 * request gets a page that echoes its path, and a POST of "stopServer=yes" to /stopServer ends the
 * run. An event descriptor polled beside the sockets cuts waits short. The header helpers at the
 * end work for both the server and the client.
 */
#include "net/CZBHttpSimpleServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/ZBLogging.h"
#include "common/ZBThread.h"
#include "common/ZBXMLHelpers.h"

namespace {

using Clock = std::chrono::steady_clock;

// findHeaderEnd tries these in order, so an earlier marker of this list wins even when a later one
// stands nearer the start: in "a\n\nb\r\n\r\n" the match is at offset 4.
constexpr const char* kHeaderEnds[] = {"\r\n\r\n", "\n\n", "\r\r"};
constexpr int kMaxLengthDigits = 63;
constexpr size_t kHostNameSize = 256;
constexpr int kWorkerPeriodMs = 1000;
constexpr int kListenBacklog = 8;

// Sends all of data; false when a send fails or sends nothing.
bool sendAll(int socket, const char* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // whole process. A send may take only a part, so the loop goes on from there.
        const ssize_t sent = send(socket, data, std::min<size_t>(size, kHttpPieceSize), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// Milliseconds from now to deadline, 0 once it has passed.
int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The deadline may be time_point::max(), so the value is held at INT_MAX, about 24 days, the
    // longest wait poll can be given.
    return int(std::clamp<int64_t>(left, 0, INT_MAX));
}

// Waits for the socket to become readable (POLLIN) or writable (POLLOUT) until deadline.
bool waitForSocket(int socket, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd wait = {socket, events, 0};
        // The time left is worked out anew on each turn, so signals do not stretch the wait.
        const int ready = poll(&wait, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // An error or hang-up on the socket also counts as ready; the call that follows reports
        // it.
        return ready > 0;
    }
}

// A connect that gives up at deadline (a peer whose queue is full never answers the handshake).
bool connectBefore(int socket, const sockaddr_in& address, Clock::time_point deadline)
{
    // The socket is made non-blocking for the connect alone. Becoming writable only says that the
    // attempt is over, so SO_ERROR is asked whether it succeeded. The old flags are then put back,
    // because the later sends rely on blocking with a timeout.
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    bool connected = connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS && waitForSocket(socket, POLLOUT, deadline)) {
        int error = 0;
        socklen_t size = sizeof error;
        connected = getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    return fcntl(socket, F_SETFL, flags) == 0 && connected;
}

// Receives one HTTP answer into the buffer (see readHttpResponse), giving up at deadline.
int receiveAnswer(int socket, char* buffer, int bufferSize, Clock::time_point deadline)
{
    buffer[0] = 0;
    int64_t expected = -1;
    int received = 0;
    for (;;) {
        // Every receive stays within the room left, the terminator included.
        const int room = std::min(kHttpPieceSize, bufferSize - 1 - received);
        if (room <= 0 || !waitForSocket(socket, POLLIN, deadline))
            break;
        const ssize_t got = recv(socket, buffer + received, size_t(room), 0);
        if (got > 0)
            received += int(got);
        buffer[received] = 0;
        if (expected < 0 && received > 0) {
            // This stays -1 until the header is complete, or when it names no length. Without a
            // length the answer ends when the peer closes, the buffer is full or the deadline
            // passes.
            const int contentLength = getHttpContentLength(buffer, received);
            // The sum is 64 bits wide since the length alone may be INT_MAX. A header of 40 bytes
            // and a length of 10 make the loop stop at 50.
            if (contentLength >= 0)
                expected = int64_t(getHttpHeaderLength(buffer, received)) + contentLength;
        }
        if (got <= 0 || (expected >= 0 && received >= expected))
            break;
    }
    return received;
}

// The first header-end marker in the text: its offset and length, or false.
bool findHeaderEnd(const char* text, int length, int* offset, int* markerLength)
{
    if (!text || length <= 0)
        return false;
    for (const char* marker : kHeaderEnds) {
        const size_t size = std::strlen(marker);
        // memmem goes by length, so zero bytes in the text do not end the search.
        if (const void* at = memmem(text, size_t(length), marker, size)) {
            *offset = int(static_cast<const char*>(at) - text);
            *markerLength = int(size);
            return true;
        }
    }
    return false;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") of now, in English whatever the locale.
std::string httpDateNow()
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = time(nullptr);
    std::tm utc = {};
    gmtime_r(&now, &utc);
    char text[40];
    // tm_wday and tm_mon count from 0 and index the tables directly, while tm_year counts from
    // 1900. The text has 29 characters and fits the array.
    snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7],
             utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
             utc.tm_sec);
    return text;
}

std::string htmlEscaped(const char* text)
{
    return escapedXMLText(text);
}

} // namespace

CZBHttpSimpleServer::CZBHttpSimpleServer()
    : workBuffer(new char[kHttpSimpleRequestSize]),
      wakeDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // The server works without the descriptor too: the serving loop then looks at its flags every
    // 100 ms.
    if (wakeDescriptor < 0)
        ZBLOG("error: http simple server: no wake-up descriptor (%s)", strerror(errno));
    // The worker comes last because its function uses the buffer and the descriptor set up above.
    worker = std::make_unique<ZBThread>([this](void*) { return serveWhenAsked(); }, this, 0,
                                        kWorkerPeriodMs, "httpSimpleServer");
}

CZBHttpSimpleServer::~CZBHttpSimpleServer()
{
    // The wake-up ends a wait for a client, and a client being served, at once.
    ending = true;
    wake();
    // The worker has to go before the descriptor is closed, as its polls still use it.
    worker.reset();
    if (wakeDescriptor >= 0)
        close(wakeDescriptor);
}

void CZBHttpSimpleServer::wake()
{
    if (wakeDescriptor >= 0) {
        // The write adds 1 to the event counter, which stays readable until drainWake, so several
        // wake-ups before a drain act as one. A failed write on a full counter loses nothing, as
        // the counter is readable then anyway.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = write(wakeDescriptor, &one, sizeof one);
    }
}

void CZBHttpSimpleServer::drainWake()
{
    // Reading sets the counter back to 0, and as the descriptor is non-blocking, it returns at
    // once when nothing is pending.
    uint64_t count = 0;
    if (wakeDescriptor >= 0)
        [[maybe_unused]] const ssize_t ignored = read(wakeDescriptor, &count, sizeof count);
}

// Answers 1 when the start was asked for, not when the server listens: a port that cannot be
// opened shows only in the log, and startRequested falls back to 0. Port 0 lets the system choose,
// and openListener then stores the chosen port.
int CZBHttpSimpleServer::start(int newPort)
{
    if (running.load() || startRequested.load())
        return 0;
    // The port is set before the request, since the worker reads it as soon as it sees
    // startRequested.
    port = newPort;
    startRequested = 1;
    worker->wakeUp();
    return 1;
}

int CZBHttpSimpleServer::stop()
{
    // A stop is refused while a start is pending, because serveWhenAsked clears stopAsked on its
    // way in and would lose it.
    if (!running.load() || startRequested.load())
        return 0;
    // The flag goes first, so the worker finds it set when the wake-up arrives.
    stopAsked = true;
    wake();
    return 1;
}

bool CZBHttpSimpleServer::openListener()
{
    serverSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (serverSocket < 0) {
        ZBLOG("error: http simple server: no socket (%s)", strerror(errno));
        return false;
    }
    const int on = 1;
    // Lets a new run take the port while closed connections of the last one still linger in the
    // system.
    setsockopt(serverSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);   // requests from this machine only
    address.sin_port = htons(uint16_t(port.load()));
    socklen_t size = sizeof address;
    if (bind(serverSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(serverSocket, kListenBacklog) != 0 ||
        getsockname(serverSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // Logged before the close, which could change errno.
        ZBLOG("error: http simple server cannot listen on port %d (%s)", port.load(), strerror(errno));
        close(serverSocket);
        serverSocket = -1;
        return false;
    }
    // Takes over the real port, which differs from the one asked for when that was 0.
    port = ntohs(address.sin_port);
    return true;
}

// One call covers a whole run, from opening the listener to closing it, and keeps the worker busy
// meanwhile. Without a pending start it returns at once.
bool CZBHttpSimpleServer::serveWhenAsked()
{
    if (!startRequested.load() || ending.load())
        return true;
    if (!openListener()) {
        startRequested = 0;
        return true;
    }
    // A wake-up left over from a stop of the last run is not one for this run.
    stopAsked = false;
    drainWake();
    // Running before the request is cleared, so that start and stop never see neither.
    running = 1;
    startRequested = 0;

    while (!endAsked()) {
        pollfd waits[2] = {{serverSocket, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
        // With the wake-up descriptor the wait has no limit; without it only the listener is
        // polled, 100 ms at a time, and waits[1].revents stays 0.
        const int ready = poll(waits, wakeDescriptor >= 0 ? 2 : 1, wakeDescriptor >= 0 ? -1 : 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (waits[1].revents & POLLIN) {
            // The wake-up is only taken away here; the loop condition decides whether it meant the
            // end.
            drainWake();
            continue;
        }
        if (!(waits[0].revents & POLLIN))
            continue;
        clientSocket = accept4(serverSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (clientSocket < 0)
            continue;
        // A client that sends slowly, or not at all, holds the server no longer than this.
        requestDeadline = Clock::now() + std::chrono::milliseconds(kHttpSimpleRequestDeadlineMs);
        // Splits milliseconds into seconds and microseconds: 1500 would give 1 and 500000.
        const timeval timeout = {kHttpSimpleReceiveTimeoutMs / 1000, (kHttpSimpleReceiveTimeoutMs % 1000) * 1000};
        setsockopt(clientSocket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        const bool stopPosted = serveClient();
        // Closing the sending side tells the client that the answer is complete.
        shutdown(clientSocket, SHUT_WR);
        close(clientSocket);
        clientSocket = -1;
        if (stopPosted)
            break;
    }
    // The listener is closed before running is cleared. start refuses until then, so a new run
    // does not meet the old listener on its port.
    close(serverSocket);
    serverSocket = -1;
    running = 0;
    return true;
}

// Reads one request, answers it and returns true only for the stop request. The caller has set
// clientSocket and requestDeadline, and closes the socket afterwards.
bool CZBHttpSimpleServer::serveClient()
{
    char* request = workBuffer.get();
    receiveUntil(request, kHttpSimpleRequestSize, kHeaderEnds[0], kHeaderEnds[1], kHeaderEnds[2]);
    // The buffer is filled with zeros beforehand, so this finds the end of the text; a zero byte
    // within the request ends it there.
    int received = int(strnlen(request, kHttpSimpleRequestSize));
    if (!hasHttpHeaderEnd(request, received))
        return false;   // nothing, too much, or too slow: no answer
    const int headerLength = getHttpHeaderLength(request, received);
    const int contentLength = getHttpContentLength(request, received);
    // Part of the body may have come with the header, so only the rest is read. Limiting the
    // length first keeps the sum from overflowing; receiveMore then cuts it to the buffer.
    if (contentLength > 0)
        received = receiveMore(request, received, headerLength + std::min(contentLength, kHttpSimpleRequestSize),
                               kHttpSimpleRequestSize);

    // The request line: method, path, version.
    const size_t lineLength = strcspn(request, "\r\n");
    // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so the path has 6 - 3 - 1 = 2 characters,
    // "/a". A line without a blank is all method and leaves the path empty.
    const std::string line(request, lineLength);
    const size_t methodEnd = line.find(' ');
    const std::string method = line.substr(0, methodEnd);
    std::string path;
    if (methodEnd != std::string::npos) {
        const size_t pathEnd = line.find(' ', methodEnd + 1);
        path = line.substr(methodEnd + 1, pathEnd == std::string::npos ? std::string::npos : pathEnd - methodEnd - 1);
    }
    const int type = method == "GET" ? kHttpRequestGet : method == "POST" ? kHttpRequestPost : kHttpRequestUnknown;
    // The stop request is answered like the others before the run ends, so its sender gets a page
    // too.
    handleRequest(path.c_str(), type);

    const std::string body(request + std::min(headerLength, received), request + received);
    // The body must match to the last byte; a trailing line break already makes it an ordinary
    // request.
    return type == kHttpRequestPost && path == "/stopServer" && body == "stopServer=yes";
}

int CZBHttpSimpleServer::receiveMore(char* buffer, int received, int wanted, int bufferSize)
{
    // Leaves room for the terminator. When the client stops early, the shorter count is returned.
    wanted = std::min(wanted, bufferSize - 1);
    while (received < wanted) {
        const long got = receivePiece(buffer + received, std::min(kHttpPieceSize, wanted - received));
        if (got <= 0)
            break;
        received += int(got);
    }
    buffer[received] = 0;
    return received;
}

// Answers the number of bytes, 0 when the client has closed, and -1 on an error, a timeout or a
// wake-up.
long CZBHttpSimpleServer::receivePiece(char* into, int room)
{
    // Two limits apply: one for a single wait and one for the whole request. The second stops a
    // client that keeps sending a byte at a time.
    const int waitMs = std::min(millisecondsLeft(requestDeadline), kHttpSimpleReceiveTimeoutMs);
    if (waitMs <= 0 || endAsked())
        return -1;
    pollfd waits[2] = {{clientSocket, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
    int ready = 0;
    do {
        ready = poll(waits, wakeDescriptor >= 0 ? 2 : 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    // A wake-up is left for the serving loop, which looks at why it came.
    if (ready <= 0 || (waits[1].revents & POLLIN))
        return -1;
    ssize_t got = 0;
    do {
        // A socket reported readable can still have nothing to give; MSG_DONTWAIT keeps such a
        // case from blocking past the deadline.
        got = recv(clientSocket, into, size_t(room), MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    return long(got);
}

void CZBHttpSimpleServer::handleRequest(const char* path, int requestType)
{
    if (!path)
        path = "";
    switch (requestType) {
    case kHttpRequestUnknown:
        ZBLOG("unknown request type - path '%s', echo back to client", path);
        break;
    case kHttpRequestGet:
        ZBLOG("client GET path '%s', echo back to client", path);
        break;
    case kHttpRequestPost:
        ZBLOG("client POST path '%s', echo back to client", path);
        break;
    default:
        break;
    }
    const std::string body = htmlEscaped(path) + "\n<br/>\nMerge destul bine!";
    // The length is counted in bytes, as Content-Length requires, and must match what sendData
    // sends next.
    sendResponse("text/html; charset=UTF-8", int(body.size()));
    sendData(body.data(), int(body.size()));
}

// Sends the header only. The first argument is ignored, as the content type is fixed in the text
// below; the caller sends the body with sendData.
int CZBHttpSimpleServer::sendResponse(const char*, int contentLength)
{
    if (!running.load())
        return 0;
    const std::string date = httpDateNow();
    const std::string header = "HTTP/1.1 200 OK\r\n"
                               "Date: " + date + "\r\n"
                               "Server: NorvikDecks/1.x (Win32)\r\n"
                               "Expires: -1\r\n"
                               "Cache-Control: no-cache, must-revalidate\r\n"
                               "Pragma: no-cache\r\n"
                               "Last-Modified: " + date + "\r\n"
                               "Content-Type: text/html; charset=UTF-8\r\n"
                               "Content-Length: " + std::to_string(contentLength) + "\r\n"
                               "\r\n";
    sendData(header.data(), int(header.size()));
    return 1;
}

// Answers 0 in every case, so the result does not tell whether the data went out.
int CZBHttpSimpleServer::sendData(const char* data, int length)
{
    if (!running.load() || !data || length <= 0)
        return 0;
    sendAll(clientSocket, data, size_t(length));
    return 0;
}

// Answers 0 only when the server is not running, and then leaves the buffer untouched. A 1 does
// not mean that a marker arrived: the text may also have ended on a full buffer, a timeout or a
// closed client, so serveClient checks with hasHttpHeaderEnd.
int CZBHttpSimpleServer::receiveUntil(char* buffer, int bufferSize, const char* end1,
                                      const char* end2, const char* end3)
{
    if (!running.load())
        return 0;
    if (!buffer || bufferSize <= 0)
        return 1;
    std::memset(buffer, 0, size_t(bufferSize));
    const char* ends[] = {end1, end2, end3};
    int received = 0;
    for (;;) {
        const int room = std::min(kHttpPieceSize, bufferSize - 1 - received);
        if (room <= 0)
            break;
        const long got = receivePiece(buffer + received, room);
        if (got <= 0)
            break;
        received += int(got);
        buffer[received] = 0;
        const bool ended = std::any_of(std::begin(ends), std::end(ends), [&](const char* end) {
            // All the text so far is searched, not just the new piece, so a marker split between
            // two pieces is found. Null and empty markers are passed over, since an empty one
            // would match at once.
            return end && *end && memmem(buffer, size_t(received), end, std::strlen(end));
        });
        if (ended)
            break;
    }
    buffer[received] = 0;
    return 1;
}

// body carries the text to post on the way in and the answer on the way out. The result is 1 as
// soon as some answer came, even one with an error status, for which body holds "error". If the
// lookup or the connect fails, the result is 0 and body stays as it was.
int httpPostSimple(const char* hostName, int port, const char* path, char* body, int bufferSize,
                   int plainText)
{
    if (!hostName || !path || !body || bufferSize <= 0)
        return 0;
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return 0;
    // No host name is longer than 255 bytes.
    addrinfo* found = nullptr;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (std::strlen(hostName) >= kHostNameSize || getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found) {
        close(sock);
        return 0;
    }
    // Only the first address found is tried. It is copied because the list is freed on the next
    // line.
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    address.sin_port = htons(uint16_t(port));
    // A peer that never answers, or answers a byte at a time, holds the caller no longer than this.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kHttpSimpleRequestDeadlineMs);
    if (!connectBefore(sock, address, deadline)) {
        close(sock);
        return 0;
    }
    // At least 1 ms, because a send timeout of zero would mean no limit.
    const int sendMs = std::max(millisecondsLeft(deadline), 1);
    const timeval sendTimeout = {sendMs / 1000, (sendMs % 1000) * 1000};
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);

    // Copied before body is cleared below, and cut at bufferSize if it has no terminator.
    const std::string text(body, strnlen(body, size_t(bufferSize)));
    const std::string request = std::string("POST ") + path + " HTTP/1.1\r\n"
                                "Host: " + hostName + "\r\n"
                                "User-Agent: NorvikDecks/1.1\r\n"
                                "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                                "Accept-Language: en-us,en;q=0.5\r\n"
                                "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
                                "Content-Length: " + std::to_string(text.size()) + "\r\n" +
                                (plainText ? "Content-Type: text/plain\r\n"
                                           : "Content-Type: application/x-www-form-urlencoded\r\n") +
                                "\r\n" + text;
    body[0] = 0;
    // As large as body, and receiveAnswer keeps a byte for the terminator, so the copy back fits
    // with its final zero.
    std::vector<char> answer(size_t(bufferSize), 0);
    const int received = sendAll(sock, request.data(), request.size())
                             ? receiveAnswer(sock, answer.data(), bufferSize, deadline)
                             : 0;
    int result = 1;
    if (received <= 0) {
        result = 0;
        snprintf(body, size_t(bufferSize), "error");
    } else {
        // "HTTP/1.1 204 No Content": the number behind the first blank.
        const char* blank = std::strchr(answer.data(), ' ');
        const long status = std::strncmp(answer.data(), "HTTP/", 5) == 0 && blank ? std::strtol(blank + 1, nullptr, 10) : 0;
        // On success body receives the whole answer, status line and headers included, not just
        // the content.
        if (status >= 200 && status <= 299)
            std::memcpy(body, answer.data(), size_t(received) + 1);
        else
            snprintf(body, size_t(bufferSize), "error");
    }
    shutdown(sock, SHUT_WR);
    close(sock);
    return result;
}

// The buffer holds the request on entry and the answer on return; a nonzero noSend skips the
// sending. The request goes out in one send, and a partial one counts as a failure with result 0.
// There is no practical deadline, so a silent peer keeps the caller waiting.
int readHttpResponse(int socket, char* buffer, int bufferSize, int noSend)
{
    if (!buffer || bufferSize <= 0)
        return 0;
    if (!noSend) {
        const size_t length = strnlen(buffer, size_t(bufferSize));
        const ssize_t sent = send(socket, buffer, length, MSG_NOSIGNAL);
        if (sent < 0 || size_t(sent) < length)
            return 0;
    }
    return receiveAnswer(socket, buffer, bufferSize, Clock::time_point::max());
}

// Answers -1 while the header is incomplete or has no such field, which callers keep apart from a
// real 0. The name is matched with exactly this spelling and case.
int getHttpContentLength(const char* text, int length)
{
    if (!text || length <= 0 || !hasHttpHeaderEnd(text, length))
        return -1;
    static constexpr char kName[] = "Content-Length:";
    const void* found = memmem(text, size_t(length), kName, sizeof kName - 1);
    if (!found)
        return -1;
    const char* at = static_cast<const char*>(found) + sizeof kName - 1;
    const char* end = text + length;
    if (at < end && *at == ' ')
        ++at;
    int64_t value = 0;
    // Holding the value at INT_MAX on each step keeps the next multiplication within 64 bits.
    // Reading stops at the first character that is no digit, so a field without digits gives 0.
    for (int digits = 0; at < end && digits < kMaxLengthDigits && *at >= '0' && *at <= '9'; ++at, ++digits)
        value = std::min<int64_t>(value * 10 + (*at - '0'), INT_MAX);
    return int(value);
}

bool hasHttpHeaderEnd(const char* text, int length)
{
    int offset = 0;
    int markerLength = 0;
    return findHeaderEnd(text, length, &offset, &markerLength);
}

int getHttpHeaderLength(const char* text, int length)
{
    int offset = 0;
    int markerLength = 0;
    // The length includes the marker: in "A\r\n\r\nxy" it is 1 + 4 = 5, where the body starts.
    // Without a marker the whole text counts as header.
    return findHeaderEnd(text, length, &offset, &markerLength) ? offset + markerLength : length;
}

// The caller's array needs two bytes beyond the present terminator. The result is the old length,
// which is where the line break now starts.
int appendCrlf(char* text)
{
    const size_t length = std::strlen(text);
    std::memcpy(text + length, "\r\n", 3);
    return int(length);
}

int hexCharValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const int lower = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : static_cast<unsigned char>(c);
    // 87 is 'a' - 10, so 'a' gives 10 and 'F', lowered first, gives 15. Other characters are not
    // refused: 'g' gives 16 and a blank gives -55.
    return lower - 87;
}

// Replaces backticks and the byte 0xB4 by plain apostrophes, in place, from the first '<' that
// follows a line break. Without such a '<' the whole text is treated and the result is 0;
// otherwise the result is its offset.
int normalizeHtmlQuotes(char* text)
{
    if (!text)
        return 0;
    int start = 0;
    // The previous character is tested first, so an empty text is not read beyond its terminator.
    for (int i = 1; text[i - 1] && text[i]; ++i) {
        if (text[i] == '<' && (text[i - 1] == '\r' || text[i - 1] == '\n')) {
            start = i;
            break;
        }
    }
    for (char* c = text + start; *c; ++c)
        if (*c == '`' || static_cast<unsigned char>(*c) == 0xB4)
            *c = '\'';
    return start;
}

bool isValidSocket(const int* socket)
{
    // Only the pointer and the number are checked, not whether the descriptor is still open.
    return socket && *socket != -1;
}
