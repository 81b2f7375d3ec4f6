/*
 * Exercises the settings store against real SQLite files in a temporary folder, from first
 * creation through damage, locking and refused writes to deletion. The fixture holds a store that
 * is built but not yet opened, so each test chooses what lies at the path before calling init.
 * Values go in through the store and are checked through it or through a separate connection,
 * which sees the stored column text instead of the deciphered value. Standard error is captured
 * around calls that should fail, because the log is what tells a damaged file apart from one that
 * merely cannot be opened.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ZBPreferences.h"
#include "database/SqlDatabase.h"
#include "database/ZBSQLiteSimple.h"
#include "database/ZBSettingsCipherPair.h"
#include "net/storedValueCipher.h"
#include "tests/common/TempFolder.h"

namespace {

// The pair every existing store was written with, as the catalogue gives it by default.
const char* const kDefaultPhrase = "Xr5#Lm2!Qd7Nw^9Tk.Bz4-Hs8*Vp1Ga6Ey3J";
// It has 23 characters, so with its terminating zero byte it supplies the 24 bytes a nonce text
// must have.
const char* const kDefaultNonce = "p7251kwqz8843)&^Vq619MN";

// The stored column text of a name, read beside the store.
std::string storedText(const std::string& path, const std::string& name)
{
    // A second connection sees only what the store has committed, and it applies no deciphering.
    zembra::sql::Database db(path.c_str());
    auto statement = db.prepare("SELECT value FROM settings WHERE name = ?");
    statement->bindText(1, name);
    // A marker in place of empty text keeps a missing row distinct from a stored empty value.
    if (!statement->step())
        return "<none>";
    // The text belongs to the statement, so it is copied into the returned string before the
    // statement and db are destroyed.
    return reinterpret_cast<const char*>(sqlite3_column_text(statement->statement, 0));
}

int rowCount(const std::string& path)
{
    zembra::sql::Database db(path.c_str());
    const auto rows = db.exec("SELECT count(*) FROM settings");
    // A count query yields one row even for an empty table, so no rows means the query failed, and
    // -1 cannot be mistaken for a count.
    return rows.empty() ? -1 : std::atoi(rows[0][0].c_str());
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: path needs temp, and the store is
    // gone before temp's destructor runs.
    TempFolder temp;
    std::string path = temp / "data.db";
    // Without preferences the default cipher pair is used. Nothing is opened until init gets a
    // path.
    ZBSQLiteSimple store{getSettingsCipherPair(nullptr), {encryptTextValue, decryptTextValue}};
};

}  // namespace

TEST_F(SettingsStoreTest, NewFileGetsItsTableVersionOneAndUserOnlyMode)
{
    ASSERT_TRUE(store.init(path.c_str()));
    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits from the mode. SQLite itself asks for 0644 on a new file,
    // so 0600 has to come from the store.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    zembra::sql::Database check(path.c_str());
    // user_version is 0 in a fresh SQLite file, so a 1 shows that init wrote it.
    EXPECT_EQ(check.exec("PRAGMA user_version"), (std::vector<zembra::sql::Database::Row>{{"1"}}));
    EXPECT_EQ(check.exec("SELECT name FROM sqlite_master WHERE type = 'table'"),
              (std::vector<zembra::sql::Database::Row>{{"settings"}}));

    EXPECT_FALSE(store.init(path.c_str())) << "a second init on an open store";
    EXPECT_FALSE(store.init(nullptr));
}

// The files beside path whose names start with path's own name and ".bad-".
std::vector<std::string> keptAside(const TempFolder& folder)
{
    // Directory order is unspecified, so callers rely on the count and index the result only when
    // it holds one entry.
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("data.db.bad-"))
            out.push_back(entry.path().string());
    return out;
}

TEST_F(SettingsStoreTest, FileOfRandomBytesIsKeptAsideAndMadeAnew)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(71);
    std::string junk(8192, '\0');
    for (char& c : junk)
        c = char(random());
    temp.write("data.db", junk);
    testing::internal::CaptureStderr();
    // Init reports success although the file was no database: the caller gets an empty store, and
    // only the log tells of the replacement.
    EXPECT_TRUE(store.init(path.c_str()));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("sqlitesimple: error: cannot init database (bad db file kept as '" + path + ".bad-"),
              std::string::npos)
        << logged;
    const std::vector<std::string> kept = keptAside(temp);
    ASSERT_EQ(kept.size(), 1u);
    // The old file must survive byte for byte, so that its content can still be examined or
    // recovered.
    EXPECT_EQ(TempFolder::read(kept[0]), junk);
    EXPECT_TRUE(store.setValue("eml", "dj@example.org", false));
    struct stat info = {};
    // The replacement needs the same owner-only mode as a first-time file.
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A store of 200 values damaged in two ways. A damaged header makes a new store, the old bytes
// kept aside whole; damaged pages behind a valid header leave the store where it is, and it
// opens on every later start, however its compaction fares.
TEST_F(SettingsStoreTest, DamagedStoreIsKeptAsideOrOpensOnEveryStart)
{
    struct Case {
        const char* what;
        size_t from, length;   // the bytes overwritten
        bool setAside;
    };
    // The SQLite header fills bytes 0 to 99. With 4096-byte pages the second range, 4096 to 12287,
    // covers pages 2 and 3 and leaves page 1 with the header and schema intact.
    const Case cases[] = {
        {"header", 0, 100, true},
        {"pages behind a valid header", 4096, 8192, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string file = folder / "data.db";
        {
            // The inner scope closes this store before its file is read and overwritten.
            ZBSQLiteSimple first(getSettingsCipherPair(nullptr), {encryptTextValue, decryptTextValue});
            ASSERT_TRUE(first.init(file.c_str()));
            // The value text alone comes to 200 * 40 = 8000 bytes; with names and page overhead
            // the file has to reach the 12288 bytes that the second case overwrites.
            for (int i = 0; i < 200; ++i)
                ASSERT_TRUE(first.setValue("name" + std::to_string(i), std::string(40, char('a' + i % 26)), false));
        }
        std::string bytes = TempFolder::read(file);
        ASSERT_GE(bytes.size(), c.from + c.length);
        // The pattern depends only on the position, so the damage is repeatable. Byte 0 becomes
        // 0xA5, which breaks the header magic, and byte 4096 becomes 0xA5 too, which is no valid
        // b-tree page type.
        for (size_t i = c.from; i < c.from + c.length; ++i)
            bytes[i] = char(0xA5 ^ i);
        folder.write("data.db", bytes);

        // The second round proves the outcome is stable: after a damaged header it must open the
        // new store without setting another file aside.
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "first start" : "later start");
            ZBSQLiteSimple again(getSettingsCipherPair(nullptr), {encryptTextValue, decryptTextValue});
            testing::internal::CaptureStderr();
            EXPECT_TRUE(again.init(file.c_str()));
            testing::internal::GetCapturedStderr();
        }
        const std::vector<std::string> kept = keptAside(folder);
        // Counted after both starts, so a header case that kept a file each time would show 2
        // here.
        EXPECT_EQ(kept.size(), c.setAside ? 1u : 0u);
        // In the other case the file itself must still equal the damaged bytes, so neither opening
        // nor a failed compaction may have changed it.
        if (c.setAside && kept.size() == 1)
            EXPECT_EQ(TempFolder::read(kept[0]), bytes);
        else if (!c.setAside)
            EXPECT_EQ(TempFolder::read(file), bytes);
    }
}

TEST_F(SettingsStoreTest, FileWithoutVersionWhoseTablesClashIsMadeAnew)
{
    {
        // The table exists but user_version is still 0, as if creation had stopped halfway, so
        // creating the tables again clashes.
        zembra::sql::Database half(path.c_str());
        half.exec("CREATE TABLE settings (name TEXT, value TEXT); INSERT INTO settings VALUES ('eml', 'old');");
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(store.init(path.c_str()));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("(bad db file kept as '"), std::string::npos) << logged;
    EXPECT_EQ(keptAside(temp).size(), 1u);
    std::string value;
    // The row 'old' went aside with its file; the new store knows nothing of it and hands out the
    // default.
    EXPECT_FALSE(store.getValue("eml", &value, "none", false));
    EXPECT_EQ(value, "none");
}

TEST_F(SettingsStoreTest, FileLockedByAnotherProgramIsLeftAsItWas)
{
    {
        ZBSQLiteSimple first(getSettingsCipherPair(nullptr), {encryptTextValue, decryptTextValue});
        ASSERT_TRUE(first.init(path.c_str()));
        ASSERT_TRUE(first.setValue("stk", "token", true));
    }
    // Taken while no connection is open, as the reference for both later comparisons.
    const std::string before = TempFolder::read(path);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // An exclusive transaction keeps other connections from reading as well as writing, so init
    // meets a busy database. SQLite applies this between connections of one process too.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.init(path.c_str()));
    const std::string logged = testing::internal::GetCapturedStderr();
    // Busy must not be taken for damaged, or a store in use elsewhere would be moved away from its
    // owner.
    EXPECT_EQ(logged.find("bad db file"), std::string::npos) << logged;
    EXPECT_EQ(TempFolder::read(path), before);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The transaction wrote nothing, so ending it leaves the bytes as they were.
    EXPECT_EQ(TempFolder::read(path), before);
    // Once the lock is gone the same store opens and reads the value.
    ASSERT_TRUE(store.init(path.c_str()));
    std::string value;
    EXPECT_TRUE(store.getValue("stk", &value, "", true));
    EXPECT_EQ(value, "token");
}

TEST_F(SettingsStoreTest, PathInAMissingFolderFailsAtOnce)
{
    // SQLite creates a missing file but not a missing folder, so the open itself fails and there
    // is nothing to set aside.
    const std::string missing = temp / "gone/data.db";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.init(missing.c_str()));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged.find("bad db file"), std::string::npos) << logged;
    std::string value;
    // A store that never opened still fills in the default, so callers can use the value without
    // checking init.
    EXPECT_FALSE(store.getValue("eml", &value, "fallback", false));
    EXPECT_EQ(value, "fallback");
    EXPECT_FALSE(store.setValue("eml", "x", false));
    EXPECT_FALSE(store.deleteValue("eml"));
}

TEST_F(SettingsStoreTest, ValuesInsertUpdateAndFallBackToTheDefault)
{
    ASSERT_TRUE(store.init(path.c_str()));
    // Starting from another text shows that the default is really written into the output.
    std::string value = "old";
    EXPECT_FALSE(store.getValue("eml", &value, "default", false));
    EXPECT_EQ(value, "default");

    EXPECT_TRUE(store.setValue("eml", "first@example.org", false));
    EXPECT_TRUE(store.setValue("eml", "second@example.org", false));
    // The second write updated the row; an insert would have made the count 2.
    EXPECT_EQ(rowCount(path), 1);
    EXPECT_TRUE(store.getValue("eml", &value, "default", false));
    EXPECT_EQ(value, "second@example.org");

    EXPECT_TRUE(store.deleteValue("eml"));
    EXPECT_FALSE(store.getValue("eml", &value, "default", false));
    // True means that nothing failed, not that a row was removed.
    EXPECT_TRUE(store.deleteValue("never-stored"));
}

TEST_F(SettingsStoreTest, NamesMatchWithoutCaseAndWithoutWildcards)
{
    ASSERT_TRUE(store.init(path.c_str()));
    ASSERT_TRUE(store.setValue("abc", "secret of abc", false));
    ASSERT_TRUE(store.setValue("token", "lower", false));

    struct Case {
        const char* name;
        bool found;
    };
    // With LIKE matching, "a_c" and "a%" would find "abc" and "%" would find any row. "tok" guards
    // against prefix matches.
    for (const Case& c : {Case{"a_c", false}, Case{"a%", false}, Case{"%", false}, Case{"ABC", true},
                          Case{"TOKEN", true}, Case{"tok", false}}) {
        std::string value;
        EXPECT_EQ(store.getValue(c.name, &value, "", false), c.found) << c.name;
    }

    EXPECT_TRUE(store.setValue("TOKEN", "updated", false));
    // Writing under "TOKEN" must update the row of "token" and not add a third.
    EXPECT_EQ(rowCount(path), 2);
    EXPECT_EQ(storedText(path, "token"), "updated");
    EXPECT_TRUE(store.deleteValue("ABC"));
    EXPECT_EQ(storedText(path, "abc"), "<none>");
}

TEST_F(SettingsStoreTest, EncipheredValuesAreStoredAsUrlSafeBase64)
{
    ASSERT_TRUE(store.init(path.c_str()));
    struct Case {
        std::string value;
        size_t storedLength;
    };
    // The lengths fit text enciphered with its terminating zero and encoded without padding: "abc"
    // is 4 bytes, or 32 bits, which takes 6 symbols; "ab" is 3 bytes and 4 symbols; 200 characters
    // are 201 bytes and 201 / 3 * 4 = 268. Empty text is the exception and stays empty.
    const Case cases[] = {{"", 0}, {"abc", 6}, {"ab", 4}, {std::string(200, 'p'), 268}};
    for (const Case& c : cases) {
        ASSERT_TRUE(store.setValue("pss", c.value, true)) << c.value.size();
        const std::string stored = storedText(path, "pss");
        EXPECT_EQ(stored.size(), c.storedLength) << c.value.size();
        // These are the standard Base64 characters that the URL-safe alphabet replaces or leaves
        // out.
        EXPECT_EQ(stored.find_first_of("+/="), std::string::npos) << stored;
        std::string back = "x";
        // A stored empty value counts as found, so the result is true with empty text and not the
        // default.
        EXPECT_TRUE(store.getValue("pss", &back, "default", true)) << c.value.size();
        EXPECT_EQ(back, c.value);
    }

    // Stored texts of existing files stay readable: the default pair is the one they used.
    ASSERT_TRUE(store.setValue("stk", "tok-123", true));
    size_t length = 0;
    // The pair is passed directly and not through getSettingsCipherPair, so changing the default
    // there makes this fail. The buffer returned is the caller's to free.
    uint8_t* plain = decryptTextValue(kDefaultPhrase, kDefaultNonce, storedText(path, "stk").c_str(), &length, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(plain), "tok-123");
    std::free(plain);
}

TEST_F(SettingsStoreTest, UndecipherableValueGivesFalseWithTheStoredText)
{
    ASSERT_TRUE(store.init(path.c_str()));
    // Written plain but read below as enciphered. A single symbol carries 6 bits, too few for one
    // byte.
    ASSERT_TRUE(store.setValue("uui", "Z", false));   // one symbol: no Base64 text
    std::string value;
    testing::internal::CaptureStderr();
    // Here the output receives the raw stored text, not the default, which stays reserved for
    // names that are absent.
    EXPECT_FALSE(store.getValue("uui", &value, "default", true));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, "Z");
    EXPECT_NE(logged.find("sqlitesimple: error1 decodedSize=0"), std::string::npos) << logged;
}

TEST_F(SettingsStoreTest, OwnerPairFromTheSettingsDecidesTheText)
{
    ZBPreferences preferences("", nullptr);
    preferences.setString("SettingsStorePassPhrase", "Another!Pass#Phrase$Of%36^Characters", false,
                          ZBPreferences::Program);
    preferences.setString("SettingsStoreNonceText", "another-nonce-23-chars!", false, ZBPreferences::Program);
    const ZBSettingsCipherPair pair = getSettingsCipherPair(&preferences);
    EXPECT_EQ(pair.nonceText, "another-nonce-23-chars!");

    // The store takes its pair at construction, so this test needs one of its own beside the
    // fixture's.
    ZBSQLiteSimple owned(pair, {encryptTextValue, decryptTextValue});
    ASSERT_TRUE(owned.init(path.c_str()));
    ASSERT_TRUE(owned.setValue("pss", "hunter2", true));
    std::string value;
    EXPECT_TRUE(owned.getValue("pss", &value, "", true));
    EXPECT_EQ(value, "hunter2");
    EXPECT_TRUE(owned.deleteDatabase(path.c_str()));

    // A nonce text that cannot supply 24 bytes is not used.
    preferences.setString("SettingsStoreNonceText", "short", false, ZBPreferences::Program);
    testing::internal::CaptureStderr();
    // The phrase set above is still there, yet both halves fall back: an owner's phrase is not
    // combined with the default nonce.
    const ZBSettingsCipherPair fallback = getSettingsCipherPair(&preferences);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fallback.passPhrase, kDefaultPhrase);
    EXPECT_EQ(fallback.nonceText, kDefaultNonce);
    EXPECT_EQ(logged.find("Another!Pass"), std::string::npos) << "the pair is never logged";
}

TEST_F(SettingsStoreTest, FailedWriteIsReported)
{
    ASSERT_TRUE(store.init(path.c_str()));
    ASSERT_TRUE(store.setValue("eml", "before", false));
    // With query_only on, SQLite refuses writes on this connection while reads go on working,
    // which makes the update, the insert and the delete below fail without damaging the file.
    store.getDatabase()->exec("PRAGMA query_only = 1");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.setValue("eml", "after", false));
    EXPECT_FALSE(store.setValue("new", "value", false));
    EXPECT_FALSE(store.deleteValue("eml"));
    testing::internal::GetCapturedStderr();
    std::string value;
    // The refused update must leave the earlier value in place and readable.
    EXPECT_TRUE(store.getValue("eml", &value, "", false));
    EXPECT_EQ(value, "before");
}

TEST_F(SettingsStoreTest, DeleteDatabaseClosesAndRemovesTheFile)
{
    ASSERT_TRUE(store.init(path.c_str()));
    ASSERT_TRUE(store.setValue("eml", "x", false));
    EXPECT_TRUE(store.deleteDatabase(path.c_str()));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    std::string value;
    // After deletion the store behaves like one that was never opened.
    EXPECT_FALSE(store.getValue("eml", &value, "default", false));
    EXPECT_EQ(value, "default");
    EXPECT_FALSE(store.deleteDatabase(path.c_str())) << "nothing left to remove";

    // The store can be opened anew afterwards.
    EXPECT_TRUE(store.init(path.c_str()));
}
