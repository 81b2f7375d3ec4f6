// Scalars and u-coordinates from a stranger to x25519ScalarMult. Layout: scalar (32 bytes), point
// (32); short inputs are padded with zeros.
// Whatever the bytes, the result is a canonical value below p; writing it over either input
// changes nothing; u and u + p (where it fits 256 bits) give one result; below 2^255 the result is
// libsodium's (zeros where it refuses); and two scalars commute: a (b u) = b (a u).

#include <cstring>
#include <sodium.h>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "net/curve25519.h"

namespace {

// p = 2^255 - 19, little-endian.
const uint8_t kPrime[32] = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};

// True when the 32-byte little-endian value is below p.
bool belowPrime(const uint8_t* value)
{
    for (int i = 31; i >= 0; --i)
        if (value[i] != kPrime[i])
            return value[i] < kPrime[i];
    return false;
}

// u += p over 32 bytes; false when the sum does not fit 256 bits.
bool addPrime(uint8_t* u)
{
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        carry += unsigned(u[i]) + kPrime[i];
        u[i] = uint8_t(carry);
        carry >>= 8;
    }
    return carry == 0;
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
    uint8_t input[64] = {};
    std::memcpy(input, data, size < 64 ? size : 64);
    const uint8_t* scalar = input;
    const uint8_t* point = input + 32;

    uint8_t out[32];
    x25519ScalarMult(out, scalar, point);
    FUZZ_CHECK(belowPrime(out), "the result is not reduced below p");

    uint8_t aliased[32];
    std::memcpy(aliased, scalar, 32);
    x25519ScalarMult(aliased, aliased, point);
    FUZZ_CHECK(std::memcmp(aliased, out, 32) == 0, "writing over the scalar changed the result");
    std::memcpy(aliased, point, 32);
    x25519ScalarMult(aliased, scalar, aliased);
    FUZZ_CHECK(std::memcmp(aliased, out, 32) == 0, "writing over the point changed the result");

    uint8_t shifted[32];
    std::memcpy(shifted, point, 32);
    if (addPrime(shifted)) {
        uint8_t again[32];
        x25519ScalarMult(again, scalar, shifted);
        FUZZ_CHECK(std::memcmp(again, out, 32) == 0, "u and u + p gave different results");
    }

    if (!(point[31] & 0x80)) {
        uint8_t reference[32];
        if (crypto_scalarmult_curve25519(reference, scalar, point) != 0)
            std::memset(reference, 0, 32);
        FUZZ_CHECK(std::memcmp(reference, out, 32) == 0, "the result differs from libsodium's");
    }

    uint8_t other[32], otherOnPoint[32], both[32], bothOtherWay[32];
    deriveSecretScalar(other, scalar, nullptr, 0);
    x25519ScalarMult(otherOnPoint, other, point);
    x25519ScalarMult(both, scalar, otherOnPoint);
    x25519ScalarMult(bothOtherWay, other, out);
    FUZZ_CHECK(std::memcmp(both, bothOtherWay, 32) == 0, "the two scalars do not commute");
    return 0;
}
