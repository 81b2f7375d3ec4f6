/*
 * Holds the user's overlays in order, edits them by position, and carries them to a layer and to
 * and from an XML file. Saving builds the whole text with toXml and hands it to the safe-write
 * helper. Loading gathers entries in a separate vector and moves it into the list only when the
 * read has not failed, so a failed load leaves the list as it was. Entries reach a layer one at a
 * time through the static applyEntry, either from applyToLayer or from a thread that holds the
 * copies made by enabledEntries.
 */
#include "opengl_directx/ZBOverlayList.h"

#include <filesystem>
#include <locale>
#include <sstream>
#include <utility>

#include <libxml/tree.h>
#include <unistd.h>

#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBSafeFile.h"
#include "common/ZBSettingsMigration.h"
#include "common/ZBTextUtils.h"
#include "common/ZBXMLHelpers.h"
#include "opengl_directx/ZBOverlayItemTarget.h"

#define OVERLAYLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace fs = std::filesystem;

namespace {

// The place of a word in its table is the code stored in the entry, so changing the order changes
// what a saved code means. toXml checks the range before it indexes either table.
const char* const kFontStyleWords[] = {"bold", "italic", "italicbold", "underlined"};   // 0..3
const char* const kAlignWords[] = {"center",      "top",    "topright",   "right", "bottomright",
                                   "bottom",      "bottomleft", "left", "topleft"};      // 0..8

std::string limitedUtf8(const ZBString& text) { return utf8Prefix(text.toStdString(), ZBOverlayList::kMaxTextBytes); }

std::string escaped(const ZBString& text)
{
    // The limit counts bytes before escaping. Cutting afterwards could split an escape sequence in
    // the middle and leave a file that no longer parses.
    return escapedXMLText(limitedUtf8(text));
}

// The data folder moved since the path was stored: it points into the new one.
ZBString migrated(const ZBString& path)
{
    ZBString oldFolder, newFolder;
    ZBString result = path;
    // The isEmpty test matters because an empty old folder could match any path. A path without
    // the old folder comes back unchanged.
    if (getSettingsMigration(&oldFolder, &newFolder) && !oldFolder.isEmpty() && result.contains(oldFolder))
        result.replace(oldFolder, newFolder);
    return result;
}

// A relative file name (already free of "..") under folder; empty without a folder.
std::string insideFolder(const std::string& folder, const fs::path& relative)
{
    // Without this test the bare relative name would be looked up in the process's working
    // directory. The two parts are joined as they stand, so folder has to end in a slash: "/a/"
    // and "b.png" give "/a/b.png".
    if (folder.empty())
        return {};
    return folder + relative.generic_string();
}

std::string withSlash(std::string folder)
{
    // Empty stays empty; turning it into "/" would make insideFolder search the root instead of
    // skipping the candidate.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// Where the list's file name points: an absolute name as it stands (logged), a relative one
// under the base folder, the list's own folder or the Overlays folder, the first that exists.
ZBString resolveFile(const ZBString& attribute, const ZBString& baseFolder, const ZBString& listPath)
{
    std::string name = attribute.toStdString();
    if (name.empty())
        return {};
    for (char& c : name)
        if (c == '\\')
            c = '/';   // lists written on other systems
    // Parsed only after the backslashes are turned: here a backslash is an ordinary character, so
    // "..\a.png" would otherwise be one plain name without a ".." part.
    const fs::path named(name);
    if (named.is_absolute()) {
        OVERLAYLOG("overlay list names the absolute path '%s'", name.c_str());
        return fileExistsA(name.c_str()) ? ZBString(name) : ZBString();
    }
    // Normalising folds inner steps: "a/../b.png" becomes "b.png" and is accepted, "a/../../b.png"
    // becomes "../b.png" and is refused. A ".." that survives in a relative path stands at the
    // front, so testing the first part is enough.
    const fs::path relative = named.lexically_normal();
    if (relative.empty() || *relative.begin() == "..") {
        OVERLAYLOG("error: overlay list file '%s' leaves its folder, not used", name.c_str());
        return {};
    }
    // parent_path drops the trailing slash, hence withSlash. A list path without a folder gives an
    // empty candidate, which the loop skips.
    const std::string candidates[] = {
        insideFolder(baseFolder.toStdString(), relative),
        insideFolder(withSlash(fs::path(listPath.toStdString()).parent_path().string()), relative),
        insideFolder(withSlash(getOverlaysFolder().toStdString()), relative),
    };
    for (const std::string& candidate : candidates)
        if (!candidate.empty() && fileExistsA(candidate.c_str()))
            return ZBString(candidate);
    // loadFromXml still keeps an entry whose file was not found, with an empty file name.
    return {};
}

}  // namespace

int ZBOverlayList::addNewItem(bool enabled, int position)
{
    auto entry = std::make_unique<ZBOverlayListEntry>();
    entry->enabled = enabled;
    // A position outside 0 to count - 1 means append. With three entries, position 1 gives index
    // 1, while -1 and 3 both give index 3.
    if (position >= 0 && position < getCount()) {
        entries.insert(entries.begin() + position, std::move(entry));
        return position;
    }
    entries.push_back(std::move(entry));
    return getCount() - 1;
}

ZBOverlayListEntry* ZBOverlayList::getItem(int n)
{
    // The pointer stays valid while other entries are added, moved or removed, since the vector
    // holds owning pointers. Removing this entry, clear and a successful loadFromXml end its life.
    return n >= 0 && n < getCount() ? entries[size_t(n)].get() : nullptr;
}

bool ZBOverlayList::moveItemUp(int n)
{
    if (n <= 0 || n >= getCount())
        return false;
    // Only the owning pointers change places, so a pointer from getItem still names the same
    // entry, now one position earlier.
    std::swap(entries[size_t(n)], entries[size_t(n - 1)]);
    return true;
}

bool ZBOverlayList::moveItemDown(int n)
{
    // For an empty list getCount() - 1 is -1, so this refuses every n.
    if (n < 0 || n >= getCount() - 1)
        return false;
    std::swap(entries[size_t(n)], entries[size_t(n + 1)]);
    return true;
}

bool ZBOverlayList::removeItem(int n)
{
    if (n < 0 || n >= getCount())
        return false;
    entries.erase(entries.begin() + n);
    return true;
}

bool ZBOverlayList::clear()
{
    if (entries.empty())
        return false;
    entries.clear();
    return true;
}

void ZBOverlayList::fillListBox(ZBOverlayListRows* rows) const
{
    if (!rows)
        return;
    // Disabled entries get a row too, so in a control that started empty, row n stands for
    // position n.
    for (const auto& entry : entries) {
        ZBString text = entry->nametext;
        text += ZBString(entry->type == 0 ? " (text)" : entry->type == 1 ? " (image/video)" : " (unknown type)");
        rows->appendRow(text, entry->enabled);
    }
}

void ZBOverlayList::applyToLayer(ZBOverlayItemTarget* layer) const
{
    if (!layer)
        return;
    // The answer of applyEntry is dropped, so an entry the layer does not take does not stop the
    // ones after it.
    for (const auto& entry : entries)
        if (entry->enabled)
            applyEntry(*entry, layer);
}

std::vector<ZBOverlayListEntry> ZBOverlayList::enabledEntries() const
{
    std::vector<ZBOverlayListEntry> enabled;
    for (const auto& entry : entries)
        if (entry->enabled)
            enabled.push_back(*entry);
    return enabled;
}

// Reads its arguments and no list, so the page thread can call it while the GUI thread edits the
// list.
bool ZBOverlayList::applyEntry(const ZBOverlayListEntry& e, ZBOverlayItemTarget* layer)
{
    if (!layer)
        return false;
    // The strings behind these pointers are temporaries that end with the call, so a layer that
    // needs the text later has to copy it.
    if (e.type == 0)
        return layer->addText(limitedUtf8(e.nametext).c_str(), e.posx, e.posy, e.width, e.height, e.fontsize,
                              limitedUtf8(e.font).c_str(), e.cr, e.cg, e.cb, e.opacity, e.rotation, e.fontstyle,
                              e.align);
    if (e.type == 1)
        return layer->addImageOrVideo(limitedUtf8(e.file).c_str(), e.posx, e.posy, e.width, e.height, e.opacity,
                                      e.rotation, e.align);
    OVERLAYLOG("error: adding unknown type to layer");
    return false;
}

std::string ZBOverlayList::toXml() const
{
    std::ostringstream out;
    out.imbue(std::locale::classic());   // "0.25" on every desktop
    // The declaration has to follow the byte order mark directly; anything in between would make
    // the XML malformed.
    out << "\xEF\xBB\xBF" << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
    out << "<overlays version=\"1\">\n";
    // Counts from 1, unlike the positions in the list. Loading does not read it; the order of the
    // elements decides.
    int index = 1;
    for (const auto& entry : entries) {
        const ZBOverlayListEntry& e = *entry;
        out << "<overlay index=\"" << index++ << "\" enabled=\"" << (e.enabled ? 1 : 0) << "\" ";
        // An unknown type has no word, so the attribute is left out. Loading gives -1 for anything
        // but these two words.
        if (e.type == 0 || e.type == 1)
            out << "type=\"" << (e.type == 0 ? "text" : "imageOrVideo") << "\" ";
        out << "nametext=\"" << escaped(e.nametext) << "\" file=\"" << escaped(e.file) << "\" font=\""
            << escaped(e.font) << "\" ";
        // Normal has no place in the table and needs its own branch; a style outside -1 to 3 is
        // not written.
        if (e.fontstyle == -1)
            out << "fontstyle=\"normal\" ";
        else if (e.fontstyle >= 0 && e.fontstyle <= 3)
            out << "fontstyle=\"" << kFontStyleWords[e.fontstyle] << "\" ";
        out << "fontsize=\"" << e.fontsize << "\" ";
        // -1 (no anchor) is written as "center", as other readers of these files expect.
        if (e.align >= -1 && e.align <= 8)
            out << "align=\"" << kAlignWords[e.align < 0 ? 0 : e.align] << "\" ";
        // The stream's default precision keeps six significant digits, so 0.12345678 is saved as
        // 0.123457.
        const std::pair<const char*, float> numbers[] = {
            {"cr", e.cr},     {"cg", e.cg},         {"cb", e.cb},         {"opacity", e.opacity},
            {"posx", e.posx}, {"posy", e.posy},     {"width", e.width},   {"height", e.height},
            {"rotation", e.rotation}};
        for (const auto& [name, value] : numbers)
            out << name << "=\"" << value << "\" ";
        out << "/>\n";
    }
    out << "</overlays>\n";
    return out.str();
}

bool ZBOverlayList::saveToXml(const ZBString& path) const
{
    std::string error;
    if (!writeFileSafely(path.toStdString(), toXml(), {}, &error)) {
        OVERLAYLOG("error: overlay list not saved: %s", error.c_str());
        return false;
    }
    return true;
}

bool ZBOverlayList::loadFromXml(const ZBString& requestedPath, const ZBString& requestedBase, bool keepBadFileAside)
{
    // Migrated before any use, so that reading, keeping aside and restoring all act on the same
    // file.
    const ZBString path = migrated(requestedPath);
    const ZBString baseFolder = migrated(requestedBase);
    const std::string utf8Path = path.toStdString();
    std::vector<std::unique_ptr<ZBOverlayListEntry>> read;
    const auto onOverlay = [&](xmlNodePtr node) {
        auto entry = std::make_unique<ZBOverlayListEntry>();
        ZBOverlayListEntry& e = *entry;
        e.enabled = getXMLPropBool(node, "enabled");
        const std::string type = getXMLPropString(node, "type").toStdString();
        e.type = type == "text" ? 0 : type == "imageOrVideo" ? 1 : -1;
        e.nametext = getXMLPropString(node, "nametext");
        e.font = getXMLPropString(node, "font");
        e.file = resolveFile(getXMLPropString(node, "file"), baseFolder, path);
        e.fontstyle = getXMLPropFontStyle(node, "fontstyle");
        e.align = getXMLPropAlignment(node, "align");
        e.fontsize = getXMLPropInt(node, "fontsize");
        e.cr = float(getXMLPropFloat(node, "cr"));
        e.cg = float(getXMLPropFloat(node, "cg"));
        e.cb = float(getXMLPropFloat(node, "cb"));
        e.opacity = float(getXMLPropFloat(node, "opacity"));
        e.posx = float(getXMLPropFloat(node, "posx"));
        e.posy = float(getXMLPropFloat(node, "posy"));
        e.width = float(getXMLPropFloat(node, "width"));
        e.height = float(getXMLPropFloat(node, "height"));
        e.rotation = float(getXMLPropFloat(node, "rotation"));
        read.push_back(std::move(entry));
    };
    const ZBXMLElementsRead outcome = readXMLElements(utf8Path.c_str(), "overlays", "overlay",
                                                      {kMaxEntries, kMaxFileBytes}, [](xmlNodePtr) {}, onOverlay,
                                                      "overlay list");
    if (outcome == ZBXMLElementsRead::Failed) {
        // With no file at that path there is nothing to keep, and the backup is not tried either.
        if (keepBadFileAside && fileExists(path)) {
            // Kept aside so that saving the list in memory never overwrites what the user may rescue;
            // the backup the last save kept is read in its place.
            const std::string kept = keepBadFile(utf8Path);
            OVERLAYLOG("warning: overlay list '%s' could not be read, kept as '%s'", utf8Path.c_str(), kept.c_str());
            // The damaged file must be kept before the backup takes its place. The inner call
            // passes false, so an unreadable backup ends in false instead of another round. When
            // it succeeds it has already filled entries and raised loadCount.
            if (!kept.empty() && restoreBackupFile(utf8Path) && loadFromXml(requestedPath, requestedBase, false)) {
                OVERLAYLOG("warning: overlay list '%s': its backup '%s.bak' was used instead", utf8Path.c_str(),
                           utf8Path.c_str());
                return true;
            }
            // Reached when no backup was restored or it could not be read either. If nothing was
            // kept aside, the file at the path stays, as it may be the only copy.
            if (!kept.empty())
                unlink(utf8Path.c_str());   // what was put in place of the damaged file; the backup stays
        }
        return false;
    }
    if (outcome == ZBXMLElementsRead::Cut) {
        OVERLAYLOG("warning: overlay list '%s' holds more than %zu overlays or %lld bytes; the first %zu are used",
                   utf8Path.c_str(), kMaxEntries, static_cast<long long>(kMaxFileBytes), read.size());
        // Unlike after a failed read, the backup is not consulted: the overlays read so far become
        // the list.
        if (keepBadFileAside) {
            // The whole file stays aside: a save of the list keeps only what was read.
            const std::string kept = keepBadFile(utf8Path);
            OVERLAYLOG("warning: overlay list '%s' kept whole as '%s'", utf8Path.c_str(), kept.c_str());
        }
    }
    // The old entries are destroyed here, so pointers taken from getItem before the load must not
    // be used again.
    entries = std::move(read);
    ++loadCount;
    return true;
}
