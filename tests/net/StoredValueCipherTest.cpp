/*
 * Checks the encryption of stored text values, from the buffer functions up to the finished text.
 * The SecretBox tests compare the buffer functions with libsodium, directly for 20 rounds and with
 * a construction assembled by hand for 12. The StoredValue tests go through the encrypt and
 * decrypt helpers, which take over the returned buffers and free them, and pin down text lengths,
 * key derivation, tag checks and malformed input. Random data comes from generators with fixed
 * seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sodium.h>
#include <string>
#include <vector>

#include "net/cipherPrimitives.h"
#include "net/storedValueCipher.h"
#include "net/textCoders.h"
#include "tests/net/CipherTestSupport.h"

using ciphertest::hex;
using ciphertest::randomData;

namespace {

// Two pass-phrase pairs of the form the callers use: 36 printable characters and a 23-character
// nonce text.
const char* const kPhraseA = "Qw8!rT3#yU6$iO9%pA2^sD5&fG7*hJ4(kL1)";
// With its terminator the text fills the 24 bytes of an XSalsa20 nonce.
const char* const kNonceA = "m3N8b2V7c1X6z9L4k5J0h2G";
const char* const kPhraseB = "Zx7@cV2#bN5$mQ8%wE1^rT4&yU6*iO9(pA3)";
const char* const kNonceB = "q9W1e8R2t7Y3u6I4o5P0a1S";

// ok stays false when decryption returned null. The length is kept in that case too, so tests can
// check that it was set to 0.
struct Value {
    bool ok = false;
    std::string bytes;
    size_t length = 0;
};

Value decrypt(const char* phrase, const char* nonce, const std::string& stored, const uint8_t* tag = nullptr)
{
    Value out;
    // A value no test expects, so a refusal that leaves the length untouched is noticed.
    out.length = 999;
    uint8_t* plain = decryptTextValue(phrase, nonce, stored.c_str(), &out.length, tag);
    if (plain) {
        out.ok = true;
        out.bytes.assign(reinterpret_cast<char*>(plain), out.length);
        // This byte lies just past the reported length. Values written by encrypt already end in
        // their own encrypted terminator, and this one comes on top of it.
        EXPECT_EQ(plain[out.length], 0) << "no terminator after the value";
        std::free(plain);
    }
    return out;
}

std::string encrypt(const char* phrase, const char* nonce, const std::string& value, uint8_t* tag = nullptr)
{
    // The terminator is encrypted with the value, which is why decrypted lengths are one more than
    // the string's.
    char* text = encryptTextValue(phrase, nonce, value.c_str(), value.size() + 1, tag);
    EXPECT_NE(text, nullptr);
    // A null result becomes an empty string, so the test reports a failure instead of crashing.
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

}  // namespace

// --- The authenticated buffer functions ------------------------------------------------------------

TEST(SecretBox, TwentyRoundsEqualTheStandardSecretBox)
{
    std::mt19937 random(53);
    // The first 32 bytes of the stream's first 64-byte block serve as the one-time key, so the
    // message moves to the second block after 32 bytes. 31, 32 and 33 straddle that border.
    for (size_t length : {0, 1, 31, 32, 33, 63, 64, 65, 100, 1000}) {
        const std::vector<uint8_t> key = randomData(random, 32);
        const std::vector<uint8_t> nonce = randomData(random, 24);
        const std::vector<uint8_t> message = randomData(random, length + 1);   // never an empty buffer
        // One byte longer than the message, and zeroed in both, so a stray write past the end
        // shows up in the comparison.
        std::vector<uint8_t> expected(length + 1), actual(length + 1);
        uint8_t expectedTag[16], tag[16];
        crypto_secretbox_detached(expected.data(), expectedTag, message.data(), length, nonce.data(), key.data());
        salsa_rounds::xsalsa20Poly1305Encrypt<20>(nonce.data(), key.data(), tag, message.data(), actual.data(), length);
        EXPECT_EQ(hex(actual), hex(expected)) << "length " << length;
        EXPECT_EQ(hex(tag, 16), hex(expectedTag, 16)) << "length " << length;
    }
}

TEST(SecretBox, TwelveRoundsEqualTheConstructionBuiltFromTheReferenceCore)
{
    // HSalsa/12 from the reference's 12-round core (its output minus the input words), the
    // 12-round stream under the sub-key, the one-time key from stream bytes 0 to 31 and the
    // message from byte 32 on.
    std::mt19937 random(59);
    const uint8_t sigma[16] = {'e', 'x', 'p', 'a', 'n', 'd', ' ', '3', '2', '-', 'b', 'y', 't', 'e', ' ', 'k'};
    const std::vector<uint8_t> key = randomData(random, 32);
    const std::vector<uint8_t> nonce = randomData(random, 24);
    const std::vector<uint8_t> message = randomData(random, 300);

    uint8_t core[64];
    crypto_core_salsa2012(core, nonce.data(), key.data(), sigma);
    auto word = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); };
    // The output words that make up the sub-key. In the Salsa20 input, words 0, 5, 10 and 15 hold
    // the constant and words 6 to 9 the first 16 nonce bytes, so the input to subtract is known
    // for each.
    const int picked[8] = {0, 5, 10, 15, 6, 7, 8, 9};
    uint8_t subKey[32];
    for (int i = 0; i < 8; ++i) {
        const int w = picked[i];
        uint32_t input;
        // Picks the input word by position: w = 10 gives constant word 2, at byte 8, and w = 7
        // gives nonce word 1, at byte 4.
        if (w % 5 == 0)
            input = word(sigma + 4 * (w / 5));
        else
            input = word(nonce.data() + 4 * (w - 6));
        const uint32_t value = word(core + 4 * w) - input;
        std::memcpy(subKey + 4 * i, &value, 4);
    }
    // The 32 leading zeros turn into raw stream bytes when XORed, which leaves the one-time key in
    // front of the encrypted message.
    std::vector<uint8_t> stream(32 + message.size(), 0);
    std::memcpy(stream.data() + 32, message.data(), message.size());
    // The first 16 nonce bytes went into the sub-key; the stream takes the remaining 8.
    crypto_stream_salsa2012_xor(stream.data(), stream.data(), stream.size(), nonce.data() + 16, subKey);
    uint8_t expectedTag[16];
    // The tag covers the encrypted bytes, not the message.
    crypto_onetimeauth_poly1305(expectedTag, stream.data() + 32, message.size(), stream.data());

    std::vector<uint8_t> actual(message.size());
    uint8_t tag[16];
    // Called without a round count, so this also pins the default to 12 rounds.
    xsalsa20Poly1305Encrypt(nonce.data(), key.data(), tag, message.data(), actual.data(), message.size());
    EXPECT_EQ(hex(actual), hex(stream.data() + 32, message.size()));
    EXPECT_EQ(hex(tag, 16), hex(expectedTag, 16));
}

TEST(SecretBox, DecryptChecksTheTagOnlyWhenGivenAndWorksInPlace)
{
    std::mt19937 random(61);
    const std::vector<uint8_t> key = randomData(random, 32);
    const std::vector<uint8_t> nonce = randomData(random, 24);
    const std::vector<uint8_t> message = randomData(random, 77);
    std::vector<uint8_t> box = message;
    uint8_t tag[16];
    xsalsa20Poly1305Encrypt(nonce.data(), key.data(), tag, box.data(), box.data(), box.size());
    ASSERT_NE(box, message);

    uint8_t tagOnly[16];
    // The tag is computed from the encrypted bytes alone, without decrypting them, and the
    // function returns the buffer it was given.
    EXPECT_EQ(xsalsa20Poly1305Tag(nonce.data(), key.data(), box.data(), box.size(), tagOnly), tagOnly);
    EXPECT_EQ(hex(tagOnly, 16), hex(tag, 16));

    std::vector<uint8_t> opened(box.size(), 0xAA);
    uint8_t badTag[16];
    std::memcpy(badTag, tag, 16);
    // A single changed bit in the last byte, so a comparison that stops short of all 16 bytes
    // would miss it.
    badTag[15] ^= 1;
    EXPECT_EQ(xsalsa20Poly1305Decrypt(nonce.data(), key.data(), badTag, box.data(), opened.data(), box.size()), 6);
    EXPECT_EQ(opened, std::vector<uint8_t>(box.size(), 0xAA)) << "a refused box must leave the output alone";

    // Runs only after the refused attempt, because it overwrites the box with the message.
    EXPECT_EQ(xsalsa20Poly1305Decrypt(nonce.data(), key.data(), tag, box.data(), box.data(), box.size()), 0);
    EXPECT_EQ(box, message);

    // Without a tag nothing is checked: a changed byte decrypts to a changed byte.
    std::vector<uint8_t> damaged(message.size());
    xsalsa20Poly1305Encrypt(nonce.data(), key.data(), tag, message.data(), damaged.data(), message.size());
    damaged[3] ^= 0x40;
    EXPECT_EQ(xsalsa20Poly1305Decrypt(nonce.data(), key.data(), nullptr, damaged.data(), damaged.data(), damaged.size()), 0);
    // The cipher XORs a stream over the data, so a flipped bit comes out as the same flipped bit
    // and its neighbours stay intact.
    EXPECT_EQ(damaged[3], message[3] ^ 0x40);

    uint8_t generated[32] = {};
    EXPECT_EQ(generateKey(generated), generated);
    EXPECT_NE(hex(generated, 32), std::string(64, '0'));
}

// --- Stored values -------------------------------------------------------------------------------

TEST(StoredValue, LengthsOfTheStoredText)
{
    const std::string value48(48, 'v');
    const std::string stored = encrypt(kPhraseA, kNonceA, value48);
    // 48 characters and the terminator are 49 bytes: 16 groups of three give 64 characters and the
    // last byte gives 2 more, without padding.
    EXPECT_EQ(stored.size(), 66u);
    EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    const Value back = decrypt(kPhraseA, kNonceA, stored);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.length, 49u);
    EXPECT_EQ(back.bytes, value48 + '\0');

    // Two bytes with the terminator give 3 characters; "ab" makes three bytes and gives 4.
    EXPECT_EQ(encrypt(kPhraseA, kNonceA, "x").size(), 3u);
    EXPECT_EQ(encrypt(kPhraseA, kNonceA, "ab").size(), 4u);
}

TEST(StoredValue, KeyIsTheDigestOfThePassPhraseAndNonceTheTextWithItsTerminator)
{
    const std::string value = "dj@example.org";
    uint8_t key[32];
    sha256String(kPhraseA, key);
    std::vector<uint8_t> box(value.size() + 1);
    uint8_t tag[16];
    // Rebuilds the stored text step by step, so a change to the key derivation, the nonce or the
    // encoding, which would make existing values unreadable, fails here.
    xsalsa20Poly1305Encrypt(reinterpret_cast<const uint8_t*>(kNonceA), key, tag, value.c_str(), box.data(), box.size());
    size_t length = 0;
    char* expected = base64Encode(box.data(), box.size(), &length);
    EXPECT_EQ(encrypt(kPhraseA, kNonceA, value), expected);
    std::free(expected);
}

TEST(StoredValue, PairsDecideTheTextAndAnotherPairReadsOtherBytes)
{
    const std::string value = "session-token-0123456789";
    const std::string first = encrypt(kPhraseA, kNonceA, value);
    EXPECT_EQ(encrypt(kPhraseA, kNonceA, value), first) << "a fixed pair gives equal texts for equal values";
    const std::string other = encrypt(kPhraseB, kNonceB, value);
    EXPECT_NE(other, first);
    EXPECT_EQ(other.size(), first.size());

    const Value wrongPair = decrypt(kPhraseB, kNonceB, first);
    ASSERT_TRUE(wrongPair.ok) << "without a tag a wrong pair is not detected";
    // The length follows from the text alone, so it says nothing about whether the pair was right.
    EXPECT_EQ(wrongPair.length, value.size() + 1);
    EXPECT_NE(wrongPair.bytes, value + '\0');
}

TEST(StoredValue, TagDetectsAChangedCharacter)
{
    uint8_t tag[16];
    const std::string stored = encrypt(kPhraseA, kNonceA, "secret password", tag);
    const Value back = decrypt(kPhraseA, kNonceA, stored, tag);
    ASSERT_TRUE(back.ok);
    EXPECT_STREQ(back.bytes.c_str(), "secret password");

    std::string changed = stored;
    // The replacement is another valid character, so the text still decodes and only the tag can
    // reveal the change.
    changed[5] = changed[5] == 'A' ? 'B' : 'A';
    const Value refused = decrypt(kPhraseA, kNonceA, changed, tag);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.length, 0u);
}

TEST(StoredValue, LineEndsAreSkippedButChangeThePadding)
{
    const std::string value(48, 'q');
    const std::string stored = encrypt(kPhraseA, kNonceA, value);
    std::string four = stored;
    // Inserts from the back to the front, so each position still refers to the original text.
    for (size_t at : {60, 40, 20, 4})
        four.insert(at, "\n");
    const Value fine = decrypt(kPhraseA, kNonceA, four);
    ASSERT_TRUE(fine.ok);
    EXPECT_EQ(fine.bytes, value + '\0');

    std::string one = stored;
    // The text length modulo 4 matters: 66 characters and 70 with four line ends both leave 2, but
    // 67 with a single one leave 3, and the text is refused.
    one.insert(10, "\n");
    EXPECT_FALSE(decrypt(kPhraseA, kNonceA, one).ok);
}

TEST(StoredValue, EmptyTextGivesNullAndLengthZero)
{
    const Value empty = decrypt(kPhraseA, kNonceA, "");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.length, 0u);
    // One character carries 6 bits, too few for a byte.
    EXPECT_FALSE(decrypt(kPhraseA, kNonceA, "Z").ok);
}

TEST(StoredValue, RandomStoredTextsStayInsideTheirBuffers)
{
    // Mixes letters and digits with the signs of both Base64 alphabets, padding, white space and a
    // dot that belongs to neither.
    const char alphabet[] = "ABCabcxyz0189+/-_=\n \r.";
    std::mt19937 random(67);
    for (int round = 0; round < 100000; ++round) {
        const size_t length = random() % 24;
        // Allocated to the exact size, so a memory checker can notice a read past the terminator.
        char* text = static_cast<char*>(std::malloc(length + 1));
        for (size_t i = 0; i < length; ++i)
            text[i] = alphabet[random() % (sizeof alphabet - 1)];
        text[length] = 0;
        size_t plainLength = 12345;
        uint8_t* plain = decryptTextValue(kPhraseA, kNonceA, text, &plainLength, nullptr);
        if (plain) {
            // Decoding never yields more bytes than there were characters.
            ASSERT_LE(plainLength, length);
            ASSERT_EQ(plain[plainLength], 0);
            std::free(plain);
        } else {
            ASSERT_EQ(plainLength, 0u);
        }
        std::free(text);
    }
}
