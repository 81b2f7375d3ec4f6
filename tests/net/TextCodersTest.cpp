/*
 * Checks the text coders against fixed vectors and against random data: Base64 in its standard and
 * url-safe forms, CRC-32, hexadecimal text, byte order and the byte dump. Encoders return a
 * malloc'd string, which take() copies and frees. Decoders return a malloc'd byte buffer or null,
 * which decode() turns into a Decoded value, so a test can compare plain strings. Random tests use
 * fixed seeds, so a failure comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/textCoders.h"
#include "tests/common/TempFolder.h"
#include "tests/net/CipherTestSupport.h"

using ciphertest::randomData;

namespace {

// The text a coder returned, freed.
std::string take(char* text)
{
    // A null result becomes a visible word, so a failed encoder shows as a mismatch and is not
    // mistaken for an empty string. free() accepts null, so both outcomes share the same way out.
    std::string out = text ? text : "<null>";
    std::free(text);
    return out;
}

// Keeps success apart from content: ok is false when the decoder returned null, and bytes is then
// empty.
struct Decoded {
    bool ok = false;
    std::string bytes;
};

using Decoder = uint8_t* (*)(const char*, size_t, size_t*);

// Runs either decoder and takes over its buffer. The bytes are copied by count, not up to the
// first zero, so decoded data may contain zeros.
Decoded decode(Decoder decoder, const std::string& text)
{
    // Starts at a number that no text here decodes to, so a count the decoder left unwritten
    // cannot pass for a right one.
    size_t count = 12345;
    uint8_t* result = decoder(text.data(), text.size(), &count);
    Decoded out;
    if (result) {
        out.ok = true;
        out.bytes.assign(reinterpret_cast<char*>(result), count);
        // Reads one byte beyond the decoded data, so a decoder has to allocate at least count + 1
        // bytes and end them with a zero.
        EXPECT_EQ(result[count], 0) << "no terminator after the bytes of '" << text << "'";
        std::free(result);
    }
    return out;
}

}  // namespace

// --- Base64 --------------------------------------------------------------------------------------

TEST(Base64, StandardVectorsThroughBothEncoders)
{
    // One input with its padded standard text and its unpadded url-safe text. The inputs grow from
    // zero to six bytes, so each remainder of the length divided by three turns up twice or more.
    struct Case {
        const char* data;
        const char* standard;
        const char* urlSafe;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        // 99 is wrong for each case, the empty one included, where the right length is 0 and a
        // start value of 0 would hide a missing write.
        size_t standardLength = 99, urlLength = 99;
        EXPECT_EQ(take(base64EncodeStandard(c.data, std::strlen(c.data), &standardLength)), c.standard);
        EXPECT_EQ(standardLength, std::strlen(c.standard));
        EXPECT_EQ(take(base64Encode(c.data, std::strlen(c.data), &urlLength)), c.urlSafe);
        EXPECT_EQ(urlLength, std::strlen(c.urlSafe));
        // The empty text is left out because both decoders answer it with null rather than with an
        // empty result. The url-safe decoder is given both forms, since it has to accept padded
        // and unpadded text.
        if (*c.data) {
            EXPECT_EQ(decode(base64DecodeLenient, c.standard).bytes, c.data);
            EXPECT_EQ(decode(base64Decode, c.standard).bytes, c.data);
            EXPECT_EQ(decode(base64Decode, c.urlSafe).bytes, c.data);
        }
    }
    // The length pointer is optional: null means the caller does not want it.
    EXPECT_EQ(take(base64EncodeStandard("f", 1, nullptr)), "Zg==");
}

TEST(Base64, UrlSafeAlphabetReplacesPlusAndSlash)
{
    // The bits 11111011 11111111 split into the six-bit values 62, 63 and 60. The first two are
    // exactly the symbols in which the alphabets differ, and 60 is '8' in both.
    const uint8_t data[] = {0xFB, 0xFF};
    size_t length = 0;
    EXPECT_EQ(take(base64EncodeStandard(data, 2, nullptr)), "+/8=");
    EXPECT_EQ(take(base64Encode(data, 2, &length)), "-_8");
    EXPECT_EQ(decode(base64Decode, "-_8").bytes, std::string("\xFB\xFF"));
    EXPECT_EQ(decode(base64Decode, "+/8=").bytes, std::string("\xFB\xFF"));
    EXPECT_FALSE(decode(base64DecodeLenient, "-_8=").ok) << "the lenient decoder takes the standard alphabet only";
}

TEST(Base64, EncodedBytesOfEveryLengthComeBack)
{
    std::mt19937 random(41);
    for (size_t length = 1; length <= 64; ++length) {
        const std::vector<uint8_t> data = randomData(random, length);
        size_t textLength = 0;
        const std::string text = take(base64Encode(data.data(), data.size(), &textLength));
        // Unpadded length, which is 4 * length / 3 rounded up: 1 byte gives 6 / 3 = 2 symbols, 2
        // bytes give 10 / 3 = 3, and 3 bytes give 14 / 3 = 4.
        EXPECT_EQ(textLength, (4 * length + 2) / 3);
        EXPECT_EQ(decode(base64Decode, text).bytes, std::string(data.begin(), data.end())) << length;
    }
}

TEST(Base64, DecodingRulesForPaddingSkippedCharactersAndBadGroups)
{
    struct Case {
        const char* name;
        Decoder decoder;
        const char* text;
        bool ok;
        const char* bytes;
    };
    // The url-safe decoder works out its padding from the raw text length. "Zm\n8" has four
    // characters, gets no pad and fails with three symbols; with four line ends the length is 7,
    // one pad is added and "fo" comes out. In "Zm=8" the pad counts as zero bits, giving 0x66 0x60
    // 0x3C, and one pad drops the last byte, which leaves "f`".
    const Case cases[] = {
        {"empty text", base64Decode, "", false, ""},
        {"empty text, lenient", base64DecodeLenient, "", false, ""},
        {"no symbols", base64Decode, "\n \t\n", false, ""},
        {"line end after every group", base64DecodeLenient, "Zm9v\nYmFy\n", true, "foobar"},
        {"five symbols", base64DecodeLenient, "Zm9vY", false, ""},
        {"three pads in a group", base64DecodeLenient, "Z===", false, ""},
        {"three pads in a group, url-safe", base64Decode, "Z===", false, ""},
        {"one pad ends the result two bytes into its group", base64DecodeLenient, "Zm8=Zm9v", true, "fo"},
        {"a pad anywhere in the group counts", base64DecodeLenient, "Zm=8", true, "f`"},
        {"under four symbols, lenient", base64DecodeLenient, "Zm8", false, ""},
        {"two symbols are one byte once padded", base64Decode, "Zg", true, "f"},
        {"three symbols are two bytes", base64Decode, "Zm8", true, "fo"},
        {"a single symbol pads to three pads", base64Decode, "Z", false, ""},
        {"padding counts skipped characters", base64Decode, "Zm\n8", false, ""},
        {"four skipped characters keep the padding right", base64Decode, "Zm\n\n\n\n8", true, "fo"},
    };
    for (const Case& c : cases) {
        const Decoded got = decode(c.decoder, c.text);
        EXPECT_EQ(got.ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(got.bytes, c.bytes) << c.name;
        }
    }
}

TEST(Base64, CountsAreReportedAsEachDecoderPromises)
{
    size_t count = 77;
    // Called directly and not through decode(), which drops the count when the result is null.
    EXPECT_EQ(base64DecodeLenient("Zm9", 3, &count), nullptr);
    EXPECT_EQ(count, 77u) << "the lenient decoder writes the count on success only";
    EXPECT_EQ(base64Decode("Z", 1, &count), nullptr);
    EXPECT_EQ(count, 0u) << "the url-safe decoder sets the count to 0 first";
}

TEST(Base64, RandomTextsNeverReadOrWritePastTheirBuffers)
{
    // Under the address sanitizer an over-read of the exactly sized text or a write past the
    // result fails here; every result must carry its terminator.
    const char alphabet[] = "ABCabcxyz0189+/-_=\n \r\t.*\x80\xff";
    std::mt19937 random(43);
    for (int round = 0; round < 100000; ++round) {
        const size_t length = random() % 24;
        // malloc(0) may return null, so an empty text still gets one byte and a real pointer.
        char* text = static_cast<char*>(std::malloc(length ? length : 1));
        // The modulus leaves out the zero that ends the literal. The alphabet also has bytes above
        // 0x7F, which are negative where char is signed and would go wrong as a direct table
        // index.
        for (size_t i = 0; i < length; ++i)
            text[i] = alphabet[random() % (sizeof alphabet - 1)];
        for (Decoder decoder : {base64DecodeLenient, base64Decode}) {
            size_t count = 0;
            uint8_t* bytes = decoder(text, length, &count);
            if (bytes) {
                // Has to come before the terminator check: ASSERT leaves the test on a bad count,
                // so bytes[count] is not read with it.
                ASSERT_LE(count, length);
                ASSERT_EQ(bytes[count], 0);
                std::free(bytes);
            }
        }
        std::free(text);
    }
}

// --- CRC-32 --------------------------------------------------------------------------------------

TEST(Crc32, CheckValueRunningFormAndFiles)
{
    // 0xCBF43926 is the published check value of CRC-32 for these nine digits.
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    uint32_t stored = 0;
    EXPECT_EQ(crc32To("123456789", 9, &stored), 0xCBF43926u);
    EXPECT_EQ(stored, 0xCBF43926u);
    EXPECT_EQ(crc32("", 0), 0u);

    std::mt19937 random(47);
    const std::vector<uint8_t> data = randomData(random, 10000);
    uint32_t running = 0;
    crc32Init(&running);
    EXPECT_EQ(running, 0xFFFFFFFFu);
    // Feeds 30 pieces of 333 bytes and a last one of 10, so the running form has to carry its
    // state across uneven pieces.
    for (size_t at = 0; at < data.size(); at += 333)
        crc32Update(&running, data.data() + at, std::min<size_t>(333, data.size() - at));
    uint32_t result = 0;
    EXPECT_EQ(crc32Final(&running, &result), crc32(data.data(), data.size()));
    EXPECT_EQ(result, crc32(data.data(), data.size()));

    TempFolder temp;
    const std::string path = temp.write("data.bin", std::string(data.begin(), data.end()));
    uint32_t fileCrc = 0;
    uint64_t count = 0;
    EXPECT_EQ(crc32File(&fileCrc, path.c_str(), &count), 1);
    EXPECT_EQ(fileCrc, result);
    EXPECT_EQ(count, data.size());

    // From the stream's current position to its end.
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 100, SEEK_SET);
    EXPECT_EQ(crc32Stream(&fileCrc, file, &count), 1);
    std::fclose(file);
    EXPECT_EQ(fileCrc, crc32(data.data() + 100, data.size() - 100));
    EXPECT_EQ(count, data.size() - 100);

    // A file that cannot be opened gives 0, the same answer as a read error.
    EXPECT_EQ(crc32File(&fileCrc, (temp / "missing").c_str(), &count), 0);
    // A folder opens but cannot be read: a read error.
    file = std::fopen(temp.path().c_str(), "rb");
    // Where the C library refuses to open a folder, this check is skipped.
    if (file) {
        EXPECT_EQ(crc32Stream(&fileCrc, file, &count), 0);
        std::fclose(file);
    }
}

// --- Hexadecimal text, byte order, dump -----------------------------------------------------------

TEST(HexText, NibblesAndPairs)
{
    EXPECT_EQ(hexNibble('0'), 0);
    EXPECT_EQ(hexNibble('9'), 9);
    EXPECT_EQ(hexNibble('a'), 10);
    EXPECT_EQ(hexNibble('F'), 15);
    EXPECT_EQ(hexNibble('g'), -1);
    // This is the zero byte that ends a C string, not the digit '0', and it is no hexadecimal
    // digit.
    EXPECT_EQ(hexNibble(0), -1);

    struct Case {
        const char* text;
        int result;
        std::vector<uint8_t> written;
    };
    // Pairs are written as they are read, so "12zz" fails but leaves 0x12 behind. An odd last
    // digit is dropped without an error: "abc" succeeds with 0xAB alone.
    const Case cases[] = {
        {"0aFf", 1, {0x0A, 0xFF}},
        {"0g", 0, {}},
        {"g0", 0, {}},
        {"abc", 1, {0xAB}},
        {"12zz", 0, {0x12}},
        {"", 1, {}},
    };
    for (const Case& c : cases) {
        uint8_t out[8];
        // The filler shows where writing stopped: the byte after the expected ones must still be
        // 0xEE.
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(hexDecode(c.text, out), c.result) << c.text;
        for (size_t i = 0; i < c.written.size(); ++i)
            EXPECT_EQ(out[i], c.written[i]) << c.text << " byte " << i;
        EXPECT_EQ(out[c.written.size()], 0xEE) << c.text << ": wrote too far";
    }
}

TEST(ByteOrder, LittleEndianWordsAndSwaps)
{
    uint8_t buffer[8];
    // The store functions return the buffer they were given. The low byte goes first, so
    // 0x11223344 begins with 0x44.
    EXPECT_EQ(storeWord32(buffer, 0x11223344), buffer);
    EXPECT_EQ(buffer[0], 0x44);
    EXPECT_EQ(loadWord32(buffer), 0x11223344u);
    EXPECT_EQ(storeWord64(buffer, 0x0102030405060708ull), buffer);
    EXPECT_EQ(buffer[0], 0x08);
    EXPECT_EQ(buffer[7], 0x01);
    EXPECT_EQ(loadWord64(buffer), 0x0102030405060708ull);
    uint32_t word = 0x11223344;
    // Swaps in place and also returns the swapped value.
    EXPECT_EQ(swapBytes32(&word), 0x44332211u);
    EXPECT_EQ(word, 0x44332211u);
    uint64_t wide = 0x0102030405060708ull;
    swapBytes64(&wide);
    EXPECT_EQ(wide, 0x0807060504030201ull);
    // Holds on little-endian hosts only, so this line ties the test to them.
    EXPECT_EQ(isBigEndianHost(), 0);
}

TEST(DumpBytes, ListsDecimalValuesUpToItsLimit)
{
    const uint8_t few[] = {0, 7, 255};
    // A blank follows each value, the last one too, so one stands before the line end.
    EXPECT_STREQ(dumpBytes("key", few, 3), "key (len 3): 0 7 255 \n");
    EXPECT_STREQ(dumpBytes("none", few, 0), "none (len 0): \n");

    // "255 " is four characters: 255 of them fill 1,020 of the 1,023 the list may hold.
    const std::vector<uint8_t> many(300, 255);
    std::string prefix = "big (len 300): ";
    std::string list;
    for (int i = 0; i < 255; ++i)
        list += "255 ";
    // A 256th value would need 1,024 characters, so the list stops at 255 values while the heading
    // still gives the full length of 300.
    EXPECT_EQ(std::string(dumpBytes("big", many.data(), many.size())), prefix + list + "\n");

    // A long label is cut with the text at the buffer's end.
    const std::string label(3000, 'L');
    EXPECT_EQ(std::strlen(dumpBytes(label.c_str(), few, 3)), 2047u);
}
