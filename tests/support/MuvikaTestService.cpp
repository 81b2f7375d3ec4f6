/*
 * Plays the server's side of a sealed request protocol for tests, using libsodium for the ciphers.
 * serve passes the raw query to openRequest, which derives the nonce, opens the data and checks
 * the tag; the answer then goes through replyObject and seal and is printed as JSON. Both
 * directions share nonceOf and muvikaSodiumSeal, so a change to either alters how requests are
 * opened as well as how replies are sealed. sessionOpenReply sets the session key and the agreed
 * flag, which moves later replies from the initial key to the session key.
 */
#include "tests/support/MuvikaTestService.h"

#include <cjson/cJSON.h>
#include <sodium.h>

#include <cstring>

namespace {

// "expand 32-byte k"
const uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// Assembles the word from its bytes, lowest first, so the result does not depend on the machine's
// byte order or on alignment: 65 78 70 61 gives 0x61707865.
uint32_t load32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void store32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// HSalsa20/12 from libsodium's Salsa20/12 block: the block adds its input to the rounds' result,
// so subtracting the input again at the diagonal and the nonce words gives HSalsa's output.
void hsalsa2012(uint8_t* subKey, const uint8_t* input, const uint8_t* key)
{
    uint8_t constants[16];
    for (int i = 0; i < 4; ++i)
        store32(constants + 4 * i, kSigma[i]);
    uint8_t block[64];
    crypto_core_salsa2012(block, input, key, constants);
    // In the 4 x 4 Salsa20 state the constants sit at words 0, 5, 10 and 15 and the input block at
    // words 6 to 9; only these eight words can be undone without the key.
    const int diagonal[4] = {0, 5, 10, 15};
    for (int i = 0; i < 4; ++i)
        store32(subKey + 4 * i, load32(block + 4 * diagonal[i]) - kSigma[i]);
    for (int i = 0; i < 4; ++i)
        store32(subKey + 16 + 4 * i, load32(block + 4 * (6 + i)) - load32(input + 4 * i));
}

// Decodes unpadded URL-safe Base64. Malformed text, trailing characters included, gives the same
// empty string as empty text, so callers check the length they need.
std::string decode(const std::string& text)
{
    std::vector<uint8_t> bytes(text.size() + 3);
    size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

// Splits at "&" and at the first "=" of each piece, without percent-decoding. Pieces with no "="
// are dropped and a repeated name keeps its last value: "a=1&b&a=2=3" gives only a with "2=3".
std::map<std::string, std::string> splitQuery(const std::string& query)
{
    std::map<std::string, std::string> pairs;
    size_t start = 0;
    // When no "&" is left, end is the query's size and start becomes size + 1, which ends the
    // loop.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos)
            pairs[pair.substr(0, equals)] = pair.substr(equals + 1);
        start = end + 1;
    }
    return pairs;
}

}  // namespace

std::string muvikaBase64(const void* bytes, size_t length, bool urlSafe)
{
    const int variant = urlSafe ? sodium_base64_VARIANT_URLSAFE_NO_PADDING : sodium_base64_VARIANT_ORIGINAL;
    // The encoded length counts a terminating zero, which the resize below cuts off: 32 bytes give
    // 43 characters URL-safe and 44 in the standard form.
    std::string text(sodium_base64_encoded_len(length, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), static_cast<const unsigned char*>(bytes), length, variant);
    text.resize(std::strlen(text.c_str()));
    return text;
}

void muvikaSodiumSeal(const uint8_t* key, const uint8_t* nonce, const void* plain, size_t length, uint8_t* tag,
                      uint8_t* sealed)
{
    uint8_t subKey[32];
    // The 24-byte nonce is used in two parts: the first 16 bytes go into the subkey, the last 8
    // into the stream.
    hsalsa2012(subKey, nonce, key);
    // The 32 leading zeros turn into the first key stream bytes, which serve as the one-time
    // Poly1305 key; the plain text is therefore encrypted from stream offset 32 on.
    std::vector<uint8_t> stream(32 + length, 0);
    std::memcpy(stream.data() + 32, plain, length);
    crypto_stream_salsa2012_xor(stream.data(), stream.data(), stream.size(), nonce + 16, subKey);
    std::memcpy(sealed, stream.data() + 32, length);
    // The tag covers the sealed bytes, not the plain ones.
    crypto_onetimeauth_poly1305(tag, sealed, length, stream.data());
}

MuvikaTestService::MuvikaTestService()
{
    // sodium_init returns 1 when the library is already initialised, so several services can exist
    // in one process; only a negative result is a failure.
    if (sodium_init() < 0)
        abort();
    randombytes_buf(initialKey, sizeof initialKey);
    crypto_sign_keypair(signPublic, signSecret);
    crypto_sign_keypair(otherSignPublic, otherSignSecret);
}

std::string MuvikaTestService::initialKeyText() const
{
    return muvikaBase64(initialKey, 32);
}

std::string MuvikaTestService::peerKeyText() const
{
    return muvikaBase64(signPublic, 32);
}

std::string MuvikaTestService::otherSignerKeyText() const
{
    return muvikaBase64(otherSignPublic, 32);
}

// Hashes the id as four little-endian bytes, then timestamp, version, client hash and token, and
// keeps the first 24 of the 32 digest bytes. Version and hash are the service's own members, so a
// request sealed with other values fails its tag check.
void MuvikaTestService::nonceOf(int32_t requestId, const std::string& timestamp, const std::string* tokenText,
                                uint8_t* nonce) const
{
    std::string input(4, '\0');
    store32(reinterpret_cast<uint8_t*>(input.data()), uint32_t(requestId));
    input += timestamp + clientVersion + clientHash + (tokenText ? *tokenText : std::string());
    uint8_t digest[32];
    crypto_hash_sha256(digest, reinterpret_cast<const uint8_t*>(input.data()), input.size());
    std::memcpy(nonce, digest, 24);
}

bool MuvikaTestService::openRequest(const std::string& rawQuery, Request* request)
{
    const auto pairs = splitQuery(rawQuery);
    // session_token is not in this list because a request without it is valid and is opened under
    // the initial key.
    for (const char* name : {"method", "request_id", "timestamp", "client_version", "client_hash", "signature", "data"})
        if (!pairs.count(name))
            return false;
    request->method = pairs.at("method");
    request->requestId = int32_t(std::stol(pairs.at("request_id")));
    request->timestamp = pairs.at("timestamp");
    request->clientVersion = pairs.at("client_version");
    request->clientHash = pairs.at("client_hash");
    request->signature = pairs.at("signature");
    request->data = pairs.at("data");
    request->hasToken = pairs.count("session_token") > 0;
    request->token = request->hasToken ? pairs.at("session_token") : std::string();

    const std::string tag = decode(request->signature);
    const std::string sealed = decode(request->data);
    uint8_t nonce[24];
    nonceOf(request->requestId, request->timestamp, request->hasToken ? &request->token : nullptr, nonce);
    // The key stream undoes itself: XORing the sent bytes gives the data, and sealing the data
    // again gives the sent bytes with the tag they must carry.
    uint8_t expected[16];
    std::vector<uint8_t> opened(sealed.size());
    std::vector<uint8_t> resealed(sealed.size());
    // The tag of this first pass belongs to the wrong bytes and is overwritten by the second pass.
    muvikaSodiumSeal(keyFor(request->hasToken), nonce, sealed.data(), sealed.size(), expected, opened.data());
    muvikaSodiumSeal(keyFor(request->hasToken), nonce, opened.data(), opened.size(), expected, resealed.data());
    // The size test must come first, since the comparison reads 16 bytes from the decoded tag.
    request->authentic = tag.size() == 16 && sodium_memcmp(expected, tag.data(), 16) == 0;
    request->opened.assign(reinterpret_cast<const char*>(opened.data()), opened.size());
    // The lock covers only the history. A request whose tag did not match is recorded too, with
    // authentic false; one lacking a member is not.
    std::lock_guard guard(lock);
    history.push_back(*request);
    return true;
}

void MuvikaTestService::seal(int32_t requestId, const std::string& timestamp, const std::string& plain,
                             std::string* tag, std::string* sealed, bool urlSafe)
{
    uint8_t nonce[24];
    // Replies follow the agreed flag for both the token in the nonce and the key, so the two
    // change together.
    nonceOf(requestId, timestamp, agreed ? &token : nullptr, nonce);
    uint8_t tagBytes[16];
    std::vector<uint8_t> sealedBytes(plain.size());
    muvikaSodiumSeal(keyFor(agreed), nonce, plain.data(), plain.size(), tagBytes, sealedBytes.data());
    *tag = muvikaBase64(tagBytes, 16, urlSafe);
    *sealed = muvikaBase64(sealedBytes.data(), sealedBytes.size(), urlSafe);
}

cJSON* MuvikaTestService::refusalReply(const Request& request, const std::string& errorJson)
{
    cJSON* reply = cJSON_CreateObject();
    cJSON_AddStringToObject(reply, "method", request.method.c_str());
    cJSON_AddNumberToObject(reply, "request_id", request.requestId);
    cJSON_AddStringToObject(reply, "client_version", request.clientVersion.c_str());
    cJSON_AddStringToObject(reply, "client_hash", request.clientHash.c_str());
    cJSON_AddStringToObject(reply, "timestamp", "20260101120000");
    // The parsed error object becomes part of the reply and is freed with it. Empty text leaves
    // the member out, which is how replyObject reuses this header.
    if (!errorJson.empty())
        cJSON_AddItemToObject(reply, "error", cJSON_Parse(errorJson.c_str()));
    return reply;
}

cJSON* MuvikaTestService::replyObject(const Request& request, const std::string& plain)
{
    cJSON* reply = refusalReply(request, "");
    std::string tag, sealed;
    // The timestamp has to equal the one refusalReply wrote, because the receiver derives the
    // nonce from the reply's header.
    seal(request.requestId, "20260101120000", plain, &tag, &sealed);
    cJSON_AddStringToObject(reply, "session_token", token.c_str());
    cJSON_AddStringToObject(reply, "signature", tag.c_str());
    cJSON_AddStringToObject(reply, "data", sealed.c_str());
    return reply;
}

cJSON* MuvikaTestService::sessionOpenReply(const Request& request, bool wrongSigner, const std::string& signedToken)
{
    cJSON* data = cJSON_Parse(request.opened.c_str());
    const cJSON* publicKey = cJSON_GetObjectItem(data, "session_public_key");
    // decode returns a copy, so the parsed data can be deleted right after. Data that is not JSON
    // or has no such string gives an empty key, which the size check below rejects.
    const std::string clientPublic = decode(cJSON_IsString(publicKey) ? publicKey->valuestring : "");
    cJSON_Delete(data);

    uint8_t secret[32], ownPublic[32], shared[33] = {};
    randombytes_buf(secret, sizeof secret);
    crypto_scalarmult_base(ownPublic, secret);
    uint8_t agreedKey[32] = {};
    if (clientPublic.size() == 32 &&
        crypto_scalarmult(shared, secret, reinterpret_cast<const uint8_t*>(clientPublic.data())) == 0)
        crypto_hash_sha256(agreedKey, shared, 33);  // the shared value, then one zero byte

    // A given signedToken changes only the signed text; the reply still carries the service's
    // token, so the signature does not match what the client receives.
    const std::string signedText = signedToken.empty() ? token : signedToken;
    std::string message(reinterpret_cast<const char*>(agreedKey), 32);
    message += signedText;
    uint8_t signature[64];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                         wrongSigner ? otherSignSecret : signSecret);

    cJSON* plain = cJSON_CreateObject();
    cJSON_AddStringToObject(plain, "session_public_key", muvikaBase64(ownPublic, 32).c_str());
    cJSON_AddStringToObject(plain, "auth", muvikaBase64(signature, 64).c_str());
    // The reply is sealed before the new key takes effect, since the client needs the public key
    // inside it to derive that key. Setting agreed earlier would make it unreadable to the client.
    cJSON* reply = replyObject(request, print(plain));
    std::memcpy(sessionKey, agreedKey, 32);
    agreed = true;
    return reply;
}

// Takes ownership of the object, so callers must not use it afterwards.
std::string MuvikaTestService::print(cJSON* object)
{
    char* printed = cJSON_PrintUnformatted(object);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(object);
    return text;
}

ServiceAnswer MuvikaTestService::serve(const RecordedRequest& recorded)
{
    Request request;
    if (!openRequest(recorded.rawQuery, &request) || !request.authentic)
        return ServiceAnswer::htmlError(400);
    // A new session begins under the initial key, whatever an earlier client agreed on.
    if (request.method == "session_open") {
        // Clears only the flag, so that the session_open reply is sealed under the initial key
        // even if a session was agreed before.
        endSession();
        return ServiceAnswer::json(200, print(sessionOpenReply(request)));
    }
    // Refusals win over replies and also apply to session_close, but not to session_open, which
    // was answered above.
    const auto refused = refusals.find(request.method);
    if (refused != refusals.end())
        return ServiceAnswer::json(200, print(refusalReply(request, refused->second)));
    const auto found = replies.find(request.method);
    // session_close does not clear agreed: its reply, and those after it, stay under the session
    // key until endSession or a new session_open.
    const std::string plain =
        request.method == "session_close" ? R"({"closed":"closed"})" : found == replies.end() ? "{}" : found->second;
    return ServiceAnswer::json(200, print(replyObject(request, plain)));
}

std::vector<MuvikaTestService::Request> MuvikaTestService::served()
{
    // Returns a copy made under the lock, so the caller's list does not change as more requests
    // arrive.
    std::lock_guard guard(lock);
    return history;
}
