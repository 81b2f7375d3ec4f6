// Header lines as a server sends them: the map keeps, for each name, the value of its last line;
// a line is trimmed before it is split, so no name starts and no value ends with a blank.

#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "net/ZBCurlRequest.h"

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input is the header block; each line keeps its line end, as libcurl delivers it.
    const std::string block(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (size_t start = 0; start < block.size();) {
        const size_t end = block.find('\n', start);
        const size_t next = end == std::string::npos ? block.size() : end + 1;
        lines.push_back(block.substr(start, next - start));
        start = next;
    }
    const ZBCurlRequest::Map map = ZBCurlRequest::headersMapOf(lines);
    FUZZ_CHECK(map.size() <= lines.size(), "more names than lines");
    for (const auto& [key, value] : map) {
        FUZZ_CHECK(key.empty() || !blank(key.front()), "a name that starts with a blank");
        FUZZ_CHECK(value.empty() || !blank(value.back()), "a value that ends with a blank");
        FUZZ_CHECK(key.size() + value.size() <= block.size(), "a pair longer than the block");
    }
    for (const std::string& line : lines) {
        const ZBCurlRequest::Map single = ZBCurlRequest::headersMapOf({line});
        FUZZ_CHECK(single.size() == 1, "a line gave no pair");
        FUZZ_CHECK(map.count(single.begin()->first) == 1, "a line's name is missing");
    }
    if (!lines.empty()) {
        const ZBCurlRequest::Map last = ZBCurlRequest::headersMapOf({lines.back()});
        FUZZ_CHECK(map.at(last.begin()->first) == last.begin()->second, "the last line did not win");
    }
    return 0;
}
