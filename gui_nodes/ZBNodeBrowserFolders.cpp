// The browser's "Explorer" branch: the desktop and documents folders, the drives, and folders
// listed into the tree the first time they are opened.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// Fills the Explorer branch of the browser tree. A rebuild clears the branch and adds two user
// folders and the usable drives, each row carrying the path that listFolder later reads to add
// that folder's children. Directory reading, UTF-8 checking and the XDG lookup are free helpers
// that know nothing of the node. The mount table path is shared by all browsers in the process, so
// a new one takes effect at the next rebuild.
std::string mountTable = "/proc/self/mounts";

// Decodes one sequence at a time: the lead byte gives the length and top bits, and each following
// byte adds six more. C3 A9 starts with code 3 and becomes 3 << 6 | 0x29 = 0xE9, which is at least
// 0x80 and passes. C0 AF becomes 0x2F, below the smallest two-byte value, and fails. Empty text is
// valid.
bool isValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = uint8_t(text[i]);
        size_t length = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07u;
        } else {
            // A continuation byte (0x80 to 0xBF) cannot start a character, and neither can 0xF8
            // and above.
            return false;
        }
        // Must come before the loop, which reads text[i + k] without a bounds check of its own.
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values past Unicode do not name a character.
        static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The sub-folders of a folder (links to folders included), or false when it cannot be read.
// Names that are not UTF-8 are counted in skipped: no path could lead back to them.
bool readSubfolders(const std::string& folder, std::vector<std::string>& names, int32_t& skipped)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    // The descriptor belongs to dir and is closed by closedir, so it must not be closed
    // separately.
    const int folderFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        // Drops only "." and ".."; hidden folders such as ".config" are kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems leave the type unknown, and a link says nothing of its target, so both
        // need a stat. Flags of 0 follow the link; a dangling one fails and counts as no folder.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            isFolder = fstatat(folderFd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (!isFolder)
            continue;
        if (!isValidUtf8(name)) {
            ++skipped;
            continue;
        }
        names.emplace_back(name);
    }
    closedir(dir);
    return true;
}

// A folder of the user from the XDG user-dirs file ("XDG_DESKTOP_DIR="$HOME/Desktop""), or
// home + fallback when the file does not name one.
ZBString userFolder(const ZBString& home, const char* key, const char* fallback)
{
    std::string homeText = home.toStdString();
    // Without its trailing slashes the home path can be compared with a cleaned value below; a
    // lone "/" is kept.
    while (homeText.size() > 1 && homeText.back() == '/')
        homeText.pop_back();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config =
        configHome && configHome[0] == '/' ? std::string(configHome) : homeText + "/.config";
    // A few lines; anything larger is not the desktop's file.
    std::string text;
    // The result is not checked: if text stays empty, the loop finds no line and the fallback is
    // used.
    readRegularFile((config + "/user-dirs.dirs").c_str(), text, 64 * 1024, "desktop folders file");
    std::istringstream file(text);
    const std::string prefix = std::string(key) + "=";
    std::string line;
    while (std::getline(file, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With a home of /home/u, "$HOME/Music" becomes "/home/u/Music", and "$HOME/" ends up
        // equal to homeText once its slash is removed below.
        if (value.compare(0, 5, "$HOME") == 0)
            value = homeText + value.substr(5);
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        // "$HOME/" alone means the folder is not set; a relative path is not a folder of ours.
        if (value.empty() || value.front() != '/' || value == homeText)
            break;
        return ZBString(value);
    }
    // Joined without a separator, so home has to end in a slash for the result to lie inside it.
    return home + ZBString(fallback);
}

}  // namespace

void ZBNodeBrowser::setMountTable(const std::string& path)
{
    mountTable = path;
}

void ZBNodeBrowser::buildExplorerTree()
{
    ZBNodeSkinLock lock(skin);
    cursorRow = -1;
    tree->removeChildren(explorerId);
    // The final true marks the row as having sub-folders without looking into it, so no directory
    // is read during a rebuild.
    auto addFolderRow = [this](const ZBString& caption, const ZBString& path, int32_t kind) {
        ZBBrowserItem item = folderItem(caption, path, kind, true);
        tree->addNode(std::move(item), false, explorerId, -1);
    };
    addFolderRow(ZBString("Desktop"), userFolder(homeFolder, "XDG_DESKTOP_DIR", "Desktop"), RowFolderWithSubfolders);
    addFolderRow(ZBString("Documents"), userFolder(homeFolder, "XDG_DOCUMENTS_DIR", "Documents"),
                 RowFolderWithSubfolders);

    const std::string home = homeFolder.toStdString();
    const int32_t drives = refreshDriveListFrom(mountTable.c_str(), home.c_str());
    for (int32_t drive = 0; drive < drives; ++drive)
        if (getDriveKind(drive) != -1)
            addFolderRow(getDriveName(drive), getDriveRoot(drive), RowDrive);

    // The cursor is set directly, not through a selection call, so the two list views and the
    // callback are brought into line by hand below.
    cursorRow = 1;
    if (mainListView) {
        mainListView->setListMode(0);
        mainListView->setList(getSpecialList(Collection));
        if (listSelectedCallback)
            listSelectedCallback(getSpecialListSlot(Collection), callbackParam, deck, this);
    }
    if (sideListView) {
        sideListView->setListMode(0);
        sideListView->setList(getSpecialList(Automix));
    }
    rowsDirty = 1;
}

// Returns false with the node not marked as loaded when it is gone, has no path or cannot be read.
// It neither checks childrenLoaded nor removes existing children; that is up to the caller.
bool ZBNodeBrowser::listFolder(int32_t treeId)
{
    const ZBBrowserTreeNode* node = tree->findNode(treeId);
    if (!node)
        return false;
    // A copy, so the loop that adds nodes does not depend on the node pointer.
    std::string folder = node->item.path.toStdString();
    if (folder.empty())
        return false;
    if (folder.back() != '/')
        folder += '/';
    std::vector<std::string> names;
    int32_t skipped = 0;
    if (!readSubfolders(folder, names, skipped))
        return false;
    if (skipped > 0)
        ZBLOG("browser: %d folder names in '%s' are not UTF-8 and are not shown", skipped, folder.c_str());

    // Indexes are sorted rather than names, so each caption stays paired with the exact bytes its
    // path is built from. Names "b", "A" give the order 1, 0.
    std::vector<ZBString> captions(names.begin(), names.end());
    std::vector<size_t> order(names.size());
    for (size_t n = 0; n < order.size(); ++n)
        order[n] = n;
    std::stable_sort(order.begin(), order.end(),
                     [&captions](size_t a, size_t b) { return captions[a].compareNoCase(captions[b]) < 0; });
    for (size_t n : order) {
        const ZBString path(folder + names[n]);
        const bool hasSubfolders = folderHasSubfolders(path);
        tree->addNode(folderItem(captions[n], path, hasSubfolders ? RowFolderWithSubfolders : RowFolder, hasSubfolders),
                      false, treeId, -1);
    }
    // Looked up again because nodes were added since the first search and the old pointer is not
    // relied on.
    node = tree->findNode(treeId);
    if (!node)
        return false;
    ZBBrowserItem item = node->item;
    item.childrenLoaded = 1;
    tree->setNodeItem(treeId, item, node->expanded);
    return true;
}
