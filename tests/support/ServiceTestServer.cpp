/*
 * Runs an HTTP or HTTPS server on the loopback address that gives scripted answers, faulty ones
 * included, and records the requests it gets. A test describes answers with the ServiceAnswer
 * builders, ties them to a method and path, and calls start; httplib's workers then pass requests
 * to handle, which picks and records, and on to answer, which sets up the body. Routes, the
 * request log and the stopping flag are shared between the test's thread and the workers under one
 * lock, and one condition variable wakes both waiting tests and paused workers. Stopping has to
 * release those pauses before it joins the listener.
 */
#include "tests/support/ServiceTestServer.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/common/Await.h"
#include "tests/support/ServiceBodies.h"

namespace {

// The number of the connection the current worker thread serves.
thread_local int currentConnection = 0;

// httplib's worker pool, numbering each connection as it is handed to a worker.
class NumberingTaskQueue : public httplib::TaskQueue {
public:
    NumberingTaskQueue(size_t threads, std::shared_ptr<std::atomic<int>> counter)
        : pool(threads), counter(std::move(counter))
    {
    }
    // The number is taken here, before the work waits for a free worker, so numbers follow the
    // order in which connections are handed over and not the order in which workers get to them.
    void enqueue(std::function<void()> work) override
    {
        const int number = ++*counter;
        pool.enqueue([work = std::move(work), number] {
            currentConnection = number;
            work();
            // Workers are reused, so the number must not outlast its connection.
            currentConnection = 0;
        });
    }
    void shutdown() override { pool.shutdown(); }

private:
    httplib::ThreadPool pool;
    std::shared_ptr<std::atomic<int>> counter;
};

// A kept-alive, delayed or stalled connection holds its worker until it ends, so a ninth one at
// the same time waits in the pool.
constexpr size_t kWorkers = 8;
constexpr size_t kPiece = 64 * 1024;
// Even a stall that waits for the server's stop ends by itself after this long.
constexpr int64_t kLongestHoldMs = 60000;

// A body as its length and a way to produce any part of it. fill expects offset + count to be at
// most size; it does no check of its own.
struct BodySource {
    uint64_t size = 0;
    std::function<void(uint64_t offset, char* out, size_t count)> fill;
};

BodySource bodyOf(const ServiceAnswer& answer)
{
    if (answer.seeded) {
        const uint64_t seed = answer.seed;
        return {answer.seededSize, [seed](uint64_t offset, char* out, size_t count) {
                    fillSeededBody(seed, offset, out, count);
                }};
    }
    // httplib asks for body bytes after the handler has returned and the ServiceAnswer is gone, so
    // the source owns the text. It is shared because the source is copied into the provider
    // callbacks.
    auto body = std::make_shared<std::string>(answer.body);
    return {body->size(), [body](uint64_t offset, char* out, size_t count) {
                std::memcpy(out, body->data() + offset, count);
            }};
}

// Writes the body bytes [from, to) in pieces; false when the client went away.
bool writeRange(const BodySource& source, uint64_t from, uint64_t to, httplib::DataSink& sink)
{
    // One buffer serves all the pieces, so a huge range needs at most 64 KiB here. An empty range
    // writes nothing and counts as success.
    std::string piece;
    for (uint64_t offset = from; offset < to;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(kPiece, to - offset));
        piece.resize(count);
        source.fill(offset, piece.data(), count);
        if (!sink.write(piece.data(), count))
            return false;
        offset += count;
    }
    return true;
}

}  // namespace

ServiceAnswer ServiceAnswer::text(int status, std::string body, std::string type)
{
    ServiceAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.contentType = std::move(type);
    return answer;
}

ServiceAnswer ServiceAnswer::json(int status, std::string body)
{
    return text(status, std::move(body), "application/json");
}

ServiceAnswer ServiceAnswer::empty(int status)
{
    return text(status, "");
}

ServiceAnswer ServiceAnswer::htmlError(int status)
{
    return text(status,
                "<html><head><title>" + std::to_string(status) +
                    " Error</title></head><body><h1>Service unavailable</h1><p>Please try again later.</p></body></html>",
                "text/html");
}

ServiceAnswer ServiceAnswer::redirect(std::string location, int status)
{
    // withHeader returns a reference to the temporary answer; it is copied into the return value
    // before the temporary ends.
    return text(status, "").withHeader("Location", std::move(location));
}

ServiceAnswer ServiceAnswer::wav()
{
    return text(200, makeOneSecondWav(), "audio/wav");
}

// Keeps the seed and size in place of the bytes, which are made while sending, so the size may
// exceed the memory at hand.
ServiceAnswer ServiceAnswer::seededBody(uint64_t seed, uint64_t size, std::string type)
{
    ServiceAnswer answer = text(200, "", std::move(type));
    answer.seeded = true;
    answer.seed = seed;
    answer.seededSize = size;
    return answer;
}

// Names the query parameter whose value handle adds to this answer's Location header, as a login
// redirect hands back the caller's state.
ServiceAnswer& ServiceAnswer::withQueryEcho(std::string key)
{
    echoedQueryKey = std::move(key);
    return *this;
}

ServiceAnswer& ServiceAnswer::withRanges()
{
    ranges = true;
    return *this;
}

// Appends without replacing, so a name can be given more than once, as several cookies need.
ServiceAnswer& ServiceAnswer::withHeader(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

ServiceAnswer& ServiceAnswer::withCookie(std::string setCookie)
{
    return withHeader("Set-Cookie", std::move(setCookie));
}

ServiceAnswer& ServiceAnswer::withDelay(int64_t ms)
{
    delayMs = ms;
    return *this;
}

// What bytes means depends on the kind: for StallAfter and CloseMidBody how many are sent first,
// for LengthAbove and LengthBelow how far the announced length is off. An answer has one fault; a
// later withFault or withDrip replaces it.
ServiceAnswer& ServiceAnswer::withFault(ServiceFault kind, uint64_t bytes)
{
    fault = kind;
    faultBytes = bytes;
    return *this;
}

ServiceAnswer& ServiceAnswer::withDrip(size_t bytes, int64_t pauseMs)
{
    fault = ServiceFault::SlowDrip;
    // At least one byte a turn, or the body would never get further.
    dripBytes = std::max<size_t>(bytes, 1);
    dripPauseMs = pauseMs;
    return *this;
}

// Names match in any letter case, as HTTP has it, and the first match wins. A missing header and
// an empty one both give an empty string; hasHeader tells them apart.
std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& pair) { return strcasecmp(pair.first.c_str(), name.c_str()) == 0; });
}

std::string RecordedRequest::queryValue(const std::string& key) const
{
    const auto found = query.find(key);
    return found == query.end() ? std::string() : found->second;
}

ServiceTestServer::ServiceTestServer(bool https) : secure(https) {}

ServiceTestServer::~ServiceTestServer()
{
    // The listener thread and the workers use this object, so they must be finished before its
    // members go.
    stop();
}

// Returns once the server is listening, so a test can connect at once. On failure the reason goes
// to error, which must point to a string, and what was already set up is taken down again.
bool ServiceTestServer::start(std::string* error)
{
    const auto fail = [&](std::string why) {
        *error = std::string(secure ? "HTTPS" : "HTTP") + " test server: " + why;
        stop();
        return false;
    };
    {
        std::lock_guard guard(lock);
        // Left set by an earlier stop, the flag would end every delay and stall of the restarted
        // server at once.
        stopping = false;
    }
    if (secure) {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable string. folder is set only after success, since stop deletes whatever it names.
        std::string pattern = (std::filesystem::temp_directory_path() / "norvik-ca-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return fail(std::string("cannot make a temporary folder: ") + std::strerror(errno));
        folder = pattern;
        std::string why;
        if (!authority.make(folder, &why))
            return fail(why);
        server = std::make_unique<httplib::SSLServer>(authority.serverCertificate(), authority.serverKey());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid())
        return fail("the TLS context could not be set up");

    // httplib calls this when it starts listening and deletes the queue itself. The lambda holds
    // its own share of the counter.
    server->new_task_queue = [counter = connectionCount] { return new NumberingTaskQueue(kWorkers, counter); };
    // A client's handshake and first request can come seconds after its connect when the machine
    // is busy (or under a sanitizer): the server must not hang up on it. The idle limit also
    // bounds how long stopping waits for a worker on a quiet kept-alive client.
    constexpr int kPatienceSeconds = 5 * kSanitizerSlowdown;
    // httplib closes a connection after a set number of requests; with a limit this high a client
    // that reuses its connection is not cut off in the middle of a test.
    server->set_keep_alive_max_count(1000000);
    server->set_keep_alive_timeout(kPatienceSeconds);
    server->set_read_timeout(kPatienceSeconds, 0);
    server->set_write_timeout(kPatienceSeconds, 0);
    // Without this, small writes such as the pieces of a drip could be held back and sent
    // together.
    server->set_tcp_nodelay(true);
    // Not the library's SO_REUSEPORT: with it, a server started on a chosen port would share that
    // port with another test's server and get only some of its own connections.
    server->set_socket_options([](socket_t sock) {
        // Lets a chosen port be bound again while old connections to it are still in TIME_WAIT.
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // One handler takes any path, so a request without a route is recorded too. httplib also sends
    // HEAD requests to the Get handlers.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    server->Patch(".*", handler);
    server->Options(".*", handler);

    // Cleared so that the message below shows an error from binding and not one left by an earlier
    // call.
    errno = 0;
    if (wantedPort > 0)
        boundPort = server->bind_to_port("127.0.0.1", wantedPort) ? wantedPort : -1;
    else
        boundPort = server->bind_to_any_port("127.0.0.1");
    if (boundPort <= 0)
        return fail(std::string("cannot bind to 127.0.0.1: ") + (errno ? std::strerror(errno) : "no port"));
    // listen_after_bind returns only when the server stops, so it needs a thread of its own. The
    // port is already bound, so baseUrl holds from here on.
    listenThread = std::thread([this] { server->listen_after_bind(); });
    // stop() only works once the server runs: wait for that, boundedly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server->is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            return fail("did not start listening within 5 s");
        std::this_thread::yield();
    }
    return true;
}

// May be called again or without a start; what is not there is skipped. The flag comes first
// because joining the listener waits for the workers: one in a stall would otherwise hold it for
// up to kLongestHoldMs, a minute.
void ServiceTestServer::stop()
{
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    changed.notify_all();
    if (server) {
        if (listenThread.joinable()) {
            // The listener may be between binding and running; stop() needs it running.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!server->is_running() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            server->stop();
            listenThread.join();
        }
        // Only after the join, because the listener thread runs inside this object.
        server.reset();
    }
    if (!folder.empty()) {
        // The error_code form does not throw when removal fails, which matters because the
        // destructor comes through here.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        folder.clear();
    }
}

void ServiceTestServer::route(const std::string& method, const std::string& path, ServiceAnswer answer)
{
    routeSequence(method, path, {std::move(answer)});
}

void ServiceTestServer::routeSequence(const std::string& method, const std::string& path,
                                      std::vector<ServiceAnswer> answers)
{
    std::lock_guard guard(lock);
    // Replaces an earlier route for the same method and path and starts its count at 0 again.
    routes[method + " " + path] = Route{std::move(answers), 0, nullptr};
}

void ServiceTestServer::routeResponder(const std::string& method, const std::string& path, Responder responder)
{
    std::lock_guard guard(lock);
    // Held by shared_ptr so that handle can go on calling the responder after letting go of the
    // lock, even if the route is replaced meanwhile.
    routes[method + " " + path] = Route{{}, 0, std::make_shared<Responder>(std::move(responder))};
}

std::string ServiceTestServer::baseUrl() const
{
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(boundPort);
}

std::vector<RecordedRequest> ServiceTestServer::requests() const
{
    std::lock_guard guard(lock);
    return recorded;
}

// Counts the requests since the last clearRequests. Returns true at once if enough are there
// already, false when the timeout passes first.
bool ServiceTestServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(lock);
    return changed.wait_for(guard, timeout, [&] { return recorded.size() >= count; });
}

void ServiceTestServer::clearRequests()
{
    std::lock_guard guard(lock);
    recorded.clear();
}

int ServiceTestServer::connections() const
{
    return connectionCount->load();
}

// Waits ms and returns true, or returns false as soon as the server is stopping. New requests
// signal the same condition variable; the check of stopping sends the wait back to sleep until its
// time is up.
bool ServiceTestServer::pause(int64_t ms)
{
    std::unique_lock guard(lock);
    return !changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return stopping; });
}

// Adds the parameter to the Location header, percent-encoded. With key state and value "a b",
// "/back?x=1" becomes "/back?x=1&state=a%20b", and "/back" becomes "/back?state=a%20b". A request
// without the parameter adds "state=" with nothing after it.
void ServiceTestServer::echoQueryValue(const RecordedRequest& request, ServiceAnswer* scripted)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string encoded;
    // unsigned char keeps bytes from 128 up positive, as isalnum and the index into kHex require.
    for (const unsigned char c : request.queryValue(scripted->echoedQueryKey)) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    for (auto& [name, value] : scripted->headers)
        if (name == "Location")
            value += (value.find('?') == std::string::npos ? "?" : "&") + scripted->echoedQueryKey + "=" + encoded;
}

// Runs on a worker thread, so several requests can be in here at once.
void ServiceTestServer::handle(const httplib::Request& request, httplib::Response& response)
{
    RecordedRequest record;
    record.method = request.method;
    record.path = request.path;
    const size_t question = request.target.find('?');
    if (question != std::string::npos)
        record.rawQuery = request.target.substr(question + 1);
    record.query.insert(request.params.begin(), request.params.end());
    record.headers.assign(request.headers.begin(), request.headers.end());
    record.body = request.body;
    for (const auto& [name, part] : request.files)
        record.parts.push_back({part.name, part.filename, part.content});
    record.arrival = std::chrono::steady_clock::now();
    record.connection = currentConnection;

    ServiceAnswer scripted = ServiceAnswer::text(404, "not found");
    std::shared_ptr<Responder> responder;
    {
        std::lock_guard guard(lock);
        // HEAD uses the GET route and takes its turn in the sequence; the record keeps the method
        // as sent.
        const std::string method = request.method == "HEAD" ? "GET" : request.method;
        const auto found = routes.find(method + " " + request.path);
        responder = found != routes.end() ? found->second.responder : nullptr;
        // A route with no answers counts as unrouted and gets the 404, which also keeps size() - 1
        // below from wrapping round.
        record.routed = found != routes.end() && (responder || !found->second.answers.empty());
        if (record.routed && !responder) {
            Route& route = found->second;
            // The last answer repeats: with three answers, requests one to five get answers 0, 1,
            // 2, 2, 2. This is a copy, so the echoed query value does not stick to the route.
            scripted = route.answers[std::min(route.served, route.answers.size() - 1)];
            ++route.served;
        }
        if (!scripted.echoedQueryKey.empty())
            echoQueryValue(record, &scripted);
        // Recorded under the same lock that picked the answer, so for a sequence the order of the
        // log is the order of the answers.
        if (!responder)
            recorded.push_back(std::move(record));
    }
    // A responder answers before the request is recorded, so a test that saw the request also
    // sees what the responder made of it.
    if (responder) {
        {
            // Responders run one at a time, so they need no locking among themselves. The main
            // lock is free meanwhile, so a responder may read requests or change routes without a
            // deadlock.
            std::lock_guard serial(responderLock);
            scripted = (*responder)(record);
        }
        std::lock_guard guard(lock);
        recorded.push_back(std::move(record));
    }
    changed.notify_all();
    // The library cuts any body to the request's range, whatever the answer's status: a route
    // without ranges sends the whole body, as a server that knows nothing of them does.
    auto& ranges = const_cast<httplib::Request&>(request).ranges;
    if (!scripted.ranges) {
        ranges.clear();
    } else {
        scripted.headers.emplace_back("Accept-Ranges", "bytes");
        // Only a single range turns a 200 into 206; an error status stays as scripted.
        if (ranges.size() == 1 && scripted.status == 200)
            scripted.status = 206;
    }
    answer(scripted, response);
}

// Body callbacks set here run after this returns, on the same worker. httplib calls them with the
// offset reached so far until the announced length is sent or one returns false, which drops the
// connection.
void ServiceTestServer::answer(const ServiceAnswer& scripted, httplib::Response& response)
{
    // Nothing has been sent yet, so the client sees a server that is slow to answer at all. A stop
    // during the delay gives 503.
    if (scripted.delayMs > 0 && !pause(scripted.delayMs)) {
        response.status = 503;
        return;
    }
    response.status = scripted.status;
    for (const auto& [name, value] : scripted.headers)
        response.set_header(name, value);
    const BodySource source = bodyOf(scripted);
    const uint64_t size = source.size;
    const std::string& type = scripted.contentType;
    switch (scripted.fault) {
    case ServiceFault::None:
        if (!scripted.seeded) {
            response.set_content(scripted.body, type);
            return;
        }
        // Sends at most 64 KiB a call. For a range request the offset starts at the range, which a
        // seeded body can produce directly.
        response.set_content_provider(size, type, [source](size_t offset, size_t length, httplib::DataSink& sink) {
            return writeRange(source, offset, offset + std::min<uint64_t>(length, kPiece), sink);
        });
        return;
    case ServiceFault::StallAfter: {
        // With 40 of 100 bytes, the client is promised 100, gets 40 and then silence until the
        // stop or the longest hold. If faultBytes covers the whole body, it arrives complete and
        // nothing stalls.
        const uint64_t before = std::min(scripted.faultBytes, size);
        response.set_content_provider(size, type, [this, source, before](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < before)
                return writeRange(source, offset, before, sink);
            pause(kLongestHoldMs);
            return false;
        });
        return;
    }
    case ServiceFault::SlowDrip: {
        const size_t piece = scripted.dripBytes;
        const int64_t pauseMs = scripted.dripPauseMs;
        response.set_content_provider(size, type,
                                      [this, source, piece, pauseMs](size_t offset, size_t length, httplib::DataSink& sink) {
                                          // The first piece goes out without a wait: 10 bytes in
                                          // pieces of 4 are sent as 4, pause, 4, pause, 2.
                                          if (offset > 0 && !pause(pauseMs))
                                              return false;
                                          return writeRange(source, offset, offset + std::min(piece, length), sink);
                                      });
        return;
    }
    case ServiceFault::CloseMidBody: {
        const uint64_t before = std::min(scripted.faultBytes, size);
        response.set_content_provider(size, type, [source, before](size_t offset, size_t, httplib::DataSink& sink) {
            // The second call finds offset at before and returns false, so the connection closes
            // with the announced length unmet.
            return offset < before && writeRange(source, offset, before, sink);
        });
        return;
    }
    case ServiceFault::Chunked:
        response.set_chunked_content_provider(type, [source, size](size_t offset, httplib::DataSink& sink) {
            // No length is announced here, so done() has to mark the end; an empty body gets there
            // on the first call.
            if (offset >= size) {
                sink.done();
                return true;
            }
            return writeRange(source, offset, offset + std::min<uint64_t>(kPiece, size - offset), sink);
        });
        return;
    case ServiceFault::LengthAbove:
        // A body of 100 with faultBytes 20 is announced as 120; the call at offset 100 fails and
        // the connection ends 20 bytes short.
        response.set_content_provider(size + scripted.faultBytes, type,
                                      [source, size](size_t offset, size_t, httplib::DataSink& sink) {
                                          return offset < size && writeRange(source, offset, size, sink);
                                      });
        return;
    case ServiceFault::LengthBelow: {
        // A body of 100 with faultBytes 20 is announced as 80. The min keeps the subtraction from
        // wrapping when faultBytes is larger than the body.
        const uint64_t announced = size - std::min(scripted.faultBytes, size);
        response.set_content_provider(announced, type, [source, size](size_t offset, size_t, httplib::DataSink& sink) {
            // The whole body goes out in this one call, past the announced length, because httplib
            // would not ask again once that is reached.
            return writeRange(source, offset, size, sink);
        });
        return;
    }
    }
}
