/*
 * Runs SQL text and cached statements on one SQLite connection and turns SQLite's result codes
 * into log lines and plain return values. Table clearing and the three transaction steps all go
 * through exec, so they share its check for a missing connection and leave their result code in
 * lastResult; prepare talks to SQLite itself and leaves that code alone. The statement map and the
 * connection are tied together: statements must be gone before the connection closes.
 * inTransaction changes only after the SQL for a step has succeeded, so it follows what SQLite
 * accepted.
 */
#include "database/SqlDatabase.h"

#include <sys/stat.h>

#include <cstdarg>
#include <sqlite3.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"

namespace zembra::sql {

namespace {

constexpr int kBusyWaitMilliseconds = 1000;

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void logLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ZBLogging::getInstance()->logV(nullptr, 0, nullptr, format, args);
    va_end(args);
}

// sqlite3_exec calls this once per result row, with the vector exec gave it as rows. An SQL NULL
// arrives as a null pointer, which a std::string cannot be built from. A non-zero return would
// make SQLite abort the query.
int collectRow(void* rows, int columns, char** values, char**)
{
    Database::Row row;
    row.reserve(size_t(columns));
    for (int i = 0; i < columns; ++i)
        row.emplace_back(values[i] ? values[i] : "");
    static_cast<std::vector<Database::Row>*>(rows)->push_back(std::move(row));
    return 0;
}

bool isPlainIdentifier(const std::string& name)
{
    constexpr size_t kLongestName = 64;
    if (name.empty() || name.size() > kLongestName)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        // Digits count only after the first character: "a1" passes, "1a" is refused.
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

}  // namespace

Database::Database(const char* path)
{
    // SQLite reads what it opens without asking what it is: a named pipe there would hold the
    // caller for ever, a device would be read as a database.
    struct stat info;
    if (path && stat(path, &info) == 0 && !isRegularFile(path, "database file")) {
        // A path with nothing there fails stat and goes on to SQLite, which can create the file.
        // This code is not among those for which openAttempt moves a file aside, so whatever sits
        // at the path stays.
        lastResult = SQLITE_CANTOPEN;
        logLine("error: cannot open/create database at path '%s'", path);
        return;
    }
    sqlite3* handle = nullptr;
    lastResult = sqlite3_open_v2(path, &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (lastResult != SQLITE_OK) {
        logLine("error: cannot open/create database at path '%s'", path ? path : "");
        // SQLite usually hands back a handle even when the open fails, and it must be closed;
        // closing null does nothing. connection stays null, which isOpen reports.
        sqlite3_close(handle);
        return;
    }
    connection = handle;
    // Another connection to the same file (a client's own thread, a second store) holds its lock
    // for a moment only: waiting that moment beats failing the open and running without storage.
    // A lock held longer (another program) still fails, after this wait.
    sqlite3_busy_timeout(connection, kBusyWaitMilliseconds);
}

Database::~Database()
{
    // Must come first, while the connection can still run SQL.
    if (inTransaction)
        rollbackTransaction();
    statements.clear();   // finalizes every statement; SQLite refuses to close before that
    sqlite3_close(connection);
    connection = nullptr;
}

std::vector<Database::Row> Database::exec(const std::string& sql, bool* ok)
{
    std::vector<Row> rows;
    if (!connection) {
        logLine("error: failed to execute query (no db)");
        lastResult = SQLITE_MISUSE;
        if (ok)
            *ok = false;
        return rows;
    }
    // Each call overwrites lastResult, including those the transaction methods make, so the code
    // of a failure has to be read before a rollback, as openAttempt does.
    lastResult = sqlite3_exec(connection, sql.c_str(), collectRow, &rows, nullptr);
    if (lastResult != SQLITE_OK)
        logLine("error: failed to execute '%s'", sql.c_str());
    if (ok)
        *ok = lastResult == SQLITE_OK;
    return rows;
}

bool Database::clearTable(const std::string& table)
{
    if (!isPlainIdentifier(table)) {
        logLine("error: refused to clear table '%.64s': not a plain table name", table.c_str());
        return false;
    }
    bool ok = false;
    // SQL cannot bind a table name as a parameter, hence the name check above. The quotes let a
    // name that is also a keyword, such as order, work.
    exec("DELETE FROM \"" + table + "\"", &ok);
    return ok;
}

std::shared_ptr<PreparedStatement> Database::prepare(const std::string& sql)
{
    auto found = statements.find(sql);
    if (found == statements.end()) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, sql.data(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
            logLine("error: failed to prepare '%s'", sql.c_str());
        if (!statement)
            logLine("error: unknown failure preparing statement");
        // Built in place because a PreparedStatement cannot be copied. Map entries keep their
        // address when others are added, so handles already given out stay valid.
        found = statements.try_emplace(sql, this, statement).first;
    }
    // The handle lends the cached statement; its release readies it for the next caller.
    return std::shared_ptr<PreparedStatement>(&found->second, [](PreparedStatement* cached) {
        // Nothing is freed here, as the map owns the statement. The reset also ends a query left
        // on a row, as read in the settings code does after its first step.
        if (cached->statement) {
            sqlite3_reset(cached->statement);
            sqlite3_clear_bindings(cached->statement);
        }
    });
}

bool Database::beginTransaction()
{
    if (inTransaction) {
        logLine("error: transaction cannot begin twice");
        return false;
    }
    bool ok = false;
    // Outside a transaction a savepoint opens one, like a deferred BEGIN: no file lock is taken
    // until the first read or write.
    exec("SAVEPOINT x_save_point;", &ok);
    if (!ok) {
        logLine("error: failed to start transaction: %d '%s'", sqlite3_extended_errcode(connection),
                sqlite3_errmsg(connection));
        return false;
    }
    inTransaction = true;
    return true;
}

bool Database::commitTransaction()
{
    if (!inTransaction) {
        logLine("error: transaction not started, can't commit");
        return false;
    }
    bool ok = false;
    // Releasing the outermost savepoint is the real commit, so it can fail on a busy or full disk.
    // The flag then stays set and the destructor rolls back.
    exec("RELEASE SAVEPOINT x_save_point;", &ok);
    if (!ok) {
        logLine("error: failed to commit transaction: %d '%s'", sqlite3_extended_errcode(connection),
                sqlite3_errmsg(connection));
        return false;
    }
    inTransaction = false;
    return true;
}

bool Database::rollbackTransaction()
{
    if (!inTransaction) {
        logLine("error: transaction not started, can't roll back");
        return false;
    }
    bool ok = false;
    exec("ROLLBACK TO SAVEPOINT x_save_point;", &ok);
    if (!ok) {
        logLine("error: failed to roll back transaction: %d '%s'", sqlite3_extended_errcode(connection),
                sqlite3_errmsg(connection));
        return false;
    }
    // With the flag cleared, the destructor does not roll back a second time.
    inTransaction = false;
    return true;
}

}  // namespace zembra::sql
