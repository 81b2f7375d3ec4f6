#pragma once

#include <memory>
#include <string>

#include "common/ZBString.h"
#include "database/SqlDatabase.h"

struct ZBKaraokeClientShape;

// Makes a karaoke client's folder (or one of its sub-folders) readable by the user only when it
// is missing; an existing folder is left as it is. True when the folder exists afterwards.
bool makeKaraokeFolder(const ZBString& path);
// Makes the client's two sub-folders (its table row's, in that order) inside folder when they are
// missing; first and second receive their paths with a trailing separator.
void makeKaraokeSubFolders(const ZBString& folder, const ZBKaraokeClientShape& shape, ZBString* first,
                           ZBString* second);

// A karaoke client's own "data.db" with its settings kept as name/value rows, stored as they are
// (the song shop and the Muvika client). The client's other tables come with the schema the
// client hands in.
//
// Used from the owning client's queue thread only; no lock.
class ZBKaraokeDatabase {
public:
    // logPrefix begins the log lines ("karnet"); clientTables are the client's CREATE TABLE
    // statements after the settings table ("" for none).
    ZBKaraokeDatabase(std::string logPrefix, std::string clientTables);
    ~ZBKaraokeDatabase();
    ZBKaraokeDatabase(const ZBKaraokeDatabase&) = delete;
    ZBKaraokeDatabase& operator=(const ZBKaraokeDatabase&) = delete;

    // Opens the file at the UTF-8 path (a new one readable by the user only) and gives a file
    // that has no version yet the tables, version 1, then compacts it. False when a file is
    // already open, path is null or the file cannot be used. A file SQLite finds damaged or no
    // database, or a file without a version whose tables clash with ours, is deleted and made
    // anew once; a busy, locked or unwritable file is left as it was. A failed compaction
    // answers false with the connection kept open.
    bool initDatabase(const char* path);
    // out = defaultValue, then the value stored under the name, compared without regard to the
    // case of ASCII letters ("%" and "_" are plain characters). True when a row was found.
    bool getSetting(const std::string& name, std::string* out, const std::string& defaultValue);
    // Stores the value (updating the row of the name in any letter case). True when it was written.
    bool setSetting(const std::string& name, const std::string& value);
    // Removes the row of the name; true when the statement ran (also when there was none).
    bool deleteSetting(const std::string& name);
    // Closes the file.
    void close();

    // The open connection, or null.
    zembra::sql::Database* getDatabase() { return database.get(); }

private:
    const std::string logPrefix;
    const std::string schema;
    std::unique_ptr<zembra::sql::Database> database;
};
