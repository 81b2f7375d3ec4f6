/*
 * Encrypts and authenticates byte strings with XSalsa20 and Poly1305, and wraps that for values
 * stored as base64 text. Every operation first draws a one-time Poly1305 key from the stream;
 * encryption and decryption then go on with the same stream for the message, while the tag is
 * computed over the ciphertext. The text functions hash a pass phrase into the key, use the nonce
 * text's bytes directly and return a new buffer or null.
 */
#include "net/storedValueCipher.h"

#include <cstdlib>
#include <cstring>

#include "net/cipherPrimitives.h"
#include "net/textCoders.h"

namespace {

constexpr int kAuthenticationFailed = 6;

// Steps 1 and 2 of the construction: the stream of key and nonce, whose first 32 bytes are the
// Poly1305 one-time key. The stream is left at byte 32, where the message starts.
template <int Rounds>
void startStream(XSalsaState* stream, uint8_t* oneTimeKey, const uint8_t* nonce, const uint8_t* key)
{
    salsa_rounds::xsalsa20Setup<Rounds>(stream, nonce, key);
    // XOR with zeros leaves the bare keystream, so the buffer must be cleared first or its old
    // contents would end up in the one-time key.
    std::memset(oneTimeKey, 0, 32);
    salsa_rounds::xsalsa20Xor<Rounds>(stream, oneTimeKey, oneTimeKey, 32);
}

// Unlike a plain memset of a buffer about to go out of scope, explicit_bzero is not optimized
// away.
void wipe(void* data, size_t size) { explicit_bzero(data, size); }

}  // namespace

namespace salsa_rounds {

template <int Rounds>
void xsalsa20Poly1305Encrypt(const uint8_t* nonce, const uint8_t* key, uint8_t* tag,
                             const void* plaintext, void* ciphertext, uint64_t length)
{
    XSalsaState stream;
    uint8_t oneTimeKey[32];
    startStream<Rounds>(&stream, oneTimeKey, nonce, key);
    salsa_rounds::xsalsa20Xor<Rounds>(&stream, plaintext, ciphertext, length);
    // The tag covers the ciphertext, so this must follow the XOR that writes it.
    poly1305Mac(tag, oneTimeKey, ciphertext, length);
    wipe(&stream, sizeof stream);
    wipe(oneTimeKey, sizeof oneTimeKey);
}

// The template's body is visible only here, so other translation units can link just the round
// counts instantiated below, 12 and 20.
template void xsalsa20Poly1305Encrypt<12>(const uint8_t*, const uint8_t*, uint8_t*, const void*, void*, uint64_t);
template void xsalsa20Poly1305Encrypt<20>(const uint8_t*, const uint8_t*, uint8_t*, const void*, void*, uint64_t);

}  // namespace salsa_rounds

void xsalsa20Poly1305Encrypt(const uint8_t* nonce, const uint8_t* key, uint8_t* tag,
                             const void* plaintext, void* ciphertext, uint64_t length)
{
    // Decryption and the separate tag function also start a 12-round stream; output of the
    // 20-round instantiation does not match them.
    salsa_rounds::xsalsa20Poly1305Encrypt<12>(nonce, key, tag, plaintext, ciphertext, length);
}

int xsalsa20Poly1305Decrypt(const uint8_t* nonce, const uint8_t* key, const uint8_t* tag,
                            const void* ciphertext, void* plaintext, uint64_t length)
{
    XSalsaState stream;
    uint8_t oneTimeKey[32];
    startStream<12>(&stream, oneTimeKey, nonce, key);
    int result = 0;
    // A null tag skips the check, and result stays 0.
    if (tag) {
        uint8_t computed[16];
        poly1305Mac(computed, oneTimeKey, ciphertext, length);
        if (compareBytes16(computed, tag) != 0)
            result = kAuthenticationFailed;
    }
    // After a mismatch plaintext is left unwritten, and control still reaches the wipes below.
    if (result == 0)
        xsalsa20Xor(&stream, ciphertext, plaintext, length);
    wipe(&stream, sizeof stream);
    wipe(oneTimeKey, sizeof oneTimeKey);
    return result;
}

uint8_t* xsalsa20Poly1305Tag(const uint8_t* nonce, const uint8_t* key, const void* ciphertext,
                             uint64_t length, uint8_t* tag)
{
    XSalsaState stream;
    uint8_t oneTimeKey[32];
    startStream<12>(&stream, oneTimeKey, nonce, key);
    poly1305Mac(tag, oneTimeKey, ciphertext, length);
    wipe(&stream, sizeof stream);
    wipe(oneTimeKey, sizeof oneTimeKey);
    return tag;
}

uint8_t* generateKey(uint8_t* key)
{
    randomBytes(key, 32);
    return key;
}

char* encryptTextValue(const char* passPhrase, const char* nonceText, const void* data,
                       size_t length, uint8_t* tagOut)
{
    uint8_t key[32];
    uint8_t tag[16] = {};
    sha256String(passPhrase, key);
    // malloc(0) may return null, which would look like a failed allocation, so an empty value asks
    // for one byte.
    uint8_t* ciphertext = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (!ciphertext) {
        wipe(key, sizeof key);
        return nullptr;
    }
    // XSalsa20 reads a 24-byte nonce, so nonceText must have at least that many readable bytes.
    xsalsa20Poly1305Encrypt(reinterpret_cast<const uint8_t*>(nonceText), key, tag, data, ciphertext, length);
    wipe(key, sizeof key);
    if (tagOut)
        std::memcpy(tagOut, tag, sizeof tag);
    size_t textLength = 0;
    char* text = base64Encode(ciphertext, length, &textLength);
    std::free(ciphertext);
    return text;
}

uint8_t* decryptTextValue(const char* passPhrase, const char* nonceText, const char* storedText,
                          size_t* plainLength, const uint8_t* tag)
{
    uint8_t key[32];
    sha256String(passPhrase, key);
    *plainLength = 0;
    size_t count = 0;
    uint8_t* decoded = base64Decode(storedText, std::strlen(storedText), &count);
    if (!decoded) {
        wipe(key, sizeof key);
        return nullptr;
    }
    // One byte more for the terminator: callers read the value as text even when a wrong pair
    // left no zero byte in it.
    uint8_t* plaintext = static_cast<uint8_t*>(std::malloc(count + 1));
    if (!plaintext) {
        std::free(decoded);
        wipe(key, sizeof key);
        return nullptr;
    }
    const int result = xsalsa20Poly1305Decrypt(reinterpret_cast<const uint8_t*>(nonceText), key, tag,
                                               decoded, plaintext, count);
    std::free(decoded);
    wipe(key, sizeof key);
    if (result != 0) {
        // The caller sees null with *plainLength still 0, the same as for undecodable text.
        std::free(plaintext);
        return nullptr;
    }
    plaintext[count] = 0;
    *plainLength = count;
    // The buffer comes from malloc and now belongs to the caller; the count leaves out the
    // terminator.
    return plaintext;
}
