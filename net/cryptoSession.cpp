/*
 * Keeps one client's key record and uses it to agree on a session key, seal request data and sign
 * or check the service's proof. Creation draws the secret and gives out a public key; the peer's
 * public key then turns that secret into the session key. Storing a token switches encryption and
 * decryption from the initial key to the session key, so the key has to be derived before the
 * token is set. Nonces are recomputed from the request and the record, so both sides must hold the
 * same version, hash and token.
 */
#include "net/cryptoSession.h"

#include <cstdlib>
#include <cstring>
#include <sodium.h>

#include "net/cipherPrimitives.h"
#include "net/curve25519.h"
#include "net/storedValueCipher.h"

namespace {

// Returned to callers as they are, so they have to stay equal to the status results listed in the
// header.
constexpr int kOutOfMemory = 2;
constexpr int kAuthenticationFailed = 6;

// The text must not be null, since strlen reads it at once; null is returned only when malloc
// fails.
char* copyText(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

// Tokens and the texts beside them leave nothing behind in freed memory.
void releaseText(char* text)
{
    if (!text)
        return;
    // The length is taken from the text itself, so the wipe must come before free. Unlike a plain
    // memset, sodium_memzero is not dropped by the optimiser as a dead store.
    sodium_memzero(text, std::strlen(text));
    std::free(text);
}

// The choice depends on the token pointer, not its length: an empty but non-null token already
// selects the session key.
const uint8_t* currentKey(const CryptoSession* session)
{
    return session->sessionToken ? session->sessionKey : session->initialKey;
}

// A null and an empty token both give 0, so they yield the same authentication message although
// currentKey tells them apart.
size_t tokenLength(const CryptoSession* session)
{
    return session->sessionToken ? std::strlen(session->sessionToken) : 0;
}

// The authentication message: the session key, then the token without its terminator. Null when
// memory runs out.
uint8_t* authenticationMessage(const CryptoSession* session, size_t* length)
{
    *length = 32 + tokenLength(session);
    uint8_t* message = static_cast<uint8_t*>(std::malloc(*length));
    if (!message)
        return nullptr;
    std::memcpy(message, session->sessionKey, 32);
    // A 5-character token gives 32 + 5 = 37 bytes. With no token the length is 0, and the empty
    // literal keeps a null pointer out of memcpy.
    std::memcpy(message + 32, session->sessionToken ? session->sessionToken : "", *length - 32);
    return message;
}

void releaseMessage(uint8_t* message, size_t length)
{
    sodium_memzero(message, length);
    std::free(message);
}

// 1 when the key is a point whose eighth multiple is the neutral point: such a key (32 zero bytes
// among them) accepts signatures that anyone can make, so it vouches for nothing. A key that is
// no point at all is left to the signature check, which refuses it.
int isSmallOrderKey(const uint8_t* key)
{
    // The neutral point (0, 1) in its encoded form: y = 1 as little-endian bytes, with the sign
    // bit of x clear.
    static const uint8_t kNeutral[32] = {1};
    uint8_t multiple[32], doubled[32];
    std::memcpy(multiple, key, 32);
    // Three doublings take P to 2P, 4P and 8P. The curve's cofactor is 8, so 8P is neutral exactly
    // when the order of P divides 8.
    for (int i = 0; i < 3; ++i) {
        if (crypto_core_ed25519_add(doubled, multiple, multiple) != 0)
            return 0;
        std::memcpy(multiple, doubled, 32);
    }
    return std::memcmp(multiple, kNeutral, 32) == 0;
}

// A record with copies of the texts and zero keys, or null with nothing allocated.
CryptoSession* newRecord(const char* clientVersion, const char* clientHash, const char* token)
{
    // Zeroed memory makes the text pointers null, so cryptoSessionFree can release a record whose
    // copies were only partly made.
    CryptoSession* session = static_cast<CryptoSession*>(std::calloc(1, sizeof(CryptoSession)));
    if (!session)
        return nullptr;
    session->clientVersion = copyText(clientVersion);
    session->clientHash = copyText(clientHash);
    session->sessionToken = token ? copyText(token) : nullptr;
    if (!session->clientVersion || !session->clientHash || (token && !session->sessionToken)) {
        cryptoSessionFree(session);
        return nullptr;
    }
    return session;
}

}  // namespace

CryptoSession* cryptoSessionCreate(const char* clientVersion, const char* clientHash,
                                   const uint8_t* initialKey, const uint8_t* peerAuthKey,
                                   uint8_t* publicKey)
{
    CryptoSession* session = newRecord(clientVersion, clientHash, nullptr);
    if (!session)
        return nullptr;
    std::memcpy(session->initialKey, initialKey, 32);
    std::memcpy(session->peerAuthKey, peerAuthKey, 32);
    // The session key stays zero here; only cryptoSessionDeriveKey fills it. The hash passed to
    // the next call must be the one used there, or the derived scalar would not belong to this
    // public key.
    randomBytes(session->sessionSecret, 32);
    x25519PublicKey(publicKey, session->sessionSecret, session->clientHash, std::strlen(session->clientHash));
    return session;
}

int cryptoSessionDeriveKey(CryptoSession* session, const uint8_t* serverPublicKey)
{
    // The steps of x25519SharedKey one by one, so that an all-zero agreement is seen: a server key
    // of small order forces it, and SHA-256 of it is a key every onlooker knows.
    uint8_t shared[32];
    // One buffer holds the secret scalar first and the agreement afterwards, so the single wipe
    // below covers both, on success and on failure.
    deriveSecretScalar(shared, session->sessionSecret, session->clientHash, std::strlen(session->clientHash));
    x25519ScalarMult(shared, shared, serverPublicKey);
    int result = kAuthenticationFailed;
    if (!sodium_is_zero(shared, sizeof shared)) {
        deriveKeyFromShared(session->sessionKey, shared);
        result = 0;
    }
    sodium_memzero(shared, sizeof shared);
    return result;
}

int cryptoSessionSetToken(CryptoSession* session, const char* token)
{
    char* copy = nullptr;
    // The copy is made before the old token is released, so a failed allocation leaves the record
    // as it was, and passing the record's own token is harmless.
    if (token && !(copy = copyText(token)))
        return kOutOfMemory;
    releaseText(session->sessionToken);
    session->sessionToken = copy;
    return 0;
}

void sessionRequestNonce(const CryptoSession* session, uint32_t requestId, const char* timestamp,
                         uint8_t* nonce)
{
    // Shifting fixes the byte order whatever the host's: id 0x01020304 is hashed as 04 03 02 01.
    const uint8_t id[4] = {uint8_t(requestId), uint8_t(requestId >> 8), uint8_t(requestId >> 16),
                           uint8_t(requestId >> 24)};
    Sha256Context context;
    sha256Init(&context);
    sha256Update(&context, id, sizeof id);
    sha256Update(&context, timestamp, std::strlen(timestamp));
    sha256Update(&context, session->clientVersion, std::strlen(session->clientVersion));
    sha256Update(&context, session->clientHash, std::strlen(session->clientHash));
    if (session->sessionToken)
        sha256Update(&context, session->sessionToken, std::strlen(session->sessionToken));
    uint8_t digest[32];
    sha256Final(digest, &context);
    // The digest has 32 bytes and the nonce takes the first 24; the last 8 are dropped.
    std::memcpy(nonce, digest, 24);
}

// The same id and timestamp under an unchanged record give the same nonce and key, hence the same
// key stream, so a pair must not be reused for different data.
void cryptoSessionEncrypt(const CryptoSession* session, uint32_t requestId, const char* timestamp,
                          const void* plaintext, void* ciphertext, uint8_t* tag, size_t length)
{
    uint8_t nonce[24];
    sessionRequestNonce(session, requestId, timestamp, nonce);
    xsalsa20Poly1305Encrypt(nonce, currentKey(session), tag, plaintext, ciphertext, length);
}

// The id and timestamp must be those used for encryption, and the token must not have changed in
// between, since it affects both the nonce and the choice of key.
int cryptoSessionDecrypt(const CryptoSession* session, uint32_t requestId, const char* timestamp,
                         const uint8_t* tag, const void* ciphertext, void* plaintext, size_t length)
{
    uint8_t nonce[24];
    sessionRequestNonce(session, requestId, timestamp, nonce);
    return xsalsa20Poly1305Decrypt(nonce, currentKey(session), tag, ciphertext, plaintext, length);
}

int cryptoSessionSignAuth(const CryptoSession* session, const uint8_t* expandedPrivateKey,
                          const uint8_t* publicKey, uint8_t* signature)
{
    size_t length = 0;
    uint8_t* message = authenticationMessage(session, &length);
    if (!message)
        return kOutOfMemory;
    ed25519Sign(signature, message, length, publicKey, expandedPrivateKey);
    releaseMessage(message, length);
    return 0;
}

int cryptoSessionVerifyAuth(const CryptoSession* session, const uint8_t* signature)
{
    // This comes before the signature check because a small-order key could make a forged
    // signature pass there.
    if (isSmallOrderKey(session->peerAuthKey))
        return kAuthenticationFailed;
    size_t length = 0;
    uint8_t* message = authenticationMessage(session, &length);
    if (!message)
        return kOutOfMemory;
    const int valid = ed25519Verify(signature, message, length, session->peerAuthKey);
    releaseMessage(message, length);
    // ed25519Verify gives non-zero for a valid signature, while the status results use 0 for
    // success, so the sense is turned round.
    return valid ? 0 : kAuthenticationFailed;
}

void cryptoSessionFree(CryptoSession* session)
{
    if (!session)
        return;
    // The texts go first, because wiping the record also clears the pointers to them.
    releaseText(session->clientVersion);
    releaseText(session->clientHash);
    releaseText(session->sessionToken);
    sodium_memzero(session, sizeof *session);
    std::free(session);
}

CryptoSession* cryptoSessionCopy(const CryptoSession* session)
{
    if (!session)
        return nullptr;
    CryptoSession* copy = newRecord(session->clientVersion, session->clientHash, session->sessionToken);
    if (!copy)
        return nullptr;
    std::memcpy(copy->initialKey, session->initialKey, 32);
    // The secret is carried over rather than drawn anew, so the copy still matches the public key
    // already given out and can derive the same session key.
    std::memcpy(copy->sessionSecret, session->sessionSecret, 32);
    std::memcpy(copy->sessionKey, session->sessionKey, 32);
    std::memcpy(copy->peerAuthKey, session->peerAuthKey, 32);
    return copy;
}
