#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "integrations/runtime/ZBServiceConfig.h"
#include "tests/support/ServiceTestServer.h"

struct cJSON;

// The Muvika API's side of the request protocol, written with libsodium alone so that it checks
// the client's own cipher code: keys made by the test, requests opened and replies sealed with
// XSalsa20/12-Poly1305 (crypto_core_salsa2012, crypto_stream_salsa2012, Poly1305), the session
// key agreed with crypto_scalarmult and vouched for with crypto_sign.
//
// Tests use it directly (build a request with the module, open it here, hand a reply back) or as
// the loopback server's responder for the endpoint (serve). Any thread; one call at a time.
class MuvikaTestService {
public:
    // One request as the client sent it.
    struct Request {
        std::string method;
        int32_t requestId = 0;
        std::string timestamp;
        std::string clientVersion;
        std::string clientHash;
        std::string signature;
        std::string data;         // sealed, as sent
        bool hasToken = false;
        std::string token;
        std::string opened;       // the data opened under the key the request claims
        bool authentic = false;   // the authenticator matched
    };

    MuvikaTestService();

    // The keys and values a client is configured with.
    std::string initialKeyText() const;   // URL-safe Base64 of the initial key, 43 characters
    std::string peerKeyText() const;      // the signing public key, the same form
    std::string otherSignerKeyText() const;  // a signing key the service never uses
    std::string clientHash = "0a1b2c3d4e5f60718293";
    std::string clientVersion = "3.4.1.27";
    std::string token = "tok-4be1c2d9e0";

    // Opens the query of a request URL (what follows "?"). False when the query lacks a member.
    bool openRequest(const std::string& rawQuery, Request* request);
    // The plain reply to a request, before sealing: method, request_id, versions and timestamp
    // copied from the request, token of the session (or of the reply to session_open).
    // "signature" and "data" hold the plain's seal under the session's current key. The caller
    // deletes the object.
    cJSON* replyObject(const Request& request, const std::string& plain);
    // The reply to session_open: agrees on a session key with the client's public key, signs
    // it and the token, and from then on seals with that key. wrongSigner signs with a key the
    // client does not know; signedToken (when not empty) is signed in place of the token.
    cJSON* sessionOpenReply(const Request& request, bool wrongSigner = false, const std::string& signedToken = "");
    // A refusal: the header members and "error" holding the given object text.
    cJSON* refusalReply(const Request& request, const std::string& errorJson);
    static std::string print(cJSON* object);  // prints compactly and deletes

    // Seals plain for a reply to (requestId, timestamp) under the session's current key; the tag
    // and sealed bytes as Base64 in either alphabet.
    void seal(int32_t requestId, const std::string& timestamp, const std::string& plain, std::string* tag,
              std::string* sealed, bool urlSafe = true);

    // The responder of the endpoint: opens the request and answers session_open, session_close
    // ({"closed":"closed"}) and every other method with its refusal from refusals (the "error"
    // object) or else its reply from replies (default "{}").
    ServiceAnswer serve(const RecordedRequest& request);
    std::map<std::string, std::string> replies;
    std::map<std::string, std::string> refusals;
    // The requests served, in order.
    std::vector<Request> served();
    bool sessionAgreed() const { return agreed; }
    // Forgets the agreed session key: the next replies are sealed under the initial key again.
    void endSession() { agreed = false; }

private:
    // The nonce of (id, timestamp), with the token when one is given.
    void nonceOf(int32_t requestId, const std::string& timestamp, const std::string* tokenText, uint8_t* nonce) const;
    const uint8_t* keyFor(bool withToken) const { return withToken ? sessionKey : initialKey; }

    uint8_t initialKey[32];
    uint8_t signPublic[32];
    uint8_t signSecret[64];
    uint8_t otherSignPublic[32];
    uint8_t otherSignSecret[64];
    uint8_t sessionKey[32] = {};
    bool agreed = false;
    std::mutex lock;
    std::vector<Request> history;
};

// Base64 of bytes: URL-safe without padding, or standard with padding.
std::string muvikaBase64(const void* bytes, size_t length, bool urlSafe = true);
// The XSalsa20/12-Poly1305 seal as libsodium builds it: tag and sealed bytes of plain.
void muvikaSodiumSeal(const uint8_t* key, const uint8_t* nonce, const void* plain, size_t length, uint8_t* tag,
                      uint8_t* sealed);

// The Party Tyme Karaoke client's settings for the loopback service at base, trusted through
// caFile.
inline ZBServiceConfig muvikaTestConfig(const MuvikaTestService& service, const std::string& base,
                                        const std::string& caFile)
{
    ZBServiceConfig config = getServiceConfig("Muvika");
    config.settings["ServiceMuvikaApiBase"] = base;
    config.settings["ServiceMuvikaInitialSharedKey"] = service.initialKeyText();
    config.settings["ServiceMuvikaPeerPublicKey"] = service.peerKeyText();
    config.settings["ServiceMuvikaClientHash"] = service.clientHash;
    config.caFile = caFile;
    return config;
}
