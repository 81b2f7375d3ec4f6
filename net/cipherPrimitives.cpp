/*
 * Implements SHA-256, the Salsa20 and XSalsa20 key streams, the Poly1305 tag and some
 * random-number helpers. A hash runs init, any number of updates, then final, which also wipes the
 * context. A stream needs a setup call first; after that each xor call goes on from the block
 * counter and position kept in the state, and seek or tell convert these to and from a byte
 * offset. The plain stream functions run 12 rounds, while the salsa_rounds templates offer 12 or
 * 20, and both sides of an exchange must use the same number. Only the two small generators keep
 * process-wide state.
 */
#include "net/cipherPrimitives.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "net/byteOrder.h"

namespace {

// --- SHA-256 -------------------------------------------------------------------------------------

const uint32_t kSha256Initial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

const uint32_t kSha256Round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// One round; the eight working variables rotate by renaming, so no value moves between rounds.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                                     \
    do {                                                                                             \
        const uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25))             \
                            + ((e & (f ^ g)) ^ g) + kSha256Round[i] + w[i];                          \
        d += t1;                                                                                     \
        h = t1 + (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & (b | c)) | (b & c)); \
    } while (0)

// Mixes one 64-byte block into the eight state words. It knows nothing of lengths or padding;
// sha256Update and sha256Final see to those.
void sha256Compress(uint32_t* state, const uint8_t* block)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = load32BE(block + 4 * i);
    // Stretches the 16 message words to 64. Each new word depends on words 2, 7, 15 and 16 places
    // back, so they must be filled in rising order.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 8
    // Each line passes the variables shifted by one place, and after eight rounds every name is
    // back in its own role. That is why the loop steps by 8 and the order of the lines matters.
    for (int i = 0; i < 64; i += 8) {
        SHA256_ROUND(a, b, c, d, e, f, g, h, i);
        SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1);
        SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2);
        SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3);
        SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4);
        SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5);
        SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6);
        SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
    // The old state is added back in, so a compression cannot simply be run backwards from its
    // result.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#undef SHA256_ROUND

// Writes two characters for each byte, high half first, and no terminating zero: 0xaf becomes
// "af". out needs room for 2 * count characters.
void hexDigits(const uint8_t* in, size_t count, char* out)
{
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[in[i] >> 4];
        out[2 * i + 1] = kDigits[in[i] & 15];
    }
}

// --- Salsa core ----------------------------------------------------------------------------------

// "expand 32-byte k", the constant words of the 32-byte-key Salsa20 input.
const uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// Runs the given number of rounds over the sixteen input words. With feedForward the input is
// added to the result (the Salsa block); without it the raw result is left (the HSalsa step).
template <int Rounds>
inline void salsaCore(uint32_t* out, const uint32_t* in, bool feedForward)
{
    static_assert(Rounds % 2 == 0, "Salsa runs whole double rounds");
    uint32_t x0 = in[0], x1 = in[1], x2 = in[2], x3 = in[3], x4 = in[4], x5 = in[5], x6 = in[6],
             x7 = in[7], x8 = in[8], x9 = in[9], x10 = in[10], x11 = in[11], x12 = in[12],
             x13 = in[13], x14 = in[14], x15 = in[15];
// Each step uses the word that the step before has just changed, so the four lines cannot be
// reordered.
#define SALSA_QUARTER(a, b, c, d) \
    b ^= std::rotl(a + d, 7);     \
    c ^= std::rotl(b + a, 9);     \
    d ^= std::rotl(c + b, 13);    \
    a ^= std::rotl(d + c, 18)
    // One pass is a column round and a row round, so 12 rounds take 6 passes.
    for (int round = 0; round < Rounds; round += 2) {
        // column round
        SALSA_QUARTER(x0, x4, x8, x12);
        SALSA_QUARTER(x5, x9, x13, x1);
        SALSA_QUARTER(x10, x14, x2, x6);
        SALSA_QUARTER(x15, x3, x7, x11);
        // row round
        SALSA_QUARTER(x0, x1, x2, x3);
        SALSA_QUARTER(x5, x6, x7, x4);
        SALSA_QUARTER(x10, x11, x8, x9);
        SALSA_QUARTER(x15, x12, x13, x14);
    }
#undef SALSA_QUARTER
    out[0] = x0;
    out[1] = x1;
    out[2] = x2;
    out[3] = x3;
    out[4] = x4;
    out[5] = x5;
    out[6] = x6;
    out[7] = x7;
    out[8] = x8;
    out[9] = x9;
    out[10] = x10;
    out[11] = x11;
    out[12] = x12;
    out[13] = x13;
    out[14] = x14;
    out[15] = x15;
    // Reads in after out has been written, so with feedForward the two must be separate arrays.
    if (feedForward)
        for (int i = 0; i < 16; ++i)
            out[i] += in[i];
}

// Lays out the 4 by 4 word input: constants on the diagonal (0, 5, 10, 15), the key halves in 1 to
// 4 and 11 to 14, the nonce in 6 and 7, and the block counter in 8 and 9.
void salsaInput(uint32_t* in, const XSalsaState* state)
{
    in[0] = kSigma[0];
    in[1] = state->keyLow[0];
    in[2] = state->keyLow[1];
    in[3] = state->keyLow[2];
    in[4] = state->keyLow[3];
    in[5] = kSigma[1];
    in[6] = state->nonce[0];
    in[7] = state->nonce[1];
    in[8] = state->counter[0];
    in[9] = state->counter[1];
    in[10] = kSigma[2];
    in[11] = state->keyHigh[0];
    in[12] = state->keyHigh[1];
    in[13] = state->keyHigh[2];
    in[14] = state->keyHigh[3];
    in[15] = kSigma[3];
}

// Reads 32 key bytes: the first 16 into keyLow, the rest into keyHigh.
void setKey(XSalsaState* state, const uint8_t* key)
{
    for (int i = 0; i < 4; ++i) {
        state->keyLow[i] = load32LE(key + 4 * i);
        state->keyHigh[i] = load32LE(key + 16 + 4 * i);
    }
}

void advanceCounter(XSalsaState* state)
{
    // The two words form one 64-bit counter, low word first: after 0xffffffff the low word becomes
    // 0 and the high word takes the carry.
    if (++state->counter[0] == 0)
        ++state->counter[1];
}

// out = in XOR key stream, 64 bytes; in and out may be the same buffer.
inline void xorBlock(uint8_t* out, const uint8_t* in, const uint8_t* keyStream, size_t count)
{
    if (count == 64) {
        // Goes through local copies because the buffers may not be aligned for 64-bit access. The
        // whole input is read before anything is written, which lets in and out be the same.
        uint64_t data[8], stream[8];
        std::memcpy(data, in, 64);
        std::memcpy(stream, keyStream, 64);
        for (int i = 0; i < 8; ++i)
            data[i] ^= stream[i];
        std::memcpy(out, data, 64);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        out[i] = in[i] ^ keyStream[i];
}

// explicit_bzero rather than memset: a compiler may drop a plain memset on memory that is not read
// again.
void wipe(void* data, size_t size) { explicit_bzero(data, size); }

// --- Process-wide state of the small generators ----------------------------------------------------

bool runtimeGeneratorSeeded = false;
// Starts at 1 because a state of 0 would stay 0 under multiplication.
uint32_t minstdState = 1;

}  // namespace

// --- SHA-256 -------------------------------------------------------------------------------------

int sha256Init(Sha256Context* context)
{
    // The count is in bytes, with the low word in count[0]. Its low six bits also tell how much of
    // the buffer is filled.
    context->count[0] = context->count[1] = 0;
    std::memcpy(context->state, kSha256Initial, sizeof kSha256Initial);
    std::memset(context->buffer, 0, sizeof context->buffer);
    return 0;
}

// Takes input in pieces of any size; the digest does not depend on where the cuts fall. Between
// calls the buffer holds the bytes that have not yet made a whole block, fewer than 64.
void sha256Update(Sha256Context* context, const void* data, uint64_t length)
{
    if (length == 0)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // Must be read before the count is advanced, since it is the fill level left by earlier calls.
    const size_t pending = context->count[0] & 63;
    const uint64_t count = (uint64_t(context->count[1]) << 32 | context->count[0]) + length;
    context->count[0] = uint32_t(count);
    context->count[1] = uint32_t(count >> 32);

    // With 60 bytes pending and 10 new ones, 4 complete the block and are compressed with it, and
    // the other 6 go to the front of the buffer below.
    if (pending) {
        const size_t take = length < 64 - pending ? size_t(length) : 64 - pending;
        std::memcpy(context->buffer + pending, in, take);
        in += take;
        length -= take;
        if (pending + take < 64)
            return;
        sha256Compress(context->state, context->buffer);
    }
    // Whole blocks are compressed straight from the caller's memory, without a copy through the
    // buffer.
    for (; length >= 64; in += 64, length -= 64)
        sha256Compress(context->state, in);
    if (length)
        std::memcpy(context->buffer, in, size_t(length));
}

void sha256Transform(Sha256Context* context, const uint8_t* block)
{
    // Leaves the count and the buffer alone, so a block passed here is not part of the length that
    // sha256Final appends.
    sha256Compress(context->state, block);
}

void sha256Final(uint8_t* digest, Sha256Context* context)
{
    // Taken before padding, because the padding bytes do not count towards the message length.
    const uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) * 8;
    size_t used = context->count[0] & 63;
    context->buffer[used++] = 0x80;
    // The last 8 bytes of the final block hold the length. A 55-byte message plus the 0x80 mark
    // fills exactly 56 bytes and fits in one block; with 56 bytes used becomes 57, so this block
    // is zero-filled and the length goes into another one.
    if (used > 56) {
        std::memset(context->buffer + used, 0, 64 - used);
        sha256Compress(context->state, context->buffer);
        used = 0;
    }
    std::memset(context->buffer + used, 0, 56 - used);
    store32BE(context->buffer + 56, uint32_t(bits >> 32));
    store32BE(context->buffer + 60, uint32_t(bits));
    sha256Compress(context->state, context->buffer);
    for (int i = 0; i < 8; ++i)
        store32BE(digest + 4 * i, context->state[i]);
    // The context is all zero from here on and needs sha256Init before it can hash again.
    wipe(context, sizeof *context);
}

uint8_t* sha256String(const char* text, uint8_t* digest)
{
    Sha256Context context;
    sha256Init(&context);
    // The terminating zero is not hashed. text must not be null, as strlen reads it.
    sha256Update(&context, text, std::strlen(text));
    sha256Final(digest, &context);
    return digest;
}

// out needs 65 characters: 64 digits and the terminating zero.
char* sha256Hex(const char* text, char* out)
{
    uint8_t digest[32];
    sha256String(text, digest);
    hexEncode32(digest, out);
    out[64] = 0;
    return out;
}

// Returns 1 on success and 0 when the file cannot be opened or read; out is written only on
// success. The file is read in 4096-byte blocks, so its size does not affect memory use.
int sha256FileHex(const char* path, char* out)
{
    FILE* file = openRegularFileStream(path, "rb", "file to hash");
    if (!file)
        return 0;
    Sha256Context context;
    sha256Init(&context);
    uint8_t block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        sha256Update(&context, block, got);
    // fread returns 0 both at the end and on an error, so ferror tells them apart, and it must be
    // asked before the stream is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    uint8_t digest[32];
    sha256Final(digest, &context);   // also wipes the context on the error path
    if (failed)
        return 0;
    hexEncode32(digest, out);
    out[64] = 0;
    return 1;
}

// Fills exactly 64 characters; the callers above add the terminating zero themselves.
void hexEncode32(const uint8_t* in, char* out) { hexDigits(in, 32, out); }

// --- XSalsa stream -------------------------------------------------------------------------------

namespace salsa_rounds {

// Produces the 64 key stream bytes for the current counter and leaves the state unchanged; moving
// the counter on is up to the caller.
template <int Rounds>
void salsaBlock(uint8_t* out, const XSalsaState* state)
{
    uint32_t in[16], words[16];
    salsaInput(in, state);
    salsaCore<Rounds>(words, in, true);
    for (int i = 0; i < 16; ++i)
        store32LE(out + 4 * i, words[i]);
}

// Derives a 32-byte key from a key and 16 bytes of input. The input takes the places that the
// nonce and counter have in a normal block.
template <int Rounds>
void xsalsa20Init(uint8_t* subKey, const uint8_t* input, const uint8_t* key)
{
    uint32_t in[16], words[16];
    in[0] = kSigma[0];
    in[5] = kSigma[1];
    in[10] = kSigma[2];
    in[15] = kSigma[3];
    for (int i = 0; i < 4; ++i) {
        in[1 + i] = load32LE(key + 4 * i);
        in[11 + i] = load32LE(key + 16 + 4 * i);
        in[6 + i] = load32LE(input + 4 * i);
    }
    salsaCore<Rounds>(words, in, false);
    // The output is the words that began as constants (0, 5, 10, 15) and as input (6 to 9). The
    // order is part of the algorithm; another one would give a different key.
    const int picked[8] = {0, 5, 10, 15, 6, 7, 8, 9};
    for (int i = 0; i < 8; ++i)
        store32LE(subKey + 4 * i, words[picked[i]]);
    wipe(in, sizeof in);
    wipe(words, sizeof words);
}

// Splits the 24-byte nonce: the first 16 bytes go into the derived key, the last 8 become the
// nonce of the stream itself. The stream starts at offset 0.
template <int Rounds>
void xsalsa20Setup(XSalsaState* state, const uint8_t* nonce, const uint8_t* key)
{
    uint8_t subKey[32];
    xsalsa20Init<Rounds>(subKey, nonce, key);
    setKey(state, subKey);
    wipe(subKey, sizeof subKey);
    state->nonce[0] = load32LE(nonce + 16);
    state->nonce[1] = load32LE(nonce + 20);
    state->counter[0] = state->counter[1] = 0;
    state->position = 0;
}

// Encrypts and decrypts alike, since a second XOR with the same stream restores the data. Cutting
// the data into several calls gives the same bytes as one call.
template <int Rounds>
void xsalsa20Xor(XSalsaState* state, const void* input, void* output, uint64_t length)
{
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    uint8_t block[64];
    if (length && state->position) {
        // Finish the block that an earlier call started.
        const size_t position = size_t(state->position & 63);
        // The state keeps only the counter and position, not the stream bytes, so the started
        // block is computed again. From position 60 with 10 bytes to do, 4 use up this block, the
        // counter moves on and the last 6 leave the position at 6.
        salsaBlock<Rounds>(block, state);
        const size_t take = length < 64 - position ? size_t(length) : 64 - position;
        xorBlock(out, in, block + position, take);
        in += take;
        out += take;
        length -= take;
        state->position = position + take;
        // Position stays within 0 to 63 between calls; 64 means the block is used up and becomes 0
        // of the next one.
        if (state->position == 64) {
            state->position = 0;
            advanceCounter(state);
        }
    }
    for (; length >= 64; in += 64, out += 64, length -= 64) {
        salsaBlock<Rounds>(block, state);
        advanceCounter(state);
        xorBlock(out, in, block, 64);
    }
    if (length) {
        // Keep the counter: the next call goes on inside this block.
        salsaBlock<Rounds>(block, state);
        xorBlock(out, in, block, size_t(length));
        state->position = length;
    }
    wipe(block, sizeof block);
}

// The template bodies are defined here, so other source files can link only against the round
// counts instantiated below.
template void salsaBlock<12>(uint8_t*, const XSalsaState*);
template void salsaBlock<20>(uint8_t*, const XSalsaState*);
template void xsalsa20Init<12>(uint8_t*, const uint8_t*, const uint8_t*);
template void xsalsa20Init<20>(uint8_t*, const uint8_t*, const uint8_t*);
template void xsalsa20Setup<12>(XSalsaState*, const uint8_t*, const uint8_t*);
template void xsalsa20Setup<20>(XSalsaState*, const uint8_t*, const uint8_t*);
template void xsalsa20Xor<12>(XSalsaState*, const void*, void*, uint64_t);
template void xsalsa20Xor<20>(XSalsaState*, const void*, void*, uint64_t);

}  // namespace salsa_rounds

void salsaBlock(uint8_t* out, const XSalsaState* state) { salsa_rounds::salsaBlock<12>(out, state); }

void xsalsa20Init(uint8_t* subKey, const uint8_t* input, const uint8_t* key)
{
    salsa_rounds::xsalsa20Init<12>(subKey, input, key);
}

// Uses the key directly with an 8-byte nonce, without deriving a key first. No core rounds run
// here, so there is no version per round count; the xor call decides that.
void salsa20Setup(XSalsaState* state, const uint8_t* nonce, const uint8_t* key)
{
    setKey(state, key);
    state->nonce[0] = load32LE(nonce);
    state->nonce[1] = load32LE(nonce + 4);
    state->counter[0] = state->counter[1] = 0;
    state->position = 0;
}

void xsalsa20Setup(XSalsaState* state, const uint8_t* nonce, const uint8_t* key)
{
    salsa_rounds::xsalsa20Setup<12>(state, nonce, key);
}

void xsalsa20Xor(XSalsaState* state, const void* input, void* output, uint64_t length)
{
    salsa_rounds::xsalsa20Xor<12>(state, input, output, length);
}

// Moves the stream to a byte offset: 130 gives block 2 and position 2. A null offsetHigh means a
// high word of 0. The return value is the position inside the block, not the offset.
uint32_t xsalsa20Seek(XSalsaState* state, uint32_t offsetLow, const uint32_t* offsetHigh)
{
    const uint64_t offset = uint64_t(offsetHigh ? *offsetHigh : 0) << 32 | offsetLow;
    const uint64_t counter = offset / 64;
    state->counter[0] = uint32_t(counter);
    state->counter[1] = uint32_t(counter >> 32);
    state->position = offset % 64;
    return uint32_t(state->position);
}

// The reverse of xsalsa20Seek: block 2 and position 2 give 130. Pass offsetHigh to get the upper
// 32 bits too; it may be null.
uint32_t xsalsa20Tell(const XSalsaState* state, uint32_t* offsetHigh)
{
    const uint64_t counter = uint64_t(state->counter[1]) << 32 | state->counter[0];
    const uint64_t offset = counter * 64 + state->position;
    if (offsetHigh)
        *offsetHigh = uint32_t(offset >> 32);
    return uint32_t(offset);
}

// --- Poly1305 ------------------------------------------------------------------------------------
// The accumulator and r are held in three limbs of 44, 44 and 42 bits, so that every product of
// a multiplication fits a 128-bit integer. 2^130 = 5 mod p, so a product that lands at 2^132
// folds back as 4 * 5 = 20 times.

namespace {

using u128 = unsigned __int128;
constexpr uint64_t kMask44 = (uint64_t(1) << 44) - 1;
constexpr uint64_t kMask42 = (uint64_t(1) << 42) - 1;

// The value is l0 + l1 * 2^44 + l2 * 2^88. Limbs may run a little over their widths between steps,
// as 64-bit words leave room for it.
struct PolyLimbs {
    uint64_t l0, l1, l2;
};

// A 16-byte block as limbs; highBit is the appended 1 byte of a whole block (bit 128 = limb 2,
// bit 40), or 0 for the final block that carries its 1 byte inside.
inline PolyLimbs polyBlock(const uint8_t* block, uint64_t highBit)
{
    const uint64_t t0 = load64LE(block), t1 = load64LE(block + 8);
    // Bits 0 to 43 go to the first limb. The second joins the top 20 bits of t0 with the low 24 of
    // t1, and the third takes the remaining 40 bits of t1.
    return {t0 & kMask44, ((t0 >> 44) | (t1 << 20)) & kMask44, ((t1 >> 24) & kMask42) | highBit};
}

// Adds the product a * r (r given with its limbs times 20 in s1, s2) to the sums d.
inline void polyMultiplyAdd(u128* d, const PolyLimbs& a, const PolyLimbs& r, uint64_t s1, uint64_t s2)
{
    // Schoolbook multiplication by limb weight. a.l1 * r.l2 would land at 2^132 and so enters d[0]
    // through s2; a.l2 * r.l2 would land at 2^176 and enters d[1] the same way.
    d[0] += u128(a.l0) * r.l0 + u128(a.l1) * s2 + u128(a.l2) * s1;
    d[1] += u128(a.l0) * r.l1 + u128(a.l1) * r.l0 + u128(a.l2) * s2;
    d[2] += u128(a.l0) * r.l2 + u128(a.l1) * r.l1 + u128(a.l2) * r.l0;
}

// Carries the sums back into limbs: l0 and l2 within their widths, l1 at most a little over.
inline PolyLimbs polyCarry(u128* d)
{
    PolyLimbs h;
    h.l0 = uint64_t(d[0]) & kMask44;
    d[1] += uint64_t(d[0] >> 44);
    h.l1 = uint64_t(d[1]) & kMask44;
    d[2] += uint64_t(d[1] >> 44);
    h.l2 = uint64_t(d[2]) & kMask42;
    // What lies above 2^130 comes back at the bottom times 5. That can push l0 over 44 bits, so
    // one more carry goes into l1 and is left there.
    h.l0 += uint64_t(d[2] >> 42) * 5;
    h.l1 += h.l0 >> 44;
    h.l0 &= kMask44;
    return h;
}

}  // namespace

// Writes a 16-byte tag. The first 16 of the 32 key bytes give the multiplier r, the last 16 are
// added at the end. A key must serve for one message only, as Poly1305 requires. An empty message
// leaves h at 0, so its tag is just the second key half.
void poly1305Mac(uint8_t* tag, const uint8_t* key, const void* message, uint64_t length)
{
    // Clamp r as the standard asks: the top four bits of bytes 3, 7, 11 and 15 and the bottom two
    // bits of bytes 4, 8 and 12 cleared.
    uint8_t clamped[16];
    std::memcpy(clamped, key, 16);
    clamped[3] &= 15;
    clamped[7] &= 15;
    clamped[11] &= 15;
    clamped[15] &= 15;
    clamped[4] &= 252;
    clamped[8] &= 252;
    clamped[12] &= 252;
    const PolyLimbs r = polyBlock(clamped, 0);
    const uint64_t s1 = r.l1 * 20, s2 = r.l2 * 20;
    // r^2 lets two blocks be multiplied side by side: ((h + m1) r + m2) r = (h + m1) r^2 + m2 r.
    u128 square[3] = {0, 0, 0};
    polyMultiplyAdd(square, r, r, s1, s2);
    const PolyLimbs r2 = polyCarry(square);
    const uint64_t r2s1 = r2.l1 * 20, r2s2 = r2.l2 * 20;

    constexpr uint64_t kWholeBlock = uint64_t(1) << 40;
    PolyLimbs h = {0, 0, 0};
    const uint8_t* in = static_cast<const uint8_t*>(message);
    // The sums below are not carried before multiplying: the limbs grow by about a bit, and both
    // products together still fit 128 bits.
    for (; length >= 32; in += 32, length -= 32) {
        const PolyLimbs m1 = polyBlock(in, kWholeBlock);
        const PolyLimbs m2 = polyBlock(in + 16, kWholeBlock);
        const PolyLimbs a = {h.l0 + m1.l0, h.l1 + m1.l1, h.l2 + m1.l2};
        u128 d[3] = {0, 0, 0};
        polyMultiplyAdd(d, a, r2, r2s1, r2s2);
        polyMultiplyAdd(d, m2, r, s1, s2);
        h = polyCarry(d);
    }
    auto absorb = [&](const uint8_t* block, uint64_t highBit) {
        const PolyLimbs m = polyBlock(block, highBit);
        const PolyLimbs a = {h.l0 + m.l0, h.l1 + m.l1, h.l2 + m.l2};
        u128 d[3] = {0, 0, 0};
        polyMultiplyAdd(d, a, r, s1, s2);
        h = polyCarry(d);
    };
    // At most 31 bytes are left here, so at most one whole block and one partial block follow.
    if (length >= 16) {
        absorb(in, kWholeBlock);
        in += 16;
        length -= 16;
    }
    if (length) {
        // The end mark goes right after the data and zeros fill the rest: with 5 bytes left,
        // last[5] is 1. It replaces the high bit, hence the 0, and keeps messages that differ only
        // in trailing zeros apart.
        uint8_t last[16] = {};
        std::memcpy(last, in, size_t(length));
        last[length] = 1;
        absorb(last, 0);
    }
    uint64_t h0 = h.l0, h1 = h.l1, h2 = h.l2;
    constexpr uint64_t mask44 = kMask44, mask42 = kMask42;

    // Reduce fully, then subtract p when h >= p, without branching on the value.
    uint64_t carry = h1 >> 44;
    // Two carry passes are made because folding the top back in times 5 can start a new carry from
    // the bottom.
    h1 &= mask44;
    h2 += carry;
    carry = h2 >> 42;
    h2 &= mask42;
    h0 += carry * 5;
    carry = h0 >> 44;
    h0 &= mask44;
    h1 += carry;
    carry = h1 >> 44;
    h1 &= mask44;
    h2 += carry;
    carry = h2 >> 42;
    h2 &= mask42;
    h0 += carry * 5;
    carry = h0 >> 44;
    h0 &= mask44;
    h1 += carry;

    // g is h + 5 - 2^130, which is h - p. When h equals p, h + 5 is exactly 2^130 and g becomes 0.
    uint64_t g0 = h0 + 5;
    carry = g0 >> 44;
    g0 &= mask44;
    uint64_t g1 = h1 + carry;
    carry = g1 >> 44;
    g1 &= mask44;
    // When h + 5 stays below 2^130 this wraps below zero and sets the top bit, which makes useG 0
    // and keeps h.
    const uint64_t g2 = h2 + carry - (uint64_t(1) << 42);
    const uint64_t useG = (g2 >> 63) - 1;   // all ones when h + 5 reached 2^130
    h0 = (h0 & ~useG) | (g0 & useG);
    h1 = (h1 & ~useG) | (g1 & useG);
    h2 = (h2 & ~useG) | (g2 & useG);

    // tag = (h + s) mod 2^128
    const uint64_t t0 = load64LE(key + 16), t1 = load64LE(key + 24);
    h0 += t0 & mask44;
    carry = h0 >> 44;
    h0 &= mask44;
    h1 += (((t0 >> 44) | (t1 << 20)) & mask44) + carry;
    carry = h1 >> 44;
    h1 &= mask44;
    // No mask is needed after this: the shift by 24 below pushes out everything from bit 128 up,
    // which is the reduction mod 2^128.
    h2 += ((t1 >> 24) & mask42) + carry;
    store64LE(tag, h0 | (h1 << 44));
    store64LE(tag + 8, (h1 >> 20) | (h2 << 24));
    wipe(clamped, sizeof clamped);
}

// --- Random bytes, comparison --------------------------------------------------------------------

void* randomBytes(void* buffer, uint32_t length)
{
    // Fills the whole buffer or ends the process, so callers have no error to check. A length of 0
    // touches nothing.
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t left = length;
    while (left) {
        // getrandom may deliver fewer bytes than asked for, or be interrupted by a signal, so the
        // loop goes on until nothing is left.
        const ssize_t got = getrandom(out, left, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Keys made from anything weaker could be guessed; stopping is the lesser harm.
            ZBLogging::getInstance()->log(nullptr, 0, nullptr,
                                          "error: the system refuses random bytes (errno %d); stopping",
                                          errno);
            std::abort();
        }
        out += got;
        left -= size_t(got);
    }
    return buffer;
}

// Returns 0 when the 16 bytes are equal. All bytes are looked at even after a difference, so the
// time taken does not tell where the first one is. A non-zero result gives no order, unlike
// memcmp.
int compareBytes16(const uint8_t* a, const uint8_t* b)
{
    uint32_t difference = 0;
    for (int i = 0; i < 16; ++i)
        difference |= uint32_t(a[i] ^ b[i]);
    return int(difference);
}

// --- Small helpers -------------------------------------------------------------------------------

int64_t currentTime() { return int64_t(std::time(nullptr)); }

void seedRandom()
{
    // Mixes processor time, wall clock and process id, so that two processes started in the same
    // second get different seeds in most cases.
    const uint32_t seed = uint32_t(uint64_t(std::clock()) ^ uint64_t(std::time(nullptr))) ^ uint32_t(getpid());
    std::srand(seed);
    runtimeGeneratorSeeded = true;
}

int randomInt()
{
    // Seeds on first use, so calling seedRandom beforehand is optional. The values come from
    // std::rand and are predictable; keys need randomBytes.
    if (!runtimeGeneratorSeeded)
        seedRandom();
    return std::rand();
}

void minstdSeed(uint32_t seed) { minstdState = seed; }

uint32_t minstdNext()
{
    // The product is formed in 64 bits because it can exceed 32. From state 1 the first results
    // are 48271 and 182605794.
    minstdState = uint32_t(uint64_t(minstdState) * 48271 % 2147483647);
    return minstdState;
}

uint32_t loadBigEndian32(const uint8_t* bytes) { return load32BE(bytes); }

void storeBigEndian32(uint8_t* bytes, uint32_t word) { store32BE(bytes, word); }
