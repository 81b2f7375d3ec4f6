#pragma once

#include <cstdint>
#include <string>

struct sqlite3_stmt;

namespace zembra::sql {

class Database;

// One compiled statement of a Database's cache, which owns it; callers get it through
// Database::prepare and bind and read columns on `statement` with the SQLite interface directly.
// Used from the thread that owns its Database.
class PreparedStatement {
public:
    PreparedStatement(Database* database, sqlite3_stmt* statement);
    // Finalizes the statement.
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    // One step. A row: true (error false). Done: the statement is reset with no bindings, false
    // (error false). Anything else: logged, false with error true, the statement left as it is.
    bool step(bool* error = nullptr);
    // Binds the two texts to parameters 1 and 2 (SQLite copies them), then steps.
    bool bindAndStep(const std::string& first, const std::string& second);
    // Binds a text to a parameter (1-based), SQLite copying it; a failure is printed to standard
    // output with the parameter number and the result is false.
    bool bindText(int parameter, const std::string& text);
    // Binds a 32-bit or a 64-bit integer, reporting a failure as bindText does.
    bool bindInt(int parameter, int32_t value);
    bool bindInt64(int parameter, int64_t value);

    Database* database;         // not owned
    sqlite3_stmt* statement;    // owned; null when the text failed to prepare
};

}  // namespace zembra::sql
