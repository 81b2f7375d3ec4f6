#pragma once

#include <memory>
#include <string>

#include "database/SqlDatabase.h"
#include "database/ZBSettingsCipherPair.h"

// A small persistent store of named text values over one SQLite file, a service client's
// "data.db": the last user's e-mail, stored tokens, a catalogue version. Values can be kept
// enciphered (URL-safe Base64 of the value and its terminator under the owner's pass-phrase pair);
// values are always bound, never part of SQL text and never logged. Names match without regard
// to the case of ASCII letters, and nothing else: "%" and "_" are plain characters.
//
// No lock: the one service client that owns a store uses it from its own worker.
class ZBSQLiteSimple {
public:
    // The owner passes the pair from its settings (getSettingsCipherPair), so values stored with
    // it stay readable, and the stored-value cipher; without its functions enciphered values can
    // be neither stored nor read.
    ZBSQLiteSimple(const ZBSettingsCipherPair& cipherPair, const ZBStoredValueCipher& cipher);
    ~ZBSQLiteSimple();
    ZBSQLiteSimple(const ZBSQLiteSimple&) = delete;
    ZBSQLiteSimple& operator=(const ZBSQLiteSimple&) = delete;

    // Opens or creates the file at the UTF-8 path (a new file readable by the user only) and
    // gives a new file its table. False when a file is already open or path is null. A file that
    // SQLite finds damaged or no database is deleted and made anew, once; any other failure (a
    // lock held by another program, a full disk, a missing folder) gives false with the file left
    // as it was.
    bool init(const char* path);
    // out = defaultValue, then the stored value of the name when there is one (deciphered up to
    // its first zero byte with decipher). True when a value was found and, with decipher,
    // deciphered; when deciphering fails, false with out holding the stored text.
    bool getValue(const std::string& name, std::string* out, const std::string& defaultValue, bool decipher);
    // Stores the value under the name, enciphered with encipher (an empty value stays empty).
    // An existing name, in any letter case, is updated. True only when the write happened.
    bool setValue(const std::string& name, std::string value, bool encipher);
    // Removes the value of the name; true when the statement ran (also when there was none).
    bool deleteValue(const std::string& name);
    // Closes the file and removes it from the path given to init; true when it was removed.
    bool deleteDatabase(const char* path);

    // The open connection, or null; for the owner's own statements on the same file.
    zembra::sql::Database* getDatabase() { return db.get(); }

private:

    std::unique_ptr<zembra::sql::Database> db;
    ZBStoredValueCipher cipher;
    std::string passPhrase;
    char nonce[24] = {};   // the nonce text and its terminator, zero-filled
};
