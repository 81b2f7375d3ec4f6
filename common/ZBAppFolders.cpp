#include "common/ZBAppFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    // No usable HOME (a service account or a stripped environment): ask the user database.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

std::string dataFolderUtf8()
{
    std::string base;
    // The XDG rules say a relative XDG_DATA_HOME is invalid and must be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        base = xdg;
    else
        base = homeFolder() + "/.local/share";
    if (base.empty() || base.back() != '/')
        base += '/';
    return base + "KOVA-QUA3/";
}

} // namespace

ZBString getAppDataFolder()
{
    return ZBString(dataFolderUtf8());
}

ZBString getLogsFolder()
{
    return ZBString(dataFolderUtf8() + "Logs");
}

ZBString getSamplesFolder()
{
    return ZBString(dataFolderUtf8() + "Samples/");
}

ZBString getStripesFolder()
{
    return ZBString(dataFolderUtf8() + "Stripes/");
}

ZBString getDatabaseFolder()
{
    return ZBString(dataFolderUtf8() + "Database/");
}
