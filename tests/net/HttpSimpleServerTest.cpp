/*
 * Tests the HTTP text helpers on plain strings, and the client calls and the small server over
 * real local sockets. The client calls face a scripted peer, LoopbackPeer or SocketPair, that runs
 * in its own thread; the server faces curl, raw sockets and a deliberately slow client. Server
 * tests start on port 0, wait for isRunning() and then ask for the port, because a successful
 * start() does not mean the service is up yet. Data filled in by a helper thread is read after
 * joining it, while flags polled during the run are atomic. Waits on the other side have time
 * limits, so that a hang shows up as a failed expectation.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "net/CZBHttpSimpleServer.h"
#include "tests/common/Await.h"

namespace {

using Clock = std::chrono::steady_clock;

// A raw TCP peer on 127.0.0.1 (a port the system picks): accepts one client, records its request
// (up to the header end and the declared body), sends the scripted answer in the given pieces,
// then closes, or with keepOpen waits for the client to close first. Stopped and joined by its
// destructor, also when the test fails.
class LoopbackPeer {
public:
    // Listening is set up here and not in the thread, so a client may connect as soon as the
    // constructor returns: the backlog holds the connection until serve() accepts it. On failure
    // no thread is started and port() stays 0.
    explicit LoopbackPeer(std::vector<std::string> answer, bool keepOpen = false)
        : pieces(std::move(answer)), keepOpen(keepOpen)
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Port 0 in the zeroed address lets the system choose a free one; getsockname then reports
        // which one it took.
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "the loopback peer cannot listen: " << strerror(errno);
            return;
        }
        port_ = ntohs(address.sin_port);
        thread = std::thread([this] { serve(); });
    }
    ~LoopbackPeer()
    {
        // Set before the join, so that a readable() still waiting for a client gives up after its
        // current 20 ms poll and not after ten seconds.
        stopping = true;
        if (thread.joinable())
            thread.join();
        // Closed after the join, because serve() may still be polling or accepting on it until
        // then.
        close(listener);
    }

    int port() const { return port_; }
    // After the exchange: everything the client sent.
    std::string request()
    {
        // Joining both waits for the end of the exchange and makes the unlocked string fit to read
        // from this thread. It does not set stopping, so a client still sending is given its time.
        if (thread.joinable())
            thread.join();
        return received;
    }

private:
    // Waits at most ten seconds for the socket to be readable, giving up when the test ends.
    bool readable(int socket)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!stopping && Clock::now() < deadline) {
            pollfd wait = {socket, POLLIN, 0};
            // Short polls keep the loop checking the stop flag. A closed connection also counts as
            // readable; the recv that follows then returns 0.
            if (poll(&wait, 1, 20) > 0)
                return true;
        }
        return false;
    }

    // Handles one client from accept to close. A client that sends an incomplete request and then
    // closes or falls silent still gets the scripted answer, and request() shows what had arrived.
    void serve()
    {
        if (!readable(listener))
            return;
        const int client = accept(listener, nullptr, nullptr);
        char piece[4096];
        // The whole request is taken in before answering: closing a TCP socket with unread data
        // resets the connection, and the client could lose the answer.
        while (!requestComplete() && readable(client)) {
            const ssize_t got = recv(client, piece, sizeof piece, 0);
            if (got <= 0)
                break;
            received.append(piece, size_t(got));
        }
        // One send per piece lets a test split an answer. An empty piece sends nothing, so a
        // script of one empty string looks like a peer that closes without answering. MSG_NOSIGNAL
        // turns a client that has gone into an error return instead of a SIGPIPE that ends the
        // test program.
        for (const std::string& answer : pieces)
            send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        if (keepOpen) {
            while (readable(client) && recv(client, piece, sizeof piece, 0) > 0) {
            }
        }
        close(client);
    }

    // The request is complete once the blank line and the declared number of body bytes are there.
    // With the blank line found at 30 and a length of 14, that is 30 + 4 + 14 = 48 bytes; without
    // the field the body counts as empty.
    bool requestComplete() const
    {
        const size_t end = received.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        const size_t length = received.find("Content-Length: ");
        // 16 is the length of "Content-Length: "; stoul reads the digits behind it and stops at
        // the line end.
        const size_t body = length == std::string::npos ? 0 : std::stoul(received.substr(length + 16));
        return received.size() >= end + 4 + body;
    }

    std::vector<std::string> pieces;
    bool keepOpen;
    int listener = -1;
    int port_ = 0;
    // Atomic because the destructor sets it while the peer's thread reads it.
    std::atomic<bool> stopping{false};
    // Written by the peer's thread without a lock, hence read from outside only after the join in
    // request().
    std::string received;
    std::thread thread;
};

// A connected pair: the test writes the answer into one end while readHttpResponse reads the other.
struct SocketPair {
    // ends[0] goes to the code under test, ends[1] plays the remote side. Both belong to this
    // object, which closes them.
    SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }
    ~SocketPair()
    {
        // Joined first: the writer may still be using ends[1], or setting it to -1 after closing
        // it, and the check below must see the final value to avoid a second close.
        if (writer.joinable())
            writer.join();
        close(ends[0]);
        if (ends[1] >= 0)
            close(ends[1]);
    }
    // Sends the answer from a thread of its own, then closes the peer's end unless keepOpen.
    void answer(std::string text, bool keepOpen)
    {
        // The text is captured by value, as the caller's string may be gone before the thread gets
        // to send it.
        writer = std::thread([this, text, keepOpen] {
            send(ends[1], text.data(), text.size(), MSG_NOSIGNAL);
            if (!keepOpen) {
                close(ends[1]);
                ends[1] = -1;
            }
        });
    }
    int ends[2] = {-1, -1};
    std::thread writer;
};

struct CurlAnswer {
    long status = 0;
    std::string body;
    // Stays -1 when the answer declared no length, which is also what curl reports then.
    double contentLength = -1;
};

// Curl calls this for each piece of the body, so it appends. Returning anything but the full byte
// count would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A failed transfer is recorded as a test failure but does not end the test; the returned answer
// then holds what had arrived, with status 0 if no status line came.
CurlAnswer curlGet(int port, const std::string& path, long timeoutSeconds = 10)
{
    CurlAnswer answer;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    // Limits the whole transfer, including the time spent queued behind another client, so a test
    // with a slow client ahead must pass a larger value.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
    // Keeps curl from using signals for its time-outs, which would not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = curl_easy_perform(curl);
    EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    answer.contentLength = double(length);
    curl_easy_cleanup(curl);
    return answer;
}

// Sends raw bytes to the server and reads until it closes (at most ten seconds).
std::string rawExchange(int port, const std::string& request)
{
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    std::string answer;
    // A failed connect also returns an empty string, so an expected "" alone does not prove that
    // the server took the request.
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        send(sock, request.data(), request.size(), MSG_NOSIGNAL);
        const timeval timeout = {10, 0};
        // A receive that times out returns -1 and ends the loop below just as a close does,
        // returning what came so far.
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char piece[4096];
        for (ssize_t got; (got = recv(sock, piece, sizeof piece, 0)) > 0;)
            answer.append(piece, size_t(got));
    }
    close(sock);
    return answer;
}

// Tells whether something listens on the port: the system completes the connect from the listen
// backlog, even before the server accepts. To a running server this probe is a client that closes
// without sending a request.
bool acceptsConnections(int port)
{
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool connected = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(sock);
    return connected;
}

// The caller owns the returned socket and must close it. A failed connect is reported as a test
// failure, yet the unconnected socket is still returned.
int connectedSocket(int port)
{
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "cannot connect: " << strerror(errno);
    return sock;
}

// A client that sends a request that never ends, one byte at a time with a pause between, until
// the server hangs up on it or it is stopped (at once, whatever it is doing).
class DrippingClient {
public:
    DrippingClient(int port, int pauseMs) : sock(connectedSocket(port)), pause(pauseMs)
    {
        thread = std::thread([this] { drip(); });
    }
    ~DrippingClient() { stop(); }
    // Can be called more than once: a test may stop the client early and the destructor calls it
    // again, finding no thread to join and sock at -1.
    void stop()
    {
        {
            // Changing the flag under the lock keeps the wake-up from falling between the waiter's
            // check of the flag and its going to sleep, which would cost a full pause.
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        // The join comes before the close, so the thread cannot send on a descriptor that is
        // closed or already reused.
        if (thread.joinable())
            thread.join();
        if (sock >= 0)
            close(sock);
        sock = -1;
    }
    bool dropped() const { return droppedByServer.load(); }

private:
    // Sends one byte, looks for a hang-up, then pauses. The pause is a wait on the condition, so
    // stop() cuts it short; being stopped leaves droppedByServer false.
    void drip()
    {
        // Longer than kHttpSimpleRequestSize and without a line break, so no byte of it can
        // complete a request; the index below wraps round to send it again from the start.
        const std::string request = "GET /" + std::string(kHttpSimpleRequestSize, 'd');  // no header end
        for (size_t sent = 0;; ++sent) {
            char byte = 0;
            // A reset makes the send fail, while an orderly close makes the receive return 0. With
            // nothing to read and the connection open, MSG_DONTWAIT gives -1 and the dripping goes
            // on.
            if (send(sock, &request[sent % request.size()], 1, MSG_NOSIGNAL) != 1 ||
                recv(sock, &byte, 1, MSG_DONTWAIT) == 0) {
                droppedByServer = true;
                return;
            }
            std::unique_lock<std::mutex> guard(lock);
            if (wake.wait_for(guard, std::chrono::milliseconds(pause), [this] { return stopping; }))
                return;
        }
    }

    int sock;
    const int pause;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    // Polled by the test while the thread is still running, hence atomic; stopping is instead
    // guarded by the lock.
    std::atomic<bool> droppedByServer{false};
    std::thread thread;
};

// Expects the path as the server writes it, with &, < and > already escaped; the fixed part adds
// 25 bytes.
std::string echoOf(const std::string& escapedPath)
{
    return escapedPath + "\n<br/>\nMerge destul bine!";
}

// A started server, stopped (and its worker ended) when the test ends.
class RunningServer : public ::testing::Test {
protected:
    // The fatal assertions keep the test body from running against a server that did not come up.
    // The port is read last, once the service runs, because 0 leaves its choice to the system.
    void SetUp() override
    {
        server = std::make_unique<CZBHttpSimpleServer>();
        ASSERT_EQ(server->start(0), 1);
        ASSERT_TRUE(awaitCondition([&] { return server->isRunning(); })) << "the server did not start";
        port = server->getPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<CZBHttpSimpleServer> server;
    int port = 0;
};

} // namespace

// A header may end with a doubled CRLF, LF or CR, and its length includes that end: 17 + 18 + 4 =
// 39 in the first case. Without an end the whole text counts as header (37) and a length line
// already present is not used (-1). The field name is case sensitive, an empty value reads as 0,
// and a number too large for an int is held at INT_MAX.
TEST(HttpHelpers, HeaderEndAndContentLength)
{
    const struct {
        std::string text;
        bool hasEnd;
        int headerLength;
        int contentLength;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nbody", true, 39, 12},
        {"HTTP/1.1 200 OK\nContent-Length:5\n\nhello", true, 34, 5},
        {"HTTP/1.1 200 OK\rContent-Length: 7\r\rbody", true, 35, 7},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n", false, 37, -1},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", true, 30, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", true, 37, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length:  9\r\n\r\n", true, 39, 0},   // one blank is skipped
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", true, 57, INT_MAX},
        {"HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\n", true, 38, -1},
        {"\n\n", true, 2, -1},
        {"", false, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int length = int(c.text.size());
        EXPECT_EQ(hasHttpHeaderEnd(c.text.c_str(), length), c.hasEnd);
        EXPECT_EQ(getHttpHeaderLength(c.text.c_str(), length), c.headerLength);
        EXPECT_EQ(getHttpContentLength(c.text.c_str(), length), c.contentLength);
    }
    // Only the given length counts.
    const char* text = "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n";
    // 36 bytes end after "123" of 1234: the result is -1 and not a cut-off 123. At 40 of the 41
    // bytes the last line feed is still missing.
    EXPECT_EQ(getHttpContentLength(text, 36), -1);
    EXPECT_FALSE(hasHttpHeaderEnd(text, 40));
    EXPECT_EQ(getHttpContentLength(nullptr, 10), -1);
    EXPECT_FALSE(hasHttpHeaderEnd(nullptr, 10));
    EXPECT_EQ(getHttpHeaderLength(nullptr, 10), 10);
    EXPECT_EQ(getHttpHeaderLength(text, 0), 0);
}

// The quote cases show that conversion starts at the first '<' that begins a line and that its
// index is returned. In "a <b>`</b>\r<i>`</i>" the '<' at 2 is inside a line, so the one at 11
// counts and the earlier backquote stays. With no such '<' the result is 0 and the whole text is
// converted.
TEST(HttpHelpers, SmallTextHelpers)
{
    const struct {
        std::string text;
        std::string normalized;
        int start;
    } quotes[] = {
        {"it`s \xB4quoted\xB4", "it's 'quoted'", 0},
        {"keep `this`\n<p>but `this`</p>", "keep `this`\n<p>but 'this'</p>", 12},
        {"a <b>`</b>\r<i>`</i>", "a <b>`</b>\r<i>'</i>", 11},
        {"<first>`", "<first>'", 0},
        {"", "", 0},
    };
    for (const auto& c : quotes) {
        std::string text = c.text;
        EXPECT_EQ(normalizeHtmlQuotes(text.data()), c.start) << c.text;
        EXPECT_EQ(text, c.normalized);
    }
    EXPECT_EQ(normalizeHtmlQuotes(nullptr), 0);

    const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}};
    for (const auto& [c, value] : digits)
        EXPECT_EQ(hexCharValue(c), value) << c;

    char line[16] = "Host: x";
    // The result is the length before the line end was added: 7 for "Host: x", though the text now
    // has 9 characters.
    EXPECT_EQ(appendCrlf(line), 7);
    EXPECT_STREQ(line, "Host: x\r\n");

    const int none = -1;
    const int zero = 0;
    EXPECT_FALSE(isValidSocket(&none));
    // Descriptor 0 is a valid one, so validity cannot be tested as non-zero.
    EXPECT_TRUE(isValidSocket(&zero));
    EXPECT_FALSE(isValidSocket(nullptr));
}

TEST(HttpHelpers, ReadHttpResponseStopsAtTheDeclaredLength)
{
    for (const char* blank : {"", " "}) {
        SocketPair pair;
        // The peer keeps its end open: only the declared length can end the read.
        const std::string answer = std::string("HTTP/1.1 200 OK\nContent-Length:") + blank + "5\n\nhello";
        pair.answer(answer + "MORE", true);
        char buffer[1000] = "";
        const auto started = Clock::now();
        const int received = readHttpResponse(pair.ends[0], buffer, sizeof buffer, 1);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
        // Sent at once, the extra bytes may come with the last piece; the read stops there.
        EXPECT_GE(received, int(answer.size()));
        EXPECT_EQ(std::string(buffer, answer.size()), answer);
        // The received text is zero-terminated right behind its last byte.
        EXPECT_EQ(int(std::strlen(buffer)), received);
    }
    {
        SocketPair pair;
        const std::string answer = "HTTP/1.1 200 OK\r\n\r\n" + std::string(3000, 'b');
        pair.answer(answer, false);
        char buffer[8000] = "";
        EXPECT_EQ(readHttpResponse(pair.ends[0], buffer, sizeof buffer, 1), int(answer.size()));
        EXPECT_EQ(buffer, answer);   // without a length: read until the peer closes
    }
    {
        SocketPair pair;
        pair.answer(std::string(4096, 'x'), false);
        char buffer[100];
        // 4096 bytes are on offer, but one of the 100 places is kept for the terminating zero.
        EXPECT_EQ(readHttpResponse(pair.ends[0], buffer, sizeof buffer, 1), 99);
        EXPECT_EQ(buffer[99], 0);
    }
    {
        // The request goes out first, whole; the answer already waits on the other end.
        SocketPair pair;
        // The buffer serves both ways: it holds the request on entry and the answer on return. The
        // recv on the other end then checks that exactly the request's 18 bytes went out, without
        // the rest of the buffer.
        const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
        ASSERT_EQ(send(pair.ends[1], answer.data(), answer.size(), 0), ssize_t(answer.size()));
        char buffer[64] = "GET / HTTP/1.0\r\n\r\n";
        EXPECT_EQ(readHttpResponse(pair.ends[0], buffer, sizeof buffer, 0), int(answer.size()));
        EXPECT_EQ(buffer, answer);
        char sent[64] = "";
        EXPECT_EQ(recv(pair.ends[1], sent, sizeof sent, MSG_DONTWAIT), 18);
        EXPECT_EQ(std::string(sent, 18), "GET / HTTP/1.0\r\n\r\n");
    }
}

// Compares the request byte for byte, so a change in header order or spacing fails here. The two
// posts also fix the last argument's effect: 1 sends the body as text/plain, 0 as a urlencoded
// form.
TEST(HttpPost, SendsTheExactRequest)
{
    LoopbackPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    char body[1000] = "stopServer=yes";
    EXPECT_EQ(httpPostSimple("127.0.0.1", peer.port(), "/stopServer", body, sizeof body, 1), 1);
    EXPECT_EQ(peer.request(),
              "POST /stopServer HTTP/1.1\r\n"
              "Host: 127.0.0.1\r\n"
              "User-Agent: NorvikDecks/1.1\r\n"
              "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
              "Accept-Language: en-us,en;q=0.5\r\n"
              "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
              "Content-Length: 14\r\n"
              "Content-Type: text/plain\r\n"
              "\r\n"
              "stopServer=yes");
    EXPECT_STREQ(body, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");

    LoopbackPeer form({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
    char fields[100] = "a=1&b=2";
    EXPECT_EQ(httpPostSimple("localhost", form.port(), "/form", fields, sizeof fields, 0), 1);
    EXPECT_NE(form.request().find("Content-Type: application/x-www-form-urlencoded\r\n\r\na=1&b=2"), std::string::npos);
}

// The return value says whether an answer came at all, the buffer whether it was a success. Status
// 204 and 299 leave the answer in place; 404, the four-digit 2000, the cut-off 20 and a line not
// starting with HTTP give "error", but still return 1.
TEST(HttpPost, StatusDecidesWhatTheBufferHolds)
{
    const struct {
        std::string answer;
        int result;
        std::string body;
    } cases[] = {
        {"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", 1, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 299 Odd\r\n\r\n", 1, "HTTP/1.1 299 Odd\r\n\r\n"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 1, "error"},
        {"HTTP/1.1 2000 Big\r\n\r\n", 1, "error"},
        {"HTTP/1.1 20", 1, "error"},
        {"garbage 200 OK\r\n\r\n", 1, "error"},
        {"", 0, "error"},   // the peer closed without an answer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        LoopbackPeer peer({c.answer});
        char body[1000] = "x=1";
        EXPECT_EQ(httpPostSimple("127.0.0.1", peer.port(), "/", body, sizeof body, 0), c.result);
        EXPECT_EQ(body, c.body);
    }

    char body[1000] = "x=1";
    int closedPort = 0;
    {
        // Borrows a port from the system and gives it up again at the end of the block, which
        // leaves a number nobody is expected to listen on.
        LoopbackPeer gone({});
        closedPort = gone.port();
    }
    EXPECT_EQ(httpPostSimple("127.0.0.1", closedPort, "/", body, sizeof body, 0), 0);
    // A host name of 300 characters is longer than DNS allows, so the call fails at finding the
    // address.
    EXPECT_EQ(httpPostSimple(std::string(300, 'h').c_str(), 80, "/", body, sizeof body, 0), 0);
    EXPECT_EQ(httpPostSimple("127.0.0.1", 80, "/", nullptr, 10, 0), 0);
}

// An answer four times the buffer's size: every receive stays inside the buffer (the address
// sanitizer build checks the bytes), and the start of the answer is kept.
TEST(HttpPost, LongAnswerStaysInTheBuffer)
{
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'z');
    // The first piece of 1500 bytes already exceeds the 1000-byte buffer, and the second arrives
    // when there is no room left. 999 bytes and the terminating zero remain.
    LoopbackPeer peer({answer.substr(0, 1500), answer.substr(1500)});
    std::vector<char> body(1000, 0);
    std::strcpy(body.data(), "stopServer=yes");
    EXPECT_EQ(httpPostSimple("127.0.0.1", peer.port(), "/stopServer", body.data(), int(body.size()), 1), 1);
    EXPECT_EQ(std::string(body.data()), answer.substr(0, 999));
}

TEST(HttpSimpleServer, StartAndStopWithoutService)
{
    CZBHttpSimpleServer server;
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.getPort(), -1);
    EXPECT_EQ(server.stop(), 0);   // never ran: nothing is sent
    char buffer[16] = "junk";
    EXPECT_EQ(server.sendResponse("text/html", 10), 0);
    EXPECT_EQ(server.sendData("data", 4), 0);
    // Without a client the call returns 0 and leaves the buffer as it was, which the next check
    // relies on.
    EXPECT_EQ(server.receiveUntil(buffer, sizeof buffer, "\r\n", nullptr, nullptr), 0);
    EXPECT_STREQ(buffer, "junk");

    EXPECT_EQ(server.start(0), 1);
    EXPECT_EQ(server.start(0), 0);   // a start is pending or the server runs
    EXPECT_TRUE(awaitCondition([&] { return server.isRunning(); }));
    EXPECT_EQ(server.start(0), 0);
}

TEST(HttpSimpleServer, DestroyingANeverStartedServerIsQuick)
{
    const auto started = Clock::now();
    { CZBHttpSimpleServer server; }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
}

TEST_F(RunningServer, CurlReadsTheEcho)
{
    const CurlAnswer answer = curlGet(port, "/songs/list?a=1&b=<2>");
    EXPECT_EQ(answer.status, 200);
    // The query belongs to the echoed path. The 21 characters sent grow to 31 by escaping, so the
    // declared length must be 31 + 25 = 56, counted after escaping.
    const std::string expected = echoOf("/songs/list?a=1&amp;b=&lt;2&gt;");
    EXPECT_EQ(answer.body, expected);
    EXPECT_EQ(answer.contentLength, double(expected.size()));

    const CurlAnswer stopPath = curlGet(port, "/stopServer");   // a GET does not stop it
    EXPECT_EQ(stopPath.body, echoOf("/stopServer"));
    EXPECT_EQ(stopPath.contentLength, double(echoOf("/stopServer").size()));
    EXPECT_TRUE(server->isRunning());
}

TEST_F(RunningServer, AnswerHeaderCarriesTodaysDate)
{
    const std::string answer = rawExchange(port, "PUT /x HTTP/1.1\r\n\r\n");   // unknown type: echoed too
    ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\nDate: ", 0), 0u) << answer;
    const time_t now = time(nullptr);
    std::tm utc = {};
    gmtime_r(&now, &utc);
    char year[16];
    snprintf(year, sizeof year, " %04d ", utc.tm_year + 1900);
    // 23 is the length of "HTTP/1.1 200 OK\r\nDate: ", so the date runs from there to the next
    // line end.
    const std::string date = answer.substr(23, answer.find("\r\n", 23) - 23);
    EXPECT_NE(date.find(year), std::string::npos) << date;
    EXPECT_NE(date.find(" GMT"), std::string::npos) << date;
    EXPECT_NE(answer.find("\r\nServer: NorvikDecks/1.x (Win32)\r\nExpires: -1\r\n"
                          "Cache-Control: no-cache, must-revalidate\r\nPragma: no-cache\r\nLast-Modified: "),
              std::string::npos);
    EXPECT_NE(answer.find("\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " +
                          std::to_string(echoOf("/x").size()) + "\r\n\r\n" + echoOf("/x")),
              std::string::npos);
}

// Path and body must both match: the right path with "stopServer=no" and the right body on another
// path are merely echoed. Afterwards stop() returns 1 once, and 0 when nothing runs any more.
TEST_F(RunningServer, OnlyThePostOfTheStopCommandEndsTheService)
{
    EXPECT_NE(rawExchange(port, "POST /stopServer HTTP/1.1\r\nContent-Length: 13\r\n\r\nstopServer=no").find(
                  echoOf("/stopServer")),
              std::string::npos);
    EXPECT_NE(rawExchange(port, "POST /other HTTP/1.1\r\nContent-Length: 14\r\n\r\nstopServer=yes").find(echoOf("/other")),
              std::string::npos);
    EXPECT_TRUE(server->isRunning());

    // A request larger than the cap gets no answer, and the server goes on.
    EXPECT_EQ(rawExchange(port, "GET /" + std::string(9000, 'p')), "");
    EXPECT_EQ(curlGet(port, "/after").body, echoOf("/after"));

    EXPECT_EQ(server->stop(), 1);
    // stop() may return before the service has ended, so the port is probed only after isRunning()
    // has turned false.
    EXPECT_TRUE(awaitCondition([&] { return !server->isRunning(); }));
    EXPECT_FALSE(acceptsConnections(port));
    EXPECT_EQ(server->stop(), 0);

    // It can be started again.
    EXPECT_EQ(server->start(0), 1);
    EXPECT_TRUE(awaitCondition([&] { return server->isRunning(); }));
    // Asks for the port again, since the new start on 0 may be given another one than the fixture
    // stored.
    EXPECT_EQ(curlGet(server->getPort(), "/again").body, echoOf("/again"));
}

// A client that connects and sends nothing holds the server for the receive time-out only.
TEST_F(RunningServer, SilentClientIsDroppedAfterTheTimeout)
{
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto started = Clock::now();
    EXPECT_EQ(curlGet(port, "/next").body, echoOf("/next"));   // served once the first is dropped
    const auto waited = Clock::now() - started;
    // The server may start timing the silent client slightly before this test takes its own time,
    // hence the 500 ms of tolerance at the lower end; the 4000 ms above allow for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(kHttpSimpleReceiveTimeoutMs - 500));
    EXPECT_LT(waited, std::chrono::milliseconds(kHttpSimpleReceiveTimeoutMs + 4000));
    close(silent);
}

TEST(HttpSimpleServer, DestroyingARunningServerStopsIt)
{
    int port = 0;
    {
        CZBHttpSimpleServer server;
        ASSERT_EQ(server.start(0), 1);
        ASSERT_TRUE(awaitCondition([&] { return server.isRunning(); }));
        port = server.getPort();
        EXPECT_TRUE(acceptsConnections(port));
    }
    EXPECT_FALSE(acceptsConnections(port));
}

// A byte every 200 ms never lets a single receive time out; the whole request's deadline still
// ends the client, and the one waiting behind it is served.
TEST_F(RunningServer, AClientThatDripsIsDroppedAtTheRequestDeadline)
{
    DrippingClient slow(port, 200);
    // This request waits in the backlog until the slow client is dropped, so it gets far more time
    // than curlGet's usual ten seconds.
    const CurlAnswer next = curlGet(port, "/next", 60 * kSanitizerSlowdown);
    EXPECT_EQ(next.body, echoOf("/next"));
    // The client notices the hang-up only when it tries its next byte, up to one pause later, so
    // the flag has to be awaited.
    EXPECT_TRUE(awaitCondition([&] { return slow.dropped(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(server->isRunning());
}

// Stopping and destroying the server need nothing of the client it is serving: neither a silent
// nor a dripping one holds them.
TEST(HttpSimpleServer, StoppingReturnsWhateverTheClientDoes)
{
    for (const bool drips : {false, true}) {
        SCOPED_TRACE(drips ? "dripping client" : "silent client");
        auto server = std::make_unique<CZBHttpSimpleServer>();
        ASSERT_EQ(server->start(0), 1);
        ASSERT_TRUE(awaitCondition([&] { return server->isRunning(); }));
        const int port = server->getPort();
        std::unique_ptr<DrippingClient> dripping;
        int silent = -1;
        if (drips)
            dripping = std::make_unique<DrippingClient>(port, 200);
        else
            silent = connectedSocket(port);

        // Stopping runs in a thread of its own so that this one can time it. The server is also
        // destroyed there, which puts the destructor under the same limit.
        auto stopped = std::async(std::launch::async, [&] {
            EXPECT_EQ(server->stop(), 1);
            EXPECT_TRUE(awaitCondition([&] { return !server->isRunning(); }));
            server.reset();
        });
        const bool returned =
            stopped.wait_for(std::chrono::minutes(1) * kSanitizerSlowdown) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the server waited for its client";
        // Should it wait, the client's going releases it, so the test ends either way.
        if (dripping)
            dripping->stop();
        if (silent >= 0)
            close(silent);
        // Must follow the release of the client, as it waits without a limit. It also ends the
        // other thread's use of the variables it captured by reference.
        stopped.get();
        EXPECT_FALSE(acceptsConnections(port));
    }
}

// A peer that takes the connection and never answers: the post gives up instead of waiting for
// ever.
TEST(HttpPost, ASilentPeerEndsThePostWithAnError)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing accepts here: the system completes the connection from the backlog, so the client
    // connects and sends but gets no answer.
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

    char body[100] = "x=1";
    auto posted = std::async(std::launch::async, [&] {
        return httpPostSimple("127.0.0.1", ntohs(address.sin_port), "/", body, sizeof body, 0);
    });
    const bool returned = posted.wait_for(std::chrono::minutes(1) * kSanitizerSlowdown) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the post waited for ever";
    close(listener);  // resets a connection still waiting, should the post not have given up
    // get() also ends the other thread's use of the buffer, so body may be read afterwards. No
    // answer counts like a failed connection: 0, with "error" in the buffer.
    EXPECT_EQ(posted.get(), 0);
    EXPECT_STREQ(body, "error");
}
