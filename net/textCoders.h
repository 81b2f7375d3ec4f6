#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The text and checksum coders of the cipher module: Base64 (RFC 4648) in the standard alphabet
// with padding and in the URL-safe alphabet without it, CRC-32 as zlib computes it, hexadecimal
// text, byte order and a debug dump.
//
// Plain functions without state (dumpBytes aside), for any thread. A coder that returns a buffer
// allocates it with malloc; the caller releases it with free. Null means failure and leaves
// nothing to free.

// --- Base64 --------------------------------------------------------------------------------------

// Standard alphabet with padding, zero-terminated; the text length (terminator excluded) goes to
// textLength when it is not null.
char* base64EncodeStandard(const void* data, size_t length, size_t* textLength);
// URL-safe alphabet ('-' and '_'), no padding, zero-terminated; the text length goes to
// textLength (required). The stored setting values have this form.
char* base64Encode(const void* data, size_t length, size_t* textLength);

// Both decoders skip characters outside the alphabet (line ends, blanks) and return null for a
// text without symbols, a symbol count that is not a multiple of four, or a group of four with
// more than two pad characters. A group with one or two pads ends the result inside it; the
// rest of the text is ignored. The result holds byteCount bytes followed by one zero byte that
// is not counted, so a caller that reads it as text stays inside it whatever the input.

// Standard alphabet; byteCount is written on success only.
uint8_t* base64DecodeLenient(const char* text, size_t length, size_t* byteCount);
// Either alphabet, padding optional: the text is padded to a multiple of four over its whole
// length (skipped characters included). byteCount is 0 first and the byte count on success.
uint8_t* base64Decode(const char* text, size_t length, size_t* byteCount);

// --- CRC-32 --------------------------------------------------------------------------------------
// Reflected polynomial 0xEDB88320, start 0xFFFFFFFF, final complement: zlib's CRC. A running CRC
// holds the value before the final complement.

uint32_t crc32(const void* data, size_t length);
// The CRC, also stored through crc.
uint32_t crc32To(const void* data, size_t length, uint32_t* crc);
// 1 with the CRC of the bytes from the stream's position to its end; 0 on a read error (crc not
// stored). byteCount receives the number of bytes read either way.
int crc32Stream(uint32_t* crc, FILE* stream, uint64_t* byteCount);
// As crc32Stream over the file at the UTF-8 path; 0 when it cannot be opened.
int crc32File(uint32_t* crc, const char* path, uint64_t* byteCount);
void crc32Init(uint32_t* running);
void crc32Update(uint32_t* running, const void* data, size_t length);
// Stores and returns the complement of the running CRC.
uint32_t crc32Final(const uint32_t* running, uint32_t* result);

// --- Hexadecimal text ----------------------------------------------------------------------------

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
int hexNibble(int character);
// One byte per pair of digits (high nibble first) up to the terminator; a final unpaired
// character is ignored. 1 on success; 0 at the first pair holding a non-digit (bytes of earlier
// pairs stay written).
int hexDecode(const char* text, uint8_t* out);

// --- Byte order ----------------------------------------------------------------------------------
// Words are stored little-endian, the module's order outside SHA-256.

void* storeWord32(void* out, uint32_t word);
void* storeWord64(void* out, uint64_t word);
uint32_t loadWord32(const void* in);
uint64_t loadWord64(const void* in);
// Reverses the byte order in place; the 32-bit form returns the new value.
uint32_t swapBytes32(uint32_t* word);
void swapBytes64(uint64_t* word);
// The machine's byte order is big-endian: never on the machines the program runs on.
int isBigEndianHost();

// --- Debug dump ----------------------------------------------------------------------------------

// "<label> (len <length>): <v> <v> ...\n" with each byte in decimal; the list holds at most 1,023
// characters (bytes that do not fit are left out) and the whole text at most 2,047. The text
// lives in a buffer of the calling thread that the next call overwrites.
const char* dumpBytes(const char* label, const void* data, size_t length);
