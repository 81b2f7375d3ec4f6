// The settings store against plain SQLite calls on the same file in the same run. Targets:
// getValue at most 1.2 times a plain prepare/step loop doing the same SELECT; setValue at most
// 1.2 times the same plain UPSERT loop (the sync dominates); init of a 1,000-row store within
// 50 ms.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sqlite3.h>
#include <string>

#include "database/ZBSQLiteSimple.h"
#include "net/storedValueCipher.h"
#include "tests/common/TempFolder.h"

namespace {

// Compares the settings store with bare SQLite loops that prepare one statement and reuse it. Each
// benchmark fills its own FilledStore in its own folder, so rows changed by one never reach
// another. The plain loops open a second connection to that file while the store still holds its
// own, and use the same nameOf keys as the store loops.
const char* const kSelect = "SELECT value FROM settings WHERE name = ? COLLATE NOCASE";

std::string nameOf(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "key%04d", i);
    return name;
}

// A store of 1,000 plain values in a fresh folder.
struct FilledStore {
    // Order matters: path is built from temp, and reverse destruction takes down store before the
    // folder object.
    TempFolder temp;
    std::string path = temp / "data.db";
    ZBSQLiteSimple store{getSettingsCipherPair(nullptr), {encryptTextValue, decryptTextValue}};

    FilledStore()
    {
        store.init(path.c_str());
        zembra::sql::Database* db = store.getDatabase();
        // One transaction spares a commit for each of the 1,000 inserts.
        db->beginTransaction();
        for (int i = 0; i < 1000; ++i) {
            auto insert = db->prepare("INSERT INTO settings (name, value) VALUES (?, ?)");
            insert->bindAndStep(nameOf(i), "value of " + nameOf(i));
        }
        db->commitTransaction();
    }
};

void BM_GetValue_Store(benchmark::State& state)
{
    FilledStore filled;
    int i = 0;
    std::string value;
    for (auto _ : state) {
        filled.store.getValue(nameOf(i++ % 1000), &value, "", false);
        benchmark::DoNotOptimize(value.data());
    }
}
BENCHMARK(BM_GetValue_Store);

void BM_GetValue_PlainSqlite(benchmark::State& state)
{
    FilledStore filled;
    sqlite3* db = nullptr;
    sqlite3_open(filled.path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &statement, nullptr);
    int i = 0;
    std::string value;
    for (auto _ : state) {
        const std::string name = nameOf(i++ % 1000);
        sqlite3_bind_text(statement, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
        // The text must be copied out before the reset, which invalidates the column pointer.
        if (sqlite3_step(statement) == SQLITE_ROW)
            value.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                         size_t(sqlite3_column_bytes(statement, 0)));
        // A reset is needed before the next bind, and it keeps the old bindings, hence the
        // separate clear.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        benchmark::DoNotOptimize(value.data());
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_GetValue_PlainSqlite);

void BM_SetValue_Store(benchmark::State& state)
{
    FilledStore filled;
    int i = 0;
    for (auto _ : state) {
        // Counting starts at 1, so i = 1 writes key0001 and i = 1000 wraps to key0000; at i = 1001
        // key0001 gets a different text than before.
        ++i;
        filled.store.setValue(nameOf(i % 1000), "new value " + std::to_string(i), false);
    }
}
BENCHMARK(BM_SetValue_Store)->Unit(benchmark::kMicrosecond);

void BM_SetValue_PlainUpsert(benchmark::State& state)
{
    FilledStore filled;
    sqlite3* db = nullptr;
    sqlite3_open(filled.path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    // The conflict clause needs a unique constraint on name. All 1,000 names already exist, so
    // each step updates a row.
    sqlite3_prepare_v2(db,
                       "INSERT INTO settings (name, value) VALUES (?, ?) "
                       "ON CONFLICT(name) DO UPDATE SET value = excluded.value",
                       -1, &statement, nullptr);
    int i = 0;
    for (auto _ : state) {
        ++i;
        const std::string name = nameOf(i % 1000);
        const std::string value = "new value " + std::to_string(i);
        sqlite3_bind_text(statement, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, value.data(), int(value.size()), SQLITE_TRANSIENT);
        sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    // sqlite3_close refuses to close while a statement is unfinalised, so this comes first.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_SetValue_PlainUpsert)->Unit(benchmark::kMicrosecond);

void BM_InitOf1000Rows(benchmark::State& state)
{
    FilledStore filled;
    filled.store.deleteDatabase(nullptr);   // closes; the file stays
    for (auto _ : state) {
        // Construction and destruction of the store fall inside the timed loop along with init.
        ZBSQLiteSimple store(getSettingsCipherPair(nullptr), {encryptTextValue, decryptTextValue});
        benchmark::DoNotOptimize(store.init(filled.path.c_str()));
    }
}
BENCHMARK(BM_InitOf1000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
