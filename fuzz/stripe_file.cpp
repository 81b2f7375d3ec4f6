// Waveform stripe files: the bytes as a stripe file read back for the count its header claims
// and for one more, and the first bytes as a stripe name given to the writer. Whatever the file
// holds, a read fills exactly the values asked for, each the stored byte / 255, or leaves them
// untouched; a written stripe always gets a well-formed name and reads back as it was written.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBStripeFile.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

constexpr float kUntouched = -7.0f;

void checkRead(const std::string& folder, const uint8_t* data, size_t size, int64_t asked)
{
    if (asked < 0 || asked > (1 << 20))
        return;
    const int expected = int(asked);
    TZBDatabaseTrack rec;
    rec.stripe = ZBString("AB-12345678");
    // Exactly the values asked for: a write past them shows under the sanitizer.
    std::vector<float> values(size_t(expected), kUntouched);
    if (readStripe(rec, ZBString(folder), values.data(), expected)) {
        FUZZ_CHECK(size >= 8 + size_t(expected), "values came from bytes the file does not have");
        for (int i = 0; i < expected; ++i)
            FUZZ_CHECK(values[size_t(i)] == float(data[8 + i]) / 255.0f, "a value is not its byte / 255");
        FUZZ_CHECK(rec.stripe.toStdString() == "AB-12345678", "a good read changed the stripe name");
    } else {
        for (float value : values)
            FUZZ_CHECK(value == kUntouched, "a refused read wrote values");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzzsupport::scratchPath("Stripes");
    static const bool made = std::filesystem::create_directories(folder + "/AB") || std::filesystem::is_directory(folder);
    FUZZ_CHECK(made, "cannot make the stripes folder");
    fuzzsupport::writeFile(folder + "/AB/12345678", data, size);

    int32_t claimed = -1;
    if (size >= 8)
        std::memcpy(&claimed, data + 4, 4);
    checkRead(folder, data, size, claimed);
    checkRead(folder, data, size, int64_t(claimed) + 1);
    checkRead(folder, data, size, int64_t(size > 8 ? size - 8 : 0));

    // The writer with a name from a library file: whatever it was, the file lands in the folder.
    TZBDatabaseTrack rec;
    rec.stripe = ZBString(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 16)));
    std::vector<float> values;
    for (size_t i = 0; i < std::min<size_t>(size, 4096); ++i)
        values.push_back(float(data[i]) / 255.0f);
    FUZZ_CHECK(saveStripe(&rec, ZBString(folder), values.data(), int(values.size())), "a stripe was not written");
    FUZZ_CHECK(isValidStripeName(rec.stripe), "a written stripe has a malformed name");
    std::vector<float> back(values.size(), kUntouched);
    FUZZ_CHECK(readStripe(rec, ZBString(folder), back.data(), int(back.size())), "a written stripe cannot be read");
    FUZZ_CHECK(back == values, "a stripe reads back changed");
    const std::string name = rec.stripe.toStdString();
    if (name != "AB-12345678")
        std::filesystem::remove(folder + "/" + name.substr(0, 2) + "/" + name.substr(3));
    return 0;
}
