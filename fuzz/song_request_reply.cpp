// Song-request replies: the bytes as a song-request service's token reply, through
// readTokenReply into ZBTokenHolder by takeTokenReply at a fixed time. Each text is the reply's
// member of that name when it is a string, else empty; a reply without an access token changes
// nothing; a taken one holds its access token, keeps the old refresh token when it brings none,
// and expires its lifetime after now.

#include <cjson/cJSON.h>

#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "integrations/songrequest/ZBSongRequestShared.h"

namespace {

std::string stringMember(const cJSON* reply, const char* name)
{
    const cJSON* member = cJSON_GetObjectItemCaseSensitive(reply, name);
    return cJSON_IsString(member) && member->valuestring ? member->valuestring : "";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cJSON* reply = cJSON_ParseWithLength(reinterpret_cast<const char*>(data), size);
    if (!reply)
        return 0;
    const ZBTokenReply tokens = readTokenReply(reply);
    FUZZ_CHECK(tokens.accessToken == stringMember(reply, "access_token"), "another access token than the reply's");
    FUZZ_CHECK(tokens.refreshToken == stringMember(reply, "refresh_token"), "another refresh token than the reply's");
    FUZZ_CHECK(tokens.scope == stringMember(reply, "scope"), "another scope than the reply's");
    cJSON_Delete(reply);

    constexpr int64_t kNow = 1700000000;
    ZBString access("old access"), refresh("old refresh");
    int64_t expiry = 42;
    const ZBTokenHolder holder{&access, &refresh, &expiry, nullptr};
    ZBString error("stale");
    if (!takeTokenReply(tokens, kNow, holder, &error)) {
        FUZZ_CHECK(tokens.accessToken.empty(), "a reply with an access token was refused");
        FUZZ_CHECK(access == ZBString("old access") && refresh == ZBString("old refresh") && expiry == 42,
                   "a refused reply changed the tokens");
        FUZZ_CHECK(!error.isEmpty(), "a refusal without a reason");
        return 0;
    }
    FUZZ_CHECK(access == ZBString(tokens.accessToken), "the access token was not taken");
    FUZZ_CHECK(refresh == ZBString(tokens.refreshToken.empty() ? std::string("old refresh") : tokens.refreshToken),
               "the refresh token was not taken or was lost");
    FUZZ_CHECK((tokens.lifetimeSeconds >= 0) == (expiry >= kNow), "an expiry on the wrong side of now");
    return 0;
}
