// Service replies from a stranger to muvikaApiParseResponse. Layout: byte 0 picks the method of
// the request the reply answers (low four bits) and, with bit 4, seals the text of the reply's
// "data" member under the session's key first, so the fuzzer also reaches what lies behind the
// authenticator (the opened data and the session completion); the rest is the reply text.
// Whatever the bytes, the result is one of the codes the module documents, a success hands out a
// terminated text and the reply's method and number are those of the request, every refusal
// except lack of memory leaves a reason in the last error, and only a session_open reply gives
// the session a token, never one over 48 characters.

#include <cjson/cJSON.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "integrations/muvika/MuvikaApi.h"
#include "net/textCoders.h"

namespace {

const char* const kVersion = "3.4.1.27";
const char* const kHash = "0a1b2c3d4e5f60718293";
std::string initialKey;
std::string peerKey;

std::string encoded(const uint8_t* bytes, size_t length)
{
    size_t textLength = 0;
    char* text = base64Encode(bytes, length, &textLength);
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

// Gives root's member name the text; a reply without that member stays without it (and the
// text made for it is freed).
void replaceText(cJSON* root, const char* name, const std::string& text)
{
    cJSON* item = cJSON_CreateString(text.c_str());
    if (item && !cJSON_ReplaceItemInObject(root, name, item))
        cJSON_Delete(item);
}

// The reply with its "data" text replaced by that text sealed for the request, and "signature"
// by the seal's tag. The reply as it was when it is no object or has no such text.
std::string sealedReply(const MuvikaApiSession* session, const std::string& reply)
{
    cJSON* root = cJSON_Parse(reply.c_str());
    const cJSON* data = cJSON_GetObjectItem(root, "data");
    const cJSON* timestamp = cJSON_GetObjectItem(root, "timestamp");
    const cJSON* number = cJSON_GetObjectItem(root, "request_id");
    if (!cJSON_IsString(data) || !cJSON_IsString(timestamp) || !cJSON_IsNumber(number)) {
        cJSON_Delete(root);
        return reply;
    }
    const std::string plain = data->valuestring;
    std::string sealed(plain.size(), '\0');
    uint8_t tag[16];
    cryptoSessionEncrypt(session->sessionState, uint32_t(number->valueint), timestamp->valuestring, plain.data(),
                         sealed.data(), tag, plain.size());
    replaceText(root, "data", encoded(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size()));
    replaceText(root, "signature", encoded(tag, sizeof tag));
    char* printed = cJSON_PrintUnformatted(root);
    std::string result = printed ? printed : reply;
    cJSON_free(printed);
    cJSON_Delete(root);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    FUZZ_CHECK(sodium_init() >= 0, "libsodium does not start");
    uint8_t key[32], seed[32], publicKey[32], secretKey[64];
    std::memset(key, 0x5a, sizeof key);
    std::memset(seed, 0x17, sizeof seed);
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    initialKey = encoded(key, sizeof key);
    peerKey = encoded(publicKey, sizeof publicKey);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int method = data[0] & 15;
    const bool seal = (data[0] & 16) != 0;
    MuvikaApiSession* session = muvikaApiSessionCreate("https://127.0.0.1/cgi-bin/partytymeserver/MuvikaServer",
                                                       kVersion, kHash, initialKey.c_str(), peerKey.c_str(), nullptr);
    FUZZ_CHECK(session != nullptr, "the session cannot be made");
    char* url = nullptr;
    int32_t requestId = 0;
    FUZZ_CHECK(muvikaApiBuildRequest(session, method, "{}", &url, &requestId) == kMuvikaOk, "the request is not built");
    std::free(url);

    std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    if (seal)
        reply = sealedReply(session, reply);
    char* opened = nullptr;
    int replyMethod = -1;
    int32_t replyId = 0;
    muvikaApiSetLastError(nullptr);
    const int code = muvikaApiParseResponse(session, reply.c_str(), &opened, &replyMethod, &replyId);
    FUZZ_CHECK(code == kMuvikaOk || code == kMuvikaOutOfMemory || code == kMuvikaInvalidReply ||
                   code == kMuvikaAuthenticationFailed || code == kMuvikaTokenMismatch || code == kMuvikaMemberFault,
               "an undocumented result code");
    if (code == kMuvikaOk) {
        FUZZ_CHECK(opened != nullptr, "success without data");
        FUZZ_CHECK(replyMethod == method && replyId == requestId, "a reply to another request was taken");
        FUZZ_CHECK(std::strlen(muvikaApiGetLastError()) == 0, "success with an error text");
    } else {
        FUZZ_CHECK(opened == nullptr, "a refusal handed out data");
        FUZZ_CHECK(code == kMuvikaOutOfMemory || std::strlen(muvikaApiGetLastError()) > 0, "a refusal without reason");
    }
    const bool hasToken = session->sessionState->sessionToken != nullptr;
    if (method != kMuvikaSessionOpen)
        FUZZ_CHECK(!hasToken, "a token outside session_open");
    if (hasToken)
        FUZZ_CHECK(std::strlen(session->sessionState->sessionToken) <= size_t(kMuvikaMaxToken), "a token too long");
    std::free(opened);
    muvikaApiSessionFree(session);
    std::free(session);
    return 0;
}
