// Answers of HTTP peers through readHttpResponse and the header helpers. The first byte picks the
// size of the answer buffer (1 to 4336 bytes); the rest arrives on a local socket. Every receive
// stays inside the buffer, the text is terminated, holds exactly the bytes that arrived, and the
// helpers answer within the text.

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "net/CZBHttpSimpleServer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int bufferSize = 1 + int(data[0]) * 17;
    const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);

    const int length = int(answer.size());
    const int headerLength = getHttpHeaderLength(answer.data(), length);
    FUZZ_CHECK(headerLength >= 0 && headerLength <= length, "the header length lies outside the text");
    if (hasHttpHeaderEnd(answer.data(), length)) {
        const std::string header = answer.substr(0, size_t(headerLength));
        const auto endsWith = [&](const char* marker) {
            const size_t n = std::strlen(marker);
            return header.size() >= n && header.compare(header.size() - n, n, marker) == 0;
        };
        FUZZ_CHECK(endsWith("\r\n\r\n") || endsWith("\n\n") || endsWith("\r\r"),
                   "the header does not end with its marker");
    } else {
        FUZZ_CHECK(headerLength == length, "a text without header end has a shorter header");
    }
    FUZZ_CHECK(getHttpContentLength(answer.data(), length) >= -1, "a negative content length");

    std::string quoted = answer.substr(0, answer.find('\0'));
    const int start = normalizeHtmlQuotes(quoted.data());
    FUZZ_CHECK(start >= 0 && (start == 0 || size_t(start) < quoted.size()), "quotes normalised outside the text");
    for (size_t i = size_t(start); i < quoted.size(); ++i)
        FUZZ_CHECK(quoted[i] != '`' && static_cast<unsigned char>(quoted[i]) != 0xB4, "a quote was left");

    int ends[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "no socket pair");
    std::thread peer([&] {
        send(ends[1], answer.data(), answer.size(), MSG_NOSIGNAL);
        shutdown(ends[1], SHUT_WR);
    });
    std::vector<char> buffer(size_t(bufferSize), 'Q');
    const int received = readHttpResponse(ends[0], buffer.data(), bufferSize, 1);
    // A peer still sending into a full buffer gives up once this end is gone.
    shutdown(ends[0], SHUT_RDWR);
    peer.join();
    close(ends[0]);
    close(ends[1]);

    FUZZ_CHECK(received >= 0 && received < bufferSize, "more bytes than the buffer holds");
    FUZZ_CHECK(received <= length, "more bytes than the peer sent");
    FUZZ_CHECK(buffer[size_t(received)] == 0, "the answer is not terminated");
    FUZZ_CHECK(std::memcmp(buffer.data(), answer.data(), size_t(received)) == 0, "the answer was changed");
    return 0;
}
