#include "net/md5Digest.h"

#include <bit>
#include <cstring>

#include "net/byteOrder.h"

namespace {

// floor(2^32 * |sin(i + 1)|), the additive constant of step i.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The rotation amounts of the four steps that repeat through each round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The round functions; the second and third are written so that they need no NOT of a variable
// that is still live, which lets them run as short as the first.
inline uint32_t roundF(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t roundG(uint32_t b, uint32_t c, uint32_t d) { return (b & d) + (c & ~d); }
inline uint32_t roundH(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t roundI(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }

// One round of sixteen steps. The word index of step i is (first + stride * i) mod 16; the four
// working variables move one place per step by renaming, which the unrolled loop turns into
// nothing.
template <int Round, uint32_t (*Mix)(uint32_t, uint32_t, uint32_t), int First, int Stride>
inline void md5Round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* w)
{
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        const uint32_t sum = a + Mix(b, c, d) + w[(First + Stride * i) & 15] + kSine[16 * Round + i];
        a = d;
        d = c;
        c = b;
        b += std::rotl(sum, kShift[Round][i & 3]);
    }
}

void md5Compress(Md5Context* context, const uint8_t* block)
{
    uint32_t* w = context->work;
    for (int i = 0; i < 16; ++i)
        w[i] = load32LE(block + 4 * i);
    uint32_t a = context->state[0], b = context->state[1], c = context->state[2], d = context->state[3];
    md5Round<0, roundF, 0, 1>(a, b, c, d, w);
    md5Round<1, roundG, 1, 5>(a, b, c, d, w);
    md5Round<2, roundH, 5, 3>(a, b, c, d, w);
    md5Round<3, roundI, 0, 7>(a, b, c, d, w);
    context->state[0] += a;
    context->state[1] += b;
    context->state[2] += c;
    context->state[3] += d;
}

constexpr uint32_t kCountModulus = uint32_t(1) << 29;

}  // namespace

void md5Init(Md5Context* context)
{
    context->lowCount = 0;
    context->highCount = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void md5Update(Md5Context* context, const void* data, uint32_t size)
{
    if (size == 0)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const uint32_t old = context->lowCount;
    // The low word counts bytes modulo 2^29, so that low * 8 and high together are the 64-bit
    // bit count of the padding.
    context->lowCount = (old + size) & (kCountModulus - 1);
    if (context->lowCount < old)
        ++context->highCount;
    context->highCount += size >> 29;

    const uint32_t used = old & 63;
    if (used) {
        const uint32_t room = 64 - used;
        if (size < room) {
            std::memcpy(context->buffer + used, in, size);
            return;
        }
        std::memcpy(context->buffer + used, in, room);
        md5Compress(context, context->buffer);
        in += room;
        size -= room;
    }
    for (; size >= 64; in += 64, size -= 64)
        md5Compress(context, in);
    std::memcpy(context->buffer, in, size);
}

void md5Final(uint8_t* digest, Md5Context* context)
{
    uint32_t used = context->lowCount & 63;
    context->buffer[used++] = 0x80;
    if (64 - used < 8) {
        std::memset(context->buffer + used, 0, 64 - used);
        md5Compress(context, context->buffer);
        used = 0;
    }
    std::memset(context->buffer + used, 0, 56 - used);
    store32LE(context->buffer + 56, context->lowCount << 3);
    store32LE(context->buffer + 60, context->highCount);
    md5Compress(context, context->buffer);
    for (int i = 0; i < 4; ++i)
        store32LE(digest + 4 * i, context->state[i]);
    // The message may have been a password: nothing of it stays behind.
    explicit_bzero(context, sizeof *context);
}
