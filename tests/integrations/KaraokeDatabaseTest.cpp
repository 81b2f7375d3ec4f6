/*
 * Checks the SQLite store that holds a client's settings, and the helper that makes its folder.
 * Opening creates or accepts the file, the settings routines then work on it, and close() has to
 * come before the same object can open a file again. Many checks go through a separate connection
 * or the file's mode and bytes, so they do not rest on what the store says about itself. A
 * recurring theme is how a damaged file, which is replaced, differs from a busy one, which is left
 * alone.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database/SqlDatabase.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "tests/common/TempFolder.h"
#include "tests/support/CapturedLog.h"

namespace {

using Rows = std::vector<zembra::sql::Database::Row>;

// A client table beside the settings, as the song shop keeps its purchases.
const char* const kClientTables = "CREATE TABLE purchases (id INTEGER PRIMARY KEY, title TEXT);\n";

// Uses a connection of its own that lasts for this one call. Values come back as text, so a count
// of two is compared with "2".
Rows query(const std::string& path, const std::string& sql)
{
    zembra::sql::Database db(path.c_str());
    return db.exec(sql);
}

int fileMode(const std::string& path)
{
    // Masking with 0777 drops the file type and keeps the permission bits. A path that cannot be
    // examined gives -1, which equals no real mode.
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

class KaraokeDatabaseTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so the folder must come before the path
    // made from it. In reverse, the store is destroyed before the folder.
    TempFolder temp;
    std::string path = temp / "data.db";
    // The name appears as the prefix of the store's log lines, as in "karnet: error:". The SQL
    // adds the client's own tables to the store's settings table.
    ZBKaraokeDatabase store{"karnet", kClientTables};
};

// A new file gets its full schema in one opening, and later openings leave the contents alone.
TEST_F(KaraokeDatabaseTest, NewFileGetsTheTablesVersionOneAndUserOnlyMode)
{
    ASSERT_TRUE(store.initDatabase(path.c_str()));
    store.close();
    // Sorting by name makes the expected order independent of the order in which the tables were
    // created.
    EXPECT_EQ(query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (Rows{{"purchases"}, {"settings"}}));
    EXPECT_EQ(query(path, "PRAGMA user_version"), (Rows{{"1"}}));
    EXPECT_EQ(fileMode(path), 0600);
    // Opening it again runs no schema and keeps what is stored.
    ASSERT_TRUE(store.initDatabase(path.c_str()));
    EXPECT_TRUE(store.setSetting("ver", "12"));
    store.close();
    // A second object on the same file shows that the value was written to disk and not just
    // remembered by the first.
    ZBKaraokeDatabase again("karnet", kClientTables);
    ASSERT_TRUE(again.initDatabase(path.c_str()));
    std::string value;
    EXPECT_TRUE(again.getSetting("ver", &value, ""));
    EXPECT_EQ(value, "12");
    // A second open of the same object is refused.
    EXPECT_FALSE(again.initDatabase(path.c_str()));
    EXPECT_FALSE(again.initDatabase(nullptr));
}

// A file that is no database, or has version 0 but already holds settings, is kept under a ".bad-"
// name and replaced by a fresh store within the same call, which still reports success.
TEST_F(KaraokeDatabaseTest, FilesThatAreNoStoreOfOursAreMadeAnewOnce)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    // 4096 bytes of 'Z' lack the header that SQLite files start with, so SQLite does not accept
    // them as a database.
    const Case cases[] = {
        {"random bytes", [](const std::string& file) { std::ofstream(file, std::ios::binary) << std::string(4096, 'Z'); }},
        {"version 0 already holding settings",
         [](const std::string& file) {
             zembra::sql::Database db(file.c_str());
             // Nothing here sets user_version, so it stays at SQLite's default of 0, whereas a
             // store made by initDatabase carries 1.
             db.exec("CREATE TABLE settings (name TEXT, value TEXT); INSERT INTO settings VALUES ('old', 'x');");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case keeps the set-aside file of one from mixing with the next.
        TempFolder folder;
        const std::string file = folder / "data.db";
        c.make(file);
        ZBKaraokeDatabase fresh("karnet", kClientTables);
        const std::string log = capturedLog([&] { EXPECT_TRUE(fresh.initDatabase(file.c_str())); });
        EXPECT_TRUE(logContains(log, "karnet: error: cannot init database (bad db file kept as '" + file + ".bad-"))
            << log;
        std::string value;
        // The replaced file's contents are not carried over, so "old" is unknown and the default
        // comes back.
        EXPECT_FALSE(fresh.getSetting("old", &value, "none"));
        EXPECT_EQ(value, "none");
        fresh.close();
        EXPECT_EQ(query(file, "PRAGMA user_version"), (Rows{{"1"}}));
    }
}

// A lock passes, unlike damage. Opening must fail without setting the file aside, and must work
// again once the lock is gone.
TEST_F(KaraokeDatabaseTest, ALockedFileIsLeftAsItWas)
{
    ASSERT_TRUE(store.initDatabase(path.c_str()));
    ASSERT_TRUE(store.setSetting("eml", "host@example.test"));
    store.close();
    const std::string before = TempFolder::read(path);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once; a plain BEGIN would put it off until the first statement.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const std::string log = capturedLog([&] { EXPECT_FALSE(store.initDatabase(path.c_str())); });
    EXPECT_FALSE(logContains(log, "bad db file")) << log;
    EXPECT_EQ(TempFolder::read(path), before);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(store.initDatabase(path.c_str()));
    std::string value;
    EXPECT_TRUE(store.getSetting("eml", &value, ""));
    EXPECT_EQ(value, "host@example.test");
}

// Names are compared without regard to case but otherwise literally, by reading, writing and
// deleting alike.
TEST_F(KaraokeDatabaseTest, SettingsMatchNamesWithoutCaseAndWithoutWildcards)
{
    std::string value;
    // Without a file every routine answers false and the default stays.
    EXPECT_FALSE(store.getSetting("ver", &value, "dflt"));
    EXPECT_EQ(value, "dflt");
    EXPECT_FALSE(store.setSetting("ver", "1"));
    EXPECT_FALSE(store.deleteSetting("ver"));

    ASSERT_TRUE(store.initDatabase(path.c_str()));
    ASSERT_TRUE(store.setSetting("Token", "a"));
    ASSERT_TRUE(store.setSetting("TOKEN", "b"));  // updates the same row
    // As a LIKE pattern this name would also match "token", so it must get a row of its own and
    // leave the value "b" alone.
    ASSERT_TRUE(store.setSetting("t_ken", "c"));
    struct Lookup {
        const char* name;
        bool found;
        const char* value;
    };
    // "t%" and "toke_" would find "token" if they were taken as patterns, and "tok" if a prefix
    // were enough. A miss returns false and puts the default "-" into value.
    const Lookup lookups[] = {{"token", true, "b"}, {"Token", true, "b"}, {"t_ken", true, "c"},
                              {"t%", false, "-"},   {"tok", false, "-"},  {"toke_", false, "-"}};
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        EXPECT_EQ(store.getSetting(lookup.name, &value, "-"), lookup.found);
        EXPECT_EQ(value, lookup.value);
    }
    // Three writes leave two rows, since "Token" and "TOKEN" share one.
    EXPECT_EQ(query(path, "SELECT count(*) FROM settings"), (Rows{{"2"}}));
    EXPECT_TRUE(store.deleteSetting("tOkEn"));
    EXPECT_FALSE(store.getSetting("token", &value, "-"));
    EXPECT_TRUE(store.getSetting("t_ken", &value, "-"));
}

// A setting that could not be written must give false, both when its row exists and when it would
// have to be added.
TEST_F(KaraokeDatabaseTest, AWriteThatFailsIsReported)
{
    ASSERT_TRUE(store.initDatabase(path.c_str()));
    // The statements are compiled while the file is free.
    ASSERT_TRUE(store.setSetting("ver", "0"));
    // Adding and removing "new" leaves the name absent again, so the later write to it has to
    // insert while the one to "ver" updates.
    ASSERT_TRUE(store.setSetting("new", "0"));
    ASSERT_TRUE(store.deleteSetting("new"));
    // Another connection holds the write lock: neither the update nor the insert can happen.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    capturedLog([&] {
        EXPECT_FALSE(store.setSetting("ver", "1"));
        EXPECT_FALSE(store.setSetting("new", "1"));
    });
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The same open store writes again after the lock is released, so a failed write does not
    // spoil it.
    EXPECT_TRUE(store.setSetting("ver", "1"));
    std::string value;
    EXPECT_TRUE(store.getSetting("ver", &value, ""));
    EXPECT_EQ(value, "1");
}

// A new folder gets mode 0700. One that already exists counts as success and keeps its mode, even
// a wider one such as 0755.
TEST(KaraokeFolder, IsMadeForTheUserOnlyAndAnExistingOneIsKept)
{
    TempFolder temp;
    const std::string made = temp / "KaraokeCloudPro";
    EXPECT_TRUE(makeKaraokeFolder(ZBString(made)));
    EXPECT_EQ(fileMode(made), 0700);
    ::chmod(made.c_str(), 0755);
    EXPECT_TRUE(makeKaraokeFolder(ZBString(made)));
    EXPECT_EQ(fileMode(made), 0755);
    // Just the last level of a path is made, so a missing parent means failure.
    EXPECT_FALSE(makeKaraokeFolder(ZBString(temp / "missing/deeper")));
}

}  // namespace
