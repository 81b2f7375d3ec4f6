// The blocking request against the loopback service server, asserting what the server received.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "common/ZBPreferences.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "tests/common/Await.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using Map = ZBCurlRequest::Map;
using Clock = std::chrono::steady_clock;

// Gives each test its own loopback server and one libcurl reference. The request objects are
// locals of the test bodies, so they are gone before TearDown() gives the reference back.
class CurlRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the server starts: if the start fails, the ASSERT leaves SetUp(), but
        // TearDown() still runs and releases it.
        curlGlobalAcquire();
        std::string why;
        ASSERT_TRUE(http.start(&why)) << why;
    }
    void TearDown() override
    {
        http.stop();
        curlGlobalRelease();
    }

    // A GET (or another method) with nothing but the URL.
    int plain(ZBCurlRequest& request, const std::string& url, int method = ZBCurlRequest::Get, std::string body = "")
    {
        // Of the trailing arguments, the flag right after the body turns on the verbose trace and
        // the last one selects a multipart form, as other tests here show. Both are off.
        return request.perform(url, nullptr, method, nullptr, nullptr, std::move(body), false, 3, false, false, false);
    }

    // Returns a copy of the newest request. If nothing arrived it is an empty record, so the test
    // fails on a comparison instead of reading past an empty list.
    RecordedRequest last() const
    {
        const std::vector<RecordedRequest> seen = http.requests();
        return seen.empty() ? RecordedRequest{} : seen.back();
    }

    std::string url(const std::string& path) const { return http.baseUrl() + path; }

    // A GET that must end by itself: should it still run after a generous minute, its abort
    // flag ends it, and the test fails on the code (42).
    int plainWithin(ZBCurlRequest& request, const std::string& address)
    {
        // The flag is held through a shared_ptr because the request keeps it beyond this call.
        auto abort = std::make_shared<std::atomic<bool>>(false);
        request.setAbortFlag(abort);
        // The lambda captures by reference, which holds because get() below waits for the thread
        // before this function returns.
        auto result = std::async(std::launch::async, [&] { return plain(request, address); });
        if (result.wait_for(std::chrono::minutes(1) * kSanitizerSlowdown) != std::future_status::ready)
            abort->store(true);
        // Blocks until perform() has returned, also after the abort flag was raised, so the flag
        // is what bounds the wait.
        return result.get();
    }

    ServiceTestServer http;
};

// One row: what the caller passes, then what the server must have received. An empty query or form
// map is handed over as a null pointer.
struct MergeCase {
    const char* name;
    const char* path;
    int method;
    Map query;
    Map form;
    const char* body;
    const char* sentQuery;  // as the server received it
    const char* sentBody;
};

TEST_F(CurlRequestTest, QueryFormAndBodyMergeAsTheServicesExpect)
{
    http.route("GET", "/q", ServiceAnswer::text(200, "ok"));
    http.route("POST", "/q", ServiceAnswer::text(200, "ok"));
    // Each pair goes out as key=value& with only the value escaped, and the last & stays. So
    // "/q?k=v" with a = "v w" becomes k=v&a=v%20w&, with a joining & added after the existing
    // query. A GET carries its body in the query. A POST joins body and form, adding & only when
    // the body does not already end in one. A plus must become %2B, because form decoders read a
    // bare + as a space.
    const MergeCase cases[] = {
        {"query after a query", "/q?k=v", ZBCurlRequest::Get, {{"a", "v w"}}, {}, "", "k=v&a=v%20w&", ""},
        {"query starts one", "/q", ZBCurlRequest::Get, {{"a", "v w"}}, {}, "", "a=v%20w&", ""},
        {"query after a bare ?", "/q?", ZBCurlRequest::Get, {{"a", "1 2"}}, {}, "", "a=1%202&", ""},
        {"keys go unescaped", "/q", ZBCurlRequest::Get, {{"scope*", "r/w"}}, {}, "", "scope*=r%2Fw&", ""},
        {"pairs in key order", "/q", ZBCurlRequest::Get, {{"b", "2"}, {"a", "1"}}, {}, "", "a=1&b=2&", ""},
        {"GET body onto a bare ?", "/q?", ZBCurlRequest::Get, {}, {}, "x=1", "x=1", ""},
        {"GET body after a query", "/q?k=v", ZBCurlRequest::Get, {}, {}, "x=1", "k=v&x=1", ""},
        {"unknown method is a GET", "/q", 7, {}, {}, "x=1", "x=1", ""},
        {"POST body and form", "/q", ZBCurlRequest::Post, {}, {{"b", "2 3"}}, "a=1", "", "a=1&b=2%203&"},
        {"POST body ending in &", "/q", ZBCurlRequest::Post, {}, {{"b", "2"}}, "a=1&", "", "a=1&b=2&"},
        {"POST form alone", "/q", ZBCurlRequest::Post, {}, {{"code", "x+y"}}, "", "", "code=x%2By&"},
        {"POST keeps query and body apart", "/q", ZBCurlRequest::Post, {{"a", "1"}}, {}, "{\"j\":1}", "a=1&",
         "{\"j\":1}"},
    };
    // One object runs through all the rows, so a method, query or body left over from an earlier
    // row would show up in a later one.
    ZBCurlRequest request(false);
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(request.perform(url(c.path), nullptr, c.method, c.query.empty() ? nullptr : &c.query,
                                  c.form.empty() ? nullptr : &c.form, c.body, false, 3, false, false, false),
                  0);
        const RecordedRequest seen = last();
        EXPECT_EQ(seen.rawQuery, c.sentQuery);
        EXPECT_EQ(seen.body, c.sentBody);
        EXPECT_EQ(seen.method, c.method == ZBCurlRequest::Post ? "POST" : "GET");
    }
}

TEST_F(CurlRequestTest, BodiesHoldingZeroBytesArriveWhole)
{
    http.route("POST", "/bin", ServiceAnswer::empty());
    http.route("PUT", "/bin", ServiceAnswer::empty());
    http.route("DELETE", "/bin", ServiceAnswer::empty());
    // The length is needed: built from the bare literal, the string would end at the zero byte and
    // hold only "head".
    const std::string body("head\0tail", 9);
    ZBCurlRequest request(false);
    for (int method : {ZBCurlRequest::Post, ZBCurlRequest::Put, ZBCurlRequest::Delete}) {
        ASSERT_EQ(plain(request, url("/bin"), method, body), 0);
        EXPECT_EQ(last().body, body);
    }
    EXPECT_EQ(last().method, "DELETE");
    // Requests are recorded in order of arrival, so index 1 is the second method of the loop.
    EXPECT_EQ(http.requests()[1].method, "PUT");
}

TEST_F(CurlRequestTest, EscapeKeepsExactlyTheUnreservedCharacters)
{
    ZBCurlRequest request(false);
    for (int byte = 0; byte < 256; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        // The range check comes first because isalnum depends on the locale for bytes above 127,
        // and those must be escaped in any locale.
        const bool unreserved = (byte < 128 && std::isalnum(byte)) || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        // Room for the percent sign, two upper-case digits and the terminator: byte 47 gives
        // "%2F". Byte 0 must give "%00", so escape() has to go by the length of the text and not
        // by a terminator.
        char expected[4];
        std::snprintf(expected, sizeof expected, "%%%02X", byte);
        EXPECT_EQ(request.escape(text), unreserved ? text : std::string(expected)) << "byte " << byte;
        EXPECT_EQ(request.unescape(request.escape(text)), text);
    }
}

TEST_F(CurlRequestTest, MultipartSendsPartsInKeyOrderWithoutExpect)
{
    http.route("POST", "/songbook", ServiceAnswer::json(200, "{}"));
    http.route("GET", "/songbook", ServiceAnswer::json(200, "{}"));
    const std::string songs(2 * 1024 * 1024, 's');  // large enough for libcurl to want 100-continue
    const Map form{{"venue", "42"}, {"songbook", songs}, {"api_key", "k"}};
    ZBCurlRequest request(false);
    // With the multipart flag the parts come from the form alone, and the body text is left out.
    // The map sorts its keys, hence api_key, songbook, venue, whatever order they were written in.
    ASSERT_EQ(request.perform(url("/songbook"), nullptr, ZBCurlRequest::Post, nullptr, &form, "ignored", false, 3,
                              false, false, true),
              0);
    RecordedRequest seen = last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_FALSE(seen.hasHeader("Expect"));
    // An ASSERT, because the lines below index three parts.
    ASSERT_EQ(seen.parts.size(), 3u);
    EXPECT_EQ(seen.parts[0].name, "api_key");
    EXPECT_EQ(seen.parts[1].name, "songbook");
    // Only the songbook part is sent as a file with a name. The venue part checked below stays a
    // plain field.
    EXPECT_EQ(seen.parts[1].fileName, "songbook1.json");
    EXPECT_EQ(seen.parts[1].data, songs);
    EXPECT_EQ(seen.parts[2].name, "venue");
    EXPECT_EQ(seen.parts[2].fileName, "");

    // Nothing to send at all: the request goes out as a GET.
    ASSERT_EQ(request.perform(url("/songbook"), nullptr, ZBCurlRequest::Post, nullptr, nullptr, "", false, 3, false,
                              false, true),
              0);
    EXPECT_EQ(last().method, "GET");
}

TEST_F(CurlRequestTest, StatusesAndFailuresAreReportedApart)
{
    http.route("GET", "/typed", ServiceAnswer::json(200, "{}"));
    http.route("GET", "/moved", ServiceAnswer::redirect("/typed"));
    ZBCurlRequest request(false);
    ASSERT_EQ(plain(request, url("/typed")), 0);
    EXPECT_EQ(request.getContentType(), "application/json");

    // An HTTP error is no transfer failure: the caller reads the status and the page.
    EXPECT_EQ(plain(request, url("/missing")), 0);
    EXPECT_EQ(request.getResponseCode(), 404);
    EXPECT_EQ(request.getResponse(), "not found");
    EXPECT_EQ(request.getResponseSize(), 9);
    // copyResponse() is given no size, so the caller has to provide getResponseSize() bytes
    // beforehand.
    std::string copy(9, '\0');
    request.copyResponse(copy.data());
    EXPECT_EQ(copy, "not found");

    // Redirects are not followed.
    EXPECT_EQ(plain(request, url("/moved")), 0);
    EXPECT_EQ(request.getResponseCode(), 302);
    EXPECT_EQ(request.findResponseHeader("location"), "/typed");
    // One request each for /typed, /missing and /moved. Following the redirect would have made a
    // fourth.
    EXPECT_EQ(http.requests().size(), 3u);

    // A refused connection: code 7, status 0, the content type of the last answer that had one.
    EXPECT_EQ(plain(request, "http://127.0.0.1:1/"), 7);
    EXPECT_EQ(request.getResponseCode(), 0);
    EXPECT_EQ(request.getContentType(), "text/plain");
    EXPECT_TRUE(request.getResponseHeaders().empty());
}

TEST_F(CurlRequestTest, AgentIsOursUnlessTheCallerNamesOne)
{
    http.route("GET", "/", ServiceAnswer::text(200, "ok"));
    ZBCurlRequest request(false);
    ASSERT_EQ(plain(request, url("/")), 0);
    EXPECT_EQ(last().header("User-Agent"), "zembra-agent/1.0");
    // The caller's agent must replace the default.
    const Map headers{{"User-Agent", "Venue/2"}, {"X-Tidal-SessionId", "s1"}};
    ASSERT_EQ(request.perform(url("/"), &headers, ZBCurlRequest::Get, nullptr, nullptr, "", false, 3, false, false,
                              false),
              0);
    EXPECT_EQ(last().header("user-agent"), "Venue/2");
    EXPECT_EQ(last().header("x-tidal-sessionid"), "s1");
}

TEST_F(CurlRequestTest, CookiesLiveInTheObjectThatAskedForThem)
{
    http.route("GET", "/login", ServiceAnswer::text(200, "in").withCookie("sessionid=bfshgjqswzh; Path=/"));
    http.route("GET", "/me", ServiceAnswer::text(200, "me"));
    ZBCurlRequest withCookies(true);
    ZBCurlRequest without(false);
    ASSERT_EQ(plain(withCookies, url("/login")), 0);
    ASSERT_EQ(plain(withCookies, url("/me")), 0);  // the handle is reset in between
    EXPECT_EQ(last().header("Cookie"), "sessionid=bfshgjqswzh");

    testing::internal::CaptureStdout();
    withCookies.dumpCookies();
    const std::string dump = testing::internal::GetCapturedStdout();
    // rfind with position 0 is a starts-with test. It pins the heading and the numbering and
    // leaves the rest of the cookie line open.
    EXPECT_EQ(dump.rfind("Cookies, curl knows:\n[1]: ", 0), 0u) << dump;
    EXPECT_EQ(dump.find("bfshgjqswzh"), std::string::npos) << "a cookie value was shown";

    // This object is offered the same cookie and must ignore it: storing cookies is chosen at
    // construction, per object.
    ASSERT_EQ(plain(without, url("/login")), 0);
    ASSERT_EQ(plain(without, url("/me")), 0);
    EXPECT_FALSE(last().hasHeader("Cookie"));

    withCookies.clearCookies();
    // /me sets no cookie, so after this request the list is still empty for the dump below.
    ASSERT_EQ(plain(withCookies, url("/me")), 0);
    EXPECT_FALSE(last().hasHeader("Cookie"));
    testing::internal::CaptureStdout();
    withCookies.dumpCookies();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cookies, curl knows:\n(none)\n");
}

TEST_F(CurlRequestTest, HeadProbesConnectivity)
{
    http.route("GET", "/", ServiceAnswer::text(200, "home"));
    ZBCurlRequest request(false);
    EXPECT_TRUE(request.performHead(url("/"), false, 3));
    EXPECT_EQ(last().method, "HEAD");
    // The server did answer, yet the getters show no trace of the probe: its outcome is the return
    // value alone.
    EXPECT_EQ(request.getResponseCode(), 0);
    EXPECT_TRUE(request.getResponse().empty());
    EXPECT_TRUE(request.getResponseHeaders().empty());
    EXPECT_FALSE(request.performHead("http://127.0.0.1:1/", false, 3));
}

TEST_F(CurlRequestTest, HeaderLinesAndTheirMap)
{
    http.route("GET", "/h", ServiceAnswer::text(200, "ok").withHeader("X-Dup", "first").withHeader("X-Dup", "second"));
    ZBCurlRequest request(false);
    ASSERT_EQ(plain(request, url("/h")), 0);
    const std::vector<std::string> lines = request.getResponseHeaders();
    // At least the status line, one header and the closing blank line.
    ASSERT_GE(lines.size(), 3u);
    // The lines are kept raw, with their line ends, and the blank line that closes the header
    // block is kept too.
    EXPECT_EQ(lines.front(), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(lines.back(), "\r\n");
    // The map drops the line ends and takes every line: the status line and the blank line become
    // keys with empty values. Of repeated headers the last wins. Its keys are case-sensitive,
    // while findResponseHeader() ignores case.
    const Map map = request.getResponseHeadersMap();
    EXPECT_EQ(map.at("HTTP/1.1 200 OK"), "");
    EXPECT_EQ(map.at(""), "");
    EXPECT_EQ(map.at("X-Dup"), "second");
    EXPECT_EQ(map.count("x-dup"), 0u);
    EXPECT_EQ(request.findResponseHeader("x-dup"), "second");
    EXPECT_EQ(request.findResponseHeader("CONTENT-TYPE"), "text/plain");
    // An absent header reads as empty text, so a caller cannot tell it from a header without a
    // value.
    EXPECT_EQ(request.findResponseHeader("X-Absent"), "");
}

TEST_F(CurlRequestTest, VerboseOutputShowsNoCredential)
{
    http.route("GET", "/me", ServiceAnswer::text(200, "me").withCookie("sessionid=c00k1e; Path=/"));
    ZBCurlRequest request(true);
    const Map headers{{"Authorization", "Bearer t0k3n"}};
    testing::internal::CaptureStderr();
    request.perform(url("/me"), &headers, ZBCurlRequest::Get, nullptr, nullptr, "", true, 3, false, false, false);
    // The second request is needed because the cookie first arrives in a reply and only then goes
    // out. The trace thus covers it in both directions.
    request.perform(url("/me"), &headers, ZBCurlRequest::Get, nullptr, nullptr, "", true, 3, false, false, false);
    const std::string trace = testing::internal::GetCapturedStderr();
    // Shows that there is a trace at all. With an empty one the two checks below would pass for
    // nothing.
    EXPECT_NE(trace.find("GET /me HTTP/1.1"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("t0k3n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("c00k1e"), std::string::npos) << trace;
    // The cookie really was sent, so its absence from the trace comes from masking it there.
    EXPECT_EQ(last().header("Cookie"), "sessionid=c00k1e");
}

TEST_F(CurlRequestTest, OnlyHttpAndHttpsAreSpoken)
{
    ZBCurlRequest request(false);
    // Refused by scheme before anything is opened, which is why the response stays empty.
    EXPECT_EQ(plain(request, "file:///etc/hostname"), 1);  // CURLE_UNSUPPORTED_PROTOCOL
    EXPECT_TRUE(request.getResponse().empty());
}

TEST_F(CurlRequestTest, HttpsNeedsTheConfiguredCa)
{
    // A second server, this one speaking TLS under its own CA. The fixture's plain server is idle
    // here.
    ServiceTestServer https(true);
    std::string why;
    ASSERT_TRUE(https.start(&why)) << why;
    https.route("GET", "/secure", ServiceAnswer::text(200, "locked"));
    ZBCurlRequest request(false);
    request.setTransportSettings({https.caFile(), 30});
    ASSERT_EQ(plain(request, https.baseUrl() + "/secure"), 0);
    EXPECT_EQ(request.getResponse(), "locked");
    // New settings must count from the next request of the same object. The connection verified
    // under the earlier CA must not be reused, or this request would succeed.
    request.setTransportSettings({"", 30});
    EXPECT_EQ(plain(request, https.baseUrl() + "/secure"), 60);  // CURLE_PEER_FAILED_VERIFICATION
    EXPECT_EQ(request.getResponseCode(), 0);
}

TEST_F(CurlRequestTest, ASilentServerEndsAtTheStallLimit)
{
    // The delay is 20 seconds, far beyond the stall limit of one second, so an ending in time can
    // only come from the limit.
    http.route("GET", "/silent", ServiceAnswer::text(200, "never").withDelay(20000));
    // Sends one byte of a 1 MiB body and then nothing, so the stall is also tried in the middle of
    // a reply.
    http.route("GET", "/stall", ServiceAnswer::seededBody(5, 1 << 20).withFault(ServiceFault::StallAfter, 1));
    ZBCurlRequest request(false);
    request.setTransportSettings({"", 1});
    for (const char* path : {"/silent", "/stall"}) {
        SCOPED_TRACE(path);
        const auto start = Clock::now();
        EXPECT_EQ(plain(request, url(path)), 28);  // CURLE_OPERATION_TIMEDOUT
        // libcurl averages the speed over up to five seconds: the byte sent before the stall
        // holds the end back a little.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4000));
        // For /stall the status line had already arrived. A failed transfer still reports 0, so a
        // caller cannot take a broken reply for a complete one.
        EXPECT_EQ(request.getResponseCode(), 0);
    }
}

TEST_F(CurlRequestTest, TheAbortFlagEndsARequestAtOnce)
{
    http.route("GET", "/silent", ServiceAnswer::text(200, "never").withDelay(20000));
    ZBCurlRequest request(false);
    auto abort = std::make_shared<std::atomic<bool>>(false);
    request.setAbortFlag(abort);
    Clock::time_point flagged;
    std::thread shutdown([&] {
        // Raising the flag only after the server has the request makes the abort hit a transfer
        // that is waiting for its reply, not one that has yet to start.
        if (http.waitForRequests(1, std::chrono::seconds(5))) {
            flagged = Clock::now();
            abort->store(true);
        }
    });
    const int result = plain(request, url("/silent"));
    // Taken before the join, so that waiting for the thread does not count. The join must still
    // come before flagged is read, since the other thread writes it.
    const auto ended = Clock::now();
    shutdown.join();
    EXPECT_EQ(result, 42);  // CURLE_ABORTED_BY_CALLBACK
    // libcurl calls its progress callback only about once a second on an idle transfer, so this
    // bound requires the flag to be looked at more often than that.
    EXPECT_LT(ended - flagged, std::chrono::milliseconds(200));
}

TEST_F(CurlRequestTest, OneObjectKeepsItsConnection)
{
    http.route("GET", "/a", ServiceAnswer::text(200, "a"));
    ZBCurlRequest request(false);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(plain(request, url("/a")), 0);
    const std::vector<RecordedRequest> seen = http.requests();
    ASSERT_EQ(seen.size(), 5u);
    // The connection has to survive the reset of the handle between requests. A new one each time
    // would repeat the connection set-up for each call.
    for (const RecordedRequest& one : seen)
        EXPECT_EQ(one.connection, seen[0].connection);
}

// The transport reads the CA file, the stall time and the other limits from the program's settings.
TEST_F(CurlRequestTest, TransportSettingsComeFromThePreferences)
{
    // The preferences are one global object. Finding one here would mean that another test left
    // its settings behind.
    ASSERT_EQ(getPreferences(), nullptr);
    // mkdtemp overwrites the six X in place, so the path has to be a writable string.
    std::string folder = (std::filesystem::temp_directory_path() / "norvik-prefs-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    {
        // The variables are set before loadPreferences(), so that it works in the temporary folder
        // and not in the user's own.
        ScopedEnvironment home("HOME", folder);
        ScopedEnvironment config("XDG_CONFIG_HOME", folder + "/.config");
        ScopedEnvironment data("XDG_DATA_HOME", folder + "/data");
        loadPreferences();
        ServiceTestServer https(true);
        std::string why;
        ASSERT_TRUE(https.start(&why)) << why;
        https.route("GET", "/silent", ServiceAnswer::text(200, "never").withDelay(20000));
        https.route("GET", "/ok", ServiceAnswer::text(200, "fine"));
        getPreferences()->setString("ServiceCaFile", https.caFile().c_str(), false, ZBPreferences::Program);
        getPreferences()->setInt("ServiceStallSeconds", 1, false, ZBPreferences::Program);
        const struct {
            const char* name;
            int value;
        } limits[] = {{"ServiceRequestTimeoutSeconds", 7}, {"ServiceMinimumBytesPerSecond", 512},
                      {"ServiceRateWindowSeconds", 9}, {"ServiceMaxReplyMegabytes", 3}};
        for (const auto& limit : limits)
            getPreferences()->setInt(limit.name, limit.value, false, ZBPreferences::Program);
        const ZBTransportSettings read = ZBTransportSettings::fromPreferences();
        EXPECT_EQ(read.caFile, https.caFile());
        EXPECT_EQ(read.stallSeconds, 1);
        EXPECT_EQ(read.requestTimeoutSeconds, 7);
        EXPECT_EQ(read.minimumBytesPerSecond, 512);
        EXPECT_EQ(read.rateWindowSeconds, 9);
        // The setting counts megabytes and the field bytes: 3 << 20 is 3145728.
        EXPECT_EQ(read.maxReplyBytes, 3 << 20);

        // No settings are handed to this object. Its HTTPS request can succeed only if it picks up
        // the CA file from the preferences by itself.
        ZBCurlRequest request(false);
        EXPECT_EQ(plain(request, https.baseUrl() + "/ok"), 0);
        EXPECT_EQ(request.getResponse(), "fine");

        // The console test request fetches the address its setting names, and nothing without one.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(curlTestRequest());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "service not configured\n");
        getPreferences()->setString("ServiceCurlTestUrl", (https.baseUrl() + "/ok").c_str(), false,
                                    ZBPreferences::Program);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(curlTestRequest());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.rfind("status: 200\ntype: text/plain\nHeader: HTTP/1.1 200 OK\n", 0), 0u) << printed;
        EXPECT_NE(printed.find("\nContent:\nfine\n"), std::string::npos) << printed;
        const auto start = Clock::now();
        // The one-second stall limit has to act here: the request limit of 7 seconds would end it
        // only after the 2.5 seconds allowed below.
        EXPECT_EQ(plain(request, https.baseUrl() + "/silent"), 28);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
        // Done while the variables still point at the temporary folder, and before that folder is
        // removed.
        deletePreferences();
    }
    std::filesystem::remove_all(folder);
}

// A server that drips a byte now and then satisfies libcurl's own low-speed check (a byte a
// second): the time limit and the minimum rate end the request all the same.
TEST_F(CurlRequestTest, ADrippingServerEndsAtTheTimeLimitOrBelowTheMinimumRate)
{
    // The two routes lie on either side of the 1024 bytes/s used below: /drip stays under it,
    // while /steady, sending 16 KiB at a time, stays over it.
    http.route("GET", "/drip", ServiceAnswer::seededBody(8, 1 << 20).withDrip(1, 20));
    http.route("GET", "/steady", ServiceAnswer::seededBody(9, 256 << 10).withDrip(16 << 10, 20));
    struct Case {
        const char* name;
        const char* path;
        int32_t requestSeconds;
        long callerMs;
        int32_t bytesPerSecond;
        int32_t windowSeconds;
        int code;
        const char* logged;
    };
    // A zero leaves that limit out, and 3600 seconds puts the request limit out of reach, so each
    // row meets one limit at a time. Only the rate check writes a log line of its own, hence the
    // null texts.
    const Case cases[] = {
        {"the transport's time limit", "/drip", 1, 0, 0, 0, CURLE_OPERATION_TIMEDOUT, nullptr},
        {"the caller's own time limit first", "/drip", 3600, 1000, 0, 0, CURLE_OPERATION_TIMEDOUT, nullptr},
        {"below the minimum rate", "/drip", 3600, 0, 1024, 1, CURLE_OPERATION_TIMEDOUT,
         "' moved fewer than 1024 bytes/s over 1 s; ended"},
        {"a slow but working line", "/steady", 3600, 0, 1024, 1, CURLE_OK, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBTransportSettings settings;
        settings.requestTimeoutSeconds = c.requestSeconds;
        settings.minimumBytesPerSecond = c.bytesPerSecond;
        settings.rateWindowSeconds = c.windowSeconds;
        ZBCurlRequest request(false);
        request.setTransportSettings(settings);
        // The second argument of 0 sets no size cap for the caller, so the transport's own stays
        // in force.
        request.setResponseLimits(c.callerMs, 0);
        int code = -1;
        const std::string log =
            capturedLog([&] { code = plainWithin(request, url(std::string(c.path) + "?sig=s3cr3t")); });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(request.getResponseCode(), c.code == CURLE_OK ? 200 : 0);
        if (c.logged) {
            EXPECT_TRUE(logContains(log, "http: error: '" + url(c.path) + c.logged)) << log;
        }
        EXPECT_FALSE(logContains(log, "s3cr3t")) << log;
    }
}

TEST_F(CurlRequestTest, RepliesBeyondTheCapAreRefusedWithALogLine)
{
    constexpr int64_t kMiB = 1 << 20;
    http.route("GET", "/sized", ServiceAnswer::seededBody(3, 2 * kMiB));
    // A chunked reply announces no length, so the cap can act only once the data has grown past
    // it. That is why this row ends with a write error, while the announced one is refused by its
    // size.
    http.route("GET", "/unsized", ServiceAnswer::seededBody(3, 2 * kMiB).withFault(ServiceFault::Chunked));
    http.route("GET", "/huge", ServiceAnswer::seededBody(3, 17 * kMiB));
    struct Case {
        const char* name;
        const char* path;
        int64_t transportCap;
        size_t callerCap;
        int code;
        size_t capLogged;  // 0: no refusal
    };
    const Case cases[] = {
        {"announced above the cap", "/sized", kMiB, 0, CURLE_FILESIZE_EXCEEDED, kMiB},
        {"growing past the cap", "/unsized", kMiB, 0, CURLE_WRITE_ERROR, kMiB},
        {"the default cap of 16 MiB", "/huge", ZBTransportSettings{}.maxReplyBytes, 0, CURLE_FILESIZE_EXCEEDED,
         16 * kMiB},
        {"the caller's cap instead", "/sized", kMiB, 4 * kMiB, CURLE_OK, 0},
        {"under the cap", "/unsized", 4 * kMiB, 0, CURLE_OK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBTransportSettings settings;
        settings.maxReplyBytes = c.transportCap;
        // The name opens the log line, in place of the "http" seen in the other tests.
        settings.logName = "Tidal";
        ZBCurlRequest request(false);
        request.setTransportSettings(settings);
        request.setResponseLimits(0, c.callerCap);
        int code = -1;
        const std::string log = capturedLog([&] { code = plain(request, url(std::string(c.path) + "?token=t0k")); });
        EXPECT_EQ(code, c.code);
        if (c.capLogged) {
            // What had arrived before the refusal is dropped, so no caller sees a cut-off reply.
            EXPECT_TRUE(request.getResponse().empty());
            EXPECT_TRUE(logContains(log, "Tidal: error: the reply of '" + url(c.path) + "' is larger than " +
                                             std::to_string(c.capLogged) + " bytes; refused"))
                << log;
        } else {
            EXPECT_EQ(request.getResponseSize(), 2 * kMiB);
            EXPECT_FALSE(logContains(log, "refused")) << log;
        }
        EXPECT_FALSE(logContains(log, "t0k")) << log;
    }
}

// A request that could not carry every transport option (here the CA file) goes out without it
// nowhere: it is not sent at all, and says why.
TEST_F(CurlRequestTest, ARequestWhoseTransportOptionFailsIsNotSent)
{
    http.route("GET", "/x", ServiceAnswer::text(200, "x"));
    ZBTransportSettings settings;
    // libcurl refuses option texts above 8000000 bytes with code 43, CURLE_BAD_FUNCTION_ARGUMENT,
    // which gives a failing option without needing a broken file.
    settings.caFile = std::string(9'000'000, 'c');  // longer than libcurl takes any option text
    ZBCurlRequest request(false);
    request.setTransportSettings(settings);
    const std::string log = capturedLog([&] {
        EXPECT_EQ(plain(request, url("/x")), CURLE_BAD_FUNCTION_ARGUMENT);
        // The probe returns only true or false, so the reason for its failure is found in the log
        // alone.
        EXPECT_FALSE(request.performHead(url("/x"), false, 3));
    });
    EXPECT_TRUE(http.requests().empty());
    EXPECT_EQ(request.getResponseCode(), 0);
    // One line from the GET and one from the probe: both ways of sending have to check their
    // options.
    EXPECT_EQ(logCount(log, "http: error: transport option refused (43, "), 2u) << log;
    EXPECT_TRUE(logContains(log, "; '" + url("/x") + "' not sent")) << log;
}

}  // namespace
