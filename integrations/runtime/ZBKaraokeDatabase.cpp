/*
 * Makes the karaoke clients' folders and keeps one settings database per object, leaving the SQL
 * to settingsTableFile. The setting calls need a connection opened by initDatabase; before that,
 * and after close, they answer false.
 */
#include "integrations/runtime/ZBKaraokeDatabase.h"

#include <sys/stat.h>

#include "common/ZBFileSystem.h"
#include "database/SettingsTableFile.h"
#include "integrations/runtime/ZBKaraokeClientTable.h"

bool makeKaraokeFolder(const ZBString& path)
{
    if (isDirectory(path))
        return true;
    const std::string text = path.toStdString();
    // mkdir makes only the last level, so the parent must exist. The second look covers a folder
    // that something else made since the first check.
    return !text.empty() && (::mkdir(text.c_str(), 0700) == 0 || isDirectory(path));
}

void makeKaraokeSubFolders(const ZBString& folder, const ZBKaraokeClientShape& shape, ZBString* first,
                           ZBString* second)
{
    ZBString* const subFolders[] = {first, second};
    for (int i = 0; i < 2; ++i) {
        ZBString path = folder;
        path += ZBString(shape.subFolders[i]);
        makeKaraokeFolder(path);
        path.addSeparatorAtEnd();
        *subFolders[i] = path;
    }
}

ZBKaraokeDatabase::ZBKaraokeDatabase(std::string prefix, std::string clientTables)
    : logPrefix(std::move(prefix)), schema(settingsTableFile::kSchema + clientTables)
{
}

ZBKaraokeDatabase::~ZBKaraokeDatabase() = default;

bool ZBKaraokeDatabase::initDatabase(const char* path)
{
    // One object holds one connection at a time: another open is refused until close has dropped
    // the first.
    if (database || !path)
        return false;
    return settingsTableFile::open(path, schema, logPrefix.c_str(), &database);
}

bool ZBKaraokeDatabase::getSetting(const std::string& name, std::string* out, const std::string& defaultValue)
{
    *out = defaultValue;
    return database && settingsTableFile::read(*database, name, out);
}

bool ZBKaraokeDatabase::setSetting(const std::string& name, const std::string& value)
{
    return database && settingsTableFile::write(*database, name, value);
}

bool ZBKaraokeDatabase::deleteSetting(const std::string& name)
{
    return database && settingsTableFile::remove(*database, name);
}

void ZBKaraokeDatabase::close()
{
    database.reset();
}
