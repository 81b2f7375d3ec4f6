#pragma once

#include <memory>
#include <string>

#include "database/SqlDatabase.h"

// The SQLite file of name/value "settings" rows that the login store and the karaoke clients'
// own files share: how it is opened, made and repaired, and how its rows are read and written.
namespace settingsTableFile {

// The PRAGMAs and the settings table; a client appends its own CREATE TABLE statements.
extern const char* const kSchema;

// Opens the file at the UTF-8 path into *database (a new file readable by the user only) and
// gives a file with no version yet the schema, version 1, then compacts it. A file SQLite finds
// damaged or no database, or one without a version whose tables clash with ours, is moved aside
// as "<name>.bad-<time>" and made anew once; a busy, locked or unwritable file is left as it was
// and *database is emptied. A failed compaction is logged and the store used as it is.
// logPrefix begins the log lines.
bool open(const char* path, const std::string& schema, const char* logPrefix,
          std::unique_ptr<zembra::sql::Database>* database);

// The value of the row whose name matches without regard to the case of ASCII letters ("%" and
// "_" are plain characters); false when there is none.
bool read(zembra::sql::Database& database, const std::string& name, std::string* value);
// Updates the name's row (in any letter case) or adds one; true when it was written.
bool write(zembra::sql::Database& database, const std::string& name, const std::string& value);
// Removes the name's row; true when the statement ran (also when there was none).
bool remove(zembra::sql::Database& database, const std::string& name);

}  // namespace settingsTableFile
