#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TestCertificateAuthority.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

// How an answer misbehaves on the wire.
enum class ServiceFault {
    None,
    StallAfter,    // sends faultBytes of the body, then nothing until the server stops
    SlowDrip,      // sends dripBytes at a time with dripPauseMs between the pieces
    CloseMidBody,  // announces the whole length, sends faultBytes, closes the connection
    Chunked,       // chunked transfer coding, no Content-Length
    LengthAbove,   // announces faultBytes more than it sends, then closes
    LengthBelow,   // announces faultBytes fewer than it sends
};

// One scripted answer of a route.
struct ServiceAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    int64_t delayMs = 0;  // waited before anything is sent
    ServiceFault fault = ServiceFault::None;
    uint64_t faultBytes = 0;
    size_t dripBytes = 1;
    int64_t dripPauseMs = 10;
    // A seeded body of seededSize bytes (tests/support/ServiceBodies.h), streamed in pieces in
    // place of body, so huge bodies cost no memory.
    bool seeded = false;
    uint64_t seed = 0;
    uint64_t seededSize = 0;
    // A query key whose value in the request is carried on to the Location header (see
    // withQueryEcho); empty for none.
    std::string echoedQueryKey;
    // Announces "Accept-Ranges: bytes" and answers a request for one range of bytes with 206 and
    // that part (see withRanges); without it a Range header is ignored.
    bool ranges = false;

    static ServiceAnswer text(int status, std::string body, std::string type = "text/plain");
    static ServiceAnswer json(int status, std::string body);
    static ServiceAnswer empty(int status = 200);
    // An HTML error page such as a proxy in front of a service shows.
    static ServiceAnswer htmlError(int status);
    // A redirect to a path of this server or to any address (a custom scheme too).
    static ServiceAnswer redirect(std::string location, int status = 302);
    static ServiceAnswer wav();
    static ServiceAnswer seededBody(uint64_t seed, uint64_t size, std::string type = "application/octet-stream");

    ServiceAnswer& withHeader(std::string name, std::string value);
    ServiceAnswer& withCookie(std::string setCookie);  // one Set-Cookie line
    ServiceAnswer& withDelay(int64_t ms);
    ServiceAnswer& withFault(ServiceFault kind, uint64_t bytes = 0);
    ServiceAnswer& withDrip(size_t bytes, int64_t pauseMs);
    // A redirect that hands the request's value of the query key on, as "key=value" appended to
    // its Location (percent-encoded): a sign-in page that returns the state it was given.
    ServiceAnswer& withQueryEcho(std::string key);
    // A server that resumes a download: a 200 answer asked for "Range: bytes=N-" answers 206 with
    // the body from N on (a fault keeps counting from the body's start, so CloseMidBody cuts at
    // the same place whatever the range).
    ServiceAnswer& withRanges();
};

struct RecordedPart {
    std::string name;
    std::string fileName;
    std::string data;
};

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;                               // decoded, without the query
    std::string rawQuery;                           // as sent, without "?"
    std::multimap<std::string, std::string> query;  // decoded pairs
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<RecordedPart> parts;                // multipart form parts
    std::chrono::steady_clock::time_point arrival;
    int connection = 0;                             // 1 for the server's first connection, ...
    bool routed = false;                            // false: answered 404

    // Case-blind header lookup: the first value, "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // The first decoded value of the key, "" when absent.
    std::string queryValue(const std::string& key) const;
};

// A loopback HTTP or HTTPS server for the service tests and benchmarks: 127.0.0.1, a port the
// system picks, scripted routes, every request recorded. An HTTPS server makes its own test CA
// in a temporary folder it removes again; clients trust it only through caFile().
//
// Start it in a fixture's SetUp and stop it in TearDown (the destructor stops it too). stop()
// releases stalled and delayed answers at once and returns within about a second.
class ServiceTestServer {
public:
    explicit ServiceTestServer(bool https = false);
    ~ServiceTestServer();
    ServiceTestServer(const ServiceTestServer&) = delete;
    ServiceTestServer& operator=(const ServiceTestServer&) = delete;

    // False, with one line saying why in error, when it cannot make its CA, bind or start.
    bool start(std::string* error);
    // The next start binds this port instead of one the system picks (a server that comes up
    // where a client already looks).
    void usePort(int port) { wantedPort = port; }
    void stop();

    // Routes: method ("GET", "POST", ...) and exact path. A sequence answers its entries in
    // turn and repeats its last one. A HEAD request takes the GET route. Any thread.
    void route(const std::string& method, const std::string& path, ServiceAnswer answer);
    void routeSequence(const std::string& method, const std::string& path, std::vector<ServiceAnswer> answers);
    // A route whose answer is made from the request (a service that signs or seals its replies).
    // The responder runs on the server's thread, one request at a time.
    using Responder = std::function<ServiceAnswer(const RecordedRequest&)>;
    void routeResponder(const std::string& method, const std::string& path, Responder responder);

    int port() const { return boundPort; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string baseUrl() const;
    const std::string& caFile() const { return authority.caFile(); }

    std::vector<RecordedRequest> requests() const;
    // Waits until at least count requests were recorded; false when timeout passed first.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    void clearRequests();
    // Connections accepted so far.
    int connections() const;

private:
    struct Route {
        std::vector<ServiceAnswer> answers;
        size_t served = 0;
        std::shared_ptr<Responder> responder;
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    void answer(const ServiceAnswer& scripted, httplib::Response& response);
    static void echoQueryValue(const RecordedRequest& request, ServiceAnswer* scripted);
    // Waits up to ms; false when the server is stopping.
    bool pause(int64_t ms);

    const bool secure;
    std::string folder;
    TestCertificateAuthority authority;
    std::unique_ptr<httplib::Server> server;
    std::thread listenThread;
    int boundPort = 0;
    int wantedPort = 0;
    std::shared_ptr<std::atomic<int>> connectionCount = std::make_shared<std::atomic<int>>(0);

    std::mutex responderLock;  // one responder call at a time
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, Route> routes;  // "METHOD path"
    std::vector<RecordedRequest> recorded;
};
