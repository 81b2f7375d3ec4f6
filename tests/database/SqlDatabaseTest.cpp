/*
 * Checks the SQLite wrapper on real files: scripts run in one call, prepared statements shared by
 * their text, the single savepoint transaction and the clean release of the file. Most tests open
 * a connection on a fresh path, provoke success or failure, and compare the returned rows, the
 * flags and the logged lines. Output flags are often preset to the opposite of what is expected,
 * so a call that leaves them untouched fails. Two helpers look where the wrapper cannot, at
 * repeated log lines and at the descriptors the process holds.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "database/SqlDatabase.h"
#include "tests/common/TempFolder.h"

using zembra::sql::Database;

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t countOccurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// How many descriptors of this process have the file open.
int openDescriptors(const std::string& path)
{
    // The links under /proc/self/fd hold absolute resolved paths, so the path is resolved as well
    // before comparing; a missing file counts as not open.
    char wanted[PATH_MAX];
    if (!realpath(path.c_str(), wanted))
        return 0;
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (dirent* entry = folder ? readdir(folder) : nullptr) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminator, so one byte is held back for the zero written below. It
        // fails for "." and "..", which the length test skips.
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0) {
            target[length] = 0;
            count += std::string(target) == wanted;
        }
    }
    if (folder)
        closedir(folder);
    return count;
}

class SqlDatabaseTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::string path = temp / "data.db";
};

}  // namespace

TEST_F(SqlDatabaseTest, ScriptOfSeveralStatementsReturnsAllRowsInOrder)
{
    Database db(path.c_str());
    ASSERT_TRUE(db.isOpen());
    bool ok = false;
    db.exec("CREATE TABLE t (a TEXT, b INTEGER); INSERT INTO t VALUES ('x', 1), (NULL, 2);", &ok);
    ASSERT_TRUE(ok);
    // The rows of all three queries land in one list, whatever their width. A NULL comes back as
    // empty text, so the caller cannot tell the two apart.
    const auto rows = db.exec("SELECT a, b FROM t ORDER BY b; SELECT 'third'; SELECT count(*) FROM t;", &ok);
    EXPECT_TRUE(ok);
    const std::vector<Database::Row> expected = {{"x", "1"}, {"", "2"}, {"third"}, {"2"}};
    EXPECT_EQ(rows, expected);

    // A failure stops the script; the rows before it come back with ok false.
    testing::internal::CaptureStderr();
    const auto partial = db.exec("SELECT 1; SELECT nothing FROM nowhere; SELECT 3;", &ok);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    // "SELECT 3" never ran, so callers must look at ok and not just at whether rows came back.
    EXPECT_EQ(partial, (std::vector<Database::Row>{{"1"}}));
    EXPECT_NE(logged.find("error: failed to execute 'SELECT 1; SELECT nothing FROM nowhere; SELECT 3;'"), std::string::npos)
        << logged;
}

TEST_F(SqlDatabaseTest, TextPreparedTwiceSharesOneStatementAndReleaseResetsIt)
{
    Database db(path.c_str());
    db.exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('a'), ('b');");
    const std::string select = "SELECT v FROM t WHERE v >= ? ORDER BY v";
    auto first = db.prepare(select);
    ASSERT_NE(first->statement, nullptr);
    ASSERT_TRUE(first->bindText(1, "a"));
    // Stopping on the first row leaves the statement busy, which the release below has to undo.
    ASSERT_TRUE(first->step());
    EXPECT_TRUE(sqlite3_stmt_busy(first->statement));

    auto second = db.prepare(select);
    EXPECT_EQ(second.get(), first.get());
    // Saved because reset empties the first handle, while the second keeps the statement alive.
    sqlite3_stmt* shared = first->statement;
    // Sharing has a price: releasing either handle resets the statement under the other, so two
    // holders of one text cannot step through it independently.
    first.reset();
    EXPECT_FALSE(sqlite3_stmt_busy(shared)) << "releasing the first handle resets the statement";
    // ... and clears its bindings: with the parameter unbound (NULL) nothing matches.
    EXPECT_FALSE(second->step());

    // Another text is another statement, whatever its hash.
    auto other = db.prepare("SELECT v FROM t");
    EXPECT_NE(other->statement, shared);
}

TEST_F(SqlDatabaseTest, StepPastTheLastRowLeavesTheStatementReusable)
{
    Database db(path.c_str());
    db.exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('a'), ('b');");
    auto statement = db.prepare("SELECT v FROM t WHERE v = ?");
    // "a" and "b" each give one row and "c" gives none, so both ways of reaching the end are
    // followed by a new binding or the end of the loop.
    for (const char* value : {"a", "b", "c"}) {
        ASSERT_TRUE(statement->bindText(1, value));
        // Preset to true, so step has to clear it even when there is simply no row.
        bool error = true;
        const bool row = statement->step(&error);
        EXPECT_EQ(row, std::string(value) != "c") << value;
        EXPECT_FALSE(error);
        if (row) {
            EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement->statement, 0)), value);
            EXPECT_FALSE(statement->step(&error));   // done: reset with no bindings
            EXPECT_FALSE(error);
        }
        // SQLite refuses to bind a statement that is still busy, so without this reset the next
        // bindText would fail.
        EXPECT_FALSE(sqlite3_stmt_busy(statement->statement));
    }

    db.exec("CREATE TABLE pairs (a TEXT, b TEXT);");
    auto insert = db.prepare("INSERT INTO pairs VALUES (?, ?)");
    // The result tells whether a row came, so false is the normal outcome of an insert; the table
    // content proves that it ran.
    EXPECT_FALSE(insert->bindAndStep("one", "two"));   // done, no row
    EXPECT_EQ(db.exec("SELECT a, b FROM pairs"), (std::vector<Database::Row>{{"one", "two"}}));
}

TEST_F(SqlDatabaseTest, BadSqlLogsItsTwoLinesOnceAndStepFails)
{
    Database db(path.c_str());
    testing::internal::CaptureStderr();
    auto first = db.prepare("SELEC nonsense");
    // The failed preparation is kept like a good one: the same object with a null statement comes
    // back, and the error is not logged again.
    auto again = db.prepare("SELEC nonsense");
    const std::string preparing = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first->statement, nullptr);
    EXPECT_EQ(again.get(), first.get());
    EXPECT_EQ(countOccurrences(preparing, "error: failed to prepare 'SELEC nonsense'"), 1u) << preparing;
    EXPECT_EQ(countOccurrences(preparing, "error: unknown failure preparing statement"), 1u) << preparing;

    testing::internal::CaptureStderr();
    // Both streams are captured because a failed bind prints to standard output while a failed
    // step logs to standard error.
    testing::internal::CaptureStdout();
    bool error = false;
    EXPECT_FALSE(first->step(&error));
    EXPECT_TRUE(error);
    // Binding to a missing statement returns false and does not reach SQLite with a null pointer,
    // so callers may continue after a bad prepare.
    EXPECT_FALSE(first->bindText(1, "x"));
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string stepping = testing::internal::GetCapturedStderr();
    EXPECT_NE(stepping.find("error: failed to step through prepared statement"), std::string::npos) << stepping;
    EXPECT_EQ(printed, "error: prepared: failed to bind value to column 1 \n");
}

TEST_F(SqlDatabaseTest, TheOneSavepointTransaction)
{
    Database db(path.c_str());
    db.exec("CREATE TABLE t (v TEXT);");
    testing::internal::CaptureStderr();
    // Without an open transaction, commit and rollback are refused with a message each.
    EXPECT_FALSE(db.commitTransaction());
    EXPECT_FALSE(db.rollbackTransaction());
    EXPECT_TRUE(db.beginTransaction());
    // The second begin is refused and not nested, so a single commit is enough afterwards.
    EXPECT_FALSE(db.beginTransaction());
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("error: transaction not started, can't commit"), std::string::npos) << logged;
    EXPECT_NE(logged.find("error: transaction not started, can't roll back"), std::string::npos) << logged;
    EXPECT_NE(logged.find("error: transaction cannot begin twice"), std::string::npos) << logged;

    // The first transaction stays open: its work commits.
    db.exec("INSERT INTO t VALUES ('kept');");
    EXPECT_TRUE(db.commitTransaction());
    EXPECT_TRUE(db.beginTransaction());
    db.exec("INSERT INTO t VALUES ('dropped');");
    // The rollback undoes only the second transaction; 'kept' was committed before it began.
    EXPECT_TRUE(db.rollbackTransaction());
    EXPECT_EQ(db.exec("SELECT v FROM t"), (std::vector<Database::Row>{{"kept"}}));
}

TEST_F(SqlDatabaseTest, ConnectionThatFailedToOpenTakesTheNoDbPaths)
{
    // SQLite does not create folders, so the constructor fails to open the file. It does not
    // throw; isOpen tells the caller.
    const std::string missing = temp / "no-such-folder/data.db";
    testing::internal::CaptureStderr();
    Database db(missing.c_str());
    bool ok = true;
    const auto rows = db.exec("SELECT 1", &ok);
    const bool cleared = db.clearTable("settings");
    const bool began = db.beginTransaction();
    const bool committed = db.commitTransaction();
    // Even without a connection prepare returns a usable handle, whose inner statement is null, so
    // callers can look into it without testing the handle first.
    auto statement = db.prepare("SELECT 1");
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(cleared);
    EXPECT_FALSE(began);
    EXPECT_FALSE(committed);
    EXPECT_EQ(statement->statement, nullptr);
    EXPECT_NE(logged.find("error: cannot open/create database at path '" + missing + "'"), std::string::npos) << logged;
    EXPECT_NE(logged.find("error: failed to execute query (no db)"), std::string::npos) << logged;
    EXPECT_NE(logged.find("error: failed to start transaction: "), std::string::npos) << logged;
    // The last code is by now SQLITE_MISUSE and no longer the SQLITE_CANTOPEN of a failed open, so
    // it cannot tell why opening failed.
    EXPECT_EQ(db.lastResultCode(), SQLITE_MISUSE);
}

// SQL cannot take a table name as a bound parameter, so the name becomes part of the statement
// text and has to be checked beforehand.
TEST_F(SqlDatabaseTest, ClearTableTakesOnlyPlainNames)
{
    Database db(path.c_str());
    // 64 characters is the longest name accepted; the last case adds one more and is refused.
    const std::string longest(64, 'k');
    db.exec("CREATE TABLE songs (v TEXT); INSERT INTO songs VALUES ('a'); CREATE TABLE _songs_2 (v TEXT); "
            "INSERT INTO _songs_2 VALUES ('c'); CREATE TABLE " + longest + " (v TEXT); "
            "CREATE TABLE keep (v TEXT); INSERT INTO keep VALUES ('b');");

    struct Case {
        std::string name;
        bool cleared;
    };
    // A plain name starts with a letter or underscore and may go on with digits, so "_songs_2"
    // passes and "9lives" does not. Quotes, spaces and semicolons are refused wherever they stand,
    // and so is an empty name.
    const Case cases[] = {
        {"songs", true},
        {"_songs_2", true},
        {longest, true},
        {"keep; DROP TABLE songs", false},
        {"keep WHERE 1", false},
        {"\"keep\"", false},
        {"", false},
        {"9lives", false},
        {longest + "k", false},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases)
        EXPECT_EQ(db.clearTable(c.name), c.cleared) << c.name;
    const std::string logged = testing::internal::GetCapturedStderr();
    // One message for each of the six refused cases; adding another refused name means raising
    // this number.
    EXPECT_EQ(countOccurrences(logged, "not a plain table name"), 6u) << logged;
    EXPECT_EQ(countOccurrences(logged, "failed to execute"), 0u) << "a refused name never reaches SQL: " << logged;
    EXPECT_TRUE(db.exec("SELECT * FROM songs").empty());
    EXPECT_TRUE(db.exec("SELECT * FROM _songs_2").empty());
    // The row is still there, so none of the names built around "keep" had any effect on it.
    EXPECT_EQ(db.exec("SELECT v FROM keep"), (std::vector<Database::Row>{{"b"}}));
}

TEST_F(SqlDatabaseTest, DestroyedConnectionLeavesTheFileFree)
{
    {
        Database db(path.c_str());
        db.exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('a');");
        auto statement = db.prepare("SELECT v FROM t");
        ASSERT_TRUE(statement->step());
        // At least one, because SQLite may hold more than one descriptor on the same file.
        EXPECT_GE(openDescriptors(path), 1);
        // The transaction is left open on purpose, so the destructor has to end it.
        EXPECT_TRUE(db.beginTransaction());
        db.exec("INSERT INTO t VALUES ('b');");
        statement.reset();
    }   // rolled back, statements finalized, connection closed
    // SQLite will not close a connection that has unfinalized statements, so a cached statement
    // left behind would show up here as an open descriptor.
    EXPECT_EQ(openDescriptors(path), 0);
    // On POSIX this succeeds even for a file still in use, so the descriptor count above is the
    // stronger check.
    EXPECT_EQ(unlink(path.c_str()), 0);
    // A leftover rollback journal could be taken as belonging to the next database created under
    // this name.
    EXPECT_NE(access((path + "-journal").c_str(), F_OK), 0) << "no journal left behind";
}
