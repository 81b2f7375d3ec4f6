// The settings store's stored values: a service client's "data.db" may have been written by
// anything, so its values are fed in raw and read back, plain and deciphered. The input is a
// name (its length in the first byte) and a value. Whatever they hold, a plain read gives the
// stored bytes back, a deciphered one ends before any zero byte and holds no more than the text
// can carry (or, refused, the stored text itself), a value stored enciphered reads back as
// itself up to its first zero byte, and names match without regard to ASCII case and nothing
// else.

#include <algorithm>
#include <cstring>
#include <string>

#include "database/ZBSQLiteSimple.h"
#include "database/SqlPreparedStatement.h"
#include "net/storedValueCipher.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

ZBSQLiteSimple& store()
{
    static ZBSQLiteSimple* opened = [] {
        auto* made = new ZBSQLiteSimple(getSettingsCipherPair(nullptr), {encryptTextValue, decryptTextValue});
        const std::string path = fuzzsupport::scratchPath("data.db");
        FUZZ_CHECK(made->init(path.c_str()), "cannot make the store");
        return made;
    }();
    return *opened;
}

// Stores the text as it is, as another program might have.
void storeRaw(const std::string& name, const std::string& value)
{
    zembra::sql::Database* db = store().getDatabase();
    auto remove = db->prepare("DELETE FROM settings WHERE name = ?");
    remove->bindText(1, name);
    remove->step();
    auto insert = db->prepare("INSERT INTO settings (name, value) VALUES (?, ?)");
    bool failed = true;
    insert->bindText(1, name);
    insert->bindText(2, value);
    insert->step(&failed);
    FUZZ_CHECK(!failed, "the raw value was not stored");
}

std::string upperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t nameLength = std::min<size_t>(data[0] % 32, size - 1);
    std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    name = name.substr(0, strnlen(name.c_str(), name.size()));   // names are texts
    const std::string value(reinterpret_cast<const char*>(data + 1 + nameLength), size - 1 - nameLength);
    const std::string raw = "raw:" + name;

    storeRaw(raw, value);
    std::string out;
    FUZZ_CHECK(store().getValue(raw, &out, "default", false), "a stored value was not found");
    FUZZ_CHECK(out == value, "a plain read changed the stored bytes");
    if (store().getValue(raw, &out, "default", true)) {
        FUZZ_CHECK(out.find('\0') == std::string::npos, "a deciphered value holds a zero byte");
        FUZZ_CHECK(out.size() <= value.size() / 4 * 3 + 3, "more bytes than the text can carry");
    } else {
        FUZZ_CHECK(out == value || value.empty(), "a refused value is not the stored text");
    }

    // Values stored enciphered come back as themselves, up to their first zero byte.
    const std::string text = value.substr(0, strnlen(value.c_str(), value.size()));
    const std::string kept = "kept:" + name;
    FUZZ_CHECK(store().setValue(kept, value, true), "an enciphered value was not stored");
    FUZZ_CHECK(store().getValue(upperAscii(kept), &out, "default", true) || text.empty(),
               "an enciphered value cannot be read back");
    FUZZ_CHECK(out == (text.empty() ? std::string() : text), "an enciphered value reads back changed");

    // "%" and "_" are plain characters: a name with them finds only itself.
    const std::string wild = "w%_" + name;
    FUZZ_CHECK(store().setValue(wild, "w", false), "a plain value was not stored");
    FUZZ_CHECK(!store().getValue("wxy" + name, &out, "none", false) || upperAscii("wxy" + name) == upperAscii(wild),
               "a name matched as a pattern");
    FUZZ_CHECK(store().deleteValue(wild) && store().deleteValue(kept) && store().deleteValue(raw),
               "values could not be removed");
    return 0;
}
