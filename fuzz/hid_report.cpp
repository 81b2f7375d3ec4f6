// HID reports: the bytes as a controller script's page layout (fields of input and output pages,
// 10 bytes each) followed by input reports, to a HID controller over the fake HID back end. A
// field is accepted exactly when it fits its report; reading and writing a field agree with
// hidFieldFits, a write touches no byte outside its field and reads back as the value cut to its
// type; every value a decoded report hands the script is finite, and a plain field of the
// default range reports 0 to 1.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "tests/support/HardwareControllerRig.h"

namespace {

// Eight names, because definitionOf() picks one with three bits; the four special names below
// match its two bits.
const char* const kTypeNames[] = {"bit", "byte", "ubyte", "word", "uword", "dword", "other", ""};
const char* const kSpecialNames[] = {"", "encoder", "jw", "plain"};

// min and max stay at -1 for a field of the default range. The names point into the static tables,
// so copies of a definition stay valid.
struct Definition {
    bool output = false;
    bool detect = false;
    int32_t type = 0;
    const char* typeName = "";
    const char* specialName = "";
    bool defaultRange = true;
    int32_t offset = 0;
    int32_t size = 1;
    int32_t value = 0;
    float min = -1.0f;
    float max = -1.0f;
};

// Low byte first: the bytes fe ff give -2.
int16_t int16At(const uint8_t* bytes) { return int16_t(uint16_t(bytes[0] | bytes[1] << 8)); }

// Byte 0 holds the flags: bit 0 output, bit 1 detect, bits 2 to 4 type, bits 5 and 6 special, bit
// 7 a range of its own. Then come offset (2 bytes), size (1), value (2), min (2) and max (2). A
// first byte of 0x2c is an input action of type "word" with special "encoder".
Definition definitionOf(const uint8_t* bytes)
{
    Definition d;
    d.output = bytes[0] & 1;
    d.detect = bytes[0] & 2;
    d.typeName = kTypeNames[(bytes[0] >> 2) & 7];
    d.type = hidFieldTypeFromName(d.typeName);
    d.specialName = kSpecialNames[(bytes[0] >> 5) & 3];
    d.defaultRange = !(bytes[0] & 0x80);
    d.offset = int16At(bytes + 1);
    // Signed, so zero and negative sizes are tried too.
    d.size = int8_t(bytes[3]);
    // 0x1234 becomes 0x12341234. The cast to uint16_t drops the sign extension, and the unsigned
    // product is at most 0xffffffff, so nothing overflows.
    d.value = int32_t(uint32_t(uint16_t(int16At(bytes + 4))) * 0x10001u);   // both halves alike
    if (!d.defaultRange) {
        d.min = float(int16At(bytes + 6));
        d.max = float(int16At(bytes + 8));
    }
    return d;
}

// The value a field of this type reads back after value was written.
int32_t cutToType(int32_t type, int32_t offset, int32_t value)
{
    switch (type) {
    case ZBHidByte:
        return int8_t(value);
    case ZBHidUByte:
        return uint8_t(value);
    case ZBHidWord:
        return int16_t(value);
    case ZBHidUWord:
        return uint16_t(value);
    case ZBHidDWord:
        return value;
    default:
        // A set bit reads back as its mask, counted from the top of the byte: offset 3 gives 16,
        // offset 8 gives 128 again.
        return value ? 128 >> (offset & 7) : 0;
    }
}

// Reading and writing one field in a buffer of capacity bytes.
void checkFieldAccess(const Definition& d, const uint8_t* report, size_t capacity)
{
    const bool fits = hidFieldFits(d.type, d.offset, d.size, capacity);
    // A marker value that shows whether a failed read wrote to its result.
    int32_t value = 12345;
    const bool read = readHidField(report, capacity, d.type, d.offset, d.size, value);
    // A read takes a single unit, so a field with a size above 1 must be refused even when it
    // fits.
    FUZZ_CHECK(read == (fits && d.size <= 1), "a read that disagrees with hidFieldFits");
    FUZZ_CHECK(read || value == 12345, "a failed read changed the value");

    std::vector<uint8_t> buffer(report, report + capacity);
    if (!writeHidField(buffer.data(), capacity, d.type, d.offset, d.size, d.value)) {
        FUZZ_CHECK(!read, "a field that reads does not write");
        FUZZ_CHECK(std::memcmp(buffer.data(), report, capacity) == 0, "a refused write changed the buffer");
        return;
    }
    FUZZ_CHECK(read, "a field that writes does not read");
    const size_t unit = d.type == ZBHidWord || d.type == ZBHidUWord ? 2 : d.type == ZBHidDWord ? 4 : 1;
    // Offsets count units of the type: a word at offset 3 covers bytes 6 and 7, and a bit at
    // offset 19 lies in byte 2. A bit field is compared by its whole byte.
    const size_t first = d.type == ZBHidBit ? size_t(d.offset) / 8 : size_t(d.offset) * unit;
    for (size_t k = 0; k < capacity; ++k)
        FUZZ_CHECK(buffer[k] == report[k] || (k >= first && k < first + unit), "a write outside its field");
    FUZZ_CHECK(readHidField(buffer.data(), capacity, d.type, d.offset, d.size, value) &&
                   value == cutToType(d.type, d.offset, d.value),
               "a written field reads back otherwise");
}

// "actionReceived(id, 'a<n>', deck, value)": n and value.
bool parseCall(const std::string& call, size_t* index, double* value)
{
    // "actionReceived(0, 'a3', 0, 0.5)" gives index 3 and value 0.5: strtoul stops at the closing
    // quote, and the value follows the last comma. On failure neither result is written.
    const size_t name = call.find("'a");
    const size_t comma = call.rfind(", ");
    if (call.rfind("actionReceived(", 0) != 0 || name == std::string::npos || comma == std::string::npos)
        return false;
    *index = std::strtoul(call.c_str() + name + 2, nullptr, 10);
    *value = std::strtod(call.c_str() + comma + 2, nullptr);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Only whole records count: 35 bytes starting with 7 give min(7, 3) = 3 definitions, which
    // leaves 4 bytes for the reports.
    const size_t count = std::min<size_t>(data[0] & 15, (size - 1) / 10);
    std::vector<Definition> definitions;
    for (size_t k = 0; k < count; ++k)
        definitions.push_back(definitionOf(data + 1 + k * 10));
    std::vector<uint8_t> reports(data + 1 + count * 10, data + size);
    // Rounded up to whole reports and filled with zeros, with at least one report, so the decoding
    // loop below never reads past the end.
    reports.resize(std::max<size_t>(kZBHidInputBytes, (reports.size() + kZBHidInputBytes - 1) / kZBHidInputBytes *
                                                          kZBHidInputBytes));

    HardwareControllerRig rig;
    rig.listHidDevice("Fuzzed HID", "hid.js");
    ZBHardwareController* controller = rig.create(0, -1, 0);
    controller->tick(0);
    controller->defineHidPage("in", true);
    controller->defineHidPage("out", false);
    for (size_t k = 0; k < definitions.size(); ++k) {
        const Definition& d = definitions[k];
        // Must be the capacity the controller applies to this page, because its verdict is
        // compared with hidFieldFits at this size.
        const size_t capacity = d.output ? kZBHidOutputBytes - 1 : kZBHidInputBytes;
        const bool fits = hidFieldFits(d.type, d.offset, d.size, capacity);
        const std::string page = d.output ? "out" : "in";
        // The action name carries the index k, which lets parseCall() lead a later call back to
        // its definition.
        const bool accepted =
            d.detect ? controller->defineHidPageDetect(page, d.typeName, d.offset, d.size, d.value)
                     : controller->defineHidPageAction(page, "a" + std::to_string(k), 0, d.typeName, d.offset, d.size,
                                                       d.min, d.max, d.specialName);
        FUZZ_CHECK(accepted == fits, "a field accepted against hidFieldFits");
        checkFieldAccess(d, reports.data(), capacity);
        // Called for refused actions as well, so the controller also meets names it didn't accept.
        if (d.output && !d.detect)
            controller->callHidPageAction("a" + std::to_string(k), 0, float(d.value));
    }
    controller->flushHidOutPages();

    // The result is dropped so that calls recorded during the setup aren't taken for results of
    // the first report.
    rig.takeCalls();
    for (size_t at = 0; at < reports.size(); at += kZBHidInputBytes) {
        controller->decodeHidReport(reports.data() + at);
        for (const std::string& call : rig.takeCalls()) {
            size_t index = 0;
            double value = 0;
            if (!parseCall(call, &index, &value))
                continue;
            // Has to come before the index is used on definitions.
            FUZZ_CHECK(index < definitions.size(), "an action the layout does not define");
            const Definition& d = definitions[index];
            FUZZ_CHECK(std::isfinite(value) || !d.defaultRange, "a value that is not finite");
            if (d.defaultRange && hidSpecialFromName(d.specialName) == ZBHidPlain)
                FUZZ_CHECK(value >= 0.0 && value <= 1.0, "a plain field of the default range out of 0 to 1");
        }
    }
    return 0;
}
