/*
 * Converts between hex text and bytes for expectations and draws pseudo-random bytes from a
 * generator the caller owns, so one seed repeats the same data. Including it also starts libsodium
 * through a namespace-scope initialiser.
 */
#pragma once

#include <cstdint>
#include <random>
#include <sodium.h>
#include <string>
#include <vector>

// Hex texts of test vectors (blanks allowed) to bytes and back, and repeatable random bytes.
namespace ciphertest {

// The reference library picks its fastest implementations once.
inline const bool sodiumReady = sodium_init() >= 0;

inline std::vector<uint8_t> bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    // Holds the first digit of a pair, or -1 between pairs: "4 1f" gives 0x41, and the lone f is
    // dropped.
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

inline std::string hex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string hex(const std::vector<uint8_t>& data) { return hex(data.data(), data.size()); }

// Each byte takes one generator step, so an added draw shifts all later ones.
inline std::vector<uint8_t> randomData(std::mt19937& random, size_t size)
{
    std::vector<uint8_t> out(size);
    for (auto& b : out)
        b = uint8_t(random());
    return out;
}

}  // namespace ciphertest
