#pragma once

// A minimal HTTP server for requests from this machine, and the plain-socket HTTP helpers it and
// its owner use. The server listens on 127.0.0.1 only and serves one client at a time on its
// worker thread "httpSimpleServer": it reads a request of at most kHttpSimpleRequestSize bytes
// (waiting kHttpSimpleReceiveTimeoutMs at most for each piece, and kHttpSimpleRequestDeadlineMs
// for the whole request, so that no client holds it for longer), answers every request with a
// small HTML page echoing its path, and ends the service on the POST "stopServer=yes" to
// "/stopServer", or when its owner calls stop(). Nothing here uses the HTTP library.

#include <atomic>
#include <chrono>
#include <memory>

class ZBThread;

inline constexpr int kHttpRequestUnknown = 0;
inline constexpr int kHttpRequestGet = 1;
inline constexpr int kHttpRequestPost = 2;

inline constexpr int kHttpSimpleRequestSize = 8192;
inline constexpr int kHttpSimpleReceiveTimeoutMs = 5000;
// The longest a whole request may take: the server drops a client still sending after it, and
// httpPostSimple gives up on a peer that has not answered by then.
inline constexpr int kHttpSimpleRequestDeadlineMs = 10000;
// Sends and receives go in pieces of at most this many bytes.
inline constexpr int kHttpPieceSize = 1024;

class CZBHttpSimpleServer {
public:
    // Owner thread. Creates the idle worker thread; nothing listens until start.
    CZBHttpSimpleServer();
    // Owner thread. A running server is asked to stop first (as stop does); then the worker ends.
    virtual ~CZBHttpSimpleServer();

    CZBHttpSimpleServer(const CZBHttpSimpleServer&) = delete;
    CZBHttpSimpleServer& operator=(const CZBHttpSimpleServer&) = delete;

    // Owner thread. 0 while the server runs or a start is pending. Otherwise records the port
    // (0: the system picks a free one, which getPort reports once running), wakes the worker to
    // start serving and returns 1.
    int start(int port);

    // Owner thread. 0 unless the server runs and no start is pending. Otherwise wakes the worker,
    // which drops a client it may be serving and stops listening (isRunning turns false soon
    // after), and returns 1 at once: no request goes through the server's own socket, so a busy
    // or held server stops as quickly as an idle one.
    int stop();

    // Worker thread, for each request: logs it and answers with a page holding the path
    // (HTML-escaped), a line break, "<br/>", a line break and "Merge destul bine!".
    // requestType: kHttpRequestUnknown, kHttpRequestGet or kHttpRequestPost.
    virtual void handleRequest(const char* path, int requestType);

    // Worker thread. Sends the answer's header for a text/html body of contentLength bytes (the
    // content type argument is not used). 0 when the server is not running, else 1.
    int sendResponse(const char* contentType, int contentLength);

    // Worker thread. Sends the data in pieces of at most kHttpPieceSize bytes until all is sent
    // or a send fails; nothing while the server is not running. Returns 0.
    int sendData(const char* data, int length);

    // Worker thread. 0 when the server is not running. Otherwise empties the buffer and receives
    // into it, piece after piece within the room left, until the text holds one of the end
    // patterns (each may be null), the buffer is full, the client closes, a receive fails or
    // times out, the request's deadline passes or the server is stopped; terminates the text and
    // returns 1.
    int receiveUntil(char* buffer, int bufferSize, const char* end1, const char* end2, const char* end3);

    // Any thread.
    bool isRunning() const { return running.load() != 0; }
    // Any thread. The listening port; -1 before the first start.
    int getPort() const { return port.load(); }

private:
    bool serveWhenAsked();   // the worker's body
    bool openListener();
    bool serveClient();      // true when the client asked the service to end
    int receiveMore(char* buffer, int received, int wanted, int bufferSize);
    // One receive from the client; -1 when nothing came within the receive time-out or what is
    // left of the request's deadline, the receive failed or the service is to end.
    long receivePiece(char* into, int room);
    void wake();             // any thread
    void drainWake();        // worker thread
    bool endAsked() const { return ending.load() || stopAsked.load(); }

    int serverSocket = -1;
    int clientSocket = -1;
    std::atomic<int> running{0};
    std::atomic<int> port{-1};
    std::atomic<int> startRequested{0};
    std::unique_ptr<char[]> workBuffer;   // the request being read
    std::chrono::steady_clock::time_point requestDeadline;  // of the client being served
    int wakeDescriptor = -1;              // ends the worker's waits when the owner stops or leaves
    std::atomic<bool> stopAsked{false};   // set by stop(), cleared by the next start
    std::atomic<bool> ending{false};      // set by the destructor
    std::unique_ptr<ZBThread> worker;
};

// Calling thread, blocking for the whole exchange, kHttpSimpleRequestDeadlineMs at most. One
// HTTP/1.1 POST of the body buffer's text to path on hostName:port (its first IPv4 address). 0
// when no socket could be made, the host is unknown, the connection was refused or not made in
// time, or the request could not be sent or no answer arrived in time ("error" in the body
// buffer then). Otherwise 1, and the body buffer (bufferSize bytes) holds
// the whole answer (status line, header, body; cut to the buffer) when its status is 200 to 299,
// "error" otherwise. plainText: "text/plain" rather than a form body.
int httpPostSimple(const char* hostName, int port, const char* path, char* body, int bufferSize,
                   int plainText);

// Calling thread, blocking. Unless noSend is set, first sends the buffer's text in one call (0
// when it did not go whole). Then receives one HTTP answer into the buffer, within bufferSize
// bytes with its terminator: up to its header end plus its Content-Length, or until the peer
// closes when it has none. Returns the number of bytes received.
int readHttpResponse(int socket, char* buffer, int bufferSize, int noSend);

// The value of "Content-Length:" (one blank after the colon skipped, at most 63 digits, at most
// INT_MAX); -1 for a null text, a length of 0 or less, or a text without header end or without
// that header.
int getHttpContentLength(const char* text, int length);

// Whether the text's first length bytes hold "\r\n\r\n", "\n\n" or "\r\r".
bool hasHttpHeaderEnd(const char* text, int length);

// The offset just behind the first of "\r\n\r\n", "\n\n", "\r\r" that is present (tried in that
// order); length when there is none or the text is null.
int getHttpHeaderLength(const char* text, int length);

// Appends "\r\n" to the zero-terminated text (which must have room) and returns its length before.
int appendCrlf(char* text);

// The value of a hexadecimal digit: 0-9 for "0" to "9", 10-15 for "a" to "f" in either case.
int hexCharValue(char c);

// From the first "<" that directly follows a line break (from the start when there is none) to the
// end, turns every "`" and every byte 0xB4 into "'"; returns where it began (0 without such "<").
int normalizeHtmlQuotes(char* text);

// The socket is not -1.
bool isValidSocket(const int* socket);
