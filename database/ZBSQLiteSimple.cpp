/*
 * Keeps named text values in one SQLite table, leaving the SQL to settingsTableFile and the cipher
 * to the functions its owner hands in. init must succeed before values can be read, written or
 * deleted; until then those calls return false. setValue enciphers before it writes and getValue
 * deciphers after it reads, both with the pair copied at construction.
 */
#include "database/ZBSQLiteSimple.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "database/SettingsTableFile.h"

namespace {

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void logLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ZBLogging::getInstance()->logV(nullptr, 0, nullptr, format, args);
    va_end(args);
}

}  // namespace

ZBSQLiteSimple::ZBSQLiteSimple(const ZBSettingsCipherPair& cipherPair, const ZBStoredValueCipher& valueCipher)
    : cipher(valueCipher), passPhrase(cipherPair.passPhrase)
{
    // Copies at most 23 characters; the zero-filled array supplies the terminator.
    std::strncpy(nonce, cipherPair.nonceText.c_str(), sizeof nonce - 1);
}

// explicit_bzero is used because a plain memset on a dying object may be optimised away.
ZBSQLiteSimple::~ZBSQLiteSimple() { explicit_bzero(nonce, sizeof nonce); }

bool ZBSQLiteSimple::init(const char* path)
{
    if (db || !path)
        return false;
    return settingsTableFile::open(path, settingsTableFile::kSchema, "sqlitesimple", &db);
}

bool ZBSQLiteSimple::getValue(const std::string& name, std::string* out, const std::string& defaultValue,
                              bool decipher)
{
    *out = defaultValue;
    if (!db || !settingsTableFile::read(*db, name, out))
        return false;
    // setValue stores an empty value as it is, so there is nothing to decipher.
    if (decipher && !out->empty()) {
        size_t decodedSize = 0;
        uint8_t* plain =
            cipher.decipher ? cipher.decipher(passPhrase.c_str(), nonce, out->c_str(), &decodedSize, nullptr) : nullptr;
        if (!plain) {
            logLine("sqlitesimple: error1 decodedSize=%d", int(decodedSize));
            return false;
        }
        // The enciphered terminator ends the value; the decoder adds one after the bytes in case
        // a wrong pair left none.
        out->assign(reinterpret_cast<const char*>(plain), strnlen(reinterpret_cast<const char*>(plain), decodedSize));
        // Wipes the plain text before its memory goes back to the heap.
        explicit_bzero(plain, decodedSize);
        std::free(plain);
    }
    return true;
}

bool ZBSQLiteSimple::setValue(const std::string& name, std::string value, bool encipher)
{
    if (!db)
        return false;
    if (encipher && !value.empty()) {
        // The size + 1 takes in the terminator, so "abc" is enciphered as four bytes and getValue
        // can find its end.
        char* text =
            cipher.encipher ? cipher.encipher(passPhrase.c_str(), nonce, value.c_str(), value.size() + 1, nullptr) : nullptr;
        if (!text) {
            logLine("sqlitesimple: error1");
            // Returns before the write, so a value stored earlier stays.
            return false;
        }
        value = text;
        std::free(text);
    }
    return settingsTableFile::write(*db, name, value);
}

bool ZBSQLiteSimple::deleteValue(const std::string& name)
{
    return db && settingsTableFile::remove(*db, name);
}

bool ZBSQLiteSimple::deleteDatabase(const char* path)
{
    // Closes the connection before its file is removed; init can then open a store again.
    db.reset();
    return removeFile(path);
}
