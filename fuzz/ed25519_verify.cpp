// Signatures, keys and messages from a stranger to ed25519Verify, and the input's first 32 bytes
// as a seed to ed25519Sign. Layout: signature (64 bytes), public key (32), message (the rest);
// short inputs are padded with zeros.
// Whatever the bytes, the verdict is 0 or 1, an S with a top bit set never verifies, S and S + L
// (below 2^253) give one verdict, a verified signature fails for a changed message, and signing
// with the seed's expanded key gives libsodium's signature, which verifies.

#include <cstring>
#include <sodium.h>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "net/curve25519.h"

namespace {

// The group order, little-endian.
const uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// s += L over 32 bytes; false when the sum reaches 2^253 (or wraps).
bool addOrder(uint8_t* s)
{
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        carry += unsigned(s[i]) + kOrder[i];
        s[i] = uint8_t(carry);
        carry >>= 8;
    }
    return carry == 0 && (s[31] & 0xe0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    FUZZ_CHECK(sodium_init() >= 0, "libsodium does not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    if (input.size() < 96)
        input.resize(96, 0);
    const uint8_t* signature = input.data();
    const uint8_t* publicKey = input.data() + 64;
    std::vector<uint8_t> message(input.begin() + 96, input.end());
    message.push_back(0);   // room for the changed message below; not part of it
    const size_t length = message.size() - 1;

    const int verdict = ed25519Verify(signature, message.data(), length, publicKey);
    FUZZ_CHECK(verdict == 0 || verdict == 1, "a verdict other than 0 or 1");
    if (signature[63] & 0xe0)
        FUZZ_CHECK(verdict == 0, "an S of 2^253 or more verified");

    uint8_t shifted[64];
    std::memcpy(shifted, signature, 64);
    if (addOrder(shifted + 32))
        FUZZ_CHECK(ed25519Verify(shifted, message.data(), length, publicKey) == verdict,
                   "S and S + L got different verdicts");

    if (verdict == 1) {
        FUZZ_CHECK(ed25519Verify(signature, message.data(), length + 1, publicKey) == 0,
                   "a longer message verified");
        if (length) {
            message[0] ^= 1;
            FUZZ_CHECK(ed25519Verify(signature, message.data(), length, publicKey) == 0,
                       "a changed message verified");
            message[0] ^= 1;
        }
    }

    // Signing with the expanded key of the input's first 32 bytes as a seed.
    uint8_t seedPublic[32], secretKey[64], expanded[64], ours[64], reference[64];
    crypto_sign_seed_keypair(seedPublic, secretKey, input.data());
    crypto_hash_sha512(expanded, input.data(), 32);
    expanded[0] &= 248;
    expanded[31] = uint8_t((expanded[31] & 127) | 64);
    ed25519Sign(ours, message.data(), length, seedPublic, expanded);
    crypto_sign_detached(reference, nullptr, message.data(), length, secretKey);
    FUZZ_CHECK(std::memcmp(ours, reference, 64) == 0, "the signature differs from libsodium's");
    FUZZ_CHECK(ed25519Verify(ours, message.data(), length, seedPublic) == 1, "a fresh signature failed");
    return 0;
}
