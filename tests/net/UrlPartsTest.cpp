#include <gtest/gtest.h>

#include <map>
#include <string>

#include "net/ZBUrlParts.h"

namespace {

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
        parts.host = "untouched";
        ASSERT_EQ(parseUrl(c.url, &parts, false), c.matches);
        if (!c.matches) {
            EXPECT_EQ(parts.host, "untouched");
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
    EXPECT_EQ(parts.user, "dj");
    EXPECT_EQ(parts.fragment, "top");
    EXPECT_EQ(parts.path, "/a/b");
}

TEST(ParseUrl, PrintsItsPartsWhenAsked)
{
    ZBUrlParts parts;
    testing::internal::CaptureStdout();
    const bool matched = parseUrl("app://cb?x=1;y=2&code=abc&state=0", &parts, true);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(matched);
    // Pieces are numbered as they stand in the query, skipped ones included.
    EXPECT_EQ(printed,
              "scheme='app', user='', host='cb', port='', path='', query='x=1;y=2&code=abc&state=0', fragment=''\n"
              "  p1: 'code=abc': code=abc\n"
              "  p2: 'state=0': state=0\n");
}

TEST(ParseUrl, RefusesHugeAddressesBeforeMatching)
{
    ZBUrlParts parts;
    const std::string near = "app://cb/" + std::string(8000, 'p');
    EXPECT_TRUE(parseUrl(near, &parts, false));
    EXPECT_FALSE(parseUrl("app://cb/" + std::string(100 * 1024, 'p'), &parts, false));
    EXPECT_FALSE(parseUrl("app://cb?" + std::string(100 * 1024, 'k') + "=v", &parts, false));
}

}  // namespace
