#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/SqlPreparedStatement.h"

struct sqlite3;

namespace zembra::sql {

// One SQLite connection for the program's small local stores: runs SQL text, hands out
// statements from a per-connection cache and brackets work in one savepoint transaction. Texts
// in and out are UTF-8. Failures are log lines and false, empty or null results; nothing throws.
//
// No lock of its own: a Database, its cache and its handles are used by one thread at a time
// (each service client owns its own and calls it from its worker).
class Database {
public:
    using Row = std::vector<std::string>;

    // Opens or creates the file at the UTF-8 path. On failure the object still exists without a
    // connection, and every operation takes its "no db" path.
    explicit Database(const char* path);
    // Rolls back an open transaction, finalizes the cached statements, then closes the
    // connection, so the file is free at once.
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isOpen() const { return connection != nullptr; }

    // Runs every statement of the text in order; the rows of all of them, each column as text (an
    // SQL NULL as the empty text). ok (when given) tells whether everything ran; the rows
    // collected before a failure are returned either way.
    std::vector<Row> exec(const std::string& sql, bool* ok = nullptr);
    // Empties a table. The name must be a plain identifier ([A-Za-z_][A-Za-z0-9_]*, at most 64
    // bytes): it becomes part of the SQL text, so anything else is refused with a log line.
    bool clearTable(const std::string& table);
    // A handle to the cached statement of this exact text, compiled on first use (also when it
    // fails to compile: the null statement is cached and not compiled again). Releasing the last
    // copy of a handle resets the statement and clears its bindings, ready for the next caller of
    // the same text. All handles of one text share one statement, so a caller binds, steps and
    // releases before the next one uses it. A handle must not outlive its Database.
    std::shared_ptr<PreparedStatement> prepare(const std::string& sql);

    // The one savepoint transaction; transactions do not nest.
    bool beginTransaction();
    bool commitTransaction();
    // Rolls back to the savepoint, which leaves SQLite's transaction open until the connection
    // closes; users destroy the connection after a rollback.
    bool rollbackTransaction();

    // The SQLite result code of the last open, exec or transaction step (SQLITE_OK after success),
    // so an owner can tell a damaged file from a busy or unwritable one.
    int lastResultCode() const { return lastResult; }

private:
    sqlite3* connection = nullptr;
    bool inTransaction = false;
    // Keyed by the whole text: two texts never share a statement.
    std::map<std::string, PreparedStatement, std::less<>> statements;
    int lastResult = 0;
};

}  // namespace zembra::sql
