/*
 * Makes the bodies test servers send: sine WAV files, and seeded bytes with the SHA-256 to check
 * them against. Seeded bytes are cut from 8-byte blocks computed from the seed and block number,
 * so any range can be filled alone and hashed without holding the whole. The functions keep no
 * state between calls.
 */
#include "tests/support/ServiceBodies.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Appends the low bytes of value, lowest first, as RIFF stores its numbers: 44100 (0xAC44) in 4
// bytes becomes 44 AC 00 00.
void putLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The + 1 matters for seed 0 and block 0: without it z would start at 0 and the mixing would leave
// it 0. Overflow wraps, as unsigned arithmetic defines.
uint64_t mixBlock(uint64_t seed, uint64_t block)
{
    // splitmix64 over the block number: every 8-byte block is its own function of the seed.
    uint64_t z = seed + (block + 1) * 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::string hex(const unsigned char* digest, unsigned length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 15]);
    }
    return text;
}

}  // namespace

std::string makeOneSecondWav()
{
    constexpr uint32_t rate = 44100, channels = 2, bytesPerSample = 2;
    constexpr uint32_t dataBytes = rate * channels * bytesPerSample;
    std::string wav = "RIFF";
    // The RIFF size counts what follows it: 36 more header bytes and 176,400 sample bytes, 176,436
    // in a file of 176,444.
    putLe(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    putLe(wav, 16, 4);
    putLe(wav, 1, 2);  // PCM
    putLe(wav, channels, 2);
    putLe(wav, rate, 4);
    putLe(wav, rate * channels * bytesPerSample, 4);
    putLe(wav, channels * bytesPerSample, 2);
    putLe(wav, 8 * bytesPerSample, 2);
    wav += "data";
    putLe(wav, dataBytes, 4);
    for (uint32_t frame = 0; frame < rate; ++frame) {
        const double value = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * frame / rate);
        // Through int16_t first, so a negative sample keeps its two's complement bits: -1 becomes
        // 0xFFFF.
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32767.0)));
        for (uint32_t channel = 0; channel < channels; ++channel)
            putLe(wav, sample, 2);
    }
    return wav;
}

// The range may start and end inside a block: for offset 5 and size 10 the first round takes the
// last 3 bytes of block 0, the second the first 7 of block 1.
void fillSeededBody(uint64_t seed, uint64_t offset, char* out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const uint64_t position = offset + done;
        const uint64_t value = mixBlock(seed, position / 8);
        const size_t inBlock = position % 8;
        const size_t take = std::min<size_t>(8 - inBlock, size - done);
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        std::memcpy(out + done, bytes + inBlock, take);
        done += take;
    }
}

std::string makeSeededBody(uint64_t seed, size_t size)
{
    std::string body(size, '\0');
    fillSeededBody(seed, 0, body.data(), size);
    return body;
}

// Hashes 64 KiB at a time: 100,000 bytes go in as 65,536 and 34,464. Size 0 skips the loop and
// gives the digest of no data.
std::string seededBodySha256(uint64_t seed, uint64_t size)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> piece(1 << 16);
    for (uint64_t offset = 0; offset < size; offset += piece.size()) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - offset));
        fillSeededBody(seed, offset, piece.data(), take);
        EVP_DigestUpdate(context, piece.data(), take);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return hex(digest, length);
}

std::string sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return hex(digest, length);
}

std::string makeToneWav(uint32_t seconds)
{
    // The one-second file's samples repeated: the tone is whole periods long, so it joins up.
    const std::string second = makeOneSecondWav();
    constexpr size_t header = 44;
    const size_t dataBytes = (second.size() - header) * seconds;
    std::string wav = second.substr(0, header);
    wav.reserve(header + dataBytes);
    auto putAt = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            wav[at + i] = char((value >> (8 * i)) & 0xff);
    };
    // The copied header still holds the sizes for one second, so both are overwritten: for 3
    // seconds, offset 40 gets 529,200 and offset 4 gets 529,236.
    putAt(4, uint32_t(36 + dataBytes));
    putAt(40, uint32_t(dataBytes));
    for (uint32_t i = 0; i < seconds; ++i)
        wav.append(second, header, std::string::npos);
    return wav;
}
