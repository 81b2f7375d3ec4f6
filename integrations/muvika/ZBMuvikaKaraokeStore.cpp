/*
 * Turns operations on the catalogue, the stored files and the waiting play reports into fixed SQL,
 * binding parameters by number and reading columns by position, so the SQL text and the code using
 * it must change together. The helpers share the steps: forTrack and runForRow bind the key,
 * finish runs a statement that yields no rows. The schema creates reporting without the parked
 * column that two report statements name, so ensureParkedColumn has to succeed before
 * firstPlayReport or parkPlayReport can work. Lookups write to their output only when they find a
 * row.
 */
#include "integrations/muvika/ZBMuvikaKaraokeStore.h"

#include <sqlite3.h>

#include "database/SqlDatabase.h"

namespace {

// Types as the service's other clients declare them; a bare word after DEFAULT is kept as text.
const char* const kSchema =
    "CREATE TABLE catalog (\n"
    "  track_id INTEGER NOT NULL PRIMARY KEY,\n"
    "  karaoke_code VARCHAR(31) NOT NULL,\n"
    "  title VARCHAR(255) NOT NULL,\n"
    "  artist VARCHAR(255) NOT NULL,\n"
    "  length VARCHAR(31) NOT NULL,\n"
    "  crc INTEGER NOT NULL,\n"
    "  language_id INTEGER NOT NULL,\n"
    "  release_date DATETIME NOT NULL DEFAULT NOW,\n"
    "  flags VARCHAR(255) NOT NULL DEFAULT \"\"\n"
    ");\n"
    "CREATE TABLE reporting (\n"
    "  track_id INTEGER NOT NULL,\n"
    "  play_date DATETIME NOT NULL DEFAULT NOW\n"
    ");\n"
    "CREATE TABLE storage (\n"
    "  track_id INTEGER NOT NULL PRIMARY KEY,\n"
    "  filename VARCHAR(255) NOT NULL,\n"
    "  crc INTEGER NOT NULL,\n"
    "  last_accessed_date DATETIME NOT NULL DEFAULT NOW\n"
    ");\n";

// A plain INSERT: a track_id already present violates the primary key and the insert fails, so the
// old rows have to be cleared first.
const char* const kInsertCatalog =
    "INSERT INTO catalog (track_id, karaoke_code, title, artist, length, crc, language_id, release_date, flags) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* const kSelectCatalog =
    "SELECT track_id, karaoke_code, title, artist, length, crc, language_id, release_date, flags FROM catalog";
const char* const kSelectCatalogCrc = "SELECT crc FROM catalog WHERE track_id=?";
// Keeps the column order of the query below, because storedTrackOf reads the rows of both.
const char* const kSelectStorage = "SELECT track_id, crc, filename FROM storage";
const char* const kSelectStoredTrack = "SELECT track_id, crc, filename FROM storage WHERE track_id=?";
// The primary key on track_id makes this overwrite an existing row. track_id comes first so that
// forTrack can bind it as parameter 1.
const char* const kReplaceStorage =
    "INSERT OR REPLACE INTO storage (track_id, filename, crc, last_accessed_date) VALUES (?, ?, ?, CURRENT_TIMESTAMP)";
const char* const kTouchStorage = "UPDATE storage SET last_accessed_date = CURRENT_TIMESTAMP WHERE track_id = ?";
const char* const kSelectFilename = "SELECT filename FROM storage WHERE track_id=?";
const char* const kDeleteStorage = "DELETE FROM storage WHERE track_id=?";
const char* const kInsertReport = "INSERT INTO reporting (track_id, play_date) VALUES (?, ?)";
// SQLite normally numbers a new row one above the highest, so rowid order is insertion order.
const char* const kSelectReport =
    "SELECT rowid, track_id, play_date FROM reporting WHERE parked = 0 ORDER BY rowid LIMIT 1";
const char* const kDeleteReport = "DELETE FROM reporting WHERE rowid = ?";
const char* const kParkReport = "UPDATE reporting SET parked = 1 WHERE rowid = ?";
const char* const kHasParkedColumn = "SELECT COUNT(*) FROM pragma_table_info('reporting') WHERE name = 'parked'";
// SQLite accepts a NOT NULL column on an existing table only with a non-null default; the 0 also
// leaves all older reports unparked.
const char* const kAddParkedColumn = "ALTER TABLE reporting ADD COLUMN parked INTEGER NOT NULL DEFAULT 0";

using Statement = std::shared_ptr<zembra::sql::PreparedStatement>;

// Columns count from 0, while bound parameters count from 1. An SQL NULL becomes an empty string.
std::string columnText(const Statement& statement, int column)
{
    const auto* text = sqlite3_column_text(statement->statement, column);
    // The byte count is asked for after the text, so it measures the UTF-8 form just fetched. The
    // copy is needed because SQLite's pointer does not outlast the next step.
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(statement->statement, column)))
                : std::string();
}

int32_t columnInt(const Statement& statement, int column)
{
    return sqlite3_column_int(statement->statement, column);
}

// For the crc: 3000000000 read through columnInt would come out as -1294967296.
int64_t columnInt64(const Statement& statement, int column)
{
    return sqlite3_column_int64(statement->statement, column);
}

// Runs a statement that returns no rows; true when it finished.
bool finish(const Statement& statement)
{
    // Starts as failed, so success has to be reported by step.
    bool failed = true;
    statement->step(&failed);
    return !failed;
}

// The cached statement with the track number bound as its first parameter; null without a
// connection.
Statement forTrack(zembra::sql::Database* database, const char* sql, int32_t trackId)
{
    if (!database)
        return nullptr;
    Statement statement = database->prepare(sql);
    statement->bindInt(1, trackId);
    return statement;
}

// Runs the statement for the row number as its only parameter.
bool runForRow(zembra::sql::Database* database, const char* sql, int64_t rowId)
{
    if (!database)
        return false;
    const Statement statement = database->prepare(sql);
    statement->bindInt64(1, rowId);
    return finish(statement);
}

// Expects track_id, crc and filename as columns 0, 1 and 2.
ZBMuvikaStoredTrack storedTrackOf(const Statement& statement)
{
    return {columnInt(statement, 0), columnInt64(statement, 1), columnText(statement, 2)};
}

}  // namespace

const char* ZBMuvikaKaraokeStore::schema()
{
    return kSchema;
}

bool ZBMuvikaKaraokeStore::clearCatalog()
{
    return database && database->clearTable("catalog");
}

bool ZBMuvikaKaraokeStore::insertCatalogItem(const ZBMuvikaCatalogItem& item)
{
    if (!database)
        return false;
    const Statement statement = database->prepare(kInsertCatalog);
    statement->bindInt(1, item.trackId);
    statement->bindText(2, item.karaokeCode);
    statement->bindText(3, item.title);
    statement->bindText(4, item.artist);
    statement->bindText(5, item.length);
    statement->bindInt64(6, item.crc);
    statement->bindInt(7, item.languageId);
    statement->bindText(8, item.releaseDate);
    statement->bindText(9, item.flags);
    return finish(statement);
}

// An empty result means either no connection or no rows.
std::vector<ZBMuvikaCatalogItem> ZBMuvikaKaraokeStore::readCatalog()
{
    std::vector<ZBMuvikaCatalogItem> items;
    if (!database)
        return items;
    const Statement statement = database->prepare(kSelectCatalog);
    while (statement->step())
        items.push_back({columnInt(statement, 0), columnText(statement, 1), columnText(statement, 2),
                         columnText(statement, 3), columnText(statement, 4), columnInt64(statement, 5),
                         columnInt(statement, 6), columnText(statement, 7), columnText(statement, 8)});
    return items;
}

// On false *crc keeps its value; findStoredFile then sets its own -1.
bool ZBMuvikaKaraokeStore::catalogCrc(int32_t trackId, int64_t* crc)
{
    const Statement statement = forTrack(database, kSelectCatalogCrc, trackId);
    if (!statement || !statement->step())
        return false;
    *crc = columnInt64(statement, 0);
    return true;
}

std::vector<ZBMuvikaStoredTrack> ZBMuvikaKaraokeStore::readStorage()
{
    std::vector<ZBMuvikaStoredTrack> tracks;
    if (!database)
        return tracks;
    const Statement statement = database->prepare(kSelectStorage);
    while (statement->step())
        tracks.push_back(storedTrackOf(statement));
    return tracks;
}

bool ZBMuvikaKaraokeStore::storedTrack(int32_t trackId, ZBMuvikaStoredTrack* track)
{
    const Statement statement = forTrack(database, kSelectStoredTrack, trackId);
    if (!statement || !statement->step())
        return false;
    *track = storedTrackOf(statement);
    return true;
}

// The crc is the one read before the download began. If the catalogue moves from 10 to 11
// meanwhile, the row keeps 10, findStoredFile sees the difference and the track is downloaded
// again.
bool ZBMuvikaKaraokeStore::replaceStoredTrack(int32_t trackId, const std::string& filename, int64_t crc)
{
    const Statement statement = forTrack(database, kReplaceStorage, trackId);
    if (!statement)
        return false;
    statement->bindText(2, filename);
    statement->bindInt64(3, crc);
    return finish(statement);
}

// True means the statement ran, not that a row existed: an UPDATE matching nothing also finishes.
bool ZBMuvikaKaraokeStore::touchStoredTrack(int32_t trackId)
{
    const Statement statement = forTrack(database, kTouchStorage, trackId);
    return statement && finish(statement);
}

bool ZBMuvikaKaraokeStore::storedFilename(int32_t trackId, std::string* filename)
{
    const Statement statement = forTrack(database, kSelectFilename, trackId);
    if (!statement || !statement->step())
        return false;
    *filename = columnText(statement, 0);
    return true;
}

// Removes the row only. The caller must read the file name beforehand, as removeStoredTrack does,
// or it can no longer find the file to delete.
bool ZBMuvikaKaraokeStore::deleteStoredTrack(int32_t trackId)
{
    const Statement statement = forTrack(database, kDeleteStorage, trackId);
    return statement && finish(statement);
}

bool ZBMuvikaKaraokeStore::insertPlayReport(int32_t trackId, const std::string& playDate)
{
    const Statement statement = forTrack(database, kInsertReport, trackId);
    if (!statement)
        return false;
    statement->bindText(2, playDate);  // a failed bind is reported; the statement still runs
    return finish(statement);
}

// Can be called on every start: once the column exists, the count is 1 and nothing is altered.
bool ZBMuvikaKaraokeStore::ensureParkedColumn()
{
    if (!database)
        return false;
    {
        // The block gives up this query before ALTER TABLE changes the table it looked at.
        const Statement statement = database->prepare(kHasParkedColumn);
        if (statement->step() && columnInt(statement, 0) > 0)
            return true;
    }
    bool ok = false;
    database->exec(kAddParkedColumn, &ok);
    return ok;
}

// Only reads, so it returns the same report until that one is deleted or parked. With rows 1
// (parked), 2 and 3 it gives row 2.
bool ZBMuvikaKaraokeStore::firstPlayReport(ZBMuvikaPlayReport* report)
{
    if (!database)
        return false;
    const Statement statement = database->prepare(kSelectReport);
    if (!statement->step())
        return false;
    *report = {columnInt64(statement, 0), columnInt(statement, 1), columnText(statement, 2)};
    return true;
}

// Takes the number firstPlayReport returned. Use it only while the row exists, since SQLite may
// give the number of a deleted last row to the next insert.
bool ZBMuvikaKaraokeStore::deletePlayReport(int64_t rowId)
{
    return runForRow(database, kDeleteReport, rowId);
}

bool ZBMuvikaKaraokeStore::parkPlayReport(int64_t rowId)
{
    return runForRow(database, kParkReport, rowId);
}
