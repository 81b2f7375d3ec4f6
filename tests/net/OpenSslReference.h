#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

// OpenSSL's MD5, X25519 and Ed25519 as an independent reference for the cipher module: another
// code base than libsodium, which carries part of the module's own curve arithmetic.
namespace openssl {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

inline std::vector<uint8_t> md5(const void* data, size_t size)
{
    std::vector<uint8_t> digest(16);
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr) != 1 || length != 16)
        digest.clear();
    return digest;
}

// X25519 of a scalar and a u-coordinate (bit 255 ignored, as RFC 7748 says); empty when OpenSSL
// refuses, as it does for an all-zero result.
inline std::vector<uint8_t> x25519(const uint8_t* scalar, const uint8_t* point)
{
    Key own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar, 32), EVP_PKEY_free);
    Key peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, point, 32), EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        own ? EVP_PKEY_CTX_new(own.get(), nullptr) : nullptr, EVP_PKEY_CTX_free);
    std::vector<uint8_t> out(32);
    size_t length = out.size();
    if (!peer || !context || EVP_PKEY_derive_init(context.get()) != 1
        || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1
        || EVP_PKEY_derive(context.get(), out.data(), &length) != 1 || length != 32)
        out.clear();
    return out;
}

inline Key ed25519Key(const uint8_t* seed)
{
    return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32), EVP_PKEY_free);
}

inline std::vector<uint8_t> ed25519PublicKey(const uint8_t* seed)
{
    Key key = ed25519Key(seed);
    std::vector<uint8_t> out(32);
    size_t length = out.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != 32)
        out.clear();
    return out;
}

inline std::vector<uint8_t> ed25519Sign(const uint8_t* seed, const std::vector<uint8_t>& message)
{
    Key key = ed25519Key(seed);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<uint8_t> out(64);
    size_t length = out.size();
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), out.data(), &length, message.data(), message.size()) != 1
        || length != 64)
        out.clear();
    return out;
}

// 1 valid, 0 invalid, -1 when OpenSSL cannot even read the key.
inline int ed25519Verify(const uint8_t* signature, const std::vector<uint8_t>& message, const uint8_t* publicKey)
{
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return -1;
    return EVP_DigestVerify(context.get(), signature, 64, message.data(), message.size()) == 1 ? 1 : 0;
}

}  // namespace openssl
