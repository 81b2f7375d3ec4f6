#pragma once

#include <cstddef>
#include <cstdint>

// The symmetric primitives of the cipher module: SHA-256, the XSalsa stream over a 12-round Salsa
// core, the Poly1305 one-time authenticator, random bytes and a constant-time comparison.
//
// Plain functions on buffers the caller owns: nothing here allocates, locks or keeps state
// between calls, so every function may run on any thread (a context or stream state is used by
// one thread at a time). Fixed-size values are passed as bare pointers: keys 32 bytes, XSalsa
// nonces 24 bytes, Salsa nonces 8 bytes, HSalsa input 16 bytes, Poly1305 keys 32 bytes, tags
// 16 bytes, digests 32 bytes, hexadecimal digests 64 characters. Words are little-endian except
// inside SHA-256.
//
// Stored settings and the karaoke request protocol depend on the exact layouts and round count
// below: a 20-round core, another word order or another key-stream offset cannot read them.

// --- SHA-256 -------------------------------------------------------------------------------------

struct Sha256Context {
    uint32_t count[2];     // bytes absorbed, low word first
    uint32_t state[8];     // chaining words
    uint8_t buffer[64];    // the count mod 64 bytes not yet compressed
};

// Count 0 and the standard initial hash values; returns 0.
int sha256Init(Sha256Context* context);
// Absorbs length bytes; a length of 0 changes nothing.
void sha256Update(Sha256Context* context, const void* data, uint64_t length);
// Compresses one 64-byte block into the chaining words; count and buffer are left alone.
void sha256Transform(Sha256Context* context, const uint8_t* block);
// Pads, writes the 32-byte digest and wipes the whole context to zero.
void sha256Final(uint8_t* digest, Sha256Context* context);

// The digest of the text's bytes (terminator excluded); returns digest.
uint8_t* sha256String(const char* text, uint8_t* digest);
// The same digest as 64 lower-case hexadecimal digits and a terminator (65 bytes); returns out.
char* sha256Hex(const char* text, char* out);
// 1 with the digest of the file's bytes written as sha256Hex does; 0 when the file cannot be
// opened or a read fails (out untouched). path is UTF-8.
int sha256FileHex(const char* path, char* out);
// 32 bytes as 64 lower-case hexadecimal digits, high nibble first; no terminator.
void hexEncode32(const uint8_t* in, char* out);

// --- XSalsa stream over Salsa20/12 ----------------------------------------------------------------

// The stream state, word for word as the request protocol builds it by hand: sub-key words 0 to
// 3, nonce bytes 16 to 23 as the two nonce words, counter 0, sub-key words 4 to 7, position 0
// equals xsalsa20Setup.
struct XSalsaState {
    uint32_t keyLow[4];    // cipher key words 0 to 3 (for XSalsa the HSalsa sub-key)
    uint32_t nonce[2];
    uint32_t counter[2];   // 64-bit block counter, low word first
    uint32_t keyHigh[4];   // cipher key words 4 to 7
    uint64_t position;     // bytes of the current key-stream block already used, 0 to 63
};

// One 64-byte key-stream block for the state's current counter; the state is not changed.
void salsaBlock(uint8_t* out, const XSalsaState* state);
// The HSalsa step: a 32-byte sub-key from the key and the first 16 nonce bytes.
void xsalsa20Init(uint8_t* subKey, const uint8_t* input, const uint8_t* key);
// A Salsa stream with the key itself and an 8-byte nonce; counter and position 0.
void salsa20Setup(XSalsaState* state, const uint8_t* nonce, const uint8_t* key);
// An XSalsa stream: the HSalsa sub-key of the key and nonce bytes 0 to 15, nonce bytes 16 to 23,
// counter and position 0.
void xsalsa20Setup(XSalsaState* state, const uint8_t* nonce, const uint8_t* key);
// output = input XOR the next length key-stream bytes; input and output may be the same buffer.
// Splitting a message into calls of any sizes gives the output of one call.
void xsalsa20Xor(XSalsaState* state, const void* input, void* output, uint64_t length);
// Moves to a byte offset of the stream (offsetHigh null means 0); returns the position in the
// block (offset mod 64).
uint32_t xsalsa20Seek(XSalsaState* state, uint32_t offsetLow, const uint32_t* offsetHigh);
// The low 32 bits of the byte offset; the high 32 bits go to offsetHigh when it is not null.
uint32_t xsalsa20Tell(const XSalsaState* state, uint32_t* offsetHigh);

// --- Poly1305, random bytes, comparison -----------------------------------------------------------

// The Poly1305 tag (RFC 8439) of the message under a 32-byte one-time key.
void poly1305Mac(uint8_t* tag, const uint8_t* key, const void* message, uint64_t length);

// Fills the buffer from the kernel's generator (getrandom); returns buffer. There is no weaker
// fallback: should the kernel refuse, the refusal is logged and the process stops rather than
// hand out guessable keys.
void* randomBytes(void* buffer, uint32_t length);

// 0 when the two 16-byte blocks are equal, non-zero otherwise, in a time that does not depend on
// where they differ.
int compareBytes16(const uint8_t* a, const uint8_t* b);

// --- Small helpers of the module -----------------------------------------------------------------
// Not for keys: the C runtime's generator and the minimal-standard generator are predictable.

// Seconds since 1970.
int64_t currentTime();
// Seeds the C runtime generator from the clock, the time and the process id.
void seedRandom();
// The C runtime generator's next value, seeding it on first use as seedRandom does.
int randomInt();
// The Park-Miller minimal-standard generator: sets its seed, and steps it (seed * 48271 mod
// 2^31 - 1), returning the new seed. Process-wide, for one thread at a time.
void minstdSeed(uint32_t seed);
uint32_t minstdNext();
// A 32-bit big-endian word.
uint32_t loadBigEndian32(const uint8_t* bytes);
void storeBigEndian32(uint8_t* bytes, uint32_t word);

// --- Other round counts --------------------------------------------------------------------------
// The program uses 12 rounds everywhere; these let tests hold the construction against published
// 20-round implementations. Instantiated for 12 and 20 rounds.
namespace salsa_rounds {
template <int Rounds> void salsaBlock(uint8_t* out, const XSalsaState* state);
template <int Rounds> void xsalsa20Init(uint8_t* subKey, const uint8_t* input, const uint8_t* key);
template <int Rounds> void xsalsa20Setup(XSalsaState* state, const uint8_t* nonce, const uint8_t* key);
template <int Rounds> void xsalsa20Xor(XSalsaState* state, const void* input, void* output, uint64_t length);
}  // namespace salsa_rounds
