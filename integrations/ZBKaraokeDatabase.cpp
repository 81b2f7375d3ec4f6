#include "integrations/ZBKaraokeDatabase.h"

#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"

namespace {

const char* const kSettingsSchema =
    "PRAGMA foreign_keys = ON;\n"
    "PRAGMA user_version = 1;\n"
    "PRAGMA encoding = \"UTF-8\";\n"
    "CREATE TABLE settings (\n"
    "  name VARCHAR(31) NOT NULL PRIMARY KEY,\n"
    "  value VARCHAR(255) NOT NULL\n"
    ");\n";

// "= ? COLLATE NOCASE" matches ASCII letters in any case without LIKE's wildcards, and all three
// statements find the same row.
const char* const kSelect = "SELECT value FROM settings WHERE name = ? COLLATE NOCASE";
const char* const kInsert = "INSERT INTO settings (name, value) VALUES (?, ?)";
const char* const kUpdate = "UPDATE settings SET value = ? WHERE name = ? COLLATE NOCASE";
const char* const kDelete = "DELETE FROM settings WHERE name = ? COLLATE NOCASE";

}  // namespace

bool makeKaraokeFolder(const ZBString& path)
{
    if (isDirectory(path))
        return true;
    const std::string text = path.toStdString();
    return !text.empty() && (::mkdir(text.c_str(), 0700) == 0 || isDirectory(path));
}

ZBKaraokeDatabase::ZBKaraokeDatabase(std::string prefix, std::string clientTables)
    : logPrefix(std::move(prefix)), schema(kSettingsSchema + clientTables)
{
}

ZBKaraokeDatabase::~ZBKaraokeDatabase() = default;

void ZBKaraokeDatabase::log(const char* text) const
{
    ZBLOG("%s: %s", logPrefix.c_str(), text);
}

bool ZBKaraokeDatabase::initDatabase(const char* path)
{
    if (database || !path)
        return false;
    return initAttempt(path, true);
}

bool ZBKaraokeDatabase::initAttempt(const char* path, bool mayRebuild)
{
    // The file holds the user's service data: readable by the user only from its first byte
    // (SQLite gives its journal the same mode). An existing file is left as it is.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);

    database.reset(new (std::nothrow) zembra::sql::Database(path));
    if (!database) {
        log("error: cannot create database");
        return false;
    }
    bool ok = database->isOpen();
    bool schemaFailed = false;
    if (ok) {
        database->beginTransaction();
        const auto rows = database->exec("PRAGMA user_version", &ok);
        const int version = rows.empty() || rows[0].empty() ? 0 : std::atoi(rows[0][0].c_str());
        if (ok && version == 0) {
            database->exec(schema, &ok);
            schemaFailed = !ok;
        }
    }
    if (ok) {
        database->commitTransaction();
        database->exec("VACUUM", &ok);
        if (!ok)
            log("error: cannot vacuum database");
        return ok;
    }

    // Only a file that is no database of ours is deleted: SQLite calls it damaged or no database,
    // or it has no version yet its tables clash with ours. A busy lock, a full disk or a missing
    // folder leave the user's file as it was.
    const int failure = database->lastResultCode() & 0xFF;
    database->rollbackTransaction();
    database.reset();
    const bool foreign =
        failure == SQLITE_NOTADB || failure == SQLITE_CORRUPT || (schemaFailed && failure == SQLITE_ERROR);
    if (!foreign) {
        ZBLOG("%s: error: cannot init database (error %d, file kept)", logPrefix.c_str(), failure);
        return false;
    }
    log("error: cannot init database (deleting bad db file)");
    // Once: a fault that recurs on a fresh file (a full disk) ends in false instead of a loop.
    if (mayRebuild && removeFile(path))
        return initAttempt(path, false);
    return false;
}

bool ZBKaraokeDatabase::getSetting(const std::string& name, std::string* out, const std::string& defaultValue)
{
    *out = defaultValue;
    if (!database)
        return false;
    auto statement = database->prepare(kSelect);
    statement->bindText(1, name);
    if (!statement->step())
        return false;
    const auto* text = sqlite3_column_text(statement->statement, 0);
    out->assign(text ? reinterpret_cast<const char*>(text) : "", size_t(sqlite3_column_bytes(statement->statement, 0)));
    return true;
}

bool ZBKaraokeDatabase::setSetting(const std::string& name, const std::string& value)
{
    if (!database)
        return false;
    std::string existing;
    bool failed = true;
    if (getSetting(name, &existing, std::string())) {
        auto statement = database->prepare(kUpdate);
        statement->bindText(1, value);
        statement->bindText(2, name);
        statement->step(&failed);
    } else {
        auto statement = database->prepare(kInsert);
        statement->bindText(1, name);
        statement->bindText(2, value);
        statement->step(&failed);
    }
    return !failed;
}

bool ZBKaraokeDatabase::deleteSetting(const std::string& name)
{
    if (!database)
        return false;
    auto statement = database->prepare(kDelete);
    statement->bindText(1, name);
    bool failed = true;
    statement->step(&failed);
    return !failed;
}

void ZBKaraokeDatabase::close()
{
    database.reset();
}
