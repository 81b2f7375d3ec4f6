// The Muvika request protocol against libsodium in the same run. Targets: sealing 1 KiB of data
// and opening it again, each at most 1.3 times crypto_stream_salsa2012_xor plus
// crypto_onetimeauth_poly1305 over the same bytes; the key work of session_open (the session
// key pair made, the agreed key derived, the service's signature checked) at most 1.5 times two
// crypto_scalarmult and one crypto_sign_verify_detached; a 64 KiB reply checked and opened by
// muvikaApiParseResponse within 2 ms.

#include <benchmark/benchmark.h>

#include <cjson/cJSON.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "integrations/muvika/MuvikaApi.h"
#include "net/curve25519.h"
#include "tests/support/MuvikaTestService.h"

namespace {

constexpr size_t kSealBytes = 1024;
const char* const kEndpoint = "https://127.0.0.1/cgi-bin/partytymeserver/MuvikaServer";

// Owns one protocol session for the length of a benchmark. It must not be copied, because both
// copies would free the same handle.
struct Session {
    MuvikaApiSession* handle = nullptr;
    explicit Session(const MuvikaTestService& service)
    {
        // The key texts are temporaries that end with this statement, so their pointers are good
        // only during the call.
        handle = muvikaApiSessionCreate(kEndpoint, service.clientVersion.c_str(), service.clientHash.c_str(),
                                        service.initialKeyText().c_str(), service.peerKeyText().c_str(), nullptr);
        // Without a session there is nothing to measure, and a constructor has no benchmark state
        // through which to report it.
        if (!handle)
            std::abort();
    }
    ~Session()
    {
        // Release takes two steps in this order: the module clears what the session holds, then
        // the struct itself goes back to the C heap.
        muvikaApiSessionFree(handle);
        std::free(handle);
    }
};

std::vector<uint8_t> payload(size_t size)
{
    std::vector<uint8_t> bytes(size);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

// Argument 0 times sealing and argument 1 times opening, on the same 1,024 bytes.
void BM_SealOpen1K_Module(benchmark::State& state)
{
    MuvikaTestService service;
    Session session(service);
    const std::vector<uint8_t> plain = payload(kSealBytes);
    std::vector<uint8_t> sealed(kSealBytes), opened(kSealBytes);
    uint8_t tag[16];
    const bool open = state.range(0) == 1;
    // Opening needs sealed bytes and a tag that belong together, so one seal is made before the
    // loop. The number 7 and the time text must be the same in the open call, or the tag would not
    // match.
    cryptoSessionEncrypt(session.handle->sessionState, 7, "20260101120000", plain.data(), sealed.data(), tag, kSealBytes);
    for (auto _ : state) {
        if (open)
            benchmark::DoNotOptimize(cryptoSessionDecrypt(session.handle->sessionState, 7, "20260101120000", tag,
                                                          sealed.data(), opened.data(), kSealBytes));
        else
            cryptoSessionEncrypt(session.handle->sessionState, 7, "20260101120000", plain.data(), sealed.data(), tag,
                                 kSealBytes);
        // Makes the compiler treat the output buffers as read, so the writes into them cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetLabel(open ? "open" : "seal");
}
BENCHMARK(BM_SealOpen1K_Module)->Arg(0)->Arg(1);

// The yardstick for both directions: the stream cipher is an XOR, so sealing and opening cost the
// same. The tag is computed over the sealed bytes, hence after the cipher.
void BM_SealOpen1K_Sodium(benchmark::State& state)
{
    const std::vector<uint8_t> plain = payload(kSealBytes);
    std::vector<uint8_t> sealed(kSealBytes);
    uint8_t key[32], nonce[8], tag[16];
    randombytes_buf(key, sizeof key);
    randombytes_buf(nonce, sizeof nonce);
    for (auto _ : state) {
        crypto_stream_salsa2012_xor(sealed.data(), plain.data(), kSealBytes, nonce, key);
        crypto_onetimeauth_poly1305(tag, sealed.data(), kSealBytes, key);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SealOpen1K_Sodium);

// The session_open key work: a new session (its key pair), then the reply's key agreement and
// signature check. The seed is set after creation so that one signature made beforehand fits.
void BM_SessionOpenKeys_Module(benchmark::State& state)
{
    MuvikaTestService service;
    uint8_t seed[32], servicePublic[32], serviceSecret[32], signPublic[32], signSecret[64];
    randombytes_buf(seed, sizeof seed);
    randombytes_buf(serviceSecret, sizeof serviceSecret);
    crypto_scalarmult_base(servicePublic, serviceSecret);
    crypto_sign_keypair(signPublic, signSecret);
    const std::string token = "tok-4be1c2d9e0";
    uint8_t agreed[32];
    // The service's half of the agreement is worked out ahead, using the secret the session will
    // be given later. The client hash goes into the derivation, so it must be the one the session
    // is created with.
    x25519SharedKey(agreed, seed, servicePublic, service.clientHash.c_str(), service.clientHash.size());
    std::string message(reinterpret_cast<const char*>(agreed), 32);
    // The signature covers the 32 agreed bytes followed by the 14 characters of the token, 46
    // bytes in all. The libsodium benchmark verifies a message of that same length.
    message += token;
    uint8_t signature[64];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const uint8_t*>(message.data()), message.size(), signSecret);
    const std::string data = std::string(R"({"session_public_key":")") + muvikaBase64(servicePublic, 32) +
                             R"(","auth":")" + muvikaBase64(signature, 64) + "\"}";
    const std::string peer = muvikaBase64(signPublic, 32);
    const std::string initial = service.initialKeyText();
    for (auto _ : state) {
        // Creation stays inside the timed loop because making the key pair is part of the work
        // being compared.
        MuvikaApiSession* session = muvikaApiSessionCreate(kEndpoint, service.clientVersion.c_str(),
                                                           service.clientHash.c_str(), initial.c_str(), peer.c_str(),
                                                           nullptr);
        // Replaces the fresh secret with the seed. With its own random secret the session would
        // derive another key, and the signature made beforehand would not verify.
        std::memcpy(session->sessionState->sessionSecret, seed, 32);
        if (muvikaApiCheckSessionOpen(session, token.c_str(), data.c_str()) != kMuvikaOk)
            state.SkipWithError(muvikaApiGetLastError());
        muvikaApiSessionFree(session);
        std::free(session);
    }
}
BENCHMARK(BM_SessionOpenKeys_Module)->Unit(benchmark::kMicrosecond);

// Does the same curve work with bare libsodium: one scalar multiplication for the key pair, one
// for the agreed key, then one signature check. The message content does not matter, only its
// length.
void BM_SessionOpenKeys_Sodium(benchmark::State& state)
{
    uint8_t scalar[32], point[32], out[32], signPublic[32], signSecret[64], signature[64];
    randombytes_buf(scalar, sizeof scalar);
    crypto_scalarmult_base(point, scalar);
    crypto_sign_keypair(signPublic, signSecret);
    const uint8_t message[46] = {1};
    crypto_sign_detached(signature, nullptr, message, sizeof message, signSecret);
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypto_scalarmult(out, scalar, point));
        benchmark::DoNotOptimize(crypto_scalarmult(out, scalar, point));
        benchmark::DoNotOptimize(crypto_sign_verify_detached(signature, message, sizeof message, signPublic));
    }
}
BENCHMARK(BM_SessionOpenKeys_Sodium)->Unit(benchmark::kMicrosecond);

void BM_ParseReply64K(benchmark::State& state)
{
    MuvikaTestService service;
    Session session(service);
    char* url = nullptr;
    int32_t number = 0;
    // A reply is made for a particular request, so a real one is built first and opened on the
    // service's side. The caller owns the returned URL and frees it.
    muvikaApiBuildRequest(session.handle, kMuvikaDownloadUrlGet, "{}", &url, &number);
    MuvikaTestService::Request request;
    // The service takes only the query, which starts one character after the question mark.
    service.openRequest(std::strchr(url, '?') + 1, &request);
    std::free(url);
    // A JSON object of 64 KiB: many short members, as a long list reply has.
    std::string plain = "{\"items\":[";
    // The text starts at 10 bytes and a member adds 36, so the loop stops after 1,820 members at
    // 65,530 bytes. The margin of 40 leaves room for the last member and the closing brace below
    // 65,536.
    while (plain.size() < (64u << 10) - 40)
        plain += "{\"id\":12345,\"title\":\"A song title\"},";
    // Overwrites the comma after the last member, which keeps the JSON valid; the final text is
    // 65,531 bytes.
    plain.back() = ']';
    plain += "}";
    const std::string reply = MuvikaTestService::print(service.replyObject(request, plain));
    // The same reply is parsed on each pass, so this depends on the session accepting a reply it
    // has already opened.
    for (auto _ : state) {
        char* opened = nullptr;
        int method = 0;
        int32_t id = 0;
        if (muvikaApiParseResponse(session.handle, reply.c_str(), &opened, &method, &id) != kMuvikaOk)
            state.SkipWithError(muvikaApiGetLastError());
        // The opened text belongs to the caller, and it is freed within the pass so that memory
        // does not grow with the iteration count.
        std::free(opened);
    }
    // Throughput counts the opened JSON, not the longer sealed reply that carries it.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(BM_ParseReply64K)->Unit(benchmark::kMicrosecond);

}  // namespace
