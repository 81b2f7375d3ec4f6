#pragma once

// The "data.db" of a song-request client as its tests see it: opened with the program's
// pass-phrase pair, values read deciphered.

#include <filesystem>
#include <memory>
#include <string>

#include "database/ZBSQLiteSimple.h"
#include "database/ZBSettingsCipherPair.h"
#include "net/storedValueCipher.h"

namespace song_request_store {

// The client's "data.db" in folder, opened with the program's pass-phrase pair.
inline std::unique_ptr<ZBSQLiteSimple> openStore(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    auto store = std::make_unique<ZBSQLiteSimple>(getSettingsCipherPair(),
                                                  ZBStoredValueCipher{encryptTextValue, decryptTextValue});
    if (!store->init((folder / "data.db").c_str()))
        return nullptr;
    return store;
}

// A stored value deciphered, "(absent)" when there is none.
inline std::string storedValue(const std::filesystem::path& folder, const char* name)
{
    auto store = openStore(folder);
    std::string value;
    if (!store || !store->getValue(name, &value, "", true))
        return "(absent)";
    return value;
}

}  // namespace song_request_store
