/*
 * Feeds token replies with lifetimes of many sizes through readTokenReply and takeTokenReply, and
 * checks that a lifetime is held within 2^40 seconds either way, so that adding it to the current
 * time stays within int64_t.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

#include "integrations/songrequest/ZBSongRequestShared.h"

namespace {

// A token reply's lifetime, as the clients take it at a time of today.
TEST(SongRequestTokenReply, ALifetimeOfAnySizeGivesAnExpiryOnItsSideOfNow)
{
    constexpr int64_t kNow = 1767225600;
    constexpr int64_t kLongest = int64_t(1) << 40;
    const struct {
        const char* expiresIn;
        int64_t lifetime;
    } cases[] = {
        {"3600.4", 3600},
        {"-5", -5},
        {"\"3600\"", 0},
        {"9223372036000000000", kLongest},   // now plus this overflowed the expiry
        {"1e300", kLongest},
        {"1e999", kLongest},
        {"-1e300", -kLongest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiresIn);
        // The value goes in as raw JSON, so each case picks its own type: 3600 in quotes is a
        // string and counts as 0.
        const std::string text = std::string(R"({"access_token":"a","expires_in":)") + c.expiresIn + "}";
        cJSON* reply = cJSON_Parse(text.c_str());
        ASSERT_NE(reply, nullptr);
        const ZBTokenReply tokens = readTokenReply(reply);
        cJSON_Delete(reply);
        EXPECT_EQ(tokens.lifetimeSeconds, c.lifetime);

        ZBString access, refresh("kept");
        int64_t expiry = 0;
        ZBString error;
        ASSERT_TRUE(takeTokenReply(tokens, kNow, ZBTokenHolder{&access, &refresh, &expiry, nullptr}, &error));
        EXPECT_EQ(expiry, kNow + c.lifetime);
        EXPECT_EQ(expiry >= kNow, c.lifetime >= 0);
        // The reply carries no refresh token, so the one already held must survive.
        EXPECT_EQ(refresh, ZBString("kept"));
    }
}

}  // namespace
