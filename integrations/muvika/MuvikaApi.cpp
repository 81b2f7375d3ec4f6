/*
 * Builds encrypted request URLs for a service, and checks and decrypts its JSON replies. A session
 * made from two base64 keys then alternates muvikaApiBuildRequest and muvikaApiParseResponse,
 * because a reply is held against the number and method of the latest request. The session_open
 * reply also passes through muvikaApiCheckSessionOpen, which sets the agreed key and the token
 * that later requests carry. Failures give a code or null and usually leave a per-thread text.
 * URLs and data handed out belong to the caller, and so does the session block, which
 * muvikaApiSessionFree clears without releasing.
 */
#include "integrations/muvika/MuvikaApi.h"

#include <cjson/cJSON.h>
#include <sodium.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "net/cipherPrimitives.h"
#include "net/curve25519.h"
#include "net/textCoders.h"

namespace {

// The position is the method code, so the order has to follow the kMuvika constants. These names
// go out in the query and are looked up in replies; a missing entry would be a null pointer that
// reaches strcmp in muvikaApiMethodLookup.
const char* const kMethodNames[kMuvikaMethodCount] = {
    "session_open",  "session_close",       "account_create",      "account_login",
    "account_get",   "account_update",      "account_logout",      "catalog_url_get",
    "download_url_get", "track_log_set",    "products_get",        "subscription_create",
    "subscription_cancel", "subscription_activate", "subscription_update", "debug"};

constexpr size_t kLastErrorSize = 512;
constexpr size_t kBasePartSize = 256;
// The fixed text session_token= and the & take 15 characters and the terminator 1, which leaves 48
// for the token.
constexpr size_t kTokenPieceSize = 64;

// One per thread: a client reads its own failure even while another client's queue fails.
thread_local char lastError[kLastErrorSize];

void setLastErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setLastErrorFormat(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(lastError, sizeof lastError, format, arguments);
    va_end(arguments);
}

// Bytes decoded from a key or value text; wiped and released with the object.
struct Decoded {
    uint8_t* bytes = nullptr;
    size_t count = 0;

    // Missing text or a failed decode leaves bytes null and count 0, so callers test the result
    // and not the text.
    explicit Decoded(const char* text)
    {
        if (text)
            bytes = base64Decode(text, std::strlen(text), &count);
        if (!bytes)
            count = 0;
    }
    ~Decoded()
    {
        if (bytes) {
            sodium_memzero(bytes, count);
            std::free(bytes);
        }
    }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;

    bool hasSize(size_t wanted) const { return bytes && count == wanted; }
};

// The service's signing key must be a point of the curve whose eighth multiple is not the
// neutral point: a key of small order (32 zero bytes among them) accepts signatures anyone can
// make. Three doublings tell it at a fraction of a full subgroup check.
bool isUsableSigningKey(const Decoded& key)
{
    if (!key.hasSize(32))
        return false;
    // The neutral point has y = 1, stored low byte first: a 1 followed by 31 zeros.
    static const uint8_t kNeutral[32] = {1};
    uint8_t multiple[32], doubled[32];
    std::memcpy(multiple, key.bytes, 32);
    // The rounds go from P to 2P, 4P and 8P. libsodium refuses an input that is no point of the
    // curve, which ends the check with false.
    for (int i = 0; i < 3; ++i) {
        if (crypto_core_ed25519_add(doubled, multiple, multiple) != 0)
            return false;
        std::memcpy(multiple, doubled, 32);
    }
    return std::memcmp(multiple, kNeutral, 32) != 0;
}

// The parsed reply, deleted with the object.
struct ParsedJson {
    // Null for missing or broken text, and isObject then says false. The strings read from the
    // tree live inside it and end with this object.
    cJSON* root;
    explicit ParsedJson(const char* text) : root(text ? cJSON_Parse(text) : nullptr) {}
    ~ParsedJson() { cJSON_Delete(root); }
    ParsedJson(const ParsedJson&) = delete;
    ParsedJson& operator=(const ParsedJson&) = delete;
    bool isObject() const { return cJSON_IsObject(root); }
};

// The reply's header members, in the order they are read.
struct ReplyHeader {
    // The pointers lead into the parsed reply and are valid as long as its ParsedJson.
    const char* method = nullptr;
    int32_t requestId = 0;
    const char* clientVersion = nullptr;
    const char* clientHash = nullptr;
    const char* timestamp = nullptr;
};

bool readHeader(const cJSON* root, ReplyHeader* header)
{
    // The chain stops at the first bad member, so the last error names that one.
    return muvikaApiGetStringMember(root, "method", &header->method) &&
           muvikaApiGetRequestId(root, &header->requestId) &&
           muvikaApiGetStringMember(root, "client_version", &header->clientVersion) &&
           muvikaApiGetStringMember(root, "client_hash", &header->clientHash) &&
           muvikaApiGetStringMember(root, "timestamp", &header->timestamp);
}

// {"error": copy of the refusal}, printed with indentation; null when memory runs out.
char* refusalText(const cJSON* refusal)
{
    cJSON* wrapper = cJSON_CreateObject();
    // The refusal belongs to the parsed reply, which deletes it, so the wrapper gets its own copy.
    cJSON* copy = cJSON_Duplicate(refusal, true);
    char* printed = nullptr;
    if (wrapper && copy && cJSON_AddItemToObject(wrapper, "error", copy)) {
        // The wrapper owns the copy from here on. Without this line both deletes below would
        // release it; deleting null does nothing.
        copy = nullptr;
        printed = cJSON_Print(wrapper);
    }
    cJSON_Delete(copy);
    cJSON_Delete(wrapper);
    if (!printed)
        muvikaApiSetLastError("JSON object creation failed");
    return printed;
}

// Opens the sealed data under the key and nonce of the reply; null with the last error set and
// *code filled when the data is malformed or does not authenticate.
char* openSealedData(const MuvikaApiSession* session, const ReplyHeader& header, const char* signature,
                     const char* data, int* code)
{
    const Decoded tag(signature);
    if (!tag.hasSize(16)) {
        muvikaApiSetLastError("Invalid base64 encoded signature");
        *code = kMuvikaInvalidReply;
        return nullptr;
    }
    const Decoded sealed(data);
    if (!sealed.bytes || sealed.count == 0) {
        muvikaApiSetLastError("Failed to base64 decode data section");
        *code = kMuvikaInvalidReply;
        return nullptr;
    }
    // The plain text is as long as the sealed bytes; the extra byte is for the terminator that
    // lets it be read as a C string.
    char* plain = static_cast<char*>(std::malloc(sealed.count + 1));
    if (!plain) {
        *code = kMuvikaOutOfMemory;
        return nullptr;
    }
    if (cryptoSessionDecrypt(session->sessionState, uint32_t(header.requestId), header.timestamp, tag.bytes,
                             sealed.bytes, plain, sealed.count) != 0) {
        std::free(plain);
        muvikaApiSetLastError("Decryption failed");
        *code = kMuvikaAuthenticationFailed;
        return nullptr;
    }
    plain[sealed.count] = 0;
    return plain;
}

char* encodeText(const void* bytes, size_t length)
{
    size_t textLength = 0;
    return base64Encode(bytes, length, &textLength);
}

}  // namespace

// Points to the calling thread's buffer, so it has to be read on the thread where the call failed,
// and before the next call that writes to it.
const char* muvikaApiGetLastError()
{
    return lastError;
}

void muvikaApiSetLastError(const char* text)
{
    if (!text) {
        lastError[0] = 0;
        return;
    }
    std::snprintf(lastError, sizeof lastError, "%s", text);
}

const char* muvikaApiMethodName(int method)
{
    return method >= 0 && method < kMuvikaMethodCount ? kMethodNames[method] : "";
}

int muvikaApiMethodLookup(const char* name)
{
    if (!name)
        return -1;
    for (int method = 0; method < kMuvikaMethodCount; ++method)
        if (std::strcmp(kMethodNames[method], name) == 0)
            return method;
    return -1;
}

// buffer must hold 32 bytes. Local time is written as digits without separators, 14 of them for a
// four-digit year. tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 2 is written as 03.
char* muvikaApiTimestamp(char* buffer)
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    std::snprintf(buffer, 32, "%d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

int muvikaApiGetStringMember(const cJSON* object, const char* name, const char** out)
{
    // cJSON_GetObjectItem ignores case in names. On failure *out keeps its value; on success it
    // points into the object and is not to be freed.
    const cJSON* member = cJSON_GetObjectItem(object, name);
    if (!member) {
        setLastErrorFormat("Missing value %s", name);
        return 0;
    }
    if (!cJSON_IsString(member) || !member->valuestring) {
        setLastErrorFormat("Invalid value type for %s", name);
        return 0;
    }
    *out = member->valuestring;
    return 1;
}

int muvikaApiGetRequestId(const cJSON* object, int32_t* out)
{
    const cJSON* member = cJSON_GetObjectItem(object, "request_id");
    if (!member) {
        muvikaApiSetLastError("Missing value request_id");
        return 0;
    }
    if (!cJSON_IsNumber(member)) {
        muvikaApiSetLastError("Invalid value type for request_id");
        return 0;
    }
    *out = int32_t(member->valueint);
    return 1;
}

MuvikaApiSession* muvikaApiSessionCreate(const char* endpoint, const char* clientVersion, const char* clientHash,
                                         const char* initialKey, const char* peerKey, char** publicKey)
{
    muvikaApiSetLastError(nullptr);
    if (publicKey)
        *publicKey = nullptr;
    if (!endpoint || std::strlen(endpoint) > size_t(kMuvikaMaxEndpoint)) {
        muvikaApiSetLastError("Invalid endpoint");
        return nullptr;
    }
    const Decoded initial(initialKey);
    if (!initial.hasSize(32)) {
        muvikaApiSetLastError("Invalid initial shared key");
        return nullptr;
    }
    const Decoded peer(peerKey);
    if (!isUsableSigningKey(peer)) {
        muvikaApiSetLastError("Invalid peer public auth key");
        return nullptr;
    }

    // Zeroed, so the request counter starts at 0 and the first request gets number 1.
    MuvikaApiSession* session = static_cast<MuvikaApiSession*>(std::calloc(1, sizeof(MuvikaApiSession)));
    uint8_t publicBytes[32];
    if (session)
        session->sessionState = cryptoSessionCreate(clientVersion ? clientVersion : "", clientHash ? clientHash : "",
                                                    initial.bytes, peer.bytes, publicBytes);
    if (!session || !session->sessionState) {
        muvikaApiSetLastError("Memory alloc failed");
        std::free(session);
        return nullptr;
    }
    std::snprintf(session->url, sizeof session->url, "%s", endpoint);
    // No method has code -1, so a reply parsed before the first request cannot match.
    session->requestMethod = -1;

    char* encoded = encodeText(publicBytes, sizeof publicBytes);
    if (!encoded) {
        muvikaApiSetLastError("Base64 encoding failed");
        // This releases the crypto state and clears the block; the block itself still has to be
        // freed.
        muvikaApiSessionFree(session);
        std::free(session);
        return nullptr;
    }
    if (publicKey)
        *publicKey = encoded;
    else
        std::free(encoded);
    return session;
}

int muvikaApiBuildRequest(MuvikaApiSession* session, int method, const char* data, char** url, int32_t* requestId)
{
    char timestamp[32];
    muvikaApiTimestamp(timestamp);
    muvikaApiSetLastError(nullptr);
    *url = nullptr;
    if (!session || !session->sessionState)
        return kMuvikaOutOfMemory;
    // The default also keeps the length above zero for malloc and the sealing: {} gives 2 bytes.
    if (!data || !*data)
        data = "{}";
    // The number goes up before the allocations that can fail, so a failed attempt leaves a gap
    // (4, then 6) and its number is not used for other data.
    const int32_t number = ++session->requestId;
    session->requestMethod = method;
    *requestId = number;
    const MuvikaApiSessionState* state = session->sessionState;

    const size_t length = std::strlen(data);
    uint8_t* sealed = static_cast<uint8_t*>(std::malloc(length));
    if (!sealed)
        return kMuvikaOutOfMemory;
    uint8_t tag[16];
    // Number and timestamp go into the sealing and again into the query below; the two places must
    // agree for the service to open the data.
    cryptoSessionEncrypt(state, uint32_t(number), timestamp, data, sealed, tag, length);
    char* sealedText = encodeText(sealed, length);
    std::free(sealed);
    char* tagText = encodeText(tag, sizeof tag);
    if (!sealedText || !tagText) {
        std::free(sealedText);
        std::free(tagText);
        return kMuvikaOutOfMemory;
    }

    // Stays empty until the session has a token, so the opening request goes without one.
    char tokenPiece[kTokenPieceSize] = "";
    char basePart[kBasePartSize];
    // snprintf returns the length it wanted, so a result equal to the buffer size already means a
    // cut text. A negative error result turns huge as size_t and fails the test as well.
    bool fits = !state->sessionToken ||
                size_t(std::snprintf(tokenPiece, sizeof tokenPiece, "session_token=%s&", state->sessionToken)) <
                    sizeof tokenPiece;
    fits = fits && size_t(std::snprintf(basePart, sizeof basePart,
                                        "method=%s&request_id=%d&timestamp=%s&client_version=%s&client_hash=%s&"
                                        "signature=%s&%sdata=",
                                        muvikaApiMethodName(method), number, timestamp, state->clientVersion,
                                        state->clientHash, tagText, tokenPiece)) < sizeof basePart;
    std::free(tagText);
    if (!fits) {
        std::free(sealedText);
        muvikaApiSetLastError("Failed to create query base part");
        return kMuvikaQueryTooLong;
    }
    // One extra byte is for the question mark, the other for the terminator: parts of 30, 200 and
    // 40 characters need 272 bytes.
    const size_t urlSize = std::strlen(session->url) + 1 + std::strlen(basePart) + std::strlen(sealedText) + 1;
    char* composed = static_cast<char*>(std::malloc(urlSize));
    if (composed)
        std::snprintf(composed, urlSize, "%s?%s%s", session->url, basePart, sealedText);
    std::free(sealedText);
    if (!composed)
        return kMuvikaOutOfMemory;
    *url = composed;
    return kMuvikaOk;
}

int muvikaApiParseResponse(MuvikaApiSession* session, const char* reply, char** data, int* method,
                           int32_t* requestId)
{
    *data = nullptr;
    if (!session || !session->sessionState)
        return kMuvikaOutOfMemory;
    const MuvikaApiSessionState* state = session->sessionState;
    const ParsedJson parsed(reply);
    if (!parsed.isObject()) {
        muvikaApiSetLastError("JSON parsing failed");
        return kMuvikaInvalidReply;
    }
    ReplyHeader header;
    if (!readHeader(parsed.root, &header))
        return kMuvikaMemberFault;
    const int replyMethod = muvikaApiMethodLookup(header.method);
    if (replyMethod < 0) {
        setLastErrorFormat("Unknown method %s", header.method);
        return kMuvikaInvalidReply;
    }
    if (std::strcmp(header.clientVersion, state->clientVersion) != 0) {
        muvikaApiSetLastError("Invalid client_version");
        return kMuvikaInvalidReply;
    }
    if (std::strcmp(header.clientHash, state->clientHash) != 0) {
        muvikaApiSetLastError("Invalid client_hash");
        return kMuvikaInvalidReply;
    }
    // A reply to another request (an old one replayed, or one meant for another call) must not
    // pass for the answer to this one, refusals included.
    if (replyMethod != session->requestMethod || header.requestId != session->requestId) {
        // With request 5 outstanding, a reply numbered 4 stops here.
        muvikaApiSetLastError("Reply does not match request");
        return kMuvikaInvalidReply;
    }

    char* opened = nullptr;
    // A refusal is read as plain JSON, with nothing to decrypt. It is returned with kMuvikaOk as
    // an object with an error member, so the caller has to look for that member before using the
    // data.
    if (const cJSON* refusal = cJSON_GetObjectItem(parsed.root, "error")) {
        opened = refusalText(refusal);
        if (!opened)
            return kMuvikaOutOfMemory;
    } else {
        const char* token = nullptr;
        const char* signature = nullptr;
        const char* sealed = nullptr;
        if (!muvikaApiGetStringMember(parsed.root, "session_token", &token) ||
            !muvikaApiGetStringMember(parsed.root, "signature", &signature) ||
            !muvikaApiGetStringMember(parsed.root, "data", &sealed))
            return kMuvikaMemberFault;
        // Before the session has a token there is nothing to compare, so the first one passes here
        // and is checked in muvikaApiCheckSessionOpen.
        if (state->sessionToken && std::strcmp(token, state->sessionToken) != 0) {
            muvikaApiSetLastError("Session token mismatch");
            return kMuvikaTokenMismatch;
        }
        int code = kMuvikaOk;
        opened = openSealedData(session, header, signature, sealed, &code);
        if (!opened)
            return code;
        // The key and token are taken over after decryption succeeded, and *data is set after this
        // check, so a refused session_open hands out no text.
        if (replyMethod == kMuvikaSessionOpen) {
            code = muvikaApiCheckSessionOpen(session, token, opened);
            if (code != kMuvikaOk) {
                sodium_memzero(opened, std::strlen(opened));
                std::free(opened);
                return code;
            }
        }
    }
    *data = opened;
    *method = replyMethod;
    *requestId = header.requestId;
    return kMuvikaOk;
}

// Works in a fixed order: the sizes first, then the agreed key, then the token, and the signature
// last, because it covers the derived key.
int muvikaApiCheckSessionOpen(MuvikaApiSession* session, const char* sessionToken, const char* data)
{
    if (!session || !session->sessionState || !sessionToken)
        return kMuvikaOutOfMemory;
    MuvikaApiSessionState* state = session->sessionState;
    const ParsedJson parsed(data);
    if (!parsed.isObject()) {
        muvikaApiSetLastError("Failed to parse data part");
        return kMuvikaInvalidReply;
    }
    const char* publicKeyText = nullptr;
    const char* authText = nullptr;
    if (!muvikaApiGetStringMember(parsed.root, "session_public_key", &publicKeyText) ||
        !muvikaApiGetStringMember(parsed.root, "auth", &authText))
        return kMuvikaMemberFault;
    const Decoded publicKey(publicKeyText);
    if (!publicKey.hasSize(32)) {
        muvikaApiSetLastError("Invalid session public key");
        return kMuvikaInvalidReply;
    }
    const Decoded auth(authText);
    if (!auth.hasSize(64)) {
        muvikaApiSetLastError("Invalid peer auth");
        return kMuvikaInvalidReply;
    }
    // Every request carries the token in a query piece of 63 characters.
    if (std::strlen(sessionToken) > size_t(kMuvikaMaxToken)) {
        muvikaApiSetLastError("Session token too long");
        return kMuvikaInvalidReply;
    }
    // A key of small order makes the agreed key one that every onlooker knows.
    if (cryptoSessionDeriveKey(state, publicKey.bytes) != 0) {
        muvikaApiSetLastError("Invalid session public key");
        return kMuvikaInvalidReply;
    }
    if (cryptoSessionSetToken(state, sessionToken) != 0) {
        muvikaApiSetLastError("Memory alloc failed");
        return kMuvikaOutOfMemory;
    }
    // The signature covers the agreed key and the token; the signing key was checked when the
    // session was made.
    const size_t tokenLength = std::strlen(sessionToken);
    // 32 bytes of key and then the token without its terminator: a token of 40 characters makes 72
    // bytes. Key and token have to stand in this order for the signature to match.
    uint8_t* message = static_cast<uint8_t*>(std::malloc(32 + tokenLength));
    if (!message) {
        muvikaApiSetLastError("Peer authentication failed");
        return kMuvikaOutOfMemory;
    }
    std::memcpy(message, state->sessionKey, 32);
    std::memcpy(message + 32, sessionToken, tokenLength);
    // Zero means failure here, unlike the cryptoSession calls above, where zero means success.
    const int verified = ed25519Verify(auth.bytes, message, 32 + tokenLength, state->peerAuthKey);
    // The copy holds the session key, so it is wiped before the heap gets it back.
    sodium_memzero(message, 32 + tokenLength);
    std::free(message);
    if (!verified) {
        muvikaApiSetLastError("Peer authentication failed");
        return kMuvikaAuthenticationFailed;
    }
    return kMuvikaOk;
}

void muvikaApiSessionFree(MuvikaApiSession* session)
{
    // The wipe below leaves sessionState null, so a second call on the same block returns here.
    if (!session || !session->sessionState)
        return;
    cryptoSessionFree(session->sessionState);
    sodium_memzero(session, sizeof *session);
}
