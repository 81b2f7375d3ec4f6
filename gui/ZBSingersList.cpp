#include "gui/ZBSingersList.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <libxml/tree.h>
#include <wx/arrstr.h>

#include "common/ZBAppFolders.h"
#include "common/ZBCollation.h"
#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBTextUtils.h"
#include "common/ZBXMLHelpers.h"

#define SINGERSLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

constexpr int32_t kLastId = std::numeric_limits<int32_t>::max();

// The UTF-8 form of a name as the file keeps it: cut on a character boundary, then escaped.
std::string escapedName(const ZBString& name)
{
    return escapedXMLText(utf8Prefix(name.toStdString(), ZBSingersList::kMaxSavedNameBytes));
}

// The id after id, stopping at the largest one.
int32_t idAfter(int32_t id)
{
    return id == kLastId ? kLastId : id + 1;
}

}  // namespace

ZBSingersList::ZBSingersList() : ZBSingersList(getDatabaseFolder() + "singers.xml") {}

ZBSingersList::ZBSingersList(const ZBString& filePath) : path(filePath)
{
    loadSingers(path);
}

ZBSingersList::~ZBSingersList()
{
    // The shutdown has normally saved already; this catches a list changed after it.
    if (!saveIfChanged())
        SINGERSLOG("error saving singers");
    clear();
}

bool ZBSingersList::loadSingers(const ZBString& filePath)
{
    const std::string file = utf8Prefix(filePath.toStdString(), 4095);
    bool cut = false;
    const auto read = [&] { return readSingersFile(file, cut); };
    if (filePath != path)
        return read() == ZBSavedFileState::Outcome::Loaded;
    // The own file, when damaged, is kept aside (so that the names in it are not written over by
    // the next save) and its backup read instead.
    if (fileState.load(file, "singers", read, [this] { return fileText(); }) != ZBSavedFileState::Outcome::Loaded)
        return false;
    if (cut) {
        // The whole file stays aside; the list's own file will hold what was kept.
        const std::string kept = keepBadFile(file);
        SINGERSLOG("warning: load singers: the whole file is kept as '%s'", kept.c_str());
        fileState.noteMissing(file, std::string_view());
    }
    return true;
}

ZBSavedFileState::Outcome ZBSingersList::readSingersFile(const std::string& file, bool& cut)
{
    if (!fileExists(ZBString(file))) {
        SINGERSLOG("error: load singers: xml file not found");
        return ZBSavedFileState::Outcome::Missing;
    }
    std::list<ZBSingerEntry> read;
    int32_t readNextId = -1;
    const auto onRoot = [&readNextId](xmlNodePtr root) { readNextId = getXMLPropInt(root, "idnext"); };
    const auto onSinger = [&read](xmlNodePtr singer) {
        ZBSingerEntry entry;
        entry.name = getXMLPropString(singer, "name");   // at most kMaxReadNameBytes
        entry.id = getXMLPropInt(singer, "id");
        read.push_back(std::move(entry));
    };
    const ZBXMLElementsRead outcome = readXMLElements(file.c_str(), "singers", "singer", {kMaxSingers, kMaxFileBytes},
                                                      onRoot, onSinger, "singers list");
    if (outcome == ZBXMLElementsRead::Failed) {
        SINGERSLOG("error: load singers: xml file not loaded");
        return ZBSavedFileState::Outcome::Damaged;
    }
    entries = std::move(read);
    nextId = readNextId < 0 ? 1 : readNextId;
    for (const ZBSingerEntry& entry : entries)
        if (entry.id >= nextId)
            nextId = idAfter(entry.id);
    cut = outcome == ZBXMLElementsRead::Cut;
    if (cut)
        SINGERSLOG("warning: load singers: '%s' holds more than %zu singers or %lld bytes; the first %zu are kept",
                   file.c_str(), kMaxSingers, static_cast<long long>(kMaxFileBytes), entries.size());
    return ZBSavedFileState::Outcome::Loaded;
}

std::string ZBSingersList::fileText() const
{
    std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
    text += "<singers version=\"1\" idnext=\"" + std::to_string(nextId) + "\">\n";
    for (const ZBSingerEntry& entry : entries)
        text += "<singer id=\"" + std::to_string(entry.id) + "\" name=\"" + escapedName(entry.name) + "\" />\n";
    text += "</singers>\n";
    return text;
}

bool ZBSingersList::saveSingers(const ZBString& filePath)
{
    const std::string file = filePath.toStdString();
    const std::string text = fileText();
    std::string error;
    if (!writeFileSafely(file, text, {}, &error)) {
        SINGERSLOG("error: save singers: '%s' could not be written (%s); the old file is kept", file.c_str(),
                   error.c_str());
        return false;
    }
    fileState.noteWritten(file, text);
    return true;
}

bool ZBSingersList::saveIfChanged()
{
    if (fileState.isUnchanged(path.toStdString(), fileText()))
        return true;
    return saveSingers(path);
}

void ZBSingersList::clear()
{
    entries.clear();
}

void ZBSingersList::sortByName()
{
    // One collation key per entry instead of a collation per comparison; the stable sort keeps
    // equal names in their order, as a merge sort taking from the later half only when it is
    // strictly lower does.
    struct Keyed {
        std::string key;
        std::list<ZBSingerEntry>::iterator entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (auto it = entries.begin(); it != entries.end(); ++it)
        keyed.push_back({collationSortKey(it->name.c_str(), it->name.length(), true), it});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    // Relinks the nodes in sorted order; no entry is copied.
    for (const Keyed& item : keyed)
        entries.splice(entries.end(), entries, item.entry);
}

void ZBSingersList::getNames(wxArrayString& names)
{
    sortByName();
    names.Empty();
    names.Alloc(entries.size());
    for (const ZBSingerEntry& entry : entries)
        names.Add(entry.name.toWxString());
}

std::list<ZBSingerEntry>::iterator ZBSingersList::findName(const ZBString& name)
{
    return std::find_if(entries.begin(), entries.end(),
                        [&name](const ZBSingerEntry& entry) { return entry.name.compareNoCase(name) == 0; });
}

int32_t ZBSingersList::addSinger(const ZBString& name)
{
    if (name.isEmpty())
        return -1;
    const auto found = findName(name);
    if (found != entries.end())
        return found->id;
    // The last id stays unused, so the next id can always say that no id is left.
    if (nextId == kLastId) {
        SINGERSLOG("error: add singer: no singer id is left, the name is not kept");
        return -1;
    }
    entries.push_back({nextId, name});
    return nextId++;
}

ZBString ZBSingersList::getNameForId(int32_t id) const
{
    for (const ZBSingerEntry& entry : entries)
        if (entry.id == id)
            return entry.name;
    return ZBString();
}

bool ZBSingersList::removeSinger(const ZBString& name)
{
    if (name.isEmpty())
        return false;
    const auto found = findName(name);
    if (found == entries.end())
        return false;
    entries.erase(found);
    return true;
}
