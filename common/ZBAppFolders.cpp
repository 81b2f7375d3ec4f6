/*
 * Works out where the installed files and the user's data live, and answers path queries from one
 * shared record. createAppDataFolders computes the paths, stores them in Folders, then moves an
 * old data folder if the user agrees, creates the tree and copies first-run content. The getters
 * read that record under a shared lock; until it is fixed, the data and home paths are derived
 * from the environment on each call, so they can change with it.
 */
#include "common/ZBAppFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <wx/app.h>
#include <wx/stdpaths.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBSettingsMigration.h"
#include "common/ZBSystemUtils.h"

#ifndef NORVIK_INSTALL_DATA_DIR
#define NORVIK_INSTALL_DATA_DIR "/usr/local/share/norvikdecks"
#endif

namespace {

constexpr const char* kDataFolderName = "KOVA-QUA3";

// The subfolders of the data folder, in the order they are created.
enum Subfolder { Database, Settings, Controllers, Skins, Logs, Overlays, Stripes, Shaders, Samples,
                 // SubfolderCount sizes the name table and bounds the creation loop, so it stays
                 // last. The values index kSubfolderNames: a new entry needs its name at the same
                 // position there.
                 Recordings, DemoSongs, SubfolderCount };
constexpr const char* kSubfolderNames[SubfolderCount] = {
    "Database", "Settings", "Controllers", "Skins", "Logs", "Overlays",
    "Stripes", "Shaders", "Samples", "Recordings", "DemoSongs"};

// The lock guards every other field. Writers take it exclusively, getters take it shared and copy
// the string out before releasing it.
struct Folders {
    std::shared_mutex lock;
    bool fixed = false;            // createAppDataFolders has run
    bool created = false;
    std::string program;           // no trailing separator
    std::string home;
    std::string data;
    std::string oldSettings;
};

Folders& folders()
{
    static Folders* instance = new Folders();   // outlives every thread at exit
    return *instance;
}

// Null selects moveFolder; atomic because it lies outside the Folders lock.
std::atomic<ZBFolderMover> folderMover{nullptr};

std::string withSeparator(std::string path)
{
    // An empty path becomes "/", the root.
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return withSeparator(home);
    // No usable HOME (a service account or a stripped environment): ask the user database.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return withSeparator(entry->pw_dir);
    return "/tmp/";
}

std::string dataFolderFromEnvironment()
{
    // The XDG rules say a relative XDG_DATA_HOME is invalid and must be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // With XDG_DATA_HOME unset and HOME=/home/u this gives /home/u/.local/share, and the result is
    // /home/u/.local/share/KOVA-QUA3/.
    const std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : homeFolder() + ".local/share";
    return withSeparator(base) + kDataFolderName + "/";
}

// The user's documents folder (from the desktop's user-dirs settings); the home folder when the
// desktop names none or no application object exists yet.
std::string documentsFolder(const std::string& home)
{
    if (!wxApp::GetInstance())
        return home;
    const wxString documents = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Documents);
    return documents.empty() ? home : withSeparator(std::string(documents.utf8_str()));
}

// Creates the folder and its missing parents, private to the user as the XDG rules ask.
bool makeFolders(const std::string& path)
{
    std::string folder = path;
    // With a trailing slash left on, rfind below would find that slash, and the "parent" would be
    // the same folder again.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || statIsFolder(folder))
        return !folder.empty();
    // Recurses upwards until a folder exists, then creates on the way back: for /a/b/c with only
    // /a present, b is made first, then c. A slash at position 0 means the parent is the root,
    // which needs no creation.
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash)))
        return false;
    // The second check accepts a folder that another process created between the test above and
    // mkdir.
    return mkdir(folder.c_str(), 0700) == 0 || statIsFolder(folder);
}

// The "languages" subfolder decides: for /opt/x/app the folder /opt/x is taken only if
// /opt/x/languages exists. Both results come without a trailing separator, which
// copyFirstRunContent relies on when it adds its own.
std::string programFolderFor(const std::string& programPath)
{
    const size_t slash = programPath.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = programPath.substr(0, slash);
        if (statIsFolder(folder + "/languages"))
            return folder;
    }
    std::string installed = NORVIK_INSTALL_DATA_DIR;
    while (installed.size() > 1 && installed.back() == '/')
        installed.pop_back();
    return installed;
}

std::string subfolder(const std::string& data, Subfolder which)
{
    std::string path = data + kSubfolderNames[which];
    return which == Logs ? path : path + "/";
}

std::string currentDataFolder()
{
    Folders& f = folders();
    std::shared_lock guard(f.lock);
    // The string is copied while the guard is still held, so a concurrent reset cannot change it
    // midway.
    return f.fixed ? f.data : dataFolderFromEnvironment();
}

ZBString currentSubfolder(Subfolder which)
{
    return ZBString(subfolder(currentDataFolder(), which));
}

// Moves the old data folder; true when it arrived whole. Rename first (instant on one file
// system), copy and delete when that fails (another file system).
bool migrateOldFolder(const std::string& oldFolder, const std::string& dataFolder)
{
    // Loaded once, so the rename and the copy attempt use the same mover even if it is replaced in
    // between.
    ZBFolderMover mover = folderMover.load();
    if (!mover)
        mover = &moveFolder;
    // dataFolder ends with a slash, so the search starts one character before it:
    // /home/u/.local/share/KOVA-QUA3/ gives /home/u/.local/share. Only this parent is created,
    // because a rename needs it to exist; the target itself is left for the mover.
    const size_t parentEnd = dataFolder.rfind('/', dataFolder.size() - 2);
    if (parentEnd != std::string::npos && parentEnd > 0)
        makeFolders(dataFolder.substr(0, parentEnd));
    if (mover(ZBString(oldFolder), ZBString(dataFolder), false))
        return true;
    ZBLOG("moving the settings folder failed, copying it instead");
    return mover(ZBString(oldFolder), ZBString(dataFolder), true);
}

void copyFirstRunContent(const std::string& program, const std::string& data)
{
    struct Content {
        Subfolder target;
        const char* source;
        const char* logLine;
    };
    // Only the GLSL shader sources: this program draws with OpenGL.
    static const Content contents[] = {
        {Samples, "samples", "copying samples"},
        {DemoSongs, "demo_songs", "copying demo_songs"},
        {Overlays, "overlays", "copying overlays"},
        {Shaders, "shaders/glsl", "copying shaders"},
    };
    for (const Content& content : contents) {
        const std::string target = subfolder(data, content.target);
        const std::string source = program + "/" + content.source + "/";
        // This runs at every start, not just the first, so a content folder the user has emptied
        // is filled again. One that already has files is skipped entirely.
        if (folderHasFiles(ZBString(target)) || !statIsFolder(source))
            continue;
        ZBLOG("%s", content.logLine);
        // Files the user put in a subfolder stay theirs: only missing files are copied.
        copyFolder(ZBString(source), ZBString(target), true, false);
    }
}

} // namespace

bool createAppDataFolders(const ZBString& programPath)
{
    const std::string program = programFolderFor(programPath.toStdString());
    const std::string home = homeFolder();
    const std::string oldSettings = documentsFolder(home) + kDataFolderName + "/";
    const std::string data = dataFolderFromEnvironment();
    {
        // The block ends before the dialog and the file work, so getters on other threads are not
        // held up. It also has to release the lock because the mutex is not recursive and is taken
        // again below.
        Folders& f = folders();
        std::unique_lock guard(f.lock);
        f.fixed = true;
        f.created = false;
        f.program = program;
        f.home = home;
        f.data = data;
        f.oldSettings = oldSettings;
    }
    // Clears the pair an earlier call may have set, so it is present only after a move that
    // succeeded in this call.
    setSettingsMigration(ZBString(), ZBString());

    // An existing data folder wins: the old one is then neither moved nor asked about. The two
    // paths can also be equal, for instance when XDG_DATA_HOME names the documents folder.
    if (oldSettings != data && !statIsFolder(data) && statIsFolder(oldSettings)) {
        const ZBString question = ZBString("We need to migrate the settings folder\n\nfrom: " + oldSettings +
                                           "\nto: " + data);
        // Declining returns with the paths already fixed, so the getters name the new location
        // although nothing was created there.
        if (!showMessageDialog(question, ZBString("Confirm")))
            return false;
        if (migrateOldFolder(oldSettings, data)) {
            ZBLOG("settings folder moved from '%s' to '%s'", oldSettings.c_str(), data.c_str());
            setSettingsMigration(ZBString(oldSettings), ZBString(data));
        } else {
            // A failed move does not stop the start; the steps below go on with the new data
            // folder.
            ZBLOG("error: cannot move the settings folder from '%s' to '%s'", oldSettings.c_str(), data.c_str());
        }
    }

    // Has to come after the move and before makeFolders: a folder that was moved here already
    // exists and does not count as a first run, while after makeFolders the test could never
    // succeed.
    if (!statIsFolder(data)) {
        std::unique_lock guard(folders().lock);
        folders().created = true;
    }
    if (!makeFolders(data))
        return false;
    for (int which = 0; which < SubfolderCount; ++which) {
        const std::string path = data + kSubfolderNames[which];
        // The process umask narrows the 0777 mode.
        if (!statIsFolder(path))
            mkdir(path.c_str(), 0777);
    }
    copyFirstRunContent(program, data);
    return true;
}

ZBString getProgramFolder()
{
    Folders& f = folders();
    std::shared_lock guard(f.lock);
    return ZBString(f.program);
}

ZBString getUserHomeFolder()
{
    Folders& f = folders();
    std::shared_lock guard(f.lock);
    return ZBString(f.fixed ? f.home : homeFolder());
}

ZBString getOldSettingsFolder()
{
    Folders& f = folders();
    std::shared_lock guard(f.lock);
    // Before the paths are fixed this assumes the home folder, without asking wxStandardPaths for
    // the documents folder as createAppDataFolders does. The two answers can therefore differ.
    return ZBString(f.fixed ? f.oldSettings : homeFolder() + kDataFolderName + "/");
}

ZBString getAppDataFolder() { return ZBString(currentDataFolder()); }
ZBString getDatabaseFolder() { return currentSubfolder(Database); }
ZBString getSettingsFolder() { return currentSubfolder(Settings); }
ZBString getControllersFolder() { return currentSubfolder(Controllers); }
ZBString getSkinsFolder() { return currentSubfolder(Skins); }
ZBString getLogsFolder() { return currentSubfolder(Logs); }
ZBString getOverlaysFolder() { return currentSubfolder(Overlays); }
ZBString getStripesFolder() { return currentSubfolder(Stripes); }
ZBString getShadersFolder() { return currentSubfolder(Shaders); }
ZBString getSamplesFolder() { return currentSubfolder(Samples); }
ZBString getRecordingsFolder() { return currentSubfolder(Recordings); }
ZBString getDemoSongsFolder() { return currentSubfolder(DemoSongs); }

ZBString getProgramFilePath(const ZBString& relativePath)
{
    // Works on a copy, because the separator helpers edit the string in place.
    ZBString relative = relativePath;
    relative.removeLeadingSeparator();
    ZBString result = getProgramFolder();
    result.addSeparatorAtEnd();
    if (!relative.isEmpty()) {
        relative.addSeparatorAtEnd();
        result += relative;
    }
    return result;
}

ZBString getBundledFilePath(const ZBString& relativePath)
{
    return getProgramFilePath(relativePath);
}

bool wasAppDataFolderCreated()
{
    Folders& f = folders();
    std::shared_lock guard(f.lock);
    return f.created;
}

void setFolderMoverForTesting(ZBFolderMover mover)
{
    folderMover.store(mover);
}

// Clears only the Folders record. A mover set for testing and the pair given to
// setSettingsMigration stay as they are.
void resetAppDataFoldersForTesting()
{
    Folders& f = folders();
    std::unique_lock guard(f.lock);
    f.fixed = false;
    f.created = false;
    f.program.clear();
    f.home.clear();
    f.data.clear();
    f.oldSettings.clear();
}
