/*
 * Hashes a stream in 32-byte stripes over four lanes, holding back an incomplete stripe until add
 * receives enough bytes to fill it. value folds lanes, length and held bytes together without
 * changing them, so it can be read midway and feeding can go on.
 */
#include "common/ZBContentHash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr uint64_t kPrimeA = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrimeB = 0xC2B2AE3D27D4EB4Full;

uint64_t load64(const unsigned char* bytes)
{
    uint64_t word;
    // memcpy because the bytes may be unaligned; the word takes the machine's byte order.
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

uint64_t mixWord(uint64_t lane, uint64_t word)
{
    return std::rotl(lane + word * kPrimeB, 31) * kPrimeA;
}

// Spreads every input bit over the whole value.
uint64_t avalanche(uint64_t h)
{
    h ^= h >> 33;
    h *= kPrimeB;
    h ^= h >> 29;
    h *= kPrimeA;
    h ^= h >> 32;
    return h;
}

} // namespace

void ZBContentHash::addStripe(const unsigned char* stripe)
{
    // Four independent chains, so the multiplications of one stripe overlap.
    for (int lane = 0; lane < 4; ++lane)
        lanes[lane] = mixWord(lanes[lane], load64(stripe + 8 * lane));
}

void ZBContentHash::add(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    total += left;
    if (pendingBytes > 0) {
        // With 20 bytes pending and 50 arriving, 12 complete the stripe, 32 go straight in and 6
        // are kept.
        const size_t taken = std::min(left, kStripe - pendingBytes);
        std::memcpy(pending + pendingBytes, data, taken);
        pendingBytes += taken;
        data += taken;
        left -= taken;
        // Going on from here would reset pendingBytes to 0 and lose the held bytes.
        if (pendingBytes < kStripe)
            return;
        addStripe(pending);
        pendingBytes = 0;
    }
    for (; left >= kStripe; data += kStripe, left -= kStripe)
        addStripe(data);
    std::memcpy(pending, data, left);
    pendingBytes = left;
}

uint64_t ZBContentHash::value() const
{
    uint64_t h = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
    h = mixWord(h, total);
    size_t at = 0;
    for (; at + 8 <= pendingBytes; at += 8)
        h = mixWord(h, load64(pending + at));
    // A 13-byte tail is one word and five single bytes; the added 0x100 keeps a zero byte from
    // counting as a zero word.
    for (; at < pendingBytes; ++at)
        h = mixWord(h, uint64_t(pending[at]) + 0x100);
    return avalanche(h);
}

uint64_t ZBContentHash::of(std::string_view bytes)
{
    ZBContentHash hash;
    hash.add(bytes);
    return hash.value();
}
