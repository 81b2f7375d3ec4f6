#include "database/SettingsTableFile.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sqlite3.h>
#include <unistd.h>

#include "common/ZBLogging.h"
#include "common/ZBSafeFile.h"

namespace settingsTableFile {

const char* const kSchema =
    "PRAGMA foreign_keys = ON;\n"
    "PRAGMA user_version = 1;\n"
    "PRAGMA encoding = \"UTF-8\";\n"
    "CREATE TABLE settings (\n"
    "  name VARCHAR(31) NOT NULL PRIMARY KEY,\n"
    "  value VARCHAR(255) NOT NULL\n"
    ");\n";

namespace {

// "= ? COLLATE NOCASE" keeps the case rule of LIKE for ASCII letters without its wildcards, and
// all three statements find the same row.
const char* const kSelect = "SELECT value FROM settings WHERE name = ? COLLATE NOCASE";
const char* const kInsert = "INSERT INTO settings (name, value) VALUES (?, ?)";
const char* const kUpdate = "UPDATE settings SET value = ? WHERE name = ? COLLATE NOCASE";
const char* const kDelete = "DELETE FROM settings WHERE name = ? COLLATE NOCASE";

// The file holds logins and the user's service data: readable by the user only from its first
// byte (SQLite gives its journal the same mode). An existing file is left as it is.
void createPrivateFile(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

bool openAttempt(const char* path, const std::string& schema, const char* logPrefix,
                 std::unique_ptr<zembra::sql::Database>* database, bool mayRebuild)
{
    createPrivateFile(path);
    database->reset(new (std::nothrow) zembra::sql::Database(path));
    zembra::sql::Database* db = database->get();
    if (!db) {
        ZBLOG("%s: error: cannot create database", logPrefix);
        return false;
    }

    bool ok = db->isOpen();
    bool schemaFailed = false;
    if (ok) {
        db->beginTransaction();
        const auto rows = db->exec("PRAGMA user_version", &ok);
        const int version = rows.empty() || rows[0].empty() ? 0 : std::atoi(rows[0][0].c_str());
        if (ok && version == 0) {
            db->exec(schema, &ok);
            schemaFailed = !ok;
        }
    }
    if (ok) {
        db->commitTransaction();
        // Compaction is housekeeping: a store that cannot be compacted (a full disk, damaged
        // pages SQLite only meets when it copies them all) still opens with what it can read.
        bool compacted = false;
        db->exec("VACUUM", &compacted);
        if (!compacted)
            ZBLOG("%s: warning: cannot vacuum database (error %d), used as it is", logPrefix,
                  db->lastResultCode() & 0xFF);
        return true;
    }

    // Only a file that is no store of ours is deleted: SQLite's verdict that it is no database or
    // is damaged, or a file without a version whose tables clash with ours. A busy lock, a full
    // disk or a missing folder leaves the user's file as it was.
    const int failure = db->lastResultCode() & 0xFF;
    db->rollbackTransaction();
    database->reset();
    if (failure != SQLITE_NOTADB && failure != SQLITE_CORRUPT && !(schemaFailed && failure == SQLITE_ERROR)) {
        ZBLOG("%s: error: cannot init database (error %d, file kept)", logPrefix, failure);
        return false;
    }
    // Once: a fault that recurs on a fresh file (a full disk) ends in false instead of a loop.
    if (!mayRebuild)
        return false;
    // Kept aside rather than deleted: the user's logins and values may still be rescued from it.
    // A journal beside it belongs to it, and would otherwise be played into the new file.
    const std::string kept = keepBadFile(path);
    if (kept.empty()) {
        ZBLOG("%s: error: cannot init database (bad db file cannot be moved aside)", logPrefix);
        return false;
    }
    ZBLOG("%s: error: cannot init database (bad db file kept as '%s', made anew)", logPrefix, kept.c_str());
    for (const char* suffix : {"-journal", "-wal"})
        std::rename((std::string(path) + suffix).c_str(), (kept + suffix).c_str());   // when there is one
    return openAttempt(path, schema, logPrefix, database, false);
}

}  // namespace

bool open(const char* path, const std::string& schema, const char* logPrefix,
          std::unique_ptr<zembra::sql::Database>* database)
{
    return openAttempt(path, schema, logPrefix, database, true);
}

bool read(zembra::sql::Database& database, const std::string& name, std::string* value)
{
    auto statement = database.prepare(kSelect);
    statement->bindText(1, name);
    if (!statement->step())
        return false;
    const auto* text = sqlite3_column_text(statement->statement, 0);
    value->assign(text ? reinterpret_cast<const char*>(text) : "",
                  size_t(sqlite3_column_bytes(statement->statement, 0)));
    return true;
}

bool write(zembra::sql::Database& database, const std::string& name, const std::string& value)
{
    std::string existing;
    bool failed = true;
    if (read(database, name, &existing)) {
        auto statement = database.prepare(kUpdate);
        statement->bindText(1, value);
        statement->bindText(2, name);
        statement->step(&failed);
    } else {
        auto statement = database.prepare(kInsert);
        statement->bindText(1, name);
        statement->bindText(2, value);
        statement->step(&failed);
    }
    return !failed;
}

bool remove(zembra::sql::Database& database, const std::string& name)
{
    auto statement = database.prepare(kDelete);
    statement->bindText(1, name);
    bool failed = true;
    statement->step(&failed);
    return !failed;
}

}  // namespace settingsTableFile
