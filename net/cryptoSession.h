#pragma once

#include <cstddef>
#include <cstdint>

// The key record of the karaoke request protocol and the operations on it. A client session
// starts under a 32-byte initial key that client and service share, makes an X25519 key pair from
// a random secret, turns the service's session public key into a session key, checks the
// service's Ed25519 signature over that key and the session token, and seals each request's data
// with a nonce derived from the request.
//
// A record belongs to one client and is used from one thread at a time; the functions keep no
// other state. Texts are zero-terminated; the record owns copies of them (malloc). The secret,
// the session key and every intermediate key are wiped before their memory is given back, and
// none of them is ever logged.
//
// Status results: 0 success, 2 memory exhausted, 6 authentication failure (a tag or signature
// that does not match, or a peer whose key proves nothing).

struct CryptoSession {
    char* clientVersion;
    char* clientHash;          // also the prefix of the key derivation
    char* sessionToken;        // null until the service has issued one
    uint8_t initialKey[32];
    uint8_t sessionSecret[32];
    uint8_t sessionKey[32];    // zero until derived
    uint8_t peerAuthKey[32];   // the service's Ed25519 public key; zero when the client has none
};

// A new record with a random session secret; the session public key goes to publicKey. Null
// when memory runs out (nothing stays allocated).
CryptoSession* cryptoSessionCreate(const char* clientVersion, const char* clientHash,
                                   const uint8_t* initialKey, const uint8_t* peerAuthKey,
                                   uint8_t* publicKey);
// Sets the session key from the service's session public key: 0, or 6 when the key agreement
// comes out all zero (a key of small order, which would make the session key public); the
// record is not changed then.
int cryptoSessionDeriveKey(CryptoSession* session, const uint8_t* serverPublicKey);
// Stores a copy of the token (null removes it): 0, or 2 when memory runs out (the old token
// stays).
int cryptoSessionSetToken(CryptoSession* session, const char* token);

// The 24-byte nonce of a request: the first bytes of SHA-256 over the request id (4 bytes,
// little-endian), the timestamp, the client version, the client hash and the token if any.
void sessionRequestNonce(const CryptoSession* session, uint32_t requestId, const char* timestamp,
                         uint8_t* nonce);
// The current key is the session key once a token is present, else the initial key.
// Encrypts length bytes and writes the 16-byte tag; the buffers may be the same.
void cryptoSessionEncrypt(const CryptoSession* session, uint32_t requestId, const char* timestamp,
                          const void* plaintext, void* ciphertext, uint8_t* tag, size_t length);
// 0 after decrypting; 6 when a tag is given and does not match (plaintext untouched). Without a
// tag nothing is checked.
int cryptoSessionDecrypt(const CryptoSession* session, uint32_t requestId, const char* timestamp,
                         const uint8_t* tag, const void* ciphertext, void* plaintext, size_t length);

// The service's side of the authentication: signs the session key followed by the token (none
// counts as empty) with the expanded private key. 0, or 2 when memory runs out.
int cryptoSessionSignAuth(const CryptoSession* session, const uint8_t* expandedPrivateKey,
                          const uint8_t* publicKey, uint8_t* signature);
// Checks the service's signature over the session key and the token against the peer
// authentication key: 0 when valid, 6 when not or when that key is zero or of small order, 2
// when memory runs out.
int cryptoSessionVerifyAuth(const CryptoSession* session, const uint8_t* signature);

// Wipes and releases the record and its texts; null is allowed.
void cryptoSessionFree(CryptoSession* session);
// An independent record with copies of every text and key, or null (also for a null record).
CryptoSession* cryptoSessionCopy(const CryptoSession* session);
