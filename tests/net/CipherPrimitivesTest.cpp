/*
 * Checks the hash, the stream cipher and the one-time authenticator of cipherPrimitives.h by
 * feeding the same input to them and to libsodium, or by comparing with fixed vectors. Hashing
 * runs through a context in the order init, update, final; the cipher needs a setup call that
 * fills a state, after which each xor call moves the position on and seek sets it anew. The random
 * inputs come from generators with fixed seeds, so a failing case comes back on the next run.
 * Results are mostly compared as hex text, which makes a mismatch readable in the test output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sodium.h>
#include <string>
#include <vector>

#include "net/cipherPrimitives.h"
#include "tests/common/TempFolder.h"
#include "tests/net/CipherTestSupport.h"

using ciphertest::bytes;
using ciphertest::hex;
using ciphertest::randomData;

namespace {

// Takes the whole message in a single update, the plain path against which the tests with split
// input can be read.
std::string digestHex(const std::string& message)
{
    Sha256Context context;
    sha256Init(&context);
    sha256Update(&context, message.data(), message.size());
    uint8_t digest[32];
    sha256Final(digest, &context);
    return hex(digest, 32);
}

// Collects the standard output of a shell command. If popen fails, the pipe is null: the loop is
// skipped, pclose is not called, and the caller gets an empty string. Lines longer than 255
// characters arrive in several reads and are joined again here.
std::string commandOutput(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

}  // namespace

// --- SHA-256 -------------------------------------------------------------------------------------

TEST(Sha256, PublishedExamplesGiveTheirDigests)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    // The lengths are 0, 3, 56, 112 and 1,000,000 bytes. The 56-byte message fits in one block,
    // but its padding doesn't: 56 bytes, one marker byte and eight length bytes make 65, so final
    // has to compress a second block.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(digestHex(c.message), c.digest) << "length " << c.message.size();

    // 64 hex digits and the terminator. The returned pointer is compared as text while the
    // terminator is read from the buffer, so both ways to the result are covered.
    char text[65];
    EXPECT_STREQ(sha256Hex("abc", text), cases[1].digest);
    EXPECT_EQ(text[64], 0);
    uint8_t digest[32];
    EXPECT_EQ(hex(sha256String("", digest), 32), cases[0].digest);
}

TEST(Sha256, PiecesOfAnySizeEqualOneCallAndFinalWipesTheContext)
{
    std::mt19937 random(7);
    const std::vector<uint8_t> message = randomData(random, 1000);
    uint8_t whole[32];
    crypto_hash_sha256(whole, message.data(), message.size());
    // 55 and 56 lie on either side of the point where the padding still fits in the block, and 63,
    // 64 and 65 surround the block size. With pieces of 65, the 1000 bytes are 15 full pieces and
    // a last one of 25, which the std::min below cuts to size.
    for (size_t piece : {1, 55, 56, 63, 64, 65}) {
        Sha256Context context;
        sha256Init(&context);
        for (size_t at = 0; at < message.size(); at += piece)
            sha256Update(&context, message.data() + at, std::min(piece, message.size() - at));
        // An update of zero bytes between the data and final must not change the digest.
        sha256Update(&context, message.data(), 0);
        uint8_t digest[32];
        sha256Final(digest, &context);
        EXPECT_EQ(hex(digest, 32), hex(whole, 32)) << "pieces of " << piece;
        // The comparison covers the entire context, so chaining state, count and buffered message
        // bytes must all be zero after final.
        const Sha256Context zero = {};
        EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0) << "context not wiped";
    }
}

TEST(Sha256, EveryLengthUpTo300EqualsTheReference)
{
    std::mt19937 random(11);
    const std::vector<uint8_t> message = randomData(random, 300);
    // 301 lengths in a row meet each remainder modulo 64 at least four times, and so each way the
    // padding can fall. ASSERT stops at the first wrong length, which is the shortest failing one.
    for (size_t length = 0; length <= 300; ++length) {
        uint8_t expected[32], digest[32];
        crypto_hash_sha256(expected, message.data(), length);
        Sha256Context context;
        sha256Init(&context);
        sha256Update(&context, message.data(), length);
        sha256Final(digest, &context);
        ASSERT_EQ(hex(digest, 32), hex(expected, 32)) << "length " << length;
    }
}

TEST(Sha256, TransformCompressesOneBlockAndLeavesCountAndBuffer)
{
    uint8_t block[64];
    for (int i = 0; i < 64; ++i)
        block[i] = uint8_t(i * 3);
    Sha256Context viaUpdate, viaTransform;
    sha256Init(&viaUpdate);
    sha256Init(&viaTransform);
    // Update with exactly one block on a fresh context must compress it at once; otherwise the
    // states compared below would differ.
    sha256Update(&viaUpdate, block, 64);
    sha256Transform(&viaTransform, block);
    EXPECT_EQ(std::memcmp(viaUpdate.state, viaTransform.state, sizeof viaUpdate.state), 0);
    // Transform works on the chaining state alone, so the caller has to keep the count. The 64
    // expected after update shows that count[0] counts bytes, not bits.
    EXPECT_EQ(viaTransform.count[0], 0u);
    EXPECT_EQ(viaUpdate.count[0], 64u);
}

TEST(Sha256, FileDigestEqualsSha256sumAndAMissingFileGivesZero)
{
    TempFolder temp;
    std::mt19937 random(3);
    // 12,365 bytes, which is 193 whole blocks and 13 bytes, so the file ends inside a block.
    const std::vector<uint8_t> content = randomData(random, 3 * 4096 + 77);
    const std::string path = temp.write("track.bin", std::string(content.begin(), content.end()));
    char out[65];
    ASSERT_EQ(sha256FileHex(path.c_str(), out), 1);
    // sha256sum prints the digest first and then the file name, hence the cut at 64 characters. If
    // the command can't run, the text is empty and the comparison fails. The single quotes keep a
    // path with spaces in one piece.
    const std::string expected = commandOutput("sha256sum '" + path + "'").substr(0, 64);
    EXPECT_EQ(std::string(out), expected);

    // A known filler makes a write on the failure path visible.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(sha256FileHex((temp / "missing.bin").c_str(), out), 0);
    EXPECT_EQ(out[0], 'x') << "out must stay untouched";
}

TEST(Sha256, HexEncodeWritesLowerCaseHighNibbleFirstWithoutTerminator)
{
    uint8_t in[32];
    // The bytes run from A0 to BF, so the two digits of the first byte differ: with the nibbles
    // swapped the text would begin with 0a1a.
    for (int i = 0; i < 32; ++i)
        in[i] = uint8_t(0xA0 + i);
    char out[65];
    // The marker sits just behind the 64 digits and would be overwritten by a terminator.
    out[64] = '#';
    hexEncode32(in, out);
    EXPECT_EQ(std::string(out, 4), "a0a1");
    EXPECT_EQ(out[64], '#');
}

// --- Salsa20/12 and the XSalsa stream --------------------------------------------------------------

namespace {

// Returns the raw key stream, because a xor over zero bytes leaves the stream itself. The state is
// taken by value, so the seek and the xor in here don't move the caller's position. The null high
// word restricts the offset to the first 4 GiB.
std::vector<uint8_t> keyStream(XSalsaState state, uint32_t offset, size_t length)
{
    xsalsa20Seek(&state, offset, nullptr);
    std::vector<uint8_t> out(length, 0);
    xsalsa20Xor(&state, out.data(), out.data(), out.size());
    return out;
}

}  // namespace

TEST(Salsa2012, PublishedVectorsOfTheTwelveRoundCipher)
{
    // Salsa20/12 with a 256-bit key: the first bytes of the verified vectors of the stream cipher
    // project (key with its top bit set, zero IV; and a key and IV of set 6).
    struct Case {
        const char* key;
        const char* nonce;
        const char* stream;
    };
    const Case cases[] = {
        {"8000000000000000000000000000000000000000000000000000000000000000", "0000000000000000",
         "AFE411ED1C4E07E4D0CDE3B33E31EC190FA4CC796A58BAFB848EAD8D07D02CD2"
         "D4B6F9F30CB0B57007E3733895CC8D1060107975ACAEEB689B6CF614AB64A3D6"},
        {"0053A6F94C9FF24598EB3E91E4378ADD3083D6297CCF2275C81B6EC11467BA0D", "0D74DB42A91077DE",
         "52E20CF8775AE882"},
    };
    for (const Case& c : cases) {
        XSalsaState state;
        // The temporary vectors live until the end of this statement, so setup may read them but
        // the state must not keep their addresses.
        salsa20Setup(&state, bytes(c.nonce).data(), bytes(c.key).data());
        const std::vector<uint8_t> expected = bytes(c.stream);
        // The length compared follows the vector: 64 bytes for the first case, 8 for the second.
        EXPECT_EQ(hex(keyStream(state, 0, expected.size())), hex(expected)) << c.key;
    }
}

TEST(Salsa2012, ExcerptsBySeekEqualTheReference)
{
    // Sets 1 and 3, vector 0: excerpts of 64 bytes at 0, 192, 256 and 448, reached by seeking.
    std::vector<uint8_t> set3Key(32);
    for (int i = 0; i < 32; ++i)
        set3Key[size_t(i)] = uint8_t(i);
    // The first key is the byte 80 followed by 31 zero bytes, the second counts from 00 to 1F.
    const std::vector<std::vector<uint8_t>> keys = {bytes("80" + std::string(62, '0')), set3Key};
    const uint8_t nonce[8] = {};
    for (const auto& key : keys) {
        // 512 bytes hold the last excerpt exactly, 448 + 64, so one reference stream serves all
        // four offsets.
        std::vector<uint8_t> reference(512);
        crypto_stream_salsa2012(reference.data(), reference.size(), nonce, key.data());
        XSalsaState state;
        salsa20Setup(&state, nonce, key.data());
        for (uint32_t offset : {0u, 192u, 256u, 448u})
            EXPECT_EQ(hex(keyStream(state, offset, 64)), hex(reference.data() + offset, 64))
                << "offset " << offset << " key " << hex(key);
    }
}

TEST(Salsa2012, RandomKeysAndMessagesEqualTheReference)
{
    std::mt19937 random(5);
    for (int round = 0; round < 50; ++round) {
        const std::vector<uint8_t> key = randomData(random, 32);
        const std::vector<uint8_t> nonce = randomData(random, 8);
        // One spare byte keeps even an empty message's buffer real for the reference.
        const size_t length = random() % 700;
        const std::vector<uint8_t> message = randomData(random, length + 1);
        // Both outputs start as zeros and are compared with their spare byte, so a write one byte
        // past the message would show as a difference.
        std::vector<uint8_t> expected(length + 1), actual(length + 1);
        crypto_stream_salsa2012_xor(expected.data(), message.data(), length, nonce.data(), key.data());
        XSalsaState state;
        salsa20Setup(&state, nonce.data(), key.data());
        xsalsa20Xor(&state, message.data(), actual.data(), length);
        ASSERT_EQ(hex(actual), hex(expected)) << "length " << length;
    }
}

TEST(Salsa2012, HSalsaIsTheCoreWithoutItsFeedForward)
{
    // The core's output is final words + input words; HSalsa keeps the final words 0, 5, 10, 15
    // and 6 to 9 without the addition.
    std::mt19937 random(9);
    const uint8_t sigma[16] = {'e', 'x', 'p', 'a', 'n', 'd', ' ', '3', '2', '-', 'b', 'y', 't', 'e', ' ', 'k'};
    for (int round = 0; round < 20; ++round) {
        const std::vector<uint8_t> key = randomData(random, 32);
        const std::vector<uint8_t> input = randomData(random, 16);
        uint8_t core[64];
        crypto_core_salsa2012(core, input.data(), key.data(), sigma);
        // Reads a little-endian word. The top byte is widened to uint32_t before the shift, since
        // a byte of 0x80 or more moved up by 24 doesn't fit in a signed int.
        auto word = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); };
        uint32_t in[16];
        // Rebuilds the 16 input words of the core: the constants on the diagonal at 0, 5, 10 and
        // 15, the first key half at 1 to 4, the input at 6 to 9 and the second key half at 11 to
        // 14. For i = 2 the constant goes to word 10 and the input to word 8.
        for (int i = 0; i < 4; ++i) {
            in[5 * i] = word(sigma + 4 * i);
            in[1 + i] = word(key.data() + 4 * i);
            in[11 + i] = word(key.data() + 16 + 4 * i);
            in[6 + i] = word(input.data() + 4 * i);
        }
        uint8_t subKey[32];
        xsalsa20Init(subKey, input.data(), key.data());
        const int picked[8] = {0, 5, 10, 15, 6, 7, 8, 9};
        // The unsigned subtraction wraps modulo 2^32 just as the addition did, so it undoes it
        // exactly. A final word FFFFFFFF plus an input word 2 gives 1 in the core's output, and 1
        // - 2 gives FFFFFFFF again.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(word(subKey + 4 * i), word(core + 4 * picked[i]) - in[picked[i]]) << "sub-key word " << i;
    }
}

TEST(Salsa2012, XSalsaSetupEqualsTheSalsaStreamUnderTheSubKey)
{
    std::mt19937 random(13);
    const std::vector<uint8_t> key = randomData(random, 32);
    const std::vector<uint8_t> nonce = randomData(random, 24);
    XSalsaState viaSetup, byHand;
    xsalsa20Setup(&viaSetup, nonce.data(), key.data());
    uint8_t subKey[32];
    // The 24-byte nonce is used in two parts: the first 16 bytes go into the sub-key, the last 8
    // become the nonce of the stream under it.
    xsalsa20Init(subKey, nonce.data(), key.data());
    salsa20Setup(&byHand, nonce.data() + 16, subKey);
    EXPECT_EQ(std::memcmp(&viaSetup, &byHand, sizeof viaSetup), 0);
    // These three pin the layout of the state, which the comparison of two states can't do: words
    // are loaded little-endian, keyLow starts at sub-key byte 0 and keyHigh at byte 16.
    EXPECT_EQ(viaSetup.nonce[0], uint32_t(nonce[16] | nonce[17] << 8 | nonce[18] << 16 | uint32_t(nonce[19]) << 24));
    EXPECT_EQ(viaSetup.keyLow[0], uint32_t(subKey[0] | subKey[1] << 8 | subKey[2] << 16 | uint32_t(subKey[3]) << 24));
    EXPECT_EQ(viaSetup.keyHigh[0], uint32_t(subKey[16] | subKey[17] << 8 | subKey[18] << 16 | uint32_t(subKey[19]) << 24));

    // Twelve rounds, not twenty: the 20-round XSalsa20 stream is another one.
    std::vector<uint8_t> twenty(64);
    crypto_stream_xsalsa20(twenty.data(), twenty.size(), nonce.data(), key.data());
    EXPECT_NE(hex(keyStream(viaSetup, 0, 64)), hex(twenty));
}

TEST(Salsa2012, CallsOfAnySizesContinueInsideTheBlock)
{
    std::mt19937 random(17);
    const std::vector<uint8_t> key = randomData(random, 32);
    const std::vector<uint8_t> nonce = randomData(random, 24);
    const std::vector<uint8_t> message = randomData(random, 193);
    XSalsaState state;
    xsalsa20Setup(&state, nonce.data(), key.data());
    std::vector<uint8_t> once(193);
    xsalsa20Xor(&state, message.data(), once.data(), once.size());

    xsalsa20Setup(&state, nonce.data(), key.data());
    std::vector<uint8_t> pieces = message;   // in place
    size_t at = 0;
    // The pieces add up to 193 bytes, three blocks and one byte. The first stops inside a block,
    // the second fills that block up, the third is a whole block from a boundary, and the last
    // runs one byte into a new block.
    for (size_t piece : {1, 63, 64, 65}) {
        xsalsa20Xor(&state, pieces.data() + at, pieces.data() + at, piece);
        at += piece;
    }
    EXPECT_EQ(hex(pieces), hex(once));
    // A start value other than 0 proves that Tell writes the high word.
    uint32_t high = 99;
    EXPECT_EQ(xsalsa20Tell(&state, &high), 193u);
    EXPECT_EQ(high, 0u);
}

TEST(Salsa2012, CounterLowWordCarriesIntoTheHighWord)
{
    std::mt19937 random(19);
    const std::vector<uint8_t> key = randomData(random, 32);
    const uint8_t nonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    XSalsaState state;
    salsa20Setup(&state, nonce, key.data());
    // The next block takes the last value of the low word, so the block after it needs the carry.
    state.counter[0] = 0xFFFFFFFFu;
    std::vector<uint8_t> stream(128, 0);
    // 100 bytes are one block and 36 bytes of the second. The carry thus happens within this call,
    // and the next call must go on with the 28 bytes left of that block.
    xsalsa20Xor(&state, stream.data(), stream.data(), 100);
    xsalsa20Xor(&state, stream.data() + 100, stream.data() + 100, 28);
    // Blocks 2^32 - 1 and 2^32 have been used up, so the counter stands at 2^32 + 1, which is 1 in
    // both words.
    EXPECT_EQ(state.counter[0], 1u);
    EXPECT_EQ(state.counter[1], 1u);

    // The second block is block 2^32, the one a seek to byte 2^38 reaches.
    salsa20Setup(&state, nonce, key.data());
    // The high word counts steps of 2^32 bytes: 64 of them are 2^38 bytes, and divided by 64 bytes
    // a block that is block 2^32.
    const uint32_t high = 64;
    xsalsa20Seek(&state, 0, &high);
    std::vector<uint8_t> block(64, 0);
    xsalsa20Xor(&state, block.data(), block.data(), 64);
    EXPECT_EQ(hex(stream.data() + 64, 64), hex(block));

    // The same path with 20 rounds against the reference, whose block counter is 64 bits wide.
    salsa20Setup(&state, nonce, key.data());
    state.counter[0] = 0xFFFFFFFFu;
    std::vector<uint8_t> twenty(128, 0), expected(128, 0);
    salsa_rounds::xsalsa20Xor<20>(&state, twenty.data(), twenty.data(), 100);
    salsa_rounds::xsalsa20Xor<20>(&state, twenty.data() + 100, twenty.data() + 100, 28);
    // The reference is given the number of its first block, the same one that was set in the state
    // by hand.
    crypto_stream_salsa20_xor_ic(expected.data(), expected.data(), 128, nonce, 0xFFFFFFFFull, key.data());
    EXPECT_EQ(hex(twenty), hex(expected));
}

TEST(Salsa2012, SeekAndTellAgreeWithTheStreamOffset)
{
    std::mt19937 random(23);
    const std::vector<uint8_t> key = randomData(random, 32);
    const std::vector<uint8_t> nonce = randomData(random, 24);
    XSalsaState state;
    xsalsa20Setup(&state, nonce.data(), key.data());
    // Taken once from offset 0 as the yardstick; 1000 bytes are enough for the farthest read
    // below, which ends at 512.
    const std::vector<uint8_t> fromStart = keyStream(state, 0, 1000);
    struct Case {
        uint32_t seek;
        size_t then;
    };
    // 63 with 2 bytes crosses a block boundary, 64 with 64 is exactly one block, 200 with 300
    // starts and ends inside blocks, and 511 with 1 reads the last byte of the eighth block.
    for (const Case& c : {Case{0, 5}, Case{63, 2}, Case{64, 64}, Case{200, 300}, Case{511, 1}}) {
        // Seek returns the position inside the block, for example 200 % 64 = 8.
        EXPECT_EQ(xsalsa20Seek(&state, c.seek, nullptr), c.seek % 64);
        uint32_t high = 7;
        EXPECT_EQ(xsalsa20Tell(&state, &high), c.seek);
        EXPECT_EQ(high, 0u);
        std::vector<uint8_t> out(c.then, 0);
        xsalsa20Xor(&state, out.data(), out.data(), out.size());
        EXPECT_EQ(hex(out), hex(fromStart.data() + c.seek, c.then)) << "seek " << c.seek;
        EXPECT_EQ(xsalsa20Tell(&state, nullptr), c.seek + c.then);
    }

    // Offsets beyond 4 GiB keep their high word.
    const uint32_t high = 3;
    // The low word alone decides the place in the block, since 2^32 is a multiple of 64: 130 % 64
    // = 2.
    EXPECT_EQ(xsalsa20Seek(&state, 130, &high), 2u);
    // (3 * 2^32 + 130) / 64 is 201326594, which still fits in the low counter word, so the high
    // one stays 0.
    EXPECT_EQ(state.counter[0], uint32_t((uint64_t(3) << 32 | 130) / 64));
    EXPECT_EQ(state.counter[1], 0u);
    uint32_t told = 0;
    EXPECT_EQ(xsalsa20Tell(&state, &told), 130u);
    EXPECT_EQ(told, 3u);
}

TEST(Salsa2012, BlockLeavesTheStateAlone)
{
    XSalsaState state;
    const uint8_t key[32] = {9};
    const uint8_t nonce[8] = {};
    salsa20Setup(&state, nonce, key);
    // The copy is taken after setup, so a counter advanced by salsaBlock would show in the
    // comparison below. The block itself must be the first one of the stream.
    const XSalsaState before = state;
    uint8_t block[64];
    salsaBlock(block, &state);
    EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
    std::vector<uint8_t> reference(64);
    crypto_stream_salsa2012(reference.data(), 64, nonce, key);
    EXPECT_EQ(hex(block, 64), hex(reference));
}

// --- Poly1305 ------------------------------------------------------------------------------------

TEST(Poly1305, PublishedVectors)
{
    struct Case {
        const char* name;
        const char* key;
        std::string message;
        const char* tag;
    };
    const std::string zeros64(64, '\0');
    // The messages are of different shapes: the first is 34 bytes, two full 16-byte blocks and a
    // rest of 2, while the second is exactly four blocks.
    const Case cases[] = {
        {"section 2.5.2", "85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b",
         "Cryptographic Forum Research Group", "a8061dc1305136c6c22b8baf0c0127a9"},
        {"A.3 #1", "0000000000000000000000000000000000000000000000000000000000000000", zeros64,
         "00000000000000000000000000000000"},
        {"A.3 #4", "1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0",
         "'Twas brillig, and the slithy toves\nDid gyre and gimble in the wabe:\nAll mimsy were the "
         "borogoves,\nAnd the mome raths outgrabe.",
         "4541669a7eaaee61e708dc7cbcc5eb62"},
    };
    for (const Case& c : cases) {
        uint8_t tag[16];
        poly1305Mac(tag, bytes(c.key).data(), c.message.data(), c.message.size());
        EXPECT_EQ(hex(tag, 16), c.tag) << c.name;
    }
}

TEST(Poly1305, ReductionEdgeCasesOfTheStandard)
{
    // Appendix A.3, vectors 5 to 11: accumulators right at and around 2^130 - 5.
    struct Case {
        const char* r;
        const char* s;
        const char* message;
        const char* tag;
    };
    const char* one = "01000000000000000000000000000000";
    const char* two = "02000000000000000000000000000000";
    const char* zero = "00000000000000000000000000000000";
    const char* ones = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    const char* r10 = "01000000000000000400000000000000";
    // Each full block is read as a little-endian number with 2^128 added. In the first case that
    // gives 2^129 - 1; times r = 2 it is 2^130 - 2, which reduces to 3 modulo 2^130 - 5. The fifth
    // case reaches 2^130 - 6, one below the modulus, and must not be reduced: its low 128 bits are
    // the tag FAFF...FF.
    const Case cases[] = {
        {two, zero, ones, "03000000000000000000000000000000"},
        {two, ones, two, "03000000000000000000000000000000"},
        {one, zero,
         "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF F0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF 11000000000000000000000000000000",
         "05000000000000000000000000000000"},
        {one, zero,
         "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF FBFEFEFEFEFEFEFEFEFEFEFEFEFEFEFE 01010101010101010101010101010101",
         "00000000000000000000000000000000"},
        {two, zero, "FDFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "FAFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {r10, zero,
         "E33594D7505E43B90000000000000000 3394D7505E4379CD0100000000000000 "
         "00000000000000000000000000000000 01000000000000000000000000000000",
         "14000000000000005500000000000000"},
        {r10, zero,
         "E33594D7505E43B90000000000000000 3394D7505E4379CD0100000000000000 00000000000000000000000000000000",
         "13000000000000000000000000000000"},
    };
    int number = 5;
    for (const Case& c : cases) {
        // The one-time key is r followed by s, 16 bytes each; s is added after the reduction,
        // modulo 2^128.
        const std::vector<uint8_t> key = bytes(std::string(c.r) + c.s);
        const std::vector<uint8_t> message = bytes(c.message);
        uint8_t tag[16];
        poly1305Mac(tag, key.data(), message.data(), message.size());
        // The expected tag goes through bytes and hex so that upper-case digits in the table don't
        // matter.
        EXPECT_EQ(hex(tag, 16), hex(bytes(c.tag))) << "vector " << number++;
    }
}

TEST(Poly1305, EmptyMessageGivesTheSecondKeyHalf)
{
    std::mt19937 random(29);
    const std::vector<uint8_t> key = randomData(random, 32);
    uint8_t tag[16];
    // With no block the accumulator stays 0, so the tag is 0 + s, whatever r is.
    poly1305Mac(tag, key.data(), "", 0);
    EXPECT_EQ(hex(tag, 16), hex(key.data() + 16, 16));
}

TEST(Poly1305, RandomInputsEqualTheReference)
{
    std::mt19937 random(31);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> key = randomData(random, 32);
        if (round % 4 == 0)
            std::fill(key.begin(), key.begin() + 16, 0xFF);   // the largest r after clamping
        // Lengths from 0 to 299 bring empty messages, whole blocks and partial last blocks. The
        // extra byte in the buffer below keeps its pointer valid for length 0.
        const size_t length = random() % 300;
        const std::vector<uint8_t> message = randomData(random, length + 1);
        uint8_t expected[16], tag[16];
        crypto_onetimeauth_poly1305(expected, message.data(), length, key.data());
        poly1305Mac(tag, key.data(), message.data(), length);
        ASSERT_EQ(hex(tag, 16), hex(expected, 16)) << "length " << length;
    }
    // All-ones messages push every limb to its largest value.
    const std::vector<uint8_t> key(32, 0xFF);
    // 1000 bytes are 62 full blocks and a last one of 8 bytes, so the partial block is covered as
    // well.
    const std::vector<uint8_t> message(1000, 0xFF);
    uint8_t expected[16], tag[16];
    crypto_onetimeauth_poly1305(expected, message.data(), message.size(), key.data());
    poly1305Mac(tag, key.data(), message.data(), message.size());
    EXPECT_EQ(hex(tag, 16), hex(expected, 16));
}

// --- Random bytes, comparison, small helpers ------------------------------------------------------

TEST(CipherHelpers, RandomBytesFillTheWholeBufferDifferentlyEachTime)
{
    std::vector<uint8_t> a(100000, 0), b(100000, 0);
    EXPECT_EQ(randomBytes(a.data(), uint32_t(a.size())), a.data());
    randomBytes(b.data(), uint32_t(b.size()));
    // Two independent fills of 100,000 bytes are equal with a chance too small to matter, so the
    // test is in practice not a matter of luck.
    EXPECT_NE(a, b);
    // A zero run of 64 bytes at the end would mean the tail was never written.
    EXPECT_NE(std::vector<uint8_t>(a.end() - 64, a.end()), std::vector<uint8_t>(64, 0));
    // A zero length with a null buffer is a valid call; the check is simply that it returns.
    randomBytes(nullptr, 0);
}

TEST(CipherHelpers, CompareBytes16SeesEveryByte)
{
    uint8_t a[16], b[16];
    for (int i = 0; i < 16; ++i)
        a[i] = b[i] = uint8_t(i * 17);
    EXPECT_EQ(compareBytes16(a, b), 0);
    // The first byte, one in the middle and the last. A single changed bit must be enough, and
    // flipping the same bit again restores b, so each round tests one difference alone.
    for (int i : {0, 7, 15}) {
        b[i] ^= 0x80;
        EXPECT_NE(compareBytes16(a, b), 0) << "byte " << i;
        b[i] ^= 0x80;
    }
}

TEST(CipherHelpers, MinimalStandardGeneratorAndBigEndianWords)
{
    // The generator keeps its state between calls, so the expected values hold only directly after
    // seeding. That is why it is seeded again before the long run below.
    minstdSeed(1);
    EXPECT_EQ(minstdNext(), 48271u);
    // 48271^2 is 2330089441, and taking away 2147483647 once leaves 182605794. The product no
    // longer fits in 31 bits, so this is the first value that needs the reduction.
    EXPECT_EQ(minstdNext(), 182605794u);   // 48271^2 mod (2^31 - 1)
    // The generator's published check: seed 1, the 10,000th value.
    minstdSeed(1);
    uint32_t value = 0;
    for (int i = 0; i < 10000; ++i)
        value = minstdNext();
    EXPECT_EQ(value, 399268537u);

    uint8_t word[4];
    // Four different bytes make a wrong byte order visible in the stored text, and the load must
    // turn them back into the same number.
    storeBigEndian32(word, 0x01020304);
    EXPECT_EQ(hex(word, 4), "01020304");
    EXPECT_EQ(loadBigEndian32(word), 0x01020304u);
    // The results of these two calls differ from run to run, so only their lower bounds can be
    // checked.
    EXPECT_GT(currentTime(), 1600000000);
    EXPECT_GE(randomInt(), 0);
}
