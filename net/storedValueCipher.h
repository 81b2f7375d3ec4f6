#pragma once

#include <cstddef>
#include <cstdint>

// Authenticated encryption of the cipher module (the secretbox construction with a detached
// tag, over the 12-round XSalsa stream) and the stored-value form the service clients keep in
// their settings: the value's bytes with their terminating zero, encrypted under a key derived
// from a pass phrase and a nonce taken from a nonce text, written as URL-safe Base64 without
// padding. No tag is stored, so a wrong pair or a damaged text still decrypts, to other bytes.
//
// Plain functions without state, for any thread. Keys are 32 bytes, nonces 24, tags 16. Results
// of encryptTextValue and decryptTextValue come from malloc; release them with free.

// Writes length ciphertext bytes and the tag. plaintext and ciphertext may be the same buffer.
void xsalsa20Poly1305Encrypt(const uint8_t* nonce, const uint8_t* key, uint8_t* tag,
                             const void* plaintext, void* ciphertext, uint64_t length);
// 0 after writing length plaintext bytes; 6 when a tag is given and does not match the
// ciphertext (plaintext then untouched). Without a tag nothing is checked. The buffers may be
// the same.
int xsalsa20Poly1305Decrypt(const uint8_t* nonce, const uint8_t* key, const uint8_t* tag,
                            const void* ciphertext, void* plaintext, uint64_t length);
// Writes the tag of the ciphertext and returns tag; decrypts nothing.
uint8_t* xsalsa20Poly1305Tag(const uint8_t* nonce, const uint8_t* key, const void* ciphertext,
                             uint64_t length, uint8_t* tag);
// Fills a 32-byte key with random bytes; returns key.
uint8_t* generateKey(uint8_t* key);

// The stored text of length bytes of data: key = SHA-256 of the pass phrase, nonce = the first
// 24 bytes at nonceText (a 23-character text and its terminator). The tag goes to tagOut when it
// is not null. Null when memory runs out.
char* encryptTextValue(const char* passPhrase, const char* nonceText, const void* data,
                       size_t length, uint8_t* tagOut);
// The bytes of a stored text (either Base64 alphabet, padding optional), with one zero byte
// after them that plainLength does not count. plainLength is 0 whenever the result is null: a
// text that is no valid Base64, a tag (when given) that does not match, or no memory.
uint8_t* decryptTextValue(const char* passPhrase, const char* nonceText, const char* storedText,
                          size_t* plainLength, const uint8_t* tag);

// The same construction with another round count, for holding it against the published 20-round
// secretbox in tests; instantiated for 12 and 20 rounds.
namespace salsa_rounds {
template <int Rounds>
void xsalsa20Poly1305Encrypt(const uint8_t* nonce, const uint8_t* key, uint8_t* tag,
                             const void* plaintext, void* ciphertext, uint64_t length);
}  // namespace salsa_rounds
