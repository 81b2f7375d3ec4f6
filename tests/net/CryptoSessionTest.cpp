/*
 * Runs a client and a server session record against each other and checks the results against
 * libsodium. The fixture draws the initial key and signing seed from a seeded generator, so these
 * repeat between runs, while the session secrets come from creation itself and differ. A full
 * exchange goes in a fixed order: create both records, swap public keys to derive the session key,
 * set the token, then seal, open, sign or verify. Return codes are compared exactly, 0 for success
 * and 6 for refused input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sodium.h>
#include <string>
#include <vector>

#include "net/cryptoSession.h"
#include "net/curve25519.h"
#include "net/storedValueCipher.h"
#include "tests/net/CipherTestSupport.h"

using ciphertest::bytes;
using ciphertest::hex;
using ciphertest::randomData;

namespace {

using Bytes = std::vector<uint8_t>;
using Session = std::unique_ptr<CryptoSession, decltype(&cryptoSessionFree)>;

const char* const kVersion = "2024.3.1";
const char* const kHash = "9f3a61c0b2d4e5f60718";
const char* const kTimestamp = "20240611183005";

// A client and a service record made alike, as the protocol's two ends would: one initial key,
// one client hash, and the service's signing key as the client's peer key.
struct SessionPair : ::testing::Test {
    // Must stay the first member: members are initialised in declaration order, and the two draws
    // below already use it.
    std::mt19937 random{53};
    Bytes initialKey = randomData(random, 32);
    Bytes signingSeed = randomData(random, 32);
    Bytes signingPublic = Bytes(32);
    Bytes signingExpanded = Bytes(64);
    Bytes clientPublic = Bytes(32);
    Bytes serverPublic = Bytes(32);
    // A unique_ptr whose deleter is a function pointer has no default constructor, so the deleter
    // is named here and SetUp() only resets the pointer.
    Session client{nullptr, cryptoSessionFree};
    Session server{nullptr, cryptoSessionFree};

    void SetUp() override
    {
        Bytes secretKey(64);
        crypto_sign_seed_keypair(signingPublic.data(), secretKey.data(), signingSeed.data());
        // Ed25519 expands its seed with SHA-512: the first half becomes the scalar, the second
        // half feeds the signature's nonce. The signing call takes this expanded form, not
        // libsodium's 64-byte secret key, which is the seed followed by the public key.
        crypto_hash_sha512(signingExpanded.data(), signingSeed.data(), 32);
        // The standard clamping: the scalar becomes a multiple of 8 with bit 254 set and bit 255
        // clear. A last byte of 0xff turns into 0x7f, and 0x00 into 0x40.
        signingExpanded[0] &= 248;
        signingExpanded[31] = uint8_t((signingExpanded[31] & 127) | 64);
        client.reset(cryptoSessionCreate(kVersion, kHash, initialKey.data(), signingPublic.data(),
                                         clientPublic.data()));
        // The server end signs but never verifies in these tests, so its peer key plays no part.
        server.reset(cryptoSessionCreate(kVersion, kHash, initialKey.data(), Bytes(32, 0).data(),
                                         serverPublic.data()));
        ASSERT_TRUE(client && server);
    }

    // Both ends derive the session key and hold the same token.
    void establish(const char* token)
    {
        // Each end takes the other's public key. A failed ASSERT leaves only this helper, so the
        // calling test would run on with the records half set up.
        ASSERT_EQ(cryptoSessionDeriveKey(client.get(), serverPublic.data()), 0);
        ASSERT_EQ(cryptoSessionDeriveKey(server.get(), clientPublic.data()), 0);
        ASSERT_EQ(cryptoSessionSetToken(client.get(), token), 0);
        ASSERT_EQ(cryptoSessionSetToken(server.get(), token), 0);
    }

    Bytes nonce(const CryptoSession* session, uint32_t id, const char* timestamp = kTimestamp)
    {
        Bytes out(24);
        sessionRequestNonce(session, id, timestamp, out.data());
        return out;
    }
};

// The nonce as the protocol writes it out: SHA-256 over the id's four little-endian bytes and
// the texts, cut to 24 bytes.
Bytes expectedNonce(uint32_t id, const std::string& token)
{
    std::string input;
    // Lowest byte first: id 1 gives 01 00 00 00 and id 256 gives 00 01 00 00.
    for (int i = 0; i < 4; ++i)
        input += char(uint8_t(id >> (8 * i)));
    // The texts are joined without separators or terminators, so an empty token adds nothing and
    // stands for a record that has none.
    input += std::string(kTimestamp) + kVersion + kHash + token;
    Bytes digest(32);
    crypto_hash_sha256(digest.data(), reinterpret_cast<const uint8_t*>(input.data()), input.size());
    digest.resize(24);
    return digest;
}

}  // namespace

TEST_F(SessionPair, CreationKeepsCopiesAndPublishesTheKeyOfItsSecret)
{
    EXPECT_STREQ(client->clientVersion, kVersion);
    EXPECT_STREQ(client->clientHash, kHash);
    EXPECT_EQ(client->sessionToken, nullptr);
    EXPECT_EQ(hex(client->initialKey, 32), hex(initialKey));
    EXPECT_EQ(hex(client->peerAuthKey, 32), hex(signingPublic));
    EXPECT_EQ(hex(client->sessionKey, 32), std::string(64, '0'));
    // Both records were created from the same version, hash and initial key, so the difference has
    // to come from fresh randomness in each creation.
    EXPECT_NE(hex(client->sessionSecret, 32), hex(server->sessionSecret, 32)) << "secrets are not random";
    uint8_t publicKey[32];
    // The client hash enters the public key along with the secret, as 20 characters without the
    // terminator.
    x25519PublicKey(publicKey, client->sessionSecret, kHash, std::strlen(kHash));
    EXPECT_EQ(hex(publicKey, 32), hex(clientPublic));
}

TEST_F(SessionPair, RequestIdsEnterAsFourLittleEndianBytesAndTheTokenEntersTheNonce)
{
    EXPECT_EQ(hex(nonce(client.get(), 1)), hex(expectedNonce(1, "")));
    EXPECT_EQ(hex(nonce(client.get(), 256)), hex(expectedNonce(256, "")));
    EXPECT_NE(hex(nonce(client.get(), 1)), hex(nonce(client.get(), 256)));
    // One second more in the timestamp must change the nonce even when the id repeats.
    EXPECT_NE(hex(nonce(client.get(), 1)), hex(nonce(client.get(), 1, "20240611183006")));
    ASSERT_EQ(cryptoSessionSetToken(client.get(), "tok-41"), 0);
    EXPECT_EQ(hex(nonce(client.get(), 1)), hex(expectedNonce(1, "tok-41")));
}

TEST_F(SessionPair, TheInitialKeySealsUntilATokenArrivesAndTheSessionKeyAfter)
{
    const std::string text = "{\"api_version\":\"1.0.3\"}";
    // Both lambdas lay out the ciphertext first and the 16-byte tag after it, 23 + 16 = 39 bytes
    // here, so a single comparison covers data and tag.
    auto seal = [&](const CryptoSession* session) {
        Bytes out(text.size() + 16);
        cryptoSessionEncrypt(session, 7, kTimestamp, text.data(), out.data(), out.data() + text.size(), text.size());
        return out;
    };
    auto reference = [&](const uint8_t* key, const Bytes& nonceBytes) {
        Bytes out(text.size() + 16);
        xsalsa20Poly1305Encrypt(nonceBytes.data(), key, out.data() + text.size(), text.data(), out.data(), text.size());
        return out;
    };

    // The session key is derived before the first seal on purpose: having a key is not enough, the
    // token is what switches from the initial key to it.
    ASSERT_EQ(cryptoSessionDeriveKey(client.get(), serverPublic.data()), 0);
    EXPECT_EQ(hex(seal(client.get())), hex(reference(initialKey.data(), nonce(client.get(), 7))))
        << "before a token the derived key must not be used";
    const Bytes before = seal(client.get());

    ASSERT_EQ(cryptoSessionSetToken(client.get(), "tok-41"), 0);
    // The token enters the nonce as well, so the reference nonce has to be computed again after it
    // was set. Key and nonce both differ from the earlier seal.
    EXPECT_EQ(hex(seal(client.get())), hex(reference(client->sessionKey, nonce(client.get(), 7))));
    EXPECT_NE(hex(seal(client.get())), hex(before));
}

TEST_F(SessionPair, BothEndsReachOneKeyAndOpenEachOthersData)
{
    establish("a7Kq93-session");
    EXPECT_EQ(hex(client->sessionKey, 32), hex(server->sessionKey, 32));
    EXPECT_NE(hex(client->sessionKey, 32), std::string(64, '0'));

    const Bytes data = randomData(random, 1000);
    Bytes sealed(data.size()), tag(16);
    cryptoSessionEncrypt(client.get(), 12, kTimestamp, data.data(), sealed.data(), tag.data(), data.size());
    Bytes opened(data.size());
    ASSERT_EQ(cryptoSessionDecrypt(server.get(), 12, kTimestamp, tag.data(), sealed.data(), opened.data(), data.size()), 0);
    EXPECT_EQ(opened, data);

    // A flipped byte of the data, of the tag, or another request id: 6 and nothing written.
    Bytes damaged = sealed;
    damaged[500] ^= 1;
    // One patterned buffer serves all three refusals, so the single comparison after them shows
    // that none of them wrote to it.
    Bytes untouched(data.size(), 0x5a);
    EXPECT_EQ(cryptoSessionDecrypt(server.get(), 12, kTimestamp, tag.data(), damaged.data(), untouched.data(), data.size()), 6);
    Bytes badTag = tag;
    badTag[15] ^= 0x80;
    EXPECT_EQ(cryptoSessionDecrypt(server.get(), 12, kTimestamp, badTag.data(), sealed.data(), untouched.data(), data.size()), 6);
    // The id is part of the nonce, and XSalsa20-Poly1305 takes its one-time authentication key
    // from key and nonce, so the right tag fails under id 13.
    EXPECT_EQ(cryptoSessionDecrypt(server.get(), 13, kTimestamp, tag.data(), sealed.data(), untouched.data(), data.size()), 6);
    EXPECT_EQ(untouched, Bytes(data.size(), 0x5a));

    // Without a tag nothing is checked.
    EXPECT_EQ(cryptoSessionDecrypt(server.get(), 12, kTimestamp, nullptr, sealed.data(), opened.data(), data.size()), 0);
    EXPECT_EQ(opened, data);
}

TEST_F(SessionPair, TheServicesSignatureVerifiesOnTheClientUntilOneTokenByteDiffers)
{
    establish("a7Kq93-session");
    uint8_t signature[64];
    ASSERT_EQ(cryptoSessionSignAuth(server.get(), signingExpanded.data(), signingPublic.data(), signature), 0);
    EXPECT_EQ(cryptoSessionVerifyAuth(client.get(), signature), 0);

    // The signature is over the session key, then the token.
    std::string message(reinterpret_cast<const char*>(server->sessionKey), 32);
    message += "a7Kq93-session";
    // libsodium verifies with the ordinary public key, which shows that signing with the expanded
    // key yields a standard Ed25519 signature.
    EXPECT_EQ(crypto_sign_verify_detached(signature, reinterpret_cast<const uint8_t*>(message.data()),
                                          message.size(), signingPublic.data()),
              0);

    ASSERT_EQ(cryptoSessionSetToken(client.get(), "a7Kq93-sessioN"), 0);
    EXPECT_EQ(cryptoSessionVerifyAuth(client.get(), signature), 6) << "client token changed";
    // The client gets its token back before the server's changes, so the second refusal has one
    // cause only. The server must sign again because the old signature covers its old token.
    ASSERT_EQ(cryptoSessionSetToken(client.get(), "a7Kq93-session"), 0);
    ASSERT_EQ(cryptoSessionSetToken(server.get(), "b7Kq93-session"), 0);
    ASSERT_EQ(cryptoSessionSignAuth(server.get(), signingExpanded.data(), signingPublic.data(), signature), 0);
    EXPECT_EQ(cryptoSessionVerifyAuth(client.get(), signature), 6) << "server token changed";
}

TEST_F(SessionPair, AServerKeyOfSmallOrderIsRefusedAndSetsNoKey)
{
    // X25519 multiplies by a clamped scalar, a multiple of 8, which takes any point of small order
    // to an all-zero shared secret. The result would then not depend on the client's secret at
    // all.
    const char* const lowOrder[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    for (const char* key : lowOrder) {
        EXPECT_EQ(cryptoSessionDeriveKey(client.get(), bytes(key).data()), 6) << key;
        EXPECT_EQ(hex(client->sessionKey, 32), std::string(64, '0')) << key;
    }
    // A refused key leaves an earlier session key alone.
    ASSERT_EQ(cryptoSessionDeriveKey(client.get(), serverPublic.data()), 0);
    const std::string derived = hex(client->sessionKey, 32);
    // The refusal has to come before the stored key is touched: a later bad key must not wipe or
    // replace a working one.
    EXPECT_EQ(cryptoSessionDeriveKey(client.get(), bytes(lowOrder[0]).data()), 6);
    EXPECT_EQ(hex(client->sessionKey, 32), derived);
}

// With a peer key of small order the cofactorless check accepts signatures nobody needs a secret
// for: for the neutral point, (S B, S) "signs" every message.
TEST_F(SessionPair, APeerKeyThatIsZeroOrOfSmallOrderAuthenticatesNothing)
{
    establish("a7Kq93-session");
    Bytes s = randomData(random, 64);
    // Ed25519 requires S below the group order. Without the reduction a refusal could come from
    // that rule and say nothing about the peer key. Only the first 32 bytes are used from here on.
    scReduce(s.data());
    uint8_t forged[64];
    // Clamping would multiply by another scalar than the S stored in the second half, and the pair
    // would no longer fit together.
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(forged, s.data()), 0);
    std::memcpy(forged + 32, s.data(), 32);

    const char* const smallOrder[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",   // the client has none
        "0100000000000000000000000000000000000000000000000000000000000000",   // the neutral point
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // order 2
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",   // order 8
    };
    for (const char* key : smallOrder) {
        // The key is written straight into the record, so the check under test is the one made at
        // verification, not one made at creation.
        std::memcpy(client->peerAuthKey, bytes(key).data(), 32);
        EXPECT_EQ(cryptoSessionVerifyAuth(client.get(), forged), 6) << key;
    }
}

TEST_F(SessionPair, CopiesAreIndependentAndFreeTakesNull)
{
    cryptoSessionFree(nullptr);
    EXPECT_EQ(cryptoSessionCopy(nullptr), nullptr);

    Session copy(cryptoSessionCopy(client.get()), cryptoSessionFree);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->sessionToken, nullptr);
    EXPECT_STREQ(copy->clientHash, kHash);
    // The texts must be duplicated, not shared, since each record is freed on its own.
    EXPECT_NE(copy->clientHash, client->clientHash);
    EXPECT_EQ(hex(copy->sessionSecret, 32), hex(client->sessionSecret, 32));

    // The first copy was taken before this point, which is why its token must still be null at the
    // end.
    establish("a7Kq93-session");
    Session withToken(cryptoSessionCopy(client.get()), cryptoSessionFree);
    ASSERT_TRUE(withToken);
    EXPECT_STREQ(withToken->sessionToken, "a7Kq93-session");
    EXPECT_EQ(hex(withToken->sessionKey, 32), hex(client->sessionKey, 32));
    ASSERT_EQ(cryptoSessionSetToken(withToken.get(), "other"), 0);
    EXPECT_STREQ(client->sessionToken, "a7Kq93-session");
    // A null token removes the stored one and counts as success.
    ASSERT_EQ(cryptoSessionSetToken(withToken.get(), nullptr), 0);
    EXPECT_EQ(withToken->sessionToken, nullptr);
    EXPECT_EQ(copy->sessionToken, nullptr) << "the first copy followed its source";
}
