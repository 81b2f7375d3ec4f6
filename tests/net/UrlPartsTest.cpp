/*
 * Checks parseUrl(), which matches an address against one regular expression, hands out its parts
 * as they stand and decodes the query's pairs into a map. A table covers accepted and refused
 * addresses, and further tests cover the printed form and long input on a small stack. The last
 * test compares the matcher with std::regex on random addresses, using the same expression.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "net/ZBUrlParts.h"

namespace {

// An address with what should come out of it. Cases that must not match stop after the matches
// field, so their expected strings are null pointers and must not be compared.
struct UrlCase {
    const char* name;
    std::string url;
    bool matches;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    std::map<std::string, std::string> params;
};

TEST(ParseUrl, SplitsRedirectAddresses)
{
    // The query is cut at '&' and a piece counts only with a single '='. In "x=1;a=b&c=d" the
    // first piece has two and is skipped, so only c=d reaches the map, while the query part keeps
    // the whole text.
    const UrlCase cases[] = {
        {"app scheme with hyphen, no path", "znd-sc://sc-oauth2-redirect?code=abc&state=0", true, "znd-sc",
         "sc-oauth2-redirect", "", "", "code=abc&state=0", {{"code", "abc"}, {"state", "0"}}},
        {"path and port", "https://127.0.0.1:8443/v1/x?a=1", true, "https", "127.0.0.1", "8443", "/v1/x", "a=1",
         {{"a", "1"}}},
        {"app host and path", "app://cb/p?code=abc&state=0", true, "app", "cb", "", "/p", "code=abc&state=0",
         {{"code", "abc"}, {"state", "0"}}},
        {"trailing &", "app://cb?code=abc&", true, "app", "cb", "", "", "code=abc", {{"code", "abc"}}},
        {"an empty value is kept", "znd://sc-oauth2-redirect?error=access_denied&error_description=", true, "znd",
         "sc-oauth2-redirect", "", "", "error=access_denied&error_description=",
         {{"error", "access_denied"}, {"error_description", ""}}},
        {"a= alone", "app://cb?a=", true, "app", "cb", "", "", "a=", {{"a", ""}}},
        {"values are decoded, parts are not", "app://cb?msg=a%20b%26c", true, "app", "cb", "", "", "msg=a%20b%26c",
         {{"msg", "a b&c"}}},
        {"a piece with two = is skipped", "app://cb?x=1;a=b&c=d", true, "app", "cb", "", "", "x=1;a=b&c=d",
         {{"c", "d"}}},
        {"the later key wins", "app://cb?k=1&k=2", true, "app", "cb", "", "", "k=1&k=2", {{"k", "2"}}},
        {"a blank in the path", "app://cb/my path?code=1", false},
        {"a blank in the host", "app://c b?code=1", false},
        {"a six-digit port", "http://host:123456/", false},
        {"a piece with two = and no other separator", "app://cb?a=b=c", false},
        {"no host", "app://?code=1", false},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZBUrlParts parts;
        // A marker that shows whether a refused address wrote to its output.
        parts.host = "untouched";
        ASSERT_EQ(parseUrl(c.url, &parts, false), c.matches);
        if (!c.matches) {
            EXPECT_EQ(parts.host, "untouched");
            // Goes on before the comparisons below, which would read the null expected strings.
            continue;
        }
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.query, c.query);
        EXPECT_EQ(parts.params, c.params);
    }
}

TEST(ParseUrl, UserAndFragmentComeApart)
{
    ZBUrlParts parts;
    ASSERT_TRUE(parseUrl("https://dj@example.org:80/a/b?x=1#top", &parts, false));
    // The separators '@' and '#' belong to neither part.
    EXPECT_EQ(parts.user, "dj");
    EXPECT_EQ(parts.fragment, "top");
    EXPECT_EQ(parts.path, "/a/b");
}

TEST(ParseUrl, PrintsItsPartsWhenAsked)
{
    ZBUrlParts parts;
    testing::internal::CaptureStdout();
    const bool matched = parseUrl("app://cb?x=1;y=2&code=abc&state=0", &parts, true);
    // Ends the capture before the first ASSERT, which could otherwise leave the test with standard
    // output still redirected.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(matched);
    // Pieces are numbered as they stand in the query, skipped ones included.
    EXPECT_EQ(printed,
              "scheme='app', user='', host='cb', port='', path='', query='x=1;y=2&code=abc&state=0', fragment=''\n"
              "  p1: 'code=abc': code=abc\n"
              "  p2: 'state=0': state=0\n");
}

// Runs work on a thread with a small stack, as a library's worker thread may have.
void onSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create()
    // takes, so the work travels through the void pointer instead.
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    // The cast only gets the address through the void pointer; the thread turns it back into a
    // pointer to const before calling it.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    // The thread uses the caller's function object, so this must wait until the work is done
    // before returning.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(ParseUrl, LongAddressesMatchOnASmallStackAndHugeOnesAreRefused)
{
    onSmallStack([] {
        ZBUrlParts parts;
        // 512 KiB shared among some 8,000 characters is about 65 bytes for each, too little for a
        // matcher that recurses per character.
        EXPECT_TRUE(parseUrl("app://cb/" + std::string(8000, 'p'), &parts, false));
        // The 8,000 letters and the slash before them.
        EXPECT_EQ(parts.path.size(), 8001u);
        EXPECT_TRUE(parseUrl("app://cb?code=" + std::string(8000, 'c'), &parts, false));
        EXPECT_EQ(parts.params["code"].size(), 8000u);
        EXPECT_FALSE(parseUrl("app://cb/" + std::string(100 * 1024, 'p'), &parts, false));
        EXPECT_FALSE(parseUrl("app://cb?" + std::string(100 * 1024, 'k') + "=v", &parts, false));
    });
}

// The breadth-first matcher must split every address as the usual backtracking matcher of the
// same expression does: addresses built from the pieces where the two could differ (a "|" inside
// a value or between pairs, "@" and "#" inside a host, shortened hosts before a fragment).
TEST(ParseUrl, SplitsShortAddressesAsTheBacktrackingMatcherDoes)
{
    // Built from the parser's own expression, so the two sides can differ only in how they match.
    const std::regex backtracking(urlPattern(), std::regex::ECMAScript);
    const std::vector<std::string> pieces = {"ht-tp://", "a", "b@", "@", ":", ":80", ":123456", "/p", "/a&b",
                                             "?",        "k=v", "=", "&", ";", "|", "#", "#f", " ", "x|y=z", "?b"};
    std::mt19937 random(20261215);
    int matched = 0;
    for (int round = 0; round < 40000; ++round) {
        std::string url;
        // One to seven pieces for each address.
        const int count = 1 + static_cast<int>(random() % 7);
        for (int i = 0; i < count; ++i)
            url += pieces[random() % pieces.size()];
        std::smatch expected;
        const bool expectedMatch = std::regex_match(url, expected, backtracking);
        ZBUrlParts parts;
        ASSERT_EQ(parseUrl(url, &parts, false), expectedMatch) << url;
        if (!expectedMatch)
            continue;
        ++matched;
        // The numbers are capture groups of urlPattern(). Adding or removing a parenthesis there
        // shifts them, and this list has to follow.
        const std::vector<std::pair<std::string, int>> got = {{parts.scheme, 2}, {parts.user, 4},  {parts.host, 5},
                                                              {parts.port, 7},   {parts.path, 8},  {parts.query, 10},
                                                              {parts.fragment, 15}};
        for (const auto& [text, group] : got)
            ASSERT_EQ(text, expected[group].matched ? expected[group].str() : std::string()) << url << " group " << group;
    }
    // Guards against a run that proves little because nearly all the addresses were refused: more
    // than a tenth of the 40,000 must match and have their parts compared.
    EXPECT_GT(matched, 4000);
}

}  // namespace
