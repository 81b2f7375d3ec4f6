#pragma once

#include <cstddef>
#include <cstdint>

// The public-key half of the cipher module: X25519 key agreement (RFC 7748), the small steps
// that turn a 32-byte secret and a prefix text into a key pair and a shared key, Ed25519
// signatures (RFC 8032) and the SHA-512 and scalar arithmetic they need.
//
// Plain functions without state and without allocation: any thread. Keys, points, scalars and
// shared values are 32-byte little-endian strings passed as bare pointers; signatures are 64
// bytes (the encoded point R, then the scalar S). Ed25519 private keys come in expanded form, 64
// bytes: the clamped secret scalar a, then the 32-byte prefix of the deterministic nonce; the
// expanded key of a seed is SHA-512 of the seed with its first half clamped as X25519 clamps.
//
// The curve arithmetic is libsodium's, wrapped so that the results are those the karaoke request
// protocol's peers compute: see x25519ScalarMult and ed25519Verify for where they differ from the
// RFCs. Secret intermediates are wiped before a function returns.

// --- SHA-512 (FIPS 180-4) -------------------------------------------------------------------------

struct Sha512Context {
    uint64_t bitLength;    // bits in the compressed blocks (1024 per block)
    uint64_t state[8];     // chaining words
    uint64_t fill;         // bytes waiting in the buffer, 0 to 127
    uint8_t buffer[128];
};

// Each returns 0, or 1 when a pointer is null or the context's fill count is out of range
// (nothing is changed then). sha512Final wipes the context after writing the 64-byte digest.
int sha512Init(Sha512Context* context);
int sha512Update(Sha512Context* context, const void* data, uint64_t length);
int sha512Final(Sha512Context* context, uint8_t* digest);
// The digest of length bytes in one call; 0, or 1 when a pointer is null.
int sha512(const void* message, uint64_t length, uint8_t* digest);

// --- Scalars modulo the group order L = 2^252 + 27742317777372353535851937790883648493 -------------
// Both run in a time that does not depend on the values.

// Reduces the 64-byte little-endian number modulo L; the result is in the first 32 bytes (the
// other 32 are left as they were).
void scReduce(uint8_t* number);
// out = (a * b + c) mod L for any 256-bit a, b, c; out may be any of them.
void scMulAdd(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c);

// --- X25519 ---------------------------------------------------------------------------------------

// out = the u-coordinate of scalar x point, the scalar clamped as RFC 7748 says. Unlike RFC 7748
// the point's bit 255 is not cleared: such a u is taken with its full 256-bit value modulo
// 2^255 - 19; below 2^255 the result is the RFC's. A point of small order gives 32 zero bytes.
// out may be the scalar or the point.
void x25519ScalarMult(uint8_t* out, const uint8_t* scalar, const uint8_t* point);

// out = SHA-256(prefix, then the 32 secret bytes); a null prefix counts as 32 zero bytes. out
// may be the secret.
void deriveSecretScalar(uint8_t* out, const uint8_t* secret, const char* prefix, size_t prefixLength);
// out = SHA-256(the shared value, then one zero byte).
void deriveKeyFromShared(uint8_t* out, const uint8_t* shared);
// The public key of a secret: X25519 of deriveSecretScalar(secret, prefix) and the base point 9.
void x25519PublicKey(uint8_t* publicKey, const uint8_t* secret, const char* prefix, size_t prefixLength);
// The key both sides of an exchange reach: deriveKeyFromShared of X25519(deriveSecretScalar(
// secret, prefix), peer public key). Both sides must use the same prefix. A low-order peer key
// gives the key of 32 zero bytes, which anyone can compute: callers that can refuse such a peer
// use the steps one by one and check the shared value.
void x25519SharedKey(uint8_t* key, const uint8_t* secret, const uint8_t* peerPublicKey,
                     const char* prefix, size_t prefixLength);

// --- Ed25519 --------------------------------------------------------------------------------------

// Writes the 64-byte signature of the message under the expanded private key whose public key
// is given (RFC 8032 signatures for the expanded key of a seed).
void ed25519Sign(uint8_t* signature, const void* message, size_t length, const uint8_t* publicKey,
                 const uint8_t* expandedPrivateKey);
// 1 when the signature of the message verifies under the public key, else 0, whatever the
// reason. A signature whose byte 63 has any of its top three bits set gives 0 at once; an S from
// L up to 2^253 - 1 is taken modulo L, as the protocol's peers do (RFC 8032 refuses it).
// Non-canonical encodings of R or the key, and keys of small order, give 0; no honest signer
// makes them.
int ed25519Verify(const uint8_t* signature, const void* message, size_t length, const uint8_t* publicKey);

// 1 when the two 32-byte strings are equal, else 0, in a time that does not depend on them.
int compareBytes32(const uint8_t* a, const uint8_t* b);
