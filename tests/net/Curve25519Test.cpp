/*
 * Checks SHA-512, X25519, the key derivations, Ed25519 and the scalar arithmetic against published
 * vectors, libsodium, OpenSSL and Python's integers. Small wrappers turn the raw-pointer calls
 * into functions on byte vectors, and most results are compared as hexadecimal text so that a
 * mismatch can be read in the test output. Random inputs come from generators with fixed seeds, so
 * a failing case comes back on the next run. Two tests pin down behaviour that differs from the
 * standard: bit 255 of an X25519 point counts, and an Ed25519 S of L or more can verify. There
 * OpenSSL supplies the strict answer for contrast.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sodium.h>
#include <sstream>
#include <string>
#include <vector>

#include "net/curve25519.h"
#include "tests/common/TempFolder.h"
#include "tests/net/CipherTestSupport.h"
#include "tests/net/OpenSslReference.h"
#include "tests/support/RunQuietly.h"

using ciphertest::bytes;
using ciphertest::hex;
using ciphertest::randomData;

namespace {

using Bytes = std::vector<uint8_t>;

// Both arguments must hold at least 32 bytes, since only their pointers are passed on and no
// length goes with them.
Bytes x25519(const Bytes& scalar, const Bytes& point)
{
    Bytes out(32);
    x25519ScalarMult(out.data(), scalar.data(), point.data());
    return out;
}

// The expanded private key of a 32-byte seed: SHA-512 of the seed, the first half clamped.
Bytes expandSeed(const uint8_t* seed)
{
    Bytes expanded(64);
    crypto_hash_sha512(expanded.data(), seed, 32);
    // Clearing the three low bits makes the scalar a multiple of 8. In byte 31 the top bit is
    // cleared and the next one set, so 0xff becomes 0x7f and 0x00 becomes 0x40. Bytes 32 to 63
    // stay as the hash gave them.
    expanded[0] &= 248;
    expanded[31] &= 127;
    expanded[31] |= 64;
    return expanded;
}

// Takes the 64-byte result of expandSeed, not the 32-byte seed. The public key is passed
// separately and has to belong to the same seed, or the signature will not verify.
Bytes sign(const Bytes& message, const Bytes& publicKey, const Bytes& expanded)
{
    Bytes signature(64);
    ed25519Sign(signature.data(), message.data(), message.size(), publicKey.data(), expanded.data());
    return signature;
}

// Gives the raw int, so the tests can insist on exactly 1 for a good signature and 0 for a refused
// one.
int verify(const Bytes& signature, const Bytes& message, const Bytes& publicKey)
{
    return ed25519Verify(signature.data(), message.data(), message.size(), publicKey.data());
}

// The group order, little-endian.
const Bytes kOrder = bytes("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

// a + b over 32 bytes, little-endian, carry dropped.
Bytes add256(const Bytes& a, const Bytes& b)
{
    Bytes sum(32);
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        // The carry is 0 or 1 on entry, so the largest step is 0xff + 0xff + 1 = 0x1ff: byte 0xff
        // is stored and 1 carried on.
        carry += unsigned(a[i]) + b[i];
        sum[i] = uint8_t(carry);
        carry >>= 8;
    }
    return sum;
}

// Runs a Python program that reads hexadecimal lines from a file and writes one result line per
// input line: Python's own integers are the reference for the scalar arithmetic.
std::vector<std::string> pythonLines(const std::string& program, const std::vector<std::string>& inputs)
{
    TempFolder temp;
    std::string lines;
    for (const std::string& input : inputs)
        lines += input + "\n";
    const std::string in = temp.write("in.txt", lines);
    const std::string script = temp.write("reference.py", program);
    const std::string out = temp / "out.txt";
    // A failed run gives an empty list instead of a test failure, so callers must assert the
    // number of lines before they index the result.
    if (!runQuietly({"/usr/bin/python3", script, in, out}))
        return {};
    std::istringstream text(TempFolder::read(out));
    std::vector<std::string> results;
    for (std::string line; std::getline(text, line);)
        results.push_back(line);
    return results;
}

}  // namespace

// --- SHA-512 -------------------------------------------------------------------------------------

TEST(Sha512, PublishedExamplesGiveTheirDigests)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    // The lengths are 0, 3, 112 and 1000000 bytes. At 112 the message still fits one 128-byte
    // block, but the marker byte and the 16-byte length do not (112 + 1 + 16 = 129), so padding
    // spills into a second block.
    const Case cases[] = {
        {"", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
             "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {std::string(1000000, 'a'), "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
                                    "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const Case& c : cases) {
        uint8_t digest[64];
        // The digest starts uninitialised, so a failed call must end the test before the
        // comparison reads it.
        ASSERT_EQ(sha512(c.message.data(), c.message.size(), digest), 0);
        EXPECT_EQ(hex(digest, 64), c.digest) << "length " << c.message.size();
    }
}

TEST(Sha512, RandomSplitsAndEveryLengthUpTo300EqualLibsodium)
{
    std::mt19937 random(17);
    const Bytes message = randomData(random, 3000);
    // Up to 300 bytes the loop passes both sides of each padding and block edge in the first two
    // blocks: 111/112, 127/128, 239/240 and 255/256.
    for (size_t length = 0; length <= 300; ++length) {
        uint8_t expected[64], digest[64];
        crypto_hash_sha512(expected, message.data(), length);
        ASSERT_EQ(sha512(message.data(), length, digest), 0);
        ASSERT_EQ(hex(digest, 64), hex(expected, 64)) << "length " << length;
    }
    uint8_t whole[64];
    crypto_hash_sha512(whole, message.data(), message.size());
    for (int round = 0; round < 50; ++round) {
        Sha512Context context;
        ASSERT_EQ(sha512Init(&context), 0);
        size_t at = 0;
        while (at < message.size()) {
            // A piece may be 0 bytes long, which also tests empty updates; the loop then simply
            // draws again. The minimum keeps the last piece inside the message. Pieces of up to
            // 299 bytes can finish a partly filled block, cover whole blocks and leave a rest in a
            // single call.
            const size_t piece = std::min<size_t>(random() % 300, message.size() - at);
            ASSERT_EQ(sha512Update(&context, message.data() + at, piece), 0);
            at += piece;
        }
        uint8_t digest[64];
        ASSERT_EQ(sha512Final(&context, digest), 0);
        ASSERT_EQ(hex(digest, 64), hex(whole, 64)) << "round " << round;
        // A successful final must also wipe the context, which held message bytes and the running
        // state.
        const Sha512Context zero = {};
        EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0) << "the context keeps traces";
    }
}

TEST(Sha512, NullPointersAndABrokenFillCountGiveOneAndChangeNothing)
{
    // Starts at zero so that the check after the refused final can tell whether anything was
    // written.
    uint8_t digest[64] = {};
    Sha512Context context;
    EXPECT_EQ(sha512Init(nullptr), 1);
    ASSERT_EQ(sha512Init(&context), 0);
    EXPECT_EQ(sha512Update(nullptr, "abc", 3), 1);
    EXPECT_EQ(sha512Update(&context, nullptr, 3), 1);
    EXPECT_EQ(sha512Final(nullptr, digest), 1);
    EXPECT_EQ(sha512Final(&context, nullptr), 1);
    // A null message is refused even with length 0, so an empty message needs a valid pointer, as
    // the empty string in the vectors test provides.
    EXPECT_EQ(sha512(nullptr, 0, digest), 1);
    EXPECT_EQ(sha512("abc", 3, nullptr), 1);

    // The context has been through several refused calls by now. The final digest must still be
    // that of "abc" alone, which shows that none of them changed it.
    ASSERT_EQ(sha512Update(&context, "abc", 3), 0);
    // The fill counts the bytes waiting in the current 128-byte block, 3 after "abc". A full block
    // is never left waiting, so 128 marks a damaged context that update and final must both
    // refuse.
    context.fill = 128;
    EXPECT_EQ(sha512Update(&context, "d", 1), 1);
    EXPECT_EQ(sha512Final(&context, digest), 1);
    EXPECT_EQ(hex(digest, 64), std::string(128, '0')) << "a refused final wrote a digest";
    // Restoring the true count makes the context usable again, but only if the two refused calls
    // left the buffer and the state alone.
    context.fill = 3;
    ASSERT_EQ(sha512Final(&context, digest), 0);
    uint8_t expected[64];
    crypto_hash_sha512(expected, reinterpret_cast<const uint8_t*>("abc"), 3);
    EXPECT_EQ(hex(digest, 64), hex(expected, 64));
}

// --- X25519 --------------------------------------------------------------------------------------

TEST(X25519, TheStandardsVectorsGiveTheirResults)
{
    // This scalar is not clamped: it starts with 0xa5 and ends with 0xc4. The expected result
    // needs x25519ScalarMult to clamp it itself, to 0xa0 and 0x44.
    const Bytes scalar = bytes("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    const Bytes point = bytes("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
    EXPECT_EQ(hex(x25519(scalar, point)), "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");

    // The key exchange example: both sides reach the same shared secret.
    const Bytes alice = bytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes bob = bytes("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    // The base point is u = 9, and little-endian order puts the 9 in byte 0.
    Bytes basePoint(32, 0);
    basePoint[0] = 9;
    const Bytes alicePublic = x25519(alice, basePoint);
    const Bytes bobPublic = x25519(bob, basePoint);
    EXPECT_EQ(hex(alicePublic), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hex(bobPublic), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    EXPECT_EQ(hex(x25519(alice, bobPublic)), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(hex(x25519(bob, alicePublic)), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
}

namespace {

// The iterated test: k and u start as the base point; each step sets u to the old k and k to
// X25519(k, u).
std::string iterate(int steps)
{
    Bytes k(32, 0), u(32, 0);
    k[0] = u[0] = 9;
    for (int i = 0; i < steps; ++i) {
        // The result goes into a separate vector because u still needs the old k. Assigning k
        // first would lose it and make u equal to the new k.
        Bytes next = x25519(k, u);
        u = k;
        k = next;
    }
    return hex(k);
}

}  // namespace

// Each step feeds on the one before, so one wrong result among the 1000 spoils the final value.
// The expected outputs are reduced modulo p and thus have bit 255 clear, so the special treatment
// of that bit plays no part here.
TEST(X25519, TheIteratedTestGivesItsResultsAfterOneAnd1000Steps)
{
    EXPECT_EQ(iterate(1), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    EXPECT_EQ(iterate(1000), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// A minute or more of work: run with --gtest_also_run_disabled_tests.
TEST(X25519, DISABLED_Slow_TheIteratedTestGivesItsResultAfterAMillionSteps)
{
    EXPECT_EQ(iterate(1000000), "7c3911e0ab2586fd864497297e575e6f3bc601c0883c30df5f4dd2d24f665424");
}

// The standard drops bit 255 of u; the protocol's peers take the full value modulo p. Python's
// integers say what u mod p is, OpenSSL what X25519 of it is.
TEST(X25519, APointWithBit255SetCountsWithItsFullValueModuloP)
{
    const Bytes scalar = bytes("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d");
    const Bytes point = bytes("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493");
    // The last byte is 0x93, so bit 255 is set. With a point below 2^255 both readings would agree
    // and the test would show nothing.
    ASSERT_EQ(point[31] & 0x80, 0x80);
    const std::vector<std::string> reduced = pythonLines(
        "import sys\n"
        "p = 2**255 - 19\n"
        "with open(sys.argv[1]) as f, open(sys.argv[2], 'w') as out:\n"
        "    for line in f:\n"
        "        u = int.from_bytes(bytes.fromhex(line.strip()), 'little') % p\n"
        "        out.write(u.to_bytes(32, 'little').hex() + '\\n')\n",
        {hex(point)});
    ASSERT_EQ(reduced.size(), 1u) << "python3 did not answer";
    // Because p = 2^255 - 19, bit 255 is worth 19 modulo p: the full value equals the masked value
    // plus 19. The reduced point has the bit clear, so OpenSSL's masking leaves it unchanged and
    // it can serve as the reference.
    const Bytes modP = bytes(reduced[0]);

    const Bytes ours = x25519(scalar, point);
    EXPECT_EQ(hex(ours), hex(openssl::x25519(scalar.data(), modP.data())));
    EXPECT_EQ(hex(ours), hex(x25519(scalar, modP)));
    // The standard's own answer for this vector, which masks the bit, is another point.
    const std::string masked = hex(openssl::x25519(scalar.data(), point.data()));
    // Fixing OpenSSL's answer confirms that the reference really masks the bit; the inequality
    // below then shows that the two readings part.
    EXPECT_EQ(masked, "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
    EXPECT_NE(hex(ours), masked);
}

TEST(X25519, PointsOfSmallOrderGiveZeros)
{
    std::mt19937 random(23);
    // The last three have bit 255 set and are small-order points only when that bit counts.
    // Masked, 2^256 - 38 would become 2^255 - 38 = p - 19 instead of 0.
    const char* const points[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",   // 0
        "0100000000000000000000000000000000000000000000000000000000000000",   // 1
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",   // order 8
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",   // order 8
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // p - 1
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // p = 0
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // p + 1 = 1
        "daffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",   // 2^256 - 38 = 0
        "dbffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",   // 2^256 - 37 = 1
        "d9ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",   // 2^256 - 39 = p - 1
    };
    for (const char* point : points) {
        const Bytes scalar = randomData(random, 32);
        // The 0xaa filling ensures that the zeros found below were written by the call. They are
        // expected for any scalar, because clamping makes it a multiple of 8 and these points
        // vanish when multiplied by 8.
        Bytes out(32, 0xaa);
        x25519ScalarMult(out.data(), scalar.data(), bytes(point).data());
        EXPECT_EQ(hex(out), std::string(64, '0')) << point;
    }
}

TEST(X25519, RandomScalarsAndPointsEqualOpenSslAndTheOutputMayAliasAnInput)
{
    std::mt19937 random(29);
    for (int i = 0; i < 100; ++i) {
        const Bytes scalar = randomData(random, 32);
        Bytes point = randomData(random, 32);
        // OpenSSL ignores bit 255 while x25519ScalarMult counts it, so the bit is cleared to make
        // the two comparable.
        point[31] &= 0x7f;
        const Bytes expected = openssl::x25519(scalar.data(), point.data());
        ASSERT_EQ(expected.size(), 32u);
        ASSERT_EQ(hex(x25519(scalar, point)), hex(expected)) << "case " << i;

        // Here the output buffer is also the scalar, and further down it is the point. Both pass
        // only if the inputs are no longer needed once the output is written.
        Bytes inPlace = scalar;
        x25519ScalarMult(inPlace.data(), inPlace.data(), point.data());
        EXPECT_EQ(hex(inPlace), hex(expected)) << "output over the scalar";
        inPlace = point;
        x25519ScalarMult(inPlace.data(), scalar.data(), inPlace.data());
        EXPECT_EQ(hex(inPlace), hex(expected)) << "output over the point";
    }
}

// --- Derivations ---------------------------------------------------------------------------------

TEST(KeyDerivation, TheScalarAndTheKeyAreTheDigestsTheyAreSaidToBe)
{
    std::mt19937 random(31);
    const Bytes secret = randomData(random, 32);
    const std::string prefix = "0123456789abcdef0123";

    // The scalar is SHA-256 over the prefix followed by the secret. The digest is compared as it
    // stands, so deriveSecretScalar must not clamp it.
    Bytes input(prefix.begin(), prefix.end());
    input.insert(input.end(), secret.begin(), secret.end());
    uint8_t expected[32], out[32];
    crypto_hash_sha256(expected, input.data(), input.size());
    deriveSecretScalar(out, secret.data(), prefix.c_str(), prefix.size());
    EXPECT_EQ(hex(out, 32), hex(expected, 32));

    // No prefix counts as 32 zero bytes.
    Bytes noPrefix(32, 0);
    // The hash input is 64 bytes here, 32 zeros and then the secret. Hashing the secret alone
    // would give another scalar.
    noPrefix.insert(noPrefix.end(), secret.begin(), secret.end());
    crypto_hash_sha256(expected, noPrefix.data(), noPrefix.size());
    deriveSecretScalar(out, secret.data(), nullptr, 0);
    EXPECT_EQ(hex(out, 32), hex(expected, 32));

    Bytes shared = randomData(random, 32);
    // The key is SHA-256 over 33 bytes: the shared value and one zero byte after it.
    Bytes withZero = shared;
    withZero.push_back(0);
    crypto_hash_sha256(expected, withZero.data(), withZero.size());
    deriveKeyFromShared(out, shared.data());
    EXPECT_EQ(hex(out, 32), hex(expected, 32));

    uint8_t scalar[32], publicKey[32], reference[32];
    deriveSecretScalar(scalar, secret.data(), prefix.c_str(), prefix.size());
    // The public key belongs to the derived scalar, not to the secret itself. Libsodium clamps the
    // scalar during the multiplication, so the unclamped digest can be passed directly.
    crypto_scalarmult_curve25519_base(reference, scalar);
    x25519PublicKey(publicKey, secret.data(), prefix.c_str(), prefix.size());
    EXPECT_EQ(hex(publicKey, 32), hex(reference, 32));
}

TEST(KeyDerivation, TwoPartiesWithOnePrefixAgreeAndOtherPrefixesDoNot)
{
    std::mt19937 random(37);
    const Bytes clientSecret = randomData(random, 32), serverSecret = randomData(random, 32);
    // The two prefixes differ only in their last character.
    const std::string prefix = "4f1c2e9a7b3d5f60a1b2", other = "4f1c2e9a7b3d5f60a1b3";
    uint8_t clientPublic[32], serverPublic[32], clientKey[32], serverKey[32];
    x25519PublicKey(clientPublic, clientSecret.data(), prefix.c_str(), prefix.size());
    x25519PublicKey(serverPublic, serverSecret.data(), prefix.c_str(), prefix.size());
    // Each side combines its own secret with the other's public key. The prefix enters both the
    // public key and the shared key, so a party must use the same one in both calls.
    x25519SharedKey(clientKey, clientSecret.data(), serverPublic, prefix.c_str(), prefix.size());
    x25519SharedKey(serverKey, serverSecret.data(), clientPublic, prefix.c_str(), prefix.size());
    EXPECT_EQ(hex(clientKey, 32), hex(serverKey, 32));

    // The server derives with another prefix, or with none.
    uint8_t otherKey[32];
    // Another prefix gives the server a scalar that no longer matches the public key the client
    // used, so the two keys differ.
    x25519SharedKey(otherKey, serverSecret.data(), clientPublic, other.c_str(), other.size());
    EXPECT_NE(hex(otherKey, 32), hex(clientKey, 32));
    x25519SharedKey(otherKey, serverSecret.data(), clientPublic, nullptr, 0);
    EXPECT_NE(hex(otherKey, 32), hex(clientKey, 32));
}

TEST(KeyDerivation, ALowOrderPeerKeyGivesTheKeyOfAZeroSharedValue)
{
    std::mt19937 random(41);
    const Bytes secret = randomData(random, 32);
    const Bytes zeroPoint(32, 0);
    uint8_t key[32], publicKnown[32];
    // A zero point makes the shared value 32 zero bytes whatever the secret or prefix, so the key
    // is always SHA-256 of 33 zero bytes. The call still writes that key, and a caller who wants
    // to turn such a peer away has to check for it separately.
    x25519SharedKey(key, secret.data(), zeroPoint.data(), "hash", 4);
    deriveKeyFromShared(publicKnown, zeroPoint.data());
    EXPECT_EQ(hex(key, 32), hex(publicKnown, 32));
}

TEST(CompareBytes32, EqualOnlyWhenEveryByteIs)
{
    uint8_t a[32], b[32];
    // The largest value is 31 * 7 = 217, so nothing wraps and all 32 bytes are different.
    for (int i = 0; i < 32; ++i)
        a[i] = b[i] = uint8_t(i * 7);
    EXPECT_EQ(compareBytes32(a, b), 1);
    // The first, a middle and the last byte are tried one at a time. The second XOR restores the
    // byte, so exactly one difference exists in each comparison.
    for (int i : {0, 15, 31}) {
        b[i] ^= 0x80;
        EXPECT_EQ(compareBytes32(a, b), 0) << "byte " << i;
        b[i] ^= 0x80;
    }
}

// --- Ed25519 -------------------------------------------------------------------------------------

namespace {

// All fields are hexadecimal text. The seed and public key stand for 32 bytes each, the message
// for any number including none, and the signature for 64: R, then S.
struct SignatureVector {
    const char* seed;
    const char* publicKey;
    const char* message;
    const char* signature;
};

// RFC 8032, section 7.1: TEST 1, 2, 3 and SHA(abc).
const SignatureVector kSignatureVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

}  // namespace

TEST(Ed25519, TheStandardsVectorsSignThroughExpandedSeedsAndVerify)
{
    for (const SignatureVector& v : kSignatureVectors) {
        const Bytes seed = bytes(v.seed), publicKey = bytes(v.publicKey), message = bytes(v.message);
        // Ed25519 signatures are deterministic, so the bytes can be compared with the published
        // ones and not merely verified.
        const Bytes signature = sign(message, publicKey, expandSeed(seed.data()));
        EXPECT_EQ(hex(signature), v.signature) << v.seed;
        EXPECT_EQ(verify(signature, message, publicKey), 1) << v.seed;
    }
}

TEST(Ed25519, AnyFlippedBitOfMessageROrSGivesZero)
{
    // This vector's message is the two bytes af 82, which gives the 16 message bits flipped below.
    const SignatureVector& v = kSignatureVectors[2];
    const Bytes publicKey = bytes(v.publicKey), message = bytes(v.message), signature = bytes(v.signature);
    for (int bit = 0; bit < 16; ++bit) {
        Bytes changed = message;
        changed[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_EQ(verify(signature, changed, publicKey), 0) << "message bit " << bit;
    }
    // Bits of R and of S below the three that decide on their own.
    for (int bit = 0; bit < 509; bit += 7) {
        // Steps of 7 try 73 bits, from 0 to 504, and reach each position within a byte because 7
        // and 8 share no factor. Bits below 256 lie in R, the others in S. Bits 509 to 511 are
        // left to the next test.
        Bytes changed = signature;
        changed[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_EQ(verify(changed, message, publicKey), 0) << "signature bit " << bit;
    }
    EXPECT_EQ(verify(signature, Bytes(message.begin(), message.begin() + 1), publicKey), 0) << "shorter message";
}

TEST(Ed25519, SPlusLStillVerifiesButAnSOf2To253OrMoreNeverDoes)
{
    for (const SignatureVector& v : kSignatureVectors) {
        const Bytes publicKey = bytes(v.publicKey), message = bytes(v.message);
        Bytes signature = bytes(v.signature);
        // S is the second half of the signature, bytes 32 to 63, little-endian. Adding L leaves
        // the verification equation true, because the base point multiplied by L is the neutral
        // element.
        const Bytes s(signature.begin() + 32, signature.end());
        const Bytes sPlusL = add256(s, kOrder);
        // The mask 0xe0 covers bits 253 to 255. The sum must stay clear of them, since the
        // verifier refuses any S that has one set and the next check would fail for that reason
        // instead.
        ASSERT_EQ(sPlusL[31] & 0xe0, 0) << "S + L reaches 2^253 for this vector";
        std::copy(sPlusL.begin(), sPlusL.end(), signature.begin() + 32);
        EXPECT_EQ(verify(signature, message, publicKey), 1) << v.seed;
        // OpenSSL holds to the standard here and refuses it.
        EXPECT_EQ(openssl::ed25519Verify(signature.data(), message, publicKey.data()), 0);

        for (uint8_t top : {0x20, 0x40, 0x80, 0xe0}) {
            // Each round starts again from the published signature, whose S is in range. In byte
            // 63 the value 0x20 is bit 253 of S, 0x40 bit 254, 0x80 bit 255, and 0xe0 sets all
            // three.
            Bytes high = bytes(v.signature);
            high[63] |= top;
            EXPECT_EQ(verify(high, message, publicKey), 0) << "byte 63 with " << int(top);
        }
    }
}

TEST(Ed25519, AKeyWhoseYHasNoXGivesZero)
{
    // y = 2 solves no x^2 = (y^2 - 1) / (d y^2 + 1): the key is no point (libsodium cannot add it).
    const Bytes publicKey = bytes("0200000000000000000000000000000000000000000000000000000000000000");
    uint8_t sum[32];
    // This only confirms the premise that the key is no curve point; the sum itself is not used.
    ASSERT_NE(crypto_core_ed25519_add(sum, publicKey.data(), publicKey.data()), 0);
    const SignatureVector& v = kSignatureVectors[0];
    EXPECT_EQ(verify(bytes(v.signature), bytes(v.message), publicKey), 0);
}

TEST(Ed25519, RandomKeysAndMessagesAgreeWithOpenSsl)
{
    std::mt19937 random(43);
    for (int i = 0; i < 60; ++i) {
        const Bytes seed = randomData(random, 32);
        // Lengths run from 0 to 299, so empty messages and messages longer than two SHA-512 blocks
        // can both occur.
        const Bytes message = randomData(random, random() % 300);
        const Bytes publicKey = openssl::ed25519PublicKey(seed.data());
        ASSERT_EQ(publicKey.size(), 32u);
        const Bytes expected = openssl::ed25519Sign(seed.data(), message);
        const Bytes signature = sign(message, publicKey, expandSeed(seed.data()));
        ASSERT_EQ(hex(signature), hex(expected)) << "case " << i;
        EXPECT_EQ(verify(signature, message, publicKey), 1);
        Bytes forged = signature;
        // One flipped bit in S changes it by a power of two, which is never a multiple of the odd
        // number L. The case where OpenSSL is stricter about S + L therefore cannot arise, and
        // both verdicts must agree.
        forged[random() % 64] ^= uint8_t(1 << (random() % 8));
        EXPECT_EQ(verify(forged, message, publicKey), openssl::ed25519Verify(forged.data(), message, publicKey.data()))
            << "case " << i;
    }
}

// --- Scalars -------------------------------------------------------------------------------------

TEST(Scalars, ReduceAndMulAddEqualPythonsIntegers)
{
    std::mt19937 random(47);
    std::vector<Bytes> wide;   // 64-byte numbers for scReduce
    wide.push_back(Bytes(64, 0));
    wide.push_back(Bytes(64, 0xff));
    Bytes order = kOrder;
    // The numbers are little-endian, so zeros appended at the end widen L to 64 bytes without
    // changing its value.
    order.resize(64, 0);
    wide.push_back(order);
    Bytes orderMinusOne = order;
    // The lowest byte of L is 0xed, so the subtraction gives 0xec and needs no borrow.
    orderMinusOne[0] -= 1;
    wide.push_back(orderMinusOne);
    // 2L is below 2^254, so add256 drops no carry. L and 2L must both reduce to 0, while L - 1
    // must come back unchanged.
    Bytes twoOrders = add256(kOrder, kOrder);
    twoOrders.resize(64, 0);
    wide.push_back(twoOrders);
    for (int i = 0; i < 300; ++i)
        wide.push_back(randomData(random, 64));

    std::vector<Bytes> triples;   // a, b, c of 32 bytes each for scMulAdd
    // With all three at 2^256 - 1 this is the largest possible a * b + c, namely 2^512 - 2^256,
    // which still fits in 64 bytes.
    triples.push_back(Bytes(96, 0xff));
    triples.push_back(Bytes(96, 0));
    // With a, b and c all equal to L, the result L * L + L must reduce to 0.
    Bytes orders = kOrder;
    orders.insert(orders.end(), kOrder.begin(), kOrder.end());
    orders.insert(orders.end(), kOrder.begin(), kOrder.end());
    triples.push_back(orders);
    for (int i = 0; i < 300; ++i)
        triples.push_back(randomData(random, 96));

    // Python answers line by line, so the checks below must go through the numbers in this same
    // order: 305 reductions first, then 303 triples.
    std::vector<std::string> inputs;
    for (const Bytes& w : wide)
        inputs.push_back("r " + hex(w));
    for (const Bytes& t : triples)
        inputs.push_back("m " + hex(t));
    const std::vector<std::string> expected = pythonLines(
        "import sys\n"
        "L = 2**252 + 27742317777372353535851937790883648493\n"
        "def number(b):\n"
        "    return int.from_bytes(b, 'little')\n"
        "with open(sys.argv[1]) as f, open(sys.argv[2], 'w') as out:\n"
        "    for line in f:\n"
        "        kind, text = line.split()\n"
        "        b = bytes.fromhex(text)\n"
        "        if kind == 'r':\n"
        "            v = number(b) % L\n"
        "        else:\n"
        "            v = (number(b[:32]) * number(b[32:64]) + number(b[64:])) % L\n"
        "        out.write(v.to_bytes(32, 'little').hex() + '\\n')\n",
        inputs);
    ASSERT_EQ(expected.size(), inputs.size()) << "python3 did not answer";

    size_t line = 0;
    for (const Bytes& w : wide) {
        // scReduce works in place, so it gets a copy and the original stays available for the
        // check of the upper half. The result takes the lower 32 bytes and the upper 32 must
        // remain as they were.
        Bytes number = w;
        scReduce(number.data());
        EXPECT_EQ(hex(number.data(), 32), expected[line]) << "reduce " << hex(w);
        EXPECT_EQ(hex(number.data() + 32, 32), hex(w.data() + 32, 32)) << "the upper half was touched";
        ++line;
    }
    for (const Bytes& t : triples) {
        uint8_t out[32];
        scMulAdd(out, t.data(), t.data() + 32, t.data() + 64);
        EXPECT_EQ(hex(out, 32), expected[line]) << "mul-add " << hex(t);
        // The output may be one of the inputs.
        Bytes inPlace = t;
        // The output goes over b, at bytes 32 to 63 of a copy. The same Python line serves both
        // calls, so the counter moves on only after the second.
        scMulAdd(inPlace.data() + 32, inPlace.data(), inPlace.data() + 32, inPlace.data() + 64);
        EXPECT_EQ(hex(inPlace.data() + 32, 32), expected[line]);
        ++line;
    }
}
