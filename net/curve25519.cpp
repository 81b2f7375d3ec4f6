#include "net/curve25519.h"

#include <bit>
#include <cstring>
#include <sodium.h>

#include "net/byteOrder.h"
#include "net/cipherPrimitives.h"

namespace {

using u128 = unsigned __int128;

// libsodium picks its fastest curve code once per process; before that it runs the portable one.
void prepareSodium()
{
    static const bool ready = sodium_init() >= 0;
    (void)ready;
}

// --- SHA-512 -------------------------------------------------------------------------------------

// The first 64 bits of the fractional parts of the square roots of the first eight primes.
constexpr uint64_t kSha512Initial[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// The first 64 bits of the fractional parts of the cube roots of the first eighty primes.
constexpr uint64_t kSha512Round[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

inline uint64_t sigma0(uint64_t x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
inline uint64_t sigma1(uint64_t x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }

// One round with message word m; the eight working variables rotate by renaming, so no value
// moves between rounds.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i, m)                                                     \
    do {                                                                                                \
        const uint64_t t1 = h + (std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41))               \
                            + ((e & (f ^ g)) ^ g) + kSha512Round[i] + (m);                             \
        d += t1;                                                                                        \
        h = t1 + (std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39)) + ((a & (b | c)) | (b & c)); \
    } while (0)

// Eight rounds from round i on; the message word of round j is given by the expression m(j).
#define SHA512_EIGHT_ROUNDS(i, m)                       \
    do {                                                \
        SHA512_ROUND(a, b, c, d, e, f, g, h, i, m(i));     \
        SHA512_ROUND(h, a, b, c, d, e, f, g, i + 1, m(i + 1)); \
        SHA512_ROUND(g, h, a, b, c, d, e, f, i + 2, m(i + 2)); \
        SHA512_ROUND(f, g, h, a, b, c, d, e, i + 3, m(i + 3)); \
        SHA512_ROUND(e, f, g, h, a, b, c, d, i + 4, m(i + 4)); \
        SHA512_ROUND(d, e, f, g, h, a, b, c, i + 5, m(i + 5)); \
        SHA512_ROUND(c, d, e, f, g, h, a, b, i + 6, m(i + 6)); \
        SHA512_ROUND(b, c, d, e, f, g, h, a, i + 7, m(i + 7)); \
    } while (0)

// The message schedule lives in a ring of sixteen words: word j replaces word j - 16.
#define SHA512_LOADED(j) w[j]
#define SHA512_EXPANDED(j) \
    (w[(j) & 15] += sigma1(w[((j) - 2) & 15]) + w[((j) - 7) & 15] + sigma0(w[((j) - 15) & 15]))

void sha512Compress(uint64_t* state, const uint8_t* block)
{
    uint64_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = load64BE(block + 8 * i);
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    SHA512_EIGHT_ROUNDS(0, SHA512_LOADED);
    SHA512_EIGHT_ROUNDS(8, SHA512_LOADED);
#pragma GCC unroll 8
    for (int i = 16; i < 80; i += 8)
        SHA512_EIGHT_ROUNDS(i, SHA512_EXPANDED);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#undef SHA512_LOADED
#undef SHA512_EXPANDED
#undef SHA512_EIGHT_ROUNDS
#undef SHA512_ROUND

// --- Scalars modulo L ----------------------------------------------------------------------------
// Barrett reduction with 64-bit limbs: for x < 2^512, q = ((x >> 192) * mu) >> 320 with
// mu = floor(2^512 / L) falls short of floor(x / L) by at most 2, so x - q L lies in [0, 3L) and
// two masked subtractions of L finish the job without a branch on the value.

constexpr uint64_t kOrder[4] = {0x5812631a5cf5d3ed, 0x14def9dea2f79cd6, 0x0000000000000000,
                                0x1000000000000000};
constexpr uint64_t kBarrettMu[5] = {0xed9ce5a30a2c131b, 0x2106215d086329a7, 0xffffffffffffffeb,
                                    0xffffffffffffffff, 0x000000000000000f};

// out[0 .. n + m) = a[0 .. n) * b[0 .. m)
void multiplyLimbs(uint64_t* out, const uint64_t* a, int n, const uint64_t* b, int m)
{
    for (int i = 0; i < n + m; ++i)
        out[i] = 0;
    for (int i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < m; ++j) {
            const u128 t = u128(a[i]) * b[j] + out[i + j] + carry;
            out[i + j] = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
        out[i + m] = carry;
    }
}

// r = r - L when r >= L, for r of five limbs, in constant time.
void subtractOrderIfAbove(uint64_t* r)
{
    uint64_t difference[5];
    uint64_t borrow = 0;
    for (int i = 0; i < 5; ++i) {
        const uint64_t subtrahend = i < 4 ? kOrder[i] : 0;
        const u128 t = u128(r[i]) - subtrahend - borrow;
        difference[i] = uint64_t(t);
        borrow = uint64_t(t >> 64) & 1;
    }
    const uint64_t keep = uint64_t(0) - borrow;   // all ones when r < L
    for (int i = 0; i < 5; ++i)
        r[i] = (r[i] & keep) | (difference[i] & ~keep);
}

// The 512-bit number x (eight limbs) modulo L, as 32 little-endian bytes.
void reduceWide(uint8_t* out, const uint64_t* x)
{
    uint64_t q2[10];
    multiplyLimbs(q2, x + 3, 5, kBarrettMu, 5);
    const uint64_t* q3 = q2 + 5;
    uint64_t qTimesOrder[9];
    multiplyLimbs(qTimesOrder, q3, 5, kOrder, 4);
    // r = x - q L modulo 2^320: the true difference is below 3L, so the low five limbs hold it.
    uint64_t r[5];
    uint64_t borrow = 0;
    for (int i = 0; i < 5; ++i) {
        const u128 t = u128(x[i]) - qTimesOrder[i] - borrow;
        r[i] = uint64_t(t);
        borrow = uint64_t(t >> 64) & 1;
    }
    subtractOrderIfAbove(r);
    subtractOrderIfAbove(r);
    for (int i = 0; i < 4; ++i)
        store64LE(out + 8 * i, r[i]);
    sodium_memzero(q2, sizeof q2);
    sodium_memzero(qTimesOrder, sizeof qTimesOrder);
    sodium_memzero(r, sizeof r);
}

// --- X25519 --------------------------------------------------------------------------------------

// Adds small (at most 38) to the 256-bit little-endian number.
void addSmall(uint8_t* number, uint32_t small)
{
    uint32_t carry = small;
    for (int i = 0; i < 32; ++i) {
        carry += number[i];
        number[i] = uint8_t(carry);
        carry >>= 8;
    }
}

// A 256-bit u as a value below 2^255 of the same residue modulo p = 2^255 - 19: libsodium would
// drop bit 255, while the protocol's peers count it. 2^255 = 19 (mod p), so the bit moves down as
// 19; a second pass catches the carry that can bring it back.
void foldBit255(uint8_t* u)
{
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t top = u[31] >> 7;
        u[31] &= 0x7f;
        addSmall(u, 19 * top);
    }
}

const uint8_t kBasePoint[32] = {9};

}  // namespace

// --- SHA-512 -------------------------------------------------------------------------------------

int sha512Init(Sha512Context* context)
{
    if (!context)
        return 1;
    context->bitLength = 0;
    std::memcpy(context->state, kSha512Initial, sizeof kSha512Initial);
    context->fill = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
    return 0;
}

int sha512Update(Sha512Context* context, const void* data, uint64_t length)
{
    if (!context || !data || context->fill >= sizeof context->buffer)
        return 1;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (length) {
        if (context->fill == 0 && length >= 128) {
            sha512Compress(context->state, in);
            context->bitLength += 1024;
            in += 128;
            length -= 128;
            continue;
        }
        const uint64_t room = 128 - context->fill;
        const uint64_t take = length < room ? length : room;
        std::memcpy(context->buffer + context->fill, in, size_t(take));
        context->fill += take;
        in += take;
        length -= take;
        if (context->fill == 128) {
            sha512Compress(context->state, context->buffer);
            context->bitLength += 1024;
            context->fill = 0;
        }
    }
    return 0;
}

int sha512Final(Sha512Context* context, uint8_t* digest)
{
    if (!context || !digest || context->fill >= sizeof context->buffer)
        return 1;
    const uint64_t bits = context->bitLength + context->fill * 8;
    size_t used = size_t(context->fill);
    context->buffer[used++] = 0x80;
    if (used > 112) {
        std::memset(context->buffer + used, 0, 128 - used);
        sha512Compress(context->state, context->buffer);
        used = 0;
    }
    // The length goes in as 128 bits, big-endian; its high half is always zero here.
    std::memset(context->buffer + used, 0, 120 - used);
    store64BE(context->buffer + 120, bits);
    sha512Compress(context->state, context->buffer);
    for (int i = 0; i < 8; ++i)
        store64BE(digest + 8 * i, context->state[i]);
    sodium_memzero(context, sizeof *context);
    return 0;
}

int sha512(const void* message, uint64_t length, uint8_t* digest)
{
    if (!message || !digest)
        return 1;
    Sha512Context context;
    sha512Init(&context);
    sha512Update(&context, message, length);
    return sha512Final(&context, digest);
}

// --- Scalars -------------------------------------------------------------------------------------

void scReduce(uint8_t* number)
{
    uint64_t x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = load64LE(number + 8 * i);
    reduceWide(number, x);
    sodium_memzero(x, sizeof x);
}

void scMulAdd(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c)
{
    uint64_t aLimbs[4], bLimbs[4], x[8];
    for (int i = 0; i < 4; ++i) {
        aLimbs[i] = load64LE(a + 8 * i);
        bLimbs[i] = load64LE(b + 8 * i);
    }
    multiplyLimbs(x, aLimbs, 4, bLimbs, 4);
    // a b + c < 2^512 for any 256-bit a, b and c, so the sum fits the eight limbs.
    uint64_t carry = 0;
    for (int i = 0; i < 8; ++i) {
        const u128 t = u128(x[i]) + (i < 4 ? load64LE(c + 8 * i) : 0) + carry;
        x[i] = uint64_t(t);
        carry = uint64_t(t >> 64);
    }
    reduceWide(out, x);
    sodium_memzero(aLimbs, sizeof aLimbs);
    sodium_memzero(bLimbs, sizeof bLimbs);
    sodium_memzero(x, sizeof x);
}

// --- X25519 and the derivations ------------------------------------------------------------------

void x25519ScalarMult(uint8_t* out, const uint8_t* scalar, const uint8_t* point)
{
    prepareSodium();
    uint8_t u[32];
    std::memcpy(u, point, sizeof u);
    foldBit255(u);
    uint8_t result[32];
    // libsodium refuses points of small order (and any zero result); the ladder gives zero for them.
    if (crypto_scalarmult_curve25519(result, scalar, u) != 0)
        std::memset(result, 0, sizeof result);
    std::memcpy(out, result, sizeof result);
    sodium_memzero(result, sizeof result);
}

void deriveSecretScalar(uint8_t* out, const uint8_t* secret, const char* prefix, size_t prefixLength)
{
    static const uint8_t kNoPrefix[32] = {};
    Sha256Context context;
    sha256Init(&context);
    if (prefix)
        sha256Update(&context, prefix, prefixLength);
    else
        sha256Update(&context, kNoPrefix, sizeof kNoPrefix);
    sha256Update(&context, secret, 32);
    sha256Final(out, &context);
}

void deriveKeyFromShared(uint8_t* out, const uint8_t* shared)
{
    static const uint8_t kZero = 0;
    Sha256Context context;
    sha256Init(&context);
    sha256Update(&context, shared, 32);
    sha256Update(&context, &kZero, 1);
    sha256Final(out, &context);
}

void x25519PublicKey(uint8_t* publicKey, const uint8_t* secret, const char* prefix, size_t prefixLength)
{
    uint8_t scalar[32];
    deriveSecretScalar(scalar, secret, prefix, prefixLength);
    x25519ScalarMult(publicKey, scalar, kBasePoint);
    sodium_memzero(scalar, sizeof scalar);
}

void x25519SharedKey(uint8_t* key, const uint8_t* secret, const uint8_t* peerPublicKey,
                     const char* prefix, size_t prefixLength)
{
    uint8_t shared[32];
    deriveSecretScalar(shared, secret, prefix, prefixLength);
    x25519ScalarMult(shared, shared, peerPublicKey);
    deriveKeyFromShared(key, shared);
    sodium_memzero(shared, sizeof shared);
}

// --- Ed25519 -------------------------------------------------------------------------------------

void ed25519Sign(uint8_t* signature, const void* message, size_t length, const uint8_t* publicKey,
                 const uint8_t* expandedPrivateKey)
{
    prepareSodium();
    // r = SHA-512(prefix, message) mod L: the nonce, as secret as the key itself.
    uint8_t nonce[64];
    Sha512Context context;
    sha512Init(&context);
    sha512Update(&context, expandedPrivateKey + 32, 32);
    sha512Update(&context, message, length);
    sha512Final(&context, nonce);
    scReduce(nonce);

    // R = r B. libsodium answers -1 only for r = 0 (odds 2^-252), and has written the neutral
    // point's encoding, which is R then.
    uint8_t encodedR[32];
    crypto_scalarmult_ed25519_base_noclamp(encodedR, nonce);

    // k = SHA-512(R, A, message) mod L; S = k a + r mod L.
    uint8_t challenge[64];
    sha512Init(&context);
    sha512Update(&context, encodedR, 32);
    sha512Update(&context, publicKey, 32);
    sha512Update(&context, message, length);
    sha512Final(&context, challenge);
    scReduce(challenge);
    uint8_t s[32];
    scMulAdd(s, challenge, expandedPrivateKey, nonce);

    std::memcpy(signature, encodedR, 32);
    std::memcpy(signature + 32, s, 32);
    sodium_memzero(nonce, sizeof nonce);
    sodium_memzero(challenge, sizeof challenge);
}

int ed25519Verify(const uint8_t* signature, const void* message, size_t length, const uint8_t* publicKey)
{
    if (signature[63] & 0xe0)
        return 0;
    prepareSodium();
    // The peers take any S below 2^253 modulo L; libsodium insists on S < L, so it gets the
    // reduced S. S B is the same point either way.
    uint8_t reduced[64];
    std::memcpy(reduced, signature + 32, 32);
    std::memset(reduced + 32, 0, 32);
    scReduce(reduced);
    uint8_t canonical[64];
    std::memcpy(canonical, signature, 32);
    std::memcpy(canonical + 32, reduced, 32);
    return crypto_sign_ed25519_verify_detached(canonical, static_cast<const unsigned char*>(message),
                                               length, publicKey) == 0;
}

int compareBytes32(const uint8_t* a, const uint8_t* b) { return crypto_verify_32(a, b) == 0; }
