#include "database/ZBSQLiteSimple.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sqlite3.h>
#include <unistd.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"

namespace {

const char* const kSchema =
    "PRAGMA foreign_keys = ON;\n"
    "PRAGMA user_version = 1;\n"
    "PRAGMA encoding = \"UTF-8\";\n"
    "CREATE TABLE settings (\n"
    "  name VARCHAR(31) NOT NULL PRIMARY KEY,\n"
    "  value VARCHAR(255) NOT NULL\n"
    ");\n";

// "= ? COLLATE NOCASE" keeps the case rule of LIKE for ASCII letters without its wildcards.
const char* const kSelect = "SELECT value FROM settings WHERE name = ? COLLATE NOCASE";
const char* const kInsert = "INSERT INTO settings (name, value) VALUES (?, ?)";
const char* const kUpdate = "UPDATE settings SET value = ? WHERE name = ? COLLATE NOCASE";
const char* const kDelete = "DELETE FROM settings WHERE name = ? COLLATE NOCASE";

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void logLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ZBLogging::getInstance()->logV(nullptr, 0, nullptr, format, args);
    va_end(args);
}

// A new store holds logins: create the file readable by the user only before SQLite opens it
// (SQLite gives its journal the same mode). An existing file is left as it is.
void createPrivateFile(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

}  // namespace

ZBSQLiteSimple::ZBSQLiteSimple(const ZBSettingsCipherPair& cipherPair, const ZBStoredValueCipher& valueCipher)
    : cipher(valueCipher), passPhrase(cipherPair.passPhrase)
{
    std::strncpy(nonce, cipherPair.nonceText.c_str(), sizeof nonce - 1);
}

ZBSQLiteSimple::~ZBSQLiteSimple() { explicit_bzero(nonce, sizeof nonce); }

bool ZBSQLiteSimple::init(const char* path)
{
    if (db || !path)
        return false;
    // A damaged file is deleted and made anew at most once, so a fault that recurs on a fresh
    // file (a full disk) ends in false instead of a loop.
    return initAttempt(path, 1);
}

bool ZBSQLiteSimple::initAttempt(const char* path, int retriesLeft)
{
    createPrivateFile(path);
    db.reset(new (std::nothrow) zembra::sql::Database(path));
    if (!db) {
        logLine("sqlitesimple: error: cannot create database");
        return false;
    }

    bool ok = db->isOpen();
    bool schemaFailed = false;
    if (ok) {
        db->beginTransaction();
        const auto rows = db->exec("PRAGMA user_version", &ok);
        const int version = rows.empty() || rows[0].empty() ? 0 : std::atoi(rows[0][0].c_str());
        if (ok && version == 0) {
            db->exec(kSchema, &ok);
            schemaFailed = !ok;
        }
    }
    if (ok) {
        db->commitTransaction();
        db->exec("VACUUM", &ok);
        if (!ok)
            logLine("sqlitesimple: error: cannot vacuum database");
        return ok;
    }

    // Only a file that is no store of ours is deleted: SQLite's verdict that it is no database or
    // is damaged, or a file without a version whose tables clash with ours. A busy lock, a full
    // disk or a missing folder leaves the user's file as it was.
    const int failure = db->lastResultCode() & 0xFF;
    db->rollbackTransaction();
    db.reset();
    if (failure == SQLITE_NOTADB || failure == SQLITE_CORRUPT || (schemaFailed && failure == SQLITE_ERROR)) {
        logLine("sqlitesimple: error: cannot init database (deleting bad db file)");
        if (removeFile(path) && retriesLeft > 0)
            return initAttempt(path, retriesLeft - 1);
        return false;
    }
    logLine("sqlitesimple: error: cannot init database (error %d, file kept)", failure);
    return false;
}

bool ZBSQLiteSimple::getValue(const std::string& name, std::string* out, const std::string& defaultValue,
                              bool decipher)
{
    *out = defaultValue;
    if (!db)
        return false;
    auto statement = db->prepare(kSelect);
    statement->bindText(1, name);
    if (!statement->step())
        return false;
    const auto* text = sqlite3_column_text(statement->statement, 0);
    out->assign(text ? reinterpret_cast<const char*>(text) : "", size_t(sqlite3_column_bytes(statement->statement, 0)));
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
        char* text =
            cipher.encipher ? cipher.encipher(passPhrase.c_str(), nonce, value.c_str(), value.size() + 1, nullptr) : nullptr;
        if (!text) {
            logLine("sqlitesimple: error1");
            return false;
        }
        value = text;
        std::free(text);
    }
    std::string existing;
    const bool exists = getValue(name, &existing, std::string(), false);
    bool failed = true;
    if (exists) {
        auto statement = db->prepare(kUpdate);
        statement->bindText(1, value);
        statement->bindText(2, name);
        statement->step(&failed);
    } else {
        auto statement = db->prepare(kInsert);
        statement->bindText(1, name);
        statement->bindText(2, value);
        statement->step(&failed);
    }
    return !failed;
}

bool ZBSQLiteSimple::deleteValue(const std::string& name)
{
    if (!db)
        return false;
    auto statement = db->prepare(kDelete);
    statement->bindText(1, name);
    bool failed = true;
    statement->step(&failed);
    return !failed;
}

bool ZBSQLiteSimple::deleteDatabase(const char* path)
{
    db.reset();
    return removeFile(path);
}
