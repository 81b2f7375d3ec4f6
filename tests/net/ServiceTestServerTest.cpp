// The loopback service server as libcurl sees it: every scripted answer and fault arrives as a
// real service's would, and the server records what the client sent.

#include <curl/curl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "net/ZBCurlGlobal.h"
#include "tests/support/RawTcpPeer.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ServiceTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The outcome of one transfer, with libcurl's verdict kept apart from the HTTP status: a 404 or
// 502 still ends in CURLE_OK because CURLOPT_FAILONERROR is not set. The status stays 0 when no
// response arrived.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    double seconds = 0;
};

// libcurl hands over the body in pieces of any size, so each call appends. Returning anything but
// size * count would make libcurl abort the transfer with a write error.
size_t appendBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One transfer on handle; setup adds the options of the case.
Fetched fetch(CURL* handle, const std::string& url, const std::function<void(CURL*)>& setup = {})
{
    Fetched result;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    // The handle keeps this pointer after fetch returns, so a reused handle has to go through
    // fetch again, which points it at a fresh string before performing.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &result.body);
    // Keeps libcurl from using signals for its timeouts, which matters because one test runs its
    // transfer on a second thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 3L);
    // Nothing here may hang a test run: a transfer silent for 10 s ends.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 10L);
    // Runs after the defaults above so that a case can override them, as the stall case does when
    // it shortens the low-speed time from 10 s to 1 s.
    if (setup)
        setup(handle);
    const auto start = Clock::now();
    result.code = curl_easy_perform(handle);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

// A fresh handle for each call, so no connection, cookie or option carries over from an earlier
// transfer. Tests that need such carry-over hold a handle themselves and call fetch.
Fetched fetchOnce(const std::string& url, const std::function<void(CURL*)>& setup = {})
{
    CURL* handle = curl_easy_init();
    Fetched result = fetch(handle, url, setup);
    curl_easy_cleanup(handle);
    return result;
}

// Counts what readdir yields, including "." and ".." and, for /proc/self/fd, the descriptor
// opendir itself holds. These extras are the same in each call, so compare two counts rather than
// reading one as an exact number. A folder that cannot be opened counts as 0.
size_t countEntries(const char* folder)
{
    size_t count = 0;
    if (DIR* directory = opendir(folder)) {
        while (readdir(directory))
            ++count;
        closedir(directory);
    }
    return count;
}

// Gives each test its own running server on plain HTTP. A failed start in SetUp skips the test
// body, yet gtest still calls TearDown, so the acquire and release of libcurl's global state stay
// paired.
class ServiceTestServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        curlGlobalAcquire();
        std::string why;
        ASSERT_TRUE(http.start(&why)) << why;
    }
    void TearDown() override
    {
        // The server goes down before libcurl's global state is released, the reverse of the order
        // in SetUp.
        http.stop();
        curlGlobalRelease();
    }

    std::string url(const std::string& path) const { return http.baseUrl() + path; }

    ServiceTestServer http;
};

TEST_F(ServiceTestServerTest, HttpsIsTrustedThroughTheTestCaOnly)
{
    ServiceTestServer https(true);
    std::string why;
    ASSERT_TRUE(https.start(&why)) << why;
    https.route("GET", "/secure", ServiceAnswer::text(200, "locked"));

    // CURLOPT_CAINFO makes the server's own CA file the trust anchor for this one handle.
    const Fetched trusted = fetchOnce(https.baseUrl() + "/secure",
                                      [&](CURL* h) { curl_easy_setopt(h, CURLOPT_CAINFO, https.caFile().c_str()); });
    EXPECT_EQ(trusted.code, CURLE_OK) << curl_easy_strerror(trusted.code);
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.body, "locked");

    // With the system's store alone the handshake is refused, as a real client's would be.
    const Fetched untrusted = fetchOnce(https.baseUrl() + "/secure");
    EXPECT_EQ(untrusted.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(untrusted.code);
    // The refused handshake ended before any HTTP was sent, so only the first fetch is on record.
    EXPECT_EQ(https.requests().size(), 1u);

    // The CA's file is the user's alone.
    struct stat info {};
    ASSERT_EQ(stat(https.caFile().c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Taken from the path while the server still runs, because stop() is expected to remove the
    // folder along with the file.
    const std::string folder = https.caFile().substr(0, https.caFile().rfind('/'));
    https.stop();
    EXPECT_NE(access(folder.c_str(), F_OK), 0) << "the CA's folder outlived the server";
}

TEST_F(ServiceTestServerTest, RecorderKeepsWhatTheClientSent)
{
    http.route("GET", "/search", ServiceAnswer::json(200, "{}"));
    http.route("POST", "/token", ServiceAnswer::json(200, "{}"));
    http.route("POST", "/upload", ServiceAnswer::empty());
    CURL* handle = curl_easy_init();

    curl_slist* headers = curl_slist_append(nullptr, "X-Tidal-SessionId: abc");
    fetch(handle, url("/search?q=one%20two&limit=50"), [&](CURL* h) { curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers); });
    // A reset clears the options, here the header list and then the POST fields, but keeps the
    // live connection. The check below that all three requests share a connection depends on that.
    curl_easy_reset(handle);
    fetch(handle, url("/token"), [](CURL* h) { curl_easy_setopt(h, CURLOPT_POSTFIELDS, "grant_type=code&code=x%2By"); });
    curl_easy_reset(handle);
    curl_mime* mime = curl_mime_init(handle);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "songbook");
    curl_mime_data(part, "[1,2]", CURL_ZERO_TERMINATED);
    curl_mime_filename(part, "songbook1.json");
    part = curl_mime_addpart(mime);
    curl_mime_name(part, "venue");
    curl_mime_data(part, "42", CURL_ZERO_TERMINATED);
    fetch(handle, url("/upload"), [&](CURL* h) { curl_easy_setopt(h, CURLOPT_MIMEPOST, mime); });
    // The form and the header list are only referenced by the handle, so both are freed after the
    // last transfer that uses them.
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);

    ASSERT_TRUE(http.waitForRequests(3, std::chrono::seconds(2)));
    const std::vector<RecordedRequest> seen = http.requests();
    // Fatal on purpose: the checks below index seen[0] to seen[2].
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/search");
    // The raw query keeps its escapes, while queryValue decodes them: "one%20two" is read back as
    // "one two".
    EXPECT_EQ(seen[0].rawQuery, "q=one%20two&limit=50");
    EXPECT_EQ(seen[0].queryValue("q"), "one two");
    EXPECT_EQ(seen[0].queryValue("limit"), "50");
    EXPECT_EQ(seen[0].header("x-tidal-sessionid"), "abc");
    // Two spellings that both differ from the one sent show that header lookup ignores case.
    EXPECT_EQ(seen[0].header("X-TIDAL-SESSIONID"), "abc");
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));

    EXPECT_EQ(seen[1].method, "POST");
    // The body is recorded undecoded, so "%2B" has not become "+".
    EXPECT_EQ(seen[1].body, "grant_type=code&code=x%2By");
    // The test never sets this type; libcurl adds it by itself for CURLOPT_POSTFIELDS.
    EXPECT_EQ(seen[1].header("content-type"), "application/x-www-form-urlencoded");

    ASSERT_EQ(seen[2].parts.size(), 2u);
    EXPECT_EQ(seen[2].parts[0].name, "songbook");
    EXPECT_EQ(seen[2].parts[0].fileName, "songbook1.json");
    EXPECT_EQ(seen[2].parts[0].data, "[1,2]");
    EXPECT_EQ(seen[2].parts[1].name, "venue");
    // A part sent without a file name reads as an empty name.
    EXPECT_EQ(seen[2].parts[1].fileName, "");
    EXPECT_EQ(seen[2].parts[1].data, "42");

    // One kept-alive handle: one connection, arrivals in order.
    EXPECT_EQ(seen[0].connection, seen[2].connection);
    EXPECT_GT(seen[0].connection, 0);
    EXPECT_LE(seen[0].arrival, seen[1].arrival);
}

TEST_F(ServiceTestServerTest, CookiesGoOutAndComeBack)
{
    http.route("GET", "/login", ServiceAnswer::text(200, "ok").withCookie("sessionid=s3cr3t; Path=/"));
    http.route("GET", "/me", ServiceAnswer::text(200, "me"));
    CURL* handle = curl_easy_init();
    // Setting a cookie file turns on the handle's cookie engine. Without it the cookie from /login
    // would be dropped and the second request would carry none.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    fetch(handle, url("/login"));
    fetch(handle, url("/me"));
    curl_easy_cleanup(handle);
    const std::vector<RecordedRequest> seen = http.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("cookie"));
    // Only the name and value go back; the Path attribute stays with the client.
    EXPECT_EQ(seen[1].header("Cookie"), "sessionid=s3cr3t");
}

TEST_F(ServiceTestServerTest, UnknownPathsAnswer404AndAreRecorded)
{
    const Fetched result = fetchOnce(url("/nowhere?x=1"));
    EXPECT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.status, 404);
    const std::vector<RecordedRequest> seen = http.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The routed flag tells a path nobody set up from a route that was scripted to answer 404.
    EXPECT_FALSE(seen[0].routed);
    EXPECT_EQ(seen[0].path, "/nowhere");
}

TEST_F(ServiceTestServerTest, SequencesAnswerInTurnAndRepeatTheirLast)
{
    http.routeSequence("GET", "/limited",
                       {ServiceAnswer::text(429, "slow down"), ServiceAnswer::text(429, "slow down"),
                        ServiceAnswer::json(200, "{\"ok\":true}")});
    std::vector<long> statuses;
    CURL* handle = curl_easy_init();
    // The limit of five only keeps a wrong sequence from looping on; the third answer is the 200
    // that ends it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Fetched result = fetch(handle, url("/limited"));
        statuses.push_back(result.status);
        if (result.status == 200)
            break;
    }
    curl_easy_cleanup(handle);
    EXPECT_EQ(statuses, (std::vector<long>{429, 429, 200}));
    // Checked before the next fetch, which is the fourth request and finds the sequence used up,
    // so it must get the last answer again.
    EXPECT_EQ(http.requests().size(), 3u);
    EXPECT_EQ(fetchOnce(url("/limited")).status, 200);
}

// Each fault as a client meets it.
TEST_F(ServiceTestServerTest, FaultsReachTheClientAsOnTheWire)
{
    const std::string body = makeSeededBody(7, 100000);
    // One byte, then silence: libcurl averages the speed over up to five seconds, so a larger
    // first burst would keep it above 1 byte/s for longer than the limit.
    http.route("GET", "/stall", ServiceAnswer::text(200, body).withFault(ServiceFault::StallAfter, 1));
    // Half of the 100000 bytes are sent and then the connection closes, so the client must end up
    // with exactly 50000 bytes and an error.
    http.route("GET", "/cut", ServiceAnswer::text(200, body).withFault(ServiceFault::CloseMidBody, body.size() / 2));
    // The announced length is 10 more than the body. The client gets every byte, still waits for
    // 10 more, and reports a partial file when the connection ends.
    http.route("GET", "/long", ServiceAnswer::text(200, body).withFault(ServiceFault::LengthAbove, 10));
    // The announced length is 10 less, so the client stops after 99990 bytes and sees a clean end.
    // Such a truncation gives libcurl no error to report.
    http.route("GET", "/short", ServiceAnswer::text(200, body).withFault(ServiceFault::LengthBelow, 10));
    http.route("GET", "/chunked", ServiceAnswer::text(200, body).withFault(ServiceFault::Chunked));
    http.route("GET", "/drip", ServiceAnswer::text(200, "drip-drop").withDrip(3, 5));
    http.route("GET", "/late", ServiceAnswer::text(200, "late").withDelay(150));
    http.route("GET", "/empty", ServiceAnswer::empty());
    http.route("GET", "/proxy", ServiceAnswer::htmlError(502));
    http.route("GET", "/moved", ServiceAnswer::redirect("/elsewhere"));
    http.route("GET", "/app", ServiceAnswer::redirect("znd-sc://sc-oauth2-redirect?code=abc"));

    const auto lowSpeedOneSecond = [](CURL* h) { curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 1L); };
    const Fetched stalled = fetchOnce(url("/stall"), lowSpeedOneSecond);
    EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT);
    // The low-speed limit is 1 s, but libcurl's averaging delays the verdict; 4 s leaves room for
    // that and stays well under the default of 10 s.
    EXPECT_LT(stalled.seconds, 4.0);
    EXPECT_EQ(stalled.body.size(), 1u);

    const Fetched cut = fetchOnce(url("/cut"));
    EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE) << "a cut body must not look like a clean end";
    EXPECT_EQ(cut.body.size(), body.size() / 2);

    EXPECT_EQ(fetchOnce(url("/long")).code, CURLE_PARTIAL_FILE);
    const Fetched shortened = fetchOnce(url("/short"));
    EXPECT_EQ(shortened.code, CURLE_OK);
    EXPECT_EQ(shortened.body, body.substr(0, body.size() - 10));

    const Fetched chunked = fetchOnce(url("/chunked"), [](CURL* h) { curl_easy_setopt(h, CURLOPT_HEADER, 0L); });
    EXPECT_EQ(chunked.code, CURLE_OK);
    // Comparing digests keeps a failure message short where the bodies would print 100000 bytes
    // each.
    EXPECT_EQ(sha256Hex(chunked.body), sha256Hex(body));

    EXPECT_EQ(fetchOnce(url("/drip")).body, "drip-drop");
    const Fetched late = fetchOnce(url("/late"));
    EXPECT_EQ(late.body, "late");
    EXPECT_GE(late.seconds, 0.15);

    const Fetched empty = fetchOnce(url("/empty"));
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
    const Fetched proxy = fetchOnce(url("/proxy"));
    EXPECT_EQ(proxy.status, 502);
    EXPECT_NE(proxy.body.find("<html>"), std::string::npos);

    char* location = nullptr;
    CURL* handle = curl_easy_init();
    EXPECT_EQ(fetch(handle, url("/moved")).status, 302);
    // Redirects are not followed, so the 302 itself is the result and libcurl reports where it
    // would have gone, with "/elsewhere" resolved against the server's address. The string belongs
    // to the handle, so it is compared before the reset and the cleanup.
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    EXPECT_EQ(std::string(location ? location : ""), url("/elsewhere"));
    curl_easy_reset(handle);
    // CURLOPT_HEADER writes the header lines into the body, so the Location line with its custom
    // scheme is checked exactly as sent, without libcurl interpreting it.
    const Fetched app = fetch(handle, url("/app"), [](CURL* h) { curl_easy_setopt(h, CURLOPT_HEADER, 1L); });
    EXPECT_NE(app.body.find("\r\nLocation: znd-sc://sc-oauth2-redirect?code=abc\r\n"), std::string::npos) << app.body;
    curl_easy_cleanup(handle);
}

TEST_F(ServiceTestServerTest, BodiesAreMadeInCode)
{
    const std::string wav = makeOneSecondWav();
    // A 44-byte header and 44100 frames of 4 bytes each, 176444 bytes in all.
    EXPECT_EQ(wav.size(), 44u + 44100u * 4u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");

    // 5242883 bytes, an odd number, so a server sending in blocks of any even size has to finish
    // with a partial one.
    constexpr uint64_t size = 5 * 1024 * 1024 + 3;
    http.route("GET", "/track", ServiceAnswer::seededBody(11, size));
    http.route("GET", "/track.wav", ServiceAnswer::wav());
    const Fetched track = fetchOnce(url("/track"));
    EXPECT_EQ(track.body.size(), size);
    EXPECT_EQ(sha256Hex(track.body), seededBodySha256(11, size));
    // The streamed body, the digest and the body built in memory must agree for the same seed and
    // size; tests can then check a large download by digest alone.
    EXPECT_EQ(track.body, makeSeededBody(11, size));
    EXPECT_NE(seededBodySha256(12, size), seededBodySha256(11, size));
    EXPECT_EQ(fetchOnce(url("/track.wav")).body, wav);
}

// libcurl passes each header line complete with its CRLF, so the collected string can be searched
// for whole lines. The return value follows the same rule as in appendBody.
size_t appendHeader(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A route with ranges resumes where the client asks; one without sends the whole body, as a server
// that knows nothing of ranges does.
TEST_F(ServiceTestServerTest, RangesAreAnsweredOnlyWhereAllowed)
{
    constexpr uint64_t kSize = 300000;
    const std::string body = makeSeededBody(21, kSize);
    http.route("GET", "/ranged", ServiceAnswer::seededBody(21, kSize).withRanges());
    http.route("GET", "/whole", ServiceAnswer::seededBody(21, kSize));
    http.route("GET", "/cut",
               ServiceAnswer::seededBody(21, kSize).withFault(ServiceFault::CloseMidBody, 1000).withRanges());
    struct Case {
        const char* name;
        const char* path;
        const char* range;  // null: no Range header
        CURLcode code;
        long status;
        // The expected body runs from this offset up to, but not including, the next field.
        // Content-Range names the last byte instead, so 300000 here is 299999 in the header.
        uint64_t from;
        uint64_t to;
        const char* header;  // a header line the answer carries, or null
        const char* absent;  // one it must not carry, or null
    };
    // In the last case the cut at 1000 counts from the start of the whole body, not of the range:
    // asking from 500 yields bytes 500 to 999, 500 in all, before the connection closes.
    const Case cases[] = {
        {"the rest from an offset", "/ranged", "100000-", CURLE_OK, 206, 100000, kSize,
         "Content-Range: bytes 100000-299999/300000", nullptr},
        {"no range asked", "/ranged", nullptr, CURLE_OK, 200, 0, kSize, "Accept-Ranges: bytes", "Content-Range"},
        {"ranges not allowed", "/whole", "100000-", CURLE_OK, 200, 0, kSize, nullptr, "Accept-Ranges"},
        {"a cut before the range", "/cut", "500-", CURLE_PARTIAL_FILE, 206, 500, 1000, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string headers;
        const Fetched got = fetchOnce(url(c.path), [&](CURL* h) {
            if (c.range)
                curl_easy_setopt(h, CURLOPT_RANGE, c.range);
            curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, appendHeader);
            curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
        });
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.status, c.status);
        // Compared inside EXPECT_TRUE so that a mismatch prints the size received instead of two
        // bodies of up to 300000 bytes.
        EXPECT_TRUE(got.body == body.substr(c.from, c.to - c.from)) << got.body.size() << " bytes";
        if (c.header) {
            // The appended line end makes the match cover the whole value; a longer number would
            // not pass.
            EXPECT_NE(headers.find(std::string(c.header) + "\r\n"), std::string::npos) << headers;
        }
        if (c.absent) {
            EXPECT_EQ(headers.find(c.absent), std::string::npos) << headers;
        }
    }
}

TEST_F(ServiceTestServerTest, ARawPeerSendsItsBytesAsTheyAre)
{
    RawTcpPeer peer;
    std::string why;
    // The answer states no length, so libcurl takes the end of the connection as the end of the
    // body and reports success.
    ASSERT_TRUE(peer.start("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nraw", true, &why)) << why;
    const Fetched result = fetchOnce("http://127.0.0.1:" + std::to_string(peer.port()) + "/stop");
    EXPECT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.body, "raw");
    ASSERT_EQ(peer.requests().size(), 1u);
    // With a start position of 0, rfind can only match at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(peer.requests()[0].rfind("GET /stop HTTP/1.1\r\n", 0), 0u);
    peer.stop();
}

TEST_F(ServiceTestServerTest, WaitingForRequestsIsBounded)
{
    const auto start = Clock::now();
    // No request is ever made, so the wait can only end through its own time limit.
    EXPECT_FALSE(http.waitForRequests(1, std::chrono::milliseconds(50)));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

TEST_F(ServiceTestServerTest, StoppingReleasesAStalledConnectionAtOnce)
{
    ServiceTestServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    server.route("GET", "/stall", ServiceAnswer::seededBody(3, 1 << 20).withFault(ServiceFault::StallAfter, 100));
    Fetched stalled;
    std::thread client([&] { stalled = fetchOnce(server.baseUrl() + "/stall"); });
    // Makes sure that stop() meets a connection in progress; without the wait it could run before
    // the client had connected.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    const auto start = Clock::now();
    server.stop();
    // Taken before the join, so the time measured is the server's alone. The client's result may
    // be read only after the join, since its thread writes it.
    const auto took = Clock::now() - start;
    client.join();
    EXPECT_LT(took, std::chrono::seconds(1));
    // At most 100 of 1048576 bytes were sent, so the transfer must not end as a success.
    EXPECT_NE(stalled.code, CURLE_OK);
}

TEST(ServiceTestServerLifetime, FiftyServersLeaveNoThreadOrDescriptorBehind)
{
    curlGlobalAcquire();
    // One whole server life. There is no call to stop(): the server leaves scope at the end of the
    // lambda, so its destructor has to clean up. A failed ASSERT leaves only the lambda, not the
    // test.
    const auto cycle = [](bool https) {
        ServiceTestServer server(https);
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("GET", "/", ServiceAnswer::text(200, "hi"));
        const Fetched result = fetchOnce(server.baseUrl() + "/", [&](CURL* h) {
            if (https)
                curl_easy_setopt(h, CURLOPT_CAINFO, server.caFile().c_str());
        });
        EXPECT_EQ(result.body, "hi");
    };
    cycle(true);  // first use of TLS and the resolver set up their process-wide state
    const size_t threads = countEntries("/proc/self/task");
    const size_t descriptors = countEntries("/proc/self/fd");
    // Even rounds use HTTPS and odd ones plain HTTP, 25 of each. A leak of one thread or
    // descriptor per server would show as a difference of 25 or 50.
    for (int i = 0; i < 50; ++i)
        cycle(i % 2 == 0);
    EXPECT_EQ(countEntries("/proc/self/task"), threads);
    EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
    curlGlobalRelease();
}

}  // namespace
