// The cipher module against libsodium on the same data in the same run. Targets: SHA-256 over
// 100 MB at most 1.3 times crypto_hash_sha256; the XSalsa/12 stream at most 1.3 times
// crypto_stream_salsa2012_xor; Poly1305 at most 1.5 times crypto_onetimeauth_poly1305; Base64 of
// 1 MB at most 1.5 times sodium_bin2base64 and sodium_base642bin; a 255-byte value through
// encryptTextValue and back within 5 us. MD5 over 100 MB at most 1.3 times OpenSSL's EVP MD5;
// SHA-512 over 100 MB at most 1.3 times crypto_hash_sha512; x25519ScalarMult at most 1.1 times
// crypto_scalarmult_curve25519; ed25519Verify at most 1.2 times crypto_sign_verify_detached; a
// request-protocol session opened (record, session key, token, the service's signature checked)
// with one 1 KiB request sealed within 0.5 ms.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sodium.h>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "net/cipherPrimitives.h"
#include "net/cryptoSession.h"
#include "net/curve25519.h"
#include "net/md5Digest.h"
#include "net/storedValueCipher.h"
#include "net/textCoders.h"

namespace {

// libsodium picks its implementations once, before its first call; the program ends with status 1
// when it cannot.
[[maybe_unused]] const bool sodiumReady = [] {
    // sodium_init returns 0 on the first start, 1 when the library is already running and a
    // negative value on failure, so only the last ends the program.
    if (sodium_init() < 0) {
        std::fprintf(stderr, "libsodium did not start\n");
        std::_Exit(1);
    }
    return true;
}();

// Returns one buffer shared by all benchmarks, which grows and does not shrink. It can be longer
// than asked for, so callers use their own size and not the vector's. Growing may move the bytes,
// so pointers and iterators from before such a call must not be kept; the reference itself stays
// valid.
const std::vector<uint8_t>& data(size_t size)
{
    static std::vector<uint8_t> buffer;
    if (buffer.size() < size) {
        // The generator restarts from the same seed whenever the buffer grows and all bytes are
        // written again, so a given offset holds the same byte whatever order the benchmarks run
        // in.
        std::mt19937 random(1);
        buffer.resize(size);
        for (auto& b : buffer)
            b = uint8_t(random());
    }
    return buffer;
}

// The shifts count in binary megabytes: 100u << 20 is 104,857,600 bytes, 16u << 20 is 16,777,216
// and 1u << 20 is 1,048,576.
constexpr size_t kHashBytes = 100u << 20;
constexpr size_t kStreamBytes = 16u << 20;
constexpr size_t kBase64Bytes = 1u << 20;
// Besides keying the stream and Poly1305, these 32 bytes serve as the X25519 scalar and the
// Ed25519 seed, so all those places depend on the length.
const uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// libsodium's Salsa20/12 call takes an 8-byte nonce and reads just the first eight of these bytes.
const uint8_t kNonce[24] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

void BM_Sha256_Ours(benchmark::State& state)
{
    const auto& in = data(kHashBytes);
    for (auto _ : state) {
        Sha256Context context;
        sha256Init(&context);
        sha256Update(&context, in.data(), kHashBytes);
        uint8_t digest[32];
        sha256Final(digest, &context);
        // Keeps the digest observable; without a use of the result the compiler could drop the
        // hashing.
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kHashBytes));
}
BENCHMARK(BM_Sha256_Ours)->Unit(benchmark::kMillisecond);

void BM_Sha256_Sodium(benchmark::State& state)
{
    const auto& in = data(kHashBytes);
    for (auto _ : state) {
        uint8_t digest[32];
        crypto_hash_sha256(digest, in.data(), kHashBytes);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kHashBytes));
}
BENCHMARK(BM_Sha256_Sodium)->Unit(benchmark::kMillisecond);

void BM_Salsa2012Stream_Ours(benchmark::State& state)
{
    const auto& in = data(kStreamBytes);
    std::vector<uint8_t> out(kStreamBytes);
    for (auto _ : state) {
        // The state is set up anew in each pass, so the key setup is timed and every pass encrypts
        // from the start of the stream, as the one-shot libsodium call does.
        XSalsaState stream;
        salsa20Setup(&stream, kNonce, kKey);
        xsalsa20Xor(&stream, in.data(), out.data(), kStreamBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kStreamBytes));
}
BENCHMARK(BM_Salsa2012Stream_Ours)->Unit(benchmark::kMillisecond);

void BM_Salsa2012Stream_Sodium(benchmark::State& state)
{
    const auto& in = data(kStreamBytes);
    std::vector<uint8_t> out(kStreamBytes);
    for (auto _ : state) {
        crypto_stream_salsa2012_xor(out.data(), in.data(), kStreamBytes, kNonce, kKey);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kStreamBytes));
}
BENCHMARK(BM_Salsa2012Stream_Sodium)->Unit(benchmark::kMillisecond);

void BM_Poly1305_Ours(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    const auto& in = data(size);
    for (auto _ : state) {
        uint8_t tag[16];
        // The key comes second here but last in the libsodium call; both arguments are byte
        // pointers, so the compiler would not notice a swap.
        poly1305Mac(tag, kKey, in.data(), size);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}
// The 256-byte run shows the fixed cost of a call, the 16 MiB run the throughput over a long
// message.
BENCHMARK(BM_Poly1305_Ours)->Arg(256)->Arg(16 << 20);

void BM_Poly1305_Sodium(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    const auto& in = data(size);
    for (auto _ : state) {
        uint8_t tag[16];
        crypto_onetimeauth_poly1305(tag, in.data(), size, kKey);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}
BENCHMARK(BM_Poly1305_Sodium)->Arg(256)->Arg(16 << 20);

void BM_Base64Encode_Ours(benchmark::State& state)
{
    const auto& in = data(kBase64Bytes);
    for (auto _ : state) {
        size_t length = 0;
        // The encoder hands back a buffer that the caller releases with free, so allocation and
        // release are part of the measured time.
        char* text = base64Encode(in.data(), kBase64Bytes, &length);
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBase64Bytes));
}
BENCHMARK(BM_Base64Encode_Ours);

void BM_Base64Encode_Sodium(benchmark::State& state)
{
    const auto& in = data(kBase64Bytes);
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    for (auto _ : state) {
        // Allocated per call as ours is, so both pay for their buffer.
        const size_t size = sodium_base64_encoded_len(kBase64Bytes, variant);
        // The size includes the terminator: 1,048,576 bytes are 349,525 groups of three and one
        // byte over, giving 1,398,100 + 2 characters without padding, and 1,398,103 bytes to
        // allocate.
        char* text = static_cast<char*>(std::malloc(size));
        sodium_bin2base64(text, size, in.data(), kBase64Bytes, variant);
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBase64Bytes));
}
BENCHMARK(BM_Base64Encode_Sodium);

// Encodes the shared data on the first call and keeps the text, so both decoders read the same
// input and the encoding stays outside their timed loops. The text comes from our encoder, so its
// alphabet and padding have to match the variant given to libsodium's decoder.
const std::string& encodedText()
{
    static std::string text;
    if (text.empty()) {
        size_t length = 0;
        char* encoded = base64Encode(data(kBase64Bytes).data(), kBase64Bytes, &length);
        text.assign(encoded, length);
        std::free(encoded);
    }
    return text;
}

void BM_Base64Decode_Ours(benchmark::State& state)
{
    const std::string& text = encodedText();
    for (auto _ : state) {
        size_t count = 0;
        uint8_t* bytes = base64Decode(text.data(), text.size(), &count);
        benchmark::DoNotOptimize(bytes);
        std::free(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBase64Bytes));
}
BENCHMARK(BM_Base64Decode_Ours);

void BM_Base64Decode_Sodium(benchmark::State& state)
{
    const std::string& text = encodedText();
    for (auto _ : state) {
        uint8_t* bytes = static_cast<uint8_t*>(std::malloc(kBase64Bytes + 1));
        size_t count = 0;
        // With neither characters to ignore nor an end pointer, libsodium accepts the text only if
        // all of it decodes; count receives the decoded length.
        sodium_base642bin(bytes, kBase64Bytes + 1, text.data(), text.size(), nullptr, &count, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING);
        benchmark::DoNotOptimize(bytes);
        std::free(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBase64Bytes));
}
BENCHMARK(BM_Base64Decode_Sodium);

void BM_StoredValueRoundTrip255(benchmark::State& state)
{
    const std::string value(254, 'v');   // 255 bytes with its terminator
    const char* phrase = "Qw8!rT3#yU6$iO9%pA2^sD5&fG7*hJ4(kL1)";
    const char* nonce = "m3N8b2V7c1X6z9L4k5J0h2G";
    for (auto _ : state) {
        // The length passed includes the terminator, 254 + 1 = 255. The stored form goes to
        // decryptTextValue without a length, and both results are released with free inside the
        // timed span.
        char* stored = encryptTextValue(phrase, nonce, value.c_str(), value.size() + 1, nullptr);
        size_t length = 0;
        uint8_t* back = decryptTextValue(phrase, nonce, stored, &length, nullptr);
        benchmark::DoNotOptimize(back);
        std::free(stored);
        std::free(back);
    }
}
BENCHMARK(BM_StoredValueRoundTrip255)->Unit(benchmark::kMicrosecond);

void BM_Md5_Ours(benchmark::State& state)
{
    const auto& in = data(kHashBytes);
    for (auto _ : state) {
        Md5Context context;
        md5Init(&context);
        // md5Update takes a 32-bit length. 104,857,600 fits, but a kHashBytes of 4 GiB or more
        // would be cut short by this cast.
        md5Update(&context, in.data(), uint32_t(kHashBytes));
        uint8_t digest[16];
        md5Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kHashBytes));
}
BENCHMARK(BM_Md5_Ours)->Unit(benchmark::kMillisecond);

void BM_Md5_OpenSsl(benchmark::State& state)
{
    const auto& in = data(kHashBytes);
    for (auto _ : state) {
        uint8_t digest[16];
        unsigned int length = 0;
        // The one-shot call covers setup, update and final, matching the three calls timed for our
        // MD5.
        EVP_Digest(in.data(), kHashBytes, digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kHashBytes));
}
BENCHMARK(BM_Md5_OpenSsl)->Unit(benchmark::kMillisecond);

void BM_Sha512_Ours(benchmark::State& state)
{
    const auto& in = data(kHashBytes);
    for (auto _ : state) {
        uint8_t digest[64];
        // Our function takes the digest last, while crypto_hash_sha512 takes it first.
        sha512(in.data(), kHashBytes, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kHashBytes));
}
BENCHMARK(BM_Sha512_Ours)->Unit(benchmark::kMillisecond);

void BM_Sha512_Sodium(benchmark::State& state)
{
    const auto& in = data(kHashBytes);
    for (auto _ : state) {
        uint8_t digest[64];
        crypto_hash_sha512(digest, in.data(), kHashBytes);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kHashBytes));
}
BENCHMARK(BM_Sha512_Sodium)->Unit(benchmark::kMillisecond);

// A fresh scalar and point per call, as a session open has.
void BM_X25519_Ours(benchmark::State& state)
{
    uint8_t scalar[32], point[32];
    std::memcpy(scalar, kKey, 32);
    std::memcpy(point, data(64).data() + 32, 32);
    for (auto _ : state) {
        // Each result becomes the next point, so a call depends on the one before it and cannot be
        // moved out of the loop. Output and input are the same array here, so the function must
        // have finished reading the point before it writes.
        x25519ScalarMult(point, scalar, point);
        benchmark::DoNotOptimize(point);
    }
}
BENCHMARK(BM_X25519_Ours)->Unit(benchmark::kMicrosecond);

void BM_X25519_Sodium(benchmark::State& state)
{
    uint8_t scalar[32], point[32], out[32];
    std::memcpy(scalar, kKey, 32);
    std::memcpy(point, data(64).data() + 32, 32);
    // A Curve25519 coordinate has 255 bits; the top bit of the last byte is not part of it and is
    // cleared.
    point[31] &= 0x7f;
    for (auto _ : state) {
        // libsodium reports failure when the shared result is all zeros; the previous point is
        // then kept for the next call.
        if (crypto_scalarmult_curve25519(out, scalar, point) == 0)
            std::memcpy(point, out, 32);
        benchmark::DoNotOptimize(point);
    }
}
BENCHMARK(BM_X25519_Sodium)->Unit(benchmark::kMicrosecond);

// A 96-byte message, the size of the session-open authentication, under one key.
struct SignedMessage {
    uint8_t publicKey[32];
    uint8_t signature[64];
    // Whichever data(96) call runs first does any growing, so the other cannot move the buffer and
    // both iterators belong to the same storage. The member is filled before the constructor body
    // signs it.
    std::vector<uint8_t> message = std::vector<uint8_t>(data(96).begin(), data(96).begin() + 96);
    SignedMessage()
    {
        uint8_t secretKey[64];
        crypto_sign_seed_keypair(publicKey, secretKey, kKey);
        // The signature length is not requested, as a detached Ed25519 signature has a fixed 64
        // bytes. The secret key stays local; verifying needs the public key, message and
        // signature.
        crypto_sign_detached(signature, nullptr, message.data(), message.size(), secretKey);
    }
};

void BM_Ed25519Verify_Ours(benchmark::State& state)
{
    const SignedMessage signedMessage;
    for (auto _ : state) {
        const int valid = ed25519Verify(signedMessage.signature, signedMessage.message.data(),
                                        signedMessage.message.size(), signedMessage.publicKey);
        benchmark::DoNotOptimize(valid);
    }
}
BENCHMARK(BM_Ed25519Verify_Ours)->Unit(benchmark::kMicrosecond);

void BM_Ed25519Verify_Sodium(benchmark::State& state)
{
    const SignedMessage signedMessage;
    for (auto _ : state) {
        // libsodium returns 0 for a valid signature and -1 otherwise.
        const int result = crypto_sign_verify_detached(signedMessage.signature, signedMessage.message.data(),
                                                       signedMessage.message.size(), signedMessage.publicKey);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_Ed25519Verify_Sodium)->Unit(benchmark::kMicrosecond);

// The client's whole session open: create the record (random secret, public key), derive the
// session key from the service's public key, take the token, check the service's signature, then
// seal one 1 KiB request under the session key. The service's part in between is not timed.
void BM_SessionOpenAndSeal1KiB(benchmark::State& state)
{
    const char* version = "2024.3.1";
    const char* hash = "9f3a61c0b2d4e5f60718";
    const char* token = "a7Kq93-session-token-0123456789";
    uint8_t signingPublic[32], secretKey[64], expanded[64];
    crypto_sign_seed_keypair(signingPublic, secretKey, kKey);
    // Expands the seed as Ed25519 does: the first half of the SHA-512 digest becomes the signing
    // scalar, the second half the prefix for the signature's nonce. The next lines clear the
    // scalar's low three bits and its top bit and set the bit below that, so a last byte of 0x85
    // becomes 0x45.
    crypto_hash_sha512(expanded, kKey, 32);
    expanded[0] &= 248;
    expanded[31] = uint8_t((expanded[31] & 127) | 64);
    const uint8_t noKey[32] = {};
    uint8_t servicePublic[32], clientPublic[32], signature[64];
    // The service record is made once and reused; servicePublic is written here, and every client
    // derives its key from it.
    CryptoSession* service = cryptoSessionCreate(version, hash, kKey, noKey, servicePublic);
    const auto& request = data(1024);
    std::vector<uint8_t> sealed(1024);
    uint8_t tag[16];
    int failures = 0;
    for (auto _ : state) {
        CryptoSession* client = cryptoSessionCreate(version, hash, kKey, signingPublic, clientPublic);

        // Pausing and resuming have a small cost of their own, which weighs on timings in the
        // microsecond range.
        state.PauseTiming();
        // Needs the clientPublic just written by this pass's client. Key and token are set before
        // the signing, and the client likewise sets both before it checks the signature.
        cryptoSessionDeriveKey(service, clientPublic);
        cryptoSessionSetToken(service, token);
        cryptoSessionSignAuth(service, expanded, signingPublic, signature);
        state.ResumeTiming();

        // Each step that returns non-zero adds one, so a pass can add up to two; the total is
        // examined after the loop to keep error handling out of the timed part.
        failures += cryptoSessionDeriveKey(client, servicePublic) != 0;
        cryptoSessionSetToken(client, token);
        failures += cryptoSessionVerifyAuth(client, signature) != 0;
        cryptoSessionEncrypt(client, 2, "20240611183005", request.data(), sealed.data(), tag, 1024);
        benchmark::DoNotOptimize(sealed.data());
        // Each pass owns its client record and releases it within the timed span, so memory does
        // not build up over the iterations.
        cryptoSessionFree(client);
    }
    cryptoSessionFree(service);
    if (failures)
        state.SkipWithError("a session did not open");
}
BENCHMARK(BM_SessionOpenAndSeal1KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
