/*
 * Feeds readKaraokeReply a table of response bodies and checks that it gives either a parsed reply
 * with an empty error or no reply and a reason.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>

#include "integrations/runtime/ZBKaraokeReply.h"

namespace {

TEST(KaraokeReply, ARefusalAlwaysGivesAReasonWithinItsLength)
{
    const std::string stray(30, '\xA4');   // continuation bytes without a lead byte
    const struct {
        std::string body;
        bool accepted;
        std::string error;
    } cases[] = {
        {R"({"songs":[]})", true, ""},
        {"", false, "no Internet or server not responding"},
        {"[1]", false, "failed to parse server response data"},
        {R"({"error":""})", false, "unknown error"},
        {R"({"error":7})", false, "unknown error"},
        {R"({"error":"Caf\u00e9 closed"})", false, "Caf"},   // the cut falls inside the é
        {"{\"error\":\"Y" + stray + "\"}", false, "unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        cJSON* reply = nullptr;
        // Starts non-empty, so the accepted case also proves that success clears the text.
        std::string error = "stale";
        EXPECT_EQ(readKaraokeReply("test", "http://127.0.0.1/", c.body, 4, &reply, &error), c.accepted);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(reply != nullptr, c.accepted);
        // cJSON_Delete ignores null, so refused bodies need no branch here.
        cJSON_Delete(reply);
    }
}

}  // namespace
