// The browser's favourite folders: the rows under "Favorites" and their file.

#include <libxml/tree.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBXMLHelpers.h"
#include "database/ZBBrowserTree.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeSkinLock.h"

// Builds the item for a folder row without adding it to the tree. hasChildren decides both whether
// the row can be opened and its icons: 11 closed and 10 open with subfolders, 9 and no open icon
// (-1) without.
ZBBrowserItem ZBNodeBrowser::folderItem(const ZBString& caption, const ZBString& path, int32_t kind,
                                        bool hasChildren) const
{
    ZBBrowserItem item;
    item.name = caption;
    item.path = path;
    item.type = kind;
    // The subfolders are not in the tree yet, whatever hasChildren says.
    item.childrenLoaded = 0;
    item.expandable = hasChildren;
    item.icon = hasChildren ? 11 : 9;
    item.expandedIcon = hasChildren ? 10 : -1;
    return item;
}

// The row keeps the type it is given, but its expandability comes from looking at the folder now:
// a type 111 entry whose folder has subfolders by this time still gets an expandable row.
void ZBNodeBrowser::addFavorite(const ZBString& name, const ZBString& path, int32_t type, int32_t, bool noRefresh)
{
    ZBNodeSkinLock lock(skin);
    // Removal leaves gaps that are filled again: with positions 0, 1 and 2 taken and 1 removed,
    // the next favourite goes to 1 and is saved between the other two.
    size_t position = 0;
    while (position < favorites.size() && favorites[position])
        ++position;
    if (position == favorites.size())
        return;
    tree->addNode(folderItem(name, path, type, folderHasSubfolders(path)), false, favoritesId, -1);
    favorites[position] = std::make_unique<ZBBrowserFavorite>(ZBBrowserFavorite{name, path, type});
    if (!noRefresh)
        rowsDirty = 1;
}

const ZBBrowserFavorite* ZBNodeBrowser::getFavorite(int32_t position) const
{
    // Null for a free position as well. The array keeps ownership, so the pointer is good only
    // until that favourite is removed.
    return position >= 0 && position < kMaxFavorites ? favorites[size_t(position)].get() : nullptr;
}

bool ZBNodeBrowser::loadFavorites(const ZBString& path)
{
    // A damaged file is kept aside, so that the next save cannot replace what the user may still
    // want, and its backup read instead.
    const std::string file = path.toStdString();
    return favoritesFile.load(file, "favourites", [&] { return readFavoritesFile(file); },
                              [this] { return favoritesText(); }) == ZBSavedFileState::Outcome::Loaded;
}

// Adds to the favourites already held and clears none of them first.
ZBSavedFileState::Outcome ZBNodeBrowser::readFavoritesFile(const std::string& file)
{
    if (!fileExists(ZBString(file))) {
        ZBLOG("loadFavorites xml file not found");
        return ZBSavedFileState::Outcome::Missing;
    }
    xmlDocPtr document = nullptr;
    xmlNodePtr root = nullptr;
    if (!openXMLFile(file.c_str(), "favorites", &document, &root, false, false)) {
        ZBLOG("loadFavorites xml file not loaded");
        return ZBSavedFileState::Outcome::Damaged;
    }
    {
        // Taken only after parsing, so reading the file does not hold up drawing; addFavorite
        // passes through the lock held here.
        ZBNodeSkinLock lock(skin);
        for (xmlNodePtr child = root->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE || xmlStrcmp(child->name, BAD_CAST "fav") != 0)
                continue;
            addFavorite(getXMLPropString(child, "name"), getXMLPropString(child, "path"),
                        getXMLPropInt(child, "type"), 0, true);
        }
        rowsDirty = 1;
    }
    freeXMLDoc(document);
    return ZBSavedFileState::Outcome::Loaded;
}

// Goes by position and takes no lock itself. The same favourites give the same text, which the
// unchanged check in saveFavorites relies on.
std::string ZBNodeBrowser::favoritesText() const
{
    std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
    text += "<favorites version=\"1\">\n";
    for (const auto& favorite : favorites)
        if (favorite)
            text += "<fav name=\"" + escapedXMLText(favorite->name.toStdString()) + "\" path=\"" +
                    escapedXMLText(favorite->path.toStdString()) + "\" type=\"" + std::to_string(favorite->type) +
                    "\" />\n";
    text += "</favorites>\n";
    return text;
}

bool ZBNodeBrowser::saveFavorites(const ZBString& path)
{
    const std::string file = path.toStdString();
    // The text is a snapshot made under the lock; the disk write then runs without it.
    std::string text;
    {
        ZBNodeSkinLock lock(skin);
        text = favoritesText();
    }
    if (favoritesFile.isUnchanged(file, text))
        return true;
    std::string error;
    if (!writeFileSafely(file, text, {}, &error)) {
        ZBLOG("the favourites could not be saved to '%s' (%s); the old file is kept", file.c_str(), error.c_str());
        return false;
    }
    // Noted only after a successful write, so a failed save does not count as the file's content.
    favoritesFile.noteWritten(file, text);
    return true;
}

void ZBNodeBrowser::removeFavoriteRow()
{
    const ZBBrowserRow* row = getRow(cursorRow);
    if (!row || (row->item.type != RowFavoriteFolder && row->item.type != RowFavoriteWithSubfolders))
        return;
    const ZBString path = row->item.path;
    tree->removeNode(row->treeId);
    // The old row number means nothing once the rows are rebuilt without this one.
    cursorRow = -1;
    // Tree nodes and favourites hold no link to each other, so the entry is found by its path.
    for (auto& favorite : favorites)
        if (favorite && favorite->path == path) {
            favorite.reset();
            break;
        }
    rowsDirty = 1;
}
