#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zembra::sql {
class Database;
}

// One track of the service's catalogue as "data.db" keeps it.
struct ZBMuvikaCatalogItem {
    int32_t trackId = 0;
    std::string karaokeCode;
    std::string title;
    std::string artist;
    std::string length;       // "hh:mm:ss" or "mm:ss"
    int64_t crc = 0;          // the checksum of the track's current media file
    int32_t languageId = 0;
    std::string releaseDate;  // "YYYY-MM-DD hh:mm:ss"
    std::string flags;
};

// A track whose media file lies in the service folder.
struct ZBMuvikaStoredTrack {
    int32_t trackId = 0;
    int64_t crc = 0;          // the catalogue's crc when the file was stored
    std::string filename;     // the name only, no folder
};

// A play not yet reported to the service.
struct ZBMuvikaPlayReport {
    int64_t rowId = 0;        // the row's own number: identical plays are separate rows
    int32_t trackId = 0;
    std::string playDate;     // "%Y-%m-%d %H:%M:%S"
};

// The Party Tyme Karaoke client's tables in its "data.db": the catalogue, the stored media files
// and the plays still to report. Every statement goes through the connection's prepared-statement
// cache; integers are bound as 32-bit values except the crc, which is bound and read as a 64-bit
// value.
//
// Used from the client's queue thread only, like the connection it works on.
class ZBMuvikaKaraokeStore {
public:
    // The CREATE TABLE statements that follow the settings table in a new "data.db".
    static const char* schema();

    // database is not owned and may be null (every operation then fails).
    explicit ZBMuvikaKaraokeStore(zembra::sql::Database* database) : database(database) {}

    // Catalogue. A new catalogue replaces the old one: clear it, then insert every item (the
    // caller brackets the inserts in one transaction).
    bool clearCatalog();
    bool insertCatalogItem(const ZBMuvikaCatalogItem& item);
    std::vector<ZBMuvikaCatalogItem> readCatalog();
    // The track's crc in the catalogue; false when the catalogue does not hold it.
    bool catalogCrc(int32_t trackId, int64_t* crc);

    // Stored media files.
    std::vector<ZBMuvikaStoredTrack> readStorage();
    // The track's row; false when none.
    bool storedTrack(int32_t trackId, ZBMuvikaStoredTrack* track);
    // Replaces the track's row after a download, accessed now.
    bool replaceStoredTrack(int32_t trackId, const std::string& filename, int64_t crc);
    // Marks the stored file as loaded now.
    bool touchStoredTrack(int32_t trackId);
    bool storedFilename(int32_t trackId, std::string* filename);
    bool deleteStoredTrack(int32_t trackId);

    // Plays to report, oldest first. A report the service keeps refusing is parked: it stays in
    // the table but no longer holds up the ones behind it.
    // Adds the reporting table's "parked" column to a database made without it.
    bool ensureParkedColumn();
    bool insertPlayReport(int32_t trackId, const std::string& playDate);
    // The oldest report that is not parked; false when none waits.
    bool firstPlayReport(ZBMuvikaPlayReport* report);
    bool deletePlayReport(int64_t rowId);
    bool parkPlayReport(int64_t rowId);

private:
    zembra::sql::Database* const database;
};
