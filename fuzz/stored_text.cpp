// Stored setting values and other Base64 texts: both decoders and the stored-value decryption.
// Whatever the text, every result ends in a zero byte inside its buffer (callers read it as
// text), holds no more bytes than the text can carry, and encodes back to a text that decodes to
// the same bytes.

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "net/storedValueCipher.h"
#include "net/textCoders.h"

namespace {

// Checks one decoded result and frees it.
void checkDecoded(uint8_t* bytes, size_t count, size_t textLength, bool urlSafe)
{
    if (!bytes)
        return;
    FUZZ_CHECK(count <= textLength / 4 * 3 + 3, "more bytes than the text can carry");
    FUZZ_CHECK(bytes[count] == 0, "the decoded bytes carry no terminator");
    size_t encodedLength = 0;
    char* encoded = urlSafe ? base64Encode(bytes, count, &encodedLength) : base64EncodeStandard(bytes, count, &encodedLength);
    FUZZ_CHECK(encoded != nullptr, "the decoded bytes cannot be encoded again");
    FUZZ_CHECK(std::strlen(encoded) == encodedLength, "the encoded length is wrong");
    if (count) {
        size_t again = 0;
        uint8_t* back = urlSafe ? base64Decode(encoded, encodedLength, &again)
                                : base64DecodeLenient(encoded, encodedLength, &again);
        FUZZ_CHECK(back && again == count && std::memcmp(back, bytes, count) == 0,
                   "encoding and decoding again changed the bytes");
        std::free(back);
    }
    std::free(encoded);
    std::free(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The decoders take a length: no terminator, so an over-read shows under the sanitizer.
    const char* text = reinterpret_cast<const char*>(data);
    size_t count = 0;
    uint8_t* lenient = base64DecodeLenient(text, size, &count);
    checkDecoded(lenient, count, size, false);
    uint8_t* urlSafe = base64Decode(text, size, &count);
    const size_t urlSafeCount = count;
    checkDecoded(urlSafe, count, size, true);

    // decryptTextValue reads a zero-terminated text up to its first zero byte.
    const std::string stored(text, strnlen(text, size));
    size_t plainLength = 99;
    uint8_t* plain = decryptTextValue("Qw8!rT3#yU6$iO9%pA2^sD5&fG7*hJ4(kL1)", "m3N8b2V7c1X6z9L4k5J0h2G",
                                      stored.c_str(), &plainLength, nullptr);
    if (plain) {
        FUZZ_CHECK(plain[plainLength] == 0, "the decrypted value carries no terminator");
        if (stored.size() == size)
            FUZZ_CHECK(plainLength == urlSafeCount, "decryption and decoding disagree on the length");
        std::free(plain);
    } else {
        FUZZ_CHECK(plainLength == 0, "a refused value left a length");
    }
    return 0;
}
