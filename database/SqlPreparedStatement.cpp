/*
 * Wraps one compiled statement and reduces SQLite's step results to a row flag and an error flag.
 * A caller binds its parameters, then steps and reads columns for as long as step returns true.
 * After the last row the statement is already reset, so it can be bound and run again through the
 * same handle.
 */
#include "database/SqlPreparedStatement.h"

#include <cstdio>
#include <sqlite3.h>

#include "common/ZBLogging.h"

namespace zembra::sql {

namespace {

bool reportBind(int result, int parameter)
{
    if (result == SQLITE_OK)
        return true;
    std::printf("error: prepared: failed to bind value to column %d \n", parameter);
    return false;
}

}  // namespace

PreparedStatement::PreparedStatement(Database* database, sqlite3_stmt* statement)
    : database(database), statement(statement)
{
}

PreparedStatement::~PreparedStatement()
{
    if (statement)
        sqlite3_finalize(statement);
}

bool PreparedStatement::step(bool* error)
{
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        if (error)
            *error = false;
        return true;
    }
    if (result == SQLITE_DONE) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (error)
            *error = false;
        return false;
    }
    // No reset on this path; the release of the handle from Database::prepare does it.
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "error: failed to step through prepared statement");
    if (error)
        *error = true;
    return false;
}

bool PreparedStatement::bindText(int parameter, const std::string& text)
{
    // The length is passed in bytes, so a text needs no terminator.
    return reportBind(sqlite3_bind_text(statement, parameter, text.data(), int(text.size()), SQLITE_TRANSIENT),
                      parameter);
}

bool PreparedStatement::bindInt(int parameter, int32_t value)
{
    return reportBind(sqlite3_bind_int(statement, parameter, value), parameter);
}

bool PreparedStatement::bindInt64(int parameter, int64_t value)
{
    return reportBind(sqlite3_bind_int64(statement, parameter, sqlite3_int64(value)), parameter);
}

bool PreparedStatement::bindAndStep(const std::string& first, const std::string& second)
{
    bindText(1, first);
    bindText(2, second);
    return step();
}

}  // namespace zembra::sql
