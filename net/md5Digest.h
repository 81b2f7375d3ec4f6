#pragma once

#include <cstdint>

// The MD5 message digest (RFC 1321) over a context the caller owns. Services that still identify
// an account by the MD5 of its password, or offer MD5 beside SHA-256 as a file digest, use it; it
// is no protection for anything else.
//
// Plain functions without state of their own: any thread, one thread per context at a time.
// Nothing is checked: the context and buffers must be valid.

struct Md5Context {
    uint32_t lowCount;     // bytes absorbed, modulo 2^29
    uint32_t highCount;    // bytes absorbed, divided by 2^29: with lowCount, the 64-bit bit count
    uint32_t state[4];     // the chaining words A, B, C and D
    uint8_t buffer[64];    // the lowCount mod 64 bytes of the incomplete block
    uint32_t work[16];     // the message words of the block being compressed
};

// Counts 0 and the standard initial chaining words.
void md5Init(Md5Context* context);
// Absorbs size bytes; a size of 0 changes nothing. Larger data goes in several calls.
void md5Update(Md5Context* context, const void* data, uint32_t size);
// Pads, writes the 16-byte digest (A, B, C, D, each little-endian) and sets every byte of the
// context to zero; the context is used again only after md5Init.
void md5Final(uint8_t* digest, Md5Context* context);
